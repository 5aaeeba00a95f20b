'use strict';
// The reader of the runners' reports that the test command adds up. The
// tables hold small reports in the shapes node:test and ctest write; the
// last cases run the real runners on this machine, so that a change in
// their output shows here rather than as a miscount of the whole suite.
// Runs in Linux's node: node --test test/scripts/
const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { read, ReportError } = require('../../scripts/test-report.js');

const readerPath = path.join(__dirname, '..', '..', 'scripts', 'test-report.js');
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'quillbox-report-'));
process.on('exit', () => fs.rmSync(scratch, { recursive: true, force: true }));

// A runner started from inside another one takes itself for one of its
// children and reports to it instead of to its own reporters.
const { NODE_TEST_CONTEXT, ...runnerEnv } = process.env;

let written = 0;
function write(text, ext = '.txt') {
  const file = path.join(scratch, `report-${written++}${ext}`);
  fs.writeFileSync(file, text);
  return file;
}

// A TAP test point with the YAML block node:test writes after each one.
function point(indent, status, number, name, yaml = []) {
  const pad = ' '.repeat(indent);
  return [`${pad}# Subtest: ${name}`, `${pad}${status} ${number} - ${name}`, `${pad}  ---`,
    `${pad}  duration_ms: 1.5`, ...yaml.map((line) => `${pad}  ${line}`), `${pad}  ...`];
}
const tap = (...lines) => ['TAP version 13', ...lines.flat()].join('\n');

describe('TAP from node:test', () => {
  const cases = [
    {
      name: 'passing and failing tests',
      text: tap(point(0, 'ok', 1, 'a'), point(0, 'not ok', 2, 'b', ["failureType: 'testCodeFailure'"]),
        point(0, 'ok', 3, 'c'), '1..3', '# pass 2'),
      counts: { passed: 2, failed: 1, skipped: 0 },
      names: ['a', 'b', 'c'],
    },
    {
      name: 'suites are not tests; their tests count, with their full names',
      text: tap('# Subtest: outer', point(4, 'ok', 1, 'first'), '    # Subtest: inner',
        point(8, 'not ok', 1, 'deep', ["failureType: 'testCodeFailure'"]), '        1..1',
        '    not ok 2 - inner', '      ---', "      type: 'suite'", "      failureType: 'subtestsFailed'", '      ...',
        '    1..2', 'not ok 1 - outer', '  ---', "  type: 'suite'", "  failureType: 'subtestsFailed'", '  ...', '1..1'),
      counts: { passed: 1, failed: 1, skipped: 0 },
      names: ['outer > first', 'outer > inner > deep'],
    },
    {
      name: 'a suite whose hook threw counts as one failure of its own',
      text: tap('# Subtest: hooked', point(4, 'ok', 1, 'fine'), '    1..1', 'not ok 1 - hooked', '  ---',
        "  type: 'suite'", "  failureType: 'hookFailed'", '  ...', '1..1'),
      counts: { passed: 1, failed: 1, skipped: 0 },
      names: ['hooked > fine'],
    },
    {
      name: 'skipped and todo tests are neither passed nor failed',
      text: tap(point(0, 'ok', 1, 'later # SKIP'), point(0, 'not ok', 2, 'someday # TODO'),
        point(0, 'ok', 3, 'now'), '1..3'),
      counts: { passed: 1, failed: 0, skipped: 2 },
      names: ['later', 'someday', 'now'],
    },
    {
      name: 'a test cancelled by its parent counts as failed',
      text: tap(point(0, 'not ok', 1, 'cut short', ["failureType: 'cancelledByParent'"]), '1..1'),
      counts: { passed: 0, failed: 1, skipped: 0 },
      names: ['cut short'],
    },
    {
      name: 'escaped characters in names, and a YAML text that looks like a test point',
      text: tap(point(0, 'ok', 1, 'a \\# b \\\\ c', ['error: |-', '    ok 7 - not a test', "    type: 'suite'"]), '1..1'),
      counts: { passed: 1, failed: 0, skipped: 0 },
      names: ['a # b \\ c'],
    },
    {
      name: 'CRLF line ends',
      text: tap(point(0, 'ok', 1, 'a'), '1..1').replace(/\n/g, '\r\n'),
      counts: { passed: 1, failed: 0, skipped: 0 },
      names: ['a'],
    },
  ];
  for (const { name, text, counts, names } of cases) {
    test(name, () => {
      const report = read(write(text));
      assert.deepEqual(report.counts, counts);
      assert.deepEqual(report.names, names);
    });
  }

  // Each of these is what a runner that died part of the way leaves.
  const broken = [
    { name: 'no plan at the end', text: tap(point(0, 'ok', 1, 'a')), error: /no closing plan/ },
    { name: 'fewer test points than the plan', text: tap(point(0, 'ok', 1, 'a'), '1..2'), error: /promises 2/ },
    { name: 'a YAML block cut off', text: tap('ok 1 - a', '  ---', '  duration_ms: 1'), error: /not closed/ },
    { name: 'only the header', text: 'TAP version 13\n', error: /no closing plan/ },
    { name: 'an empty file', text: '', error: /empty/ },
    { name: 'white space only', text: '\n  \n', error: /empty/ },
  ];
  for (const { name, text, error } of broken) {
    test(`refused: ${name}`, () => {
      assert.throws(() => read(write(text)), (e) => e instanceof ReportError && error.test(e.message));
    });
  }
});

describe('JUnit XML', () => {
  const ctest = (...cases) => `<?xml version="1.0" encoding="UTF-8"?>
<testsuite name="(empty)"
\ttests="${cases.length}"
\t>
${cases.join('\n')}
</testsuite>
`;
  const cases = [
    {
      name: 'ctest: run, fail, not run and disabled',
      text: ctest(
        '<testcase name="good" classname="good" time="0.1" status="run"><system-out>ok &lt;fine&gt;</system-out></testcase>',
        '<testcase name="bad" classname="bad" time="0.1" status="fail"><failure message=""/><system-out></system-out></testcase>',
        '<testcase name="skip" classname="skip" time="0" status="notrun"><skipped message="SKIP_RETURN_CODE=77"/></testcase>',
        '<testcase name="off" classname="off" time="0" status="disabled"><system-out>Disabled</system-out></testcase>',
        '<testcase name="Queue.Order" classname="Queue.Order" time="0.2" status="fail"><system-out></system-out></testcase>'),
      counts: { passed: 1, failed: 2, skipped: 2 },
      names: ['good', 'bad', 'skip', 'off', 'Queue.Order'],
    },
    {
      name: 'node:test: nested suites, a todo that failed, entities in names',
      text: `<?xml version="1.0" encoding="utf-8"?>
<testsuites>
\t<testsuite name="outer" tests="2" failures="1">
\t\t<testcase name="a &amp; b" classname="test"/>
\t\t<testsuite name="inner &lt;1&gt;"><testcase name="deep" classname="test" failure="x">
\t\t\t<failure type="testCodeFailure" message="x">at &lt;anonymous> <![CDATA[ <testcase name="fake"/> ]]></failure>
\t\t</testcase></testsuite>
\t</testsuite>
\t<testcase name="todo" classname="test" failure="t"><skipped type="todo" message="true"/><failure message="t"/></testcase>
\t<testcase name="errs"><error message="e"/></testcase>
\t<!-- <testcase name="commented out"/> -->
</testsuites>`,
      counts: { passed: 1, failed: 2, skipped: 1 },
      names: ['outer > a & b', 'outer > inner <1> > deep', 'todo', 'errs'],
    },
  ];
  for (const { name, text, counts, names } of cases) {
    test(name, () => {
      const report = read(write(text, '.xml'));
      assert.deepEqual(report.counts, counts);
      assert.deepEqual(report.names, names);
    });
  }

  const broken = [
    { name: 'the root never closed', text: ctest('<testcase name="a" status="run"/>').replace('</testsuite>', ''), error: /never closed/ },
    { name: 'cut off inside a tag', text: '<testsuite name="x"><testcase name="a" sta', error: /malformed/ },
    { name: 'mismatched tags', text: '<testsuite><testcase name="a"></testsuite></testcase>', error: /does not close/ },
    { name: 'another kind of XML', text: '<html><body/></html>', error: /not a JUnit report/ },
  ];
  for (const { name, text, error } of broken) {
    test(`refused: ${name}`, () => {
      assert.throws(() => read(write(text, '.xml')), (e) => e instanceof ReportError && error.test(e.message));
    });
  }
});

describe('the command line', () => {
  const cli = (...args) => spawnSync(process.execPath, [readerPath, ...args], { encoding: 'utf8' });

  test('count prints passed, failed and skipped; names prints one full name a line', () => {
    const file = write(tap('# Subtest: s', point(4, 'ok', 1, 'x'), point(4, 'ok', 2, 'y # SKIP'), '    1..2',
      'ok 1 - s', '  ---', "  type: 'suite'", '  ...', point(0, 'not ok', 2, 'z'), '1..2'));
    assert.deepEqual([cli('count', file).stdout, cli('count', file).status], ['1 1 1\n', 0]);
    assert.equal(cli('names', file).stdout, 's > x\ns > y\nz\n');
  });

  test('a missing report exits 1 and says why, so that the caller counts a failure', () => {
    const run = cli('count', path.join(scratch, 'never-written.tap'));
    assert.equal(run.status, 1);
    assert.equal(run.stdout, '');
    assert.match(run.stderr, /no report at .*never-written\.tap \(ENOENT\)/);
  });

  test('wrong arguments exit 2', () => {
    for (const args of [[], ['count'], ['sum', 'x'], ['count', 'a', 'b']]) assert.equal(cli(...args).status, 2, args.join(' '));
  });
});

describe('the real runners', () => {
  test('node --test: its TAP report counts as its own summary does, a failing hook included', () => {
    const dir = fs.mkdtempSync(path.join(scratch, 'node-'));
    fs.writeFileSync(path.join(dir, 'a.test.js'), `
const { describe, it, test, after } = require('node:test');
describe('suite # one', () => {
  it('passes', () => {});
  it('fails', () => { throw new Error('ok 1 - not a test'); });
  describe('inner', () => { it('deep', () => {}); });
});
describe('hooked', () => {
  after(() => { throw new Error('the hook failed'); });
  it('fine', () => {});
});
test('skipped', { skip: true }, () => {});
test('todo', { todo: true }, () => { throw new Error('t'); });
`);
    fs.writeFileSync(path.join(dir, 'b.test.js'), "require('node:test')('b', () => {});\n");
    fs.writeFileSync(path.join(dir, 'c.test.js'), "throw new Error('the file cannot load');\n");
    const file = path.join(dir, 'report.tap');
    const run = spawnSync(process.execPath, ['--test', '--test-reporter=tap', `--test-reporter-destination=${file}`,
      'a.test.js', 'b.test.js', 'c.test.js'], { cwd: dir, encoding: 'utf8', env: runnerEnv });
    assert.equal(run.status, 1, run.stderr);
    const report = read(file);
    assert.deepEqual(report.counts, { passed: 4, failed: 3, skipped: 2 });
    assert.deepEqual(report.names.slice(0, 3), ['suite # one > passes', 'suite # one > fails', 'suite # one > inner > deep']);
    assert.ok(report.names.some((name) => name.endsWith('c.test.js')), report.names.join('\n'));
  });

  test('node --test killed part of the way leaves a report that is refused', async () => {
    const dir = fs.mkdtempSync(path.join(scratch, 'killed-'));
    fs.writeFileSync(path.join(dir, 'slow.test.js'), `
const { test } = require('node:test');
test('quick', () => {});
test('hangs', () => new Promise(() => { setInterval(() => {}, 1000); }));
`);
    const file = path.join(dir, 'report.tap');
    const runner = spawn(process.execPath, ['--test', '--test-reporter=tap', `--test-reporter-destination=${file}`,
      'slow.test.js'], { cwd: dir, stdio: 'ignore', env: runnerEnv, detached: true });
    const exited = new Promise((resolve) => runner.on('exit', resolve));
    try {
      const end = Date.now() + 20000;
      while (!(fs.existsSync(file) && fs.readFileSync(file, 'utf8').includes('ok 1 - quick'))) {
        assert.ok(Date.now() < end, 'the first test was never reported');
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
    } finally {
      // The runner's group, so that the test file's own process, which
      // never ends by itself, goes with it.
      process.kill(-runner.pid, 'SIGKILL');
      await exited;
    }
    assert.throws(() => read(file), ReportError);
  });

  test('ctest --output-junit: passed, failed, skipped and disabled tests', () => {
    const dir = fs.mkdtempSync(path.join(scratch, 'ctest-'));
    fs.writeFileSync(path.join(dir, 'CMakeLists.txt'), `cmake_minimum_required(VERSION 3.21)
project(report NONE)
enable_testing()
add_test(NAME good COMMAND true)
add_test(NAME bad COMMAND false)
add_test(NAME skip COMMAND sh -c "exit 77")
set_tests_properties(skip PROPERTIES SKIP_RETURN_CODE 77)
add_test(NAME off COMMAND true)
set_tests_properties(off PROPERTIES DISABLED TRUE)
add_test(NAME "a<b&c" COMMAND true)
`);
    const build = path.join(dir, 'build');
    const configure = spawnSync('cmake', ['-S', dir, '-B', build], { encoding: 'utf8' });
    assert.equal(configure.status, 0, configure.stderr);
    const file = path.join(dir, 'ctest.xml');
    const run = spawnSync('ctest', ['--output-junit', file], { cwd: build, encoding: 'utf8' });
    assert.notEqual(run.status, 0, 'ctest reports the failing test');
    const report = read(file);
    assert.deepEqual(report.counts, { passed: 2, failed: 1, skipped: 2 });
    assert.deepEqual(report.names.slice().sort(), ['a<b&c', 'bad', 'good', 'off', 'skip']);
  });
});
