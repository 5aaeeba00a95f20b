'use strict';
// The ways a tray ends that its script did not ask for: its window closed
// or its loop ended by another program, the console's interrupt and break,
// logoff and shutdown, and process.exit() while a menu is open with other
// 'exit' listeners in the way. Each must leave no icon behind, no thread of
// the host's pool held and no process that cannot end. The spy shows what
// reached the shell; the taskbar's pixels show what is left there.
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const s = require('./support.js');

// Through the package's entry, which gives the class its EventEmitter side.
// Through the package's entry, which gives the class its EventEmitter side.
const { NodeTray } = require(s.root);
const spy = s.spy();
const {
  WM_CLOSE, WM_QUERYENDSESSION, WM_QUIT, WM_DESTROY, WM_ENDSESSION, NIM_DELETE,
} = require('./win32.js');

const fixture = path.join(__dirname, 'fixtures', 'endings', 'child.js');
const ANCHOR = { x: 300, y: 250 };

// One colour per icon; "e4d" marks them as this file's.
const COLOUR = {
  closed: 'e4d001', other: 'e4d002', child: 'e4d003', session: 'e4d004',
  menu: 'e4d005', exit: 'e4d006', pool: 'e4d007', console: 'e4d008',
  filter: 'e4d009', worker: 'e4d00a',
};

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'quillbox-endings-'));
after(() => fs.rmSync(scratch, { recursive: true, force: true }));

const open = (t, hex) => s.openTray(hex, { Class: NodeTray, t });
const deletes = (hWnd, since) => spy.notify(NIM_DELETE, { hWnd, since });

function closeEvents(tray) {
  const seen = [];
  tray.on('close', (...args) => seen.push(args));
  return seen;
}

// Runs the fixture's script `name` in a fresh node.exe; its RESULT line
// comes back as `result`.
function child(name, { args = [], env = {}, timeout = 60000 } = {}) {
  const result = s.runNode(`require(${JSON.stringify(fixture)}).run(${JSON.stringify(name)})`, {
    args: args.map(String), timeout, env: { ENDINGS_SPY: spy.path, ...env },
  });
  const line = result.stdout.split(/\r?\n/).find((l) => l.startsWith('RESULT '));
  result.result = line ? JSON.parse(line.slice('RESULT '.length)) : null;
  result.toString = () => `exit ${result.code} ${result.signal}\n--- stdout\n${result.stdout}--- stderr\n${result.stderr}`;
  return result;
}

function assertEndedByItself(result) {
  assert.equal(result.error, undefined, `the child ended by itself:\n${result}`);
  assert.doesNotMatch(result.stderr, s.CRASH, String(result));
}

describe('a window closed or a loop ended from outside', () => {
  // Each way shuts the tray down as destroy() would, and says so once.
  const WAYS = [
    ['WM_CLOSE, as a graceful taskkill sends', WM_CLOSE],
    ['WM_QUIT posted to the window', WM_QUIT],
    ['a WM_DESTROY it did not ask for', WM_DESTROY],
  ];
  for (const [name, message] of WAYS) {
    test(`${name}: the icon goes, 'close' is emitted once and the tray is spent`, async (t) => {
      const { tray, hwnd } = open(t, COLOUR.closed);
      const closes = closeEvents(tray);
      assert.ok(await s.waitForIcon(COLOUR.closed), 'the icon shows first');
      const since = spy.lastSeq();
      s.post(hwnd, message, 0, 0);
      assert.ok(await s.waitFor(() => closes.length > 0), "'close' was emitted");
      assert.deepEqual(closes, [[]]);
      assert.equal(deletes(hwnd, since).length, 1, 'one NIM_DELETE for its window');
      assert.ok(await s.waitForIconGone(COLOUR.closed), 'the icon left the taskbar');
      assert.ok(await s.waitFor(() => !s.trayWindows().includes(hwnd)), 'the window is gone');
      // Spent as after destroy(): nothing more reaches the shell, and the
      // ending is not announced twice.
      assert.equal(tray.balloon('t', 'x', 1000), false);
      tray.destroy();
      await s.sleep(200);
      assert.equal(deletes(hwnd, since).length, 1);
      assert.equal(closes.length, 1);
    });
  }

  test('a popup open when the window is closed gets 0, and the next popup of another tray shows', async (t) => {
    const doomed = open(t, COLOUR.menu);
    const other = open(t, COLOUR.other);
    s.moveCursor(ANCHOR.x, ANCHOR.y);
    const outcomes = [];
    doomed.tray.showPopup([{ id: 4, title: 'Open while closed' }], (e, outcome) => outcomes.push(outcome));
    assert.ok(await s.toolAsync(['wait-menu', 10000]), 'the menu shows');
    s.post(doomed.hwnd, WM_CLOSE, 0, 0);
    assert.ok(await s.waitFor(() => outcomes.length > 0, { timeout: 10000 }), 'the callback was called');
    assert.deepEqual(outcomes, [0]);

    const next = [];
    other.tray.showPopup([{ id: 5, title: 'Next' }], (e, outcome) => next.push(outcome));
    assert.ok(await s.toolAsync(['wait-menu', 10000]), 'the process-wide popup slot was freed');
    s.tool(['key', 'escape']);
    assert.ok(await s.waitFor(() => next.length > 0, { timeout: 10000 }));
    assert.deepEqual(next, [0]);
  });

  test('a script whose only work was the tray ends when its window is closed', () => {
    const result = child('closed-from-outside', { args: [s.makeIcon(COLOUR.child)], timeout: 30000 });
    assertEndedByItself(result);
    assert.equal(result.code, 0, String(result));
    assert.deepEqual(result.result, { closes: 1, clicksAfter: 0 });
  });
});

describe('logoff and shutdown', () => {
  test('WM_QUERYENDSESSION lets the session end; WM_ENDSESSION removes the icon at once', async (t) => {
    const { tray, hwnd } = open(t, COLOUR.session);
    assert.ok(await s.waitForIcon(COLOUR.session));
    assert.equal(s.tool(['send', hwnd, WM_QUERYENDSESSION, 0, 0]), 'result 1');
    const since = spy.lastSeq();
    // A session that does not end after all changes nothing.
    s.tool(['send', hwnd, WM_ENDSESSION, 0, 0]);
    assert.equal(deletes(hwnd, since).length, 0);
    s.tool(['send', hwnd, WM_ENDSESSION, 1, 0]);
    const [removed] = deletes(hwnd, since);
    assert.ok(removed, 'NIM_DELETE while the message was handled');
    assert.equal(removed.result, 1);
    assert.ok(await s.waitForIconGone(COLOUR.session));
    // destroy() afterwards asks nothing more of the shell.
    tray.destroy();
    assert.equal(deletes(hwnd, since).length, 1);
  });
});

describe('the console: interrupt, break', () => {
  // What the child run by console-run needs; it inherits this environment.
  before(() => {
    process.env.QUILLBOX_ADDON = s.addonPath;
    process.env.ENDINGS_SPY = spy.path;
  });
  // Whether the script listens for the signal decides whether the process
  // goes on; when it does not, the icon must go before the process does.
  // Wine refuses to send Ctrl+Break (GenerateConsoleCtrlEvent fails with
  // error 6), so only Ctrl+C is driven; both take the same path.
  const CASES = [
    { name: 'Ctrl+C without a SIGINT listener', listens: false },
    { name: 'Ctrl+C with a SIGINT listener', listens: true },
  ];
  for (const { name, listens } of CASES) {
    test(`${name}: ${listens ? 'the listener runs and the tray goes on' : 'the icon is removed before the process ends'}`, async () => {
      const log = path.join(scratch, `console-${listens}.log`);
      const ready = path.join(scratch, `console-${listens}.ready`);
      const hex = COLOUR.console;
      const run = await s.toolAsync(['console-run', 'c', 500, '--ready-file', ready,
        process.execPath, fixture, 'console', s.makeIcon(hex), log, ready,
        listens ? 'listen' : 'none'], { timeout: 60000 });
      assert.match(run, /^exit -?\d+$/m, `the child ended: ${run}`);
      const calls = fs.readFileSync(log, 'utf8').split(/\r?\n/).filter(Boolean);
      const removed = calls.filter((line) => line.startsWith('NIM_DELETE'));
      const out = fs.existsSync(`${log}.out`) ? fs.readFileSync(`${log}.out`, 'utf8') : '';
      if (listens) {
        assert.match(out, /^heard\r?\nshown true\r?\nexit listeners ran\r?\n$/, out);
      } else {
        // Node's default handling ends the process without its 'exit' event.
        assert.equal(out, '', out);
      }
      assert.equal(removed.length, 1, `one NIM_DELETE: ${calls.join('; ')}`);
      assert.match(removed[0], /result=1/);
      assert.ok(await s.waitForIconGone(hex), 'no icon is left behind');
    });
  }
});

describe('process.exit() with a menu open', () => {
  const LISTENERS = [
    ['an earlier exit listener that calls process.exit() again', 'exit-again'],
    ['an earlier exit listener that throws', 'exit-throws'],
  ];
  for (const [name, script] of LISTENERS) {
    test(`${name}: the process ends and leaves no icon`, async () => {
      const result = child(script, { args: [s.makeIcon(COLOUR.exit), ANCHOR.x, ANCHOR.y], timeout: 30000 });
      assert.equal(result.error, undefined, `the child ended by itself:\n${result}`);
      assert.notEqual(result.code, null, String(result));
      assert.match(result.stdout, /^menu \d+ \d+ \d+ \d+\r?\n/, String(result));
      assert.equal(s.tool(['wait-menu', 0], { allowFailure: true }), null, 'no menu is left open');
    });
  }

  test('an open menu holds no thread of the host pool: file reads finish while it is open', () => {
    const result = child('pool-while-open', {
      args: [s.makeIcon(COLOUR.pool), ANCHOR.x, ANCHOR.y], env: { UV_THREADPOOL_SIZE: '1' }, timeout: 30000,
    });
    assertEndedByItself(result);
    assert.equal(result.code, 0, String(result));
    assert.deepEqual(result.result, { readWhileOpen: true, outcome: 0 });
  });
});

describe('an elevated process', () => {
  test('the window lets the shell\'s "TaskbarCreated" through the message filter', (t) => {
    const since = spy.lastSeq();
    const { hwnd } = open(t, COLOUR.filter);
    const [filtered] = spy.since(since, 'ChangeWindowMessageFilterEx');
    assert.ok(filtered, 'ChangeWindowMessageFilterEx was called');
    assert.equal(filtered.hWnd, hwnd);
    assert.equal(filtered.message, spy.registeredMessage('TaskbarCreated'));
    assert.equal(filtered.action, 1, 'MSGFLT_ALLOW');
  });
});

describe('a worker that loads the module first', () => {
  test('while the main loop is busy, repeated: the main thread then runs a tray that delivers its events', () => {
    for (let round = 0; round < 6; round += 1) {
      const result = child('worker-first', { args: [s.makeIcon(COLOUR.worker), s.addonPath], timeout: 60000 });
      assertEndedByItself(result);
      assert.equal(result.code, 0, String(result));
      assert.deepEqual(result.result, { workerLoaded: true, clicks: 50 }, `round ${round}: ${result}`);
    }
  });
});
