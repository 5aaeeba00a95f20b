'use strict';
// Reads the machine-readable reports that the test runners write (node:test's
// TAP and the JUnit XML of ctest and of node:test) and counts what passed and
// what failed, so that the test command adds up the runners' own results
// rather than lines written for people. A report that is missing, empty or cut
// off is an error: a runner that crashed before it finished must never read
// as a run in which nothing failed.
//
//   node scripts/test-report.js count <report>   prints "<passed> <failed> <skipped>"
//   node scripts/test-report.js names <report>   prints every test's full name, one a line
//
// Both exit 1, with the reason on stderr, when the report cannot be read whole.
const fs = require('fs');

class ReportError extends Error {}

// ---------------------------------------------------------------------------
// TAP, as node:test writes it: subtests indented four spaces a level, each
// test point followed by a YAML block that says whether it was a suite and
// why it failed, and a plan once every test point of its level is written.

const TEST_POINT = /^( *)(not ok|ok) \d+(?: - (.*?))?(?: # (SKIP|TODO)\b.*)?$/i;
const PLAN = /^( *)1\.\.(\d+)/;
const SUBTEST = /^( *)# Subtest: (.*)$/;

// node:test escapes these in names so that they cannot end the description.
function unescapeTap(text) {
  return text.replace(/\\(.)/g, (_, c) => (c === 'n' ? '\n' : c));
}

// The YAML block after a test point: only its two flat keys matter here.
function readBlock(lines, start, indent) {
  const facts = {};
  if (lines[start] !== `${indent}  ---`) return { facts, next: start };
  let i = start + 1;
  for (; i < lines.length; i++) {
    if (lines[i] === `${indent}  ...`) return { facts, next: i + 1 };
    const m = /^ *(type|failureType): '?([^']*)'?$/.exec(lines[i]);
    if (m && lines[i].startsWith(`${indent}  ${m[1]}`)) facts[m[1]] = m[2];
  }
  throw new ReportError('a YAML block is not closed');
}

function parseTap(text) {
  const lines = text.split(/\r?\n/);
  const tests = [];
  // The names of the enclosing subtests, by indentation, for full names.
  const open = [];
  let topPoints = 0;
  let topPlan = null;
  for (let i = 0; i < lines.length;) {
    const line = lines[i];
    const subtest = SUBTEST.exec(line);
    const point = TEST_POINT.exec(line);
    const plan = PLAN.exec(line);
    if (subtest) {
      const depth = subtest[1].length / 4;
      open.length = depth;
      open[depth] = unescapeTap(subtest[2]);
      i++;
    } else if (point) {
      const [, indent, status, name = '', directive] = point;
      const depth = indent.length / 4;
      const { facts, next } = readBlock(lines, i + 1, indent);
      const path = [...open.slice(0, depth), unescapeTap(name)];
      open.length = depth;
      if (depth === 0) topPoints++;
      tests.push({
        name: path.join(' > '),
        suite: facts.type === 'suite',
        ok: status.toLowerCase() === 'ok',
        directive: directive ? directive.toUpperCase() : null,
        failureType: facts.failureType || null,
      });
      i = next;
    } else {
      if (plan && plan[1] === '') topPlan = Number(plan[2]);
      i++;
    }
  }
  if (topPlan === null) throw new ReportError('the report has no closing plan: the run did not finish');
  if (topPlan !== topPoints) {
    throw new ReportError(`the plan promises ${topPlan} tests and the report holds ${topPoints}`);
  }
  return tests;
}

// A test counts when it is not a suite. A suite counts only when it failed
// for a reason of its own, such as a hook that threw; one whose subtests
// failed has had them counted already.
function countTap(tests) {
  const counts = { passed: 0, failed: 0, skipped: 0 };
  for (const t of tests) {
    if (t.suite) {
      if (!t.ok && t.failureType !== 'subtestsFailed') counts.failed++;
    } else if (t.directive === 'SKIP' || t.directive === 'TODO') {
      counts.skipped++;
    } else if (t.ok) {
      counts.passed++;
    } else {
      counts.failed++;
    }
  }
  return counts;
}

// ---------------------------------------------------------------------------
// JUnit XML: <testcase> elements, nested in <testsuite> elements to any
// depth; a <failure> or <error> child, or ctest's status="fail", fails one,
// and a <skipped> child or ctest's status "notrun" or "disabled" skips it.

const ENTITIES = { lt: '<', gt: '>', amp: '&', quot: '"', apos: "'" };

function decodeXml(text) {
  return text.replace(/&(#x[0-9a-f]+|#\d+|[a-z]+);/gi, (whole, name) => {
    if (name[0] === '#') {
      const code = name[1] === 'x' || name[1] === 'X' ? parseInt(name.slice(2), 16) : Number(name.slice(1));
      return String.fromCodePoint(code);
    }
    return ENTITIES[name] ?? whole;
  });
}

function parseAttributes(text) {
  const attributes = {};
  for (const m of text.matchAll(/([\w:.-]+)\s*=\s*("([^"]*)"|'([^']*)')/g)) {
    attributes[m[1]] = decodeXml(m[3] ?? m[4]);
  }
  return attributes;
}

// The elements of the document as a tree, checked to be well nested and
// closed: a report cut off mid-write fails here.
function parseXml(text) {
  const root = { name: '#document', attributes: {}, children: [] };
  const stack = [root];
  const token = /<!--[\s\S]*?-->|<!\[CDATA\[[\s\S]*?\]\]>|<\?[\s\S]*?\?>|<!DOCTYPE[^>]*>|<\/([\w:.-]+)\s*>|<([\w:.-]+)((?:\s+[\w:.-]+\s*=\s*(?:"[^"]*"|'[^']*'))*)\s*(\/?)>|</g;
  for (const m of text.matchAll(token)) {
    const [whole, closing, opening, attributes, selfClosing] = m;
    if (whole === '<') throw new ReportError(`malformed XML at offset ${m.index}`);
    if (closing) {
      const top = stack.pop();
      if (top === root || top.name !== closing) {
        throw new ReportError(`</${closing}> does not close <${top === root ? 'nothing' : top.name}>`);
      }
    } else if (opening) {
      const element = { name: opening, attributes: parseAttributes(attributes), children: [] };
      stack[stack.length - 1].children.push(element);
      if (!selfClosing) stack.push(element);
    }
  }
  if (stack.length !== 1) throw new ReportError(`<${stack[stack.length - 1].name}> is never closed: the report is cut off`);
  if (root.children.length !== 1) throw new ReportError('the report has no single root element');
  return root.children[0];
}

function parseJunit(text) {
  const top = parseXml(text);
  if (top.name !== 'testsuites' && top.name !== 'testsuite') {
    throw new ReportError(`<${top.name}> is not a JUnit report`);
  }
  const tests = [];
  const walk = (element, path) => {
    for (const child of element.children) {
      if (child.name === 'testsuite') {
        const name = child.attributes.name;
        // ctest names its one suite after nothing in particular.
        walk(child, name && name !== '(empty)' ? [...path, name] : path);
      } else if (child.name === 'testcase') {
        const kinds = new Set(child.children.map((c) => c.name));
        const status = child.attributes.status;
        let outcome = 'passed';
        if (kinds.has('skipped') || status === 'notrun' || status === 'disabled') outcome = 'skipped';
        // A skipped case that failed anyway (node:test's todo) stays skipped,
        // as node:test itself counts it.
        if (outcome !== 'skipped' && (kinds.has('failure') || kinds.has('error') || status === 'fail')) {
          outcome = 'failed';
        }
        tests.push({ name: [...path, child.attributes.name].join(' > '), outcome });
      }
    }
  };
  walk(top, []);
  return tests;
}

function countJunit(tests) {
  const counts = { passed: 0, failed: 0, skipped: 0 };
  for (const t of tests) counts[t.outcome]++;
  return counts;
}

// ---------------------------------------------------------------------------

function read(file) {
  let text;
  try {
    text = fs.readFileSync(file, 'utf8');
  } catch (error) {
    throw new ReportError(`no report at ${file} (${error.code || error.message})`);
  }
  if (text.trim() === '') throw new ReportError(`the report ${file} is empty`);
  if (/^\s*</.test(text)) {
    const tests = parseJunit(text);
    return { tests, counts: countJunit(tests), names: tests.map((t) => t.name) };
  }
  const tests = parseTap(text);
  return {
    tests,
    counts: countTap(tests),
    names: tests.filter((t) => !t.suite).map((t) => t.name),
  };
}

function main(argv) {
  const [command, file] = argv;
  if (!['count', 'names'].includes(command) || !file || argv.length !== 2) {
    process.stderr.write('usage: test-report.js count|names <report>\n');
    return 2;
  }
  try {
    const report = read(file);
    if (command === 'count') {
      const { passed, failed, skipped } = report.counts;
      process.stdout.write(`${passed} ${failed} ${skipped}\n`);
    } else {
      for (const name of report.names) process.stdout.write(`${name.replace(/\n/g, '\\n')}\n`);
    }
    return 0;
  } catch (error) {
    if (!(error instanceof ReportError)) throw error;
    process.stderr.write(`test-report: ${file}: ${error.message}\n`);
    return 1;
  }
}

if (require.main === module) process.exitCode = main(process.argv.slice(2));

module.exports = { read, ReportError };
