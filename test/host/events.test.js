'use strict';
// Events from the shell reach the script: the tray's hidden window gets the
// icon's callback message, and the JavaScript thread later calls the tray's
// own `emit` with the event name. The messages come from real clicks on the
// taskbar or are sent to the window by traytool, whose "send" returns only
// once the window's thread has handled the message, so the order in which
// the add-on queued the events is known exactly.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('child_process');
const s = require('./support.js');

const { NodeTray } = s.loadAddon();
const {
  WM_TRAYICON, WM_LBUTTONDOWN, WM_RBUTTONUP, WM_LBUTTONDBLCLK, WM_MBUTTONUP, NIN_BALLOONUSERCLICK,
  CRASH,
} = s;

// Colours of this file's icons; the real clicks look for the first one.
const CLICK_COLOUR = 'E7C11C';
const TARGET_COLOUR = 'E7C12C';
const MARKER_COLOUR = 'E7C13C';
const CHILD_COLOUR = 'E7C14C';

// The arguments of one message for traytool's burst command.
function msg(hwnd, lParam, { wParam = 0, message = WM_TRAYICON } = {}) {
  return [hwnd, message, wParam, lParam];
}

// Sends the messages in order, each handled by its window before the next.
function sendAll(...messages) {
  s.tool(['burst', 'send', 1, ...messages.flat(Infinity)]);
}

// The events raised by traytool's pattern-post stream: a xorshift32
// sequence over three event codes and a mouse move, which the log leaves out.
function patternEvents(count, seed) {
  const names = ['click', 'right-click', 'balloon-click', null];
  const events = [];
  let x = seed >>> 0;
  for (let i = 0; i < count; i++) {
    x = (x ^ (x << 13)) >>> 0;
    x = (x ^ (x >>> 17)) >>> 0;
    x = (x ^ (x << 5)) >>> 0;
    if (names[x % 4]) events.push(names[x % 4]);
  }
  return events;
}

// Records every emit call as its event name, flagging a wrong `this`.
function record(tray) {
  const log = [];
  tray.emit = function (name) {
    // The pointer's way to a real click reports moves over the icon, which
    // have tests of their own (hover.test.js).
    if (name === 'mouse-move') return;
    log.push(this === tray ? name : `${name} (this is not the tray)`);
  };
  return log;
}

async function waitForLength(log, length, timeout = 15000) {
  await s.waitFor(() => log.length >= length, { timeout });
}

// Keeps the JavaScript thread busy without yielding to the loop.
function spin(ms) {
  const end = Date.now() + ms;
  while (Date.now() < end);
}

describe('real clicks on the icon', () => {
  let tray;
  let log;
  before(() => {
    tray = new NodeTray(s.makeIcon(CLICK_COLOUR));
    log = record(tray);
  });
  after(() => tray.destroy());

  // The button's other half (left release, right press) raises nothing. The left click, which Linux
  // reports alike, is a case of test/shared/events.test.js.
  const cases = [
    { button: 'right', event: 'right-click' },
  ];
  for (const { button, event } of cases) {
    it(`a ${button} click gives exactly one "${event}"`, async () => {
      log.length = 0;
      const at = await s.waitForIcon(CLICK_COLOUR);
      assert.ok(at, 'the icon shows in the taskbar');
      s.tool(['click', at.x, at.y, button]);
      await waitForLength(log, 1);
      // Time for a late duplicate or a stray event to show up.
      await s.sleep(700);
      assert.deepEqual(log, [event]);
    });
  }
});

describe('codes of the callback message', () => {
  let target;
  let marker;
  before(() => {
    target = s.openTray(TARGET_COLOUR);
    marker = s.openTray(MARKER_COLOUR);
  });
  after(() => {
    target.tray.destroy();
    marker.tray.destroy();
  });

  // Sends each row's message to the target tray followed by a click on the
  // marker tray, and returns what each row raised, by label.
  async function eventsPerRow(rows) {
    const raised = [[]];
    target.tray.emit = function (name) {
      raised[raised.length - 1].push(this === target.tray ? name : `${name} (this is not the tray)`);
    };
    marker.tray.emit = () => raised.push([]);
    sendAll(...rows.map((row) => [
      msg(target.hwnd, row.lParam, row), msg(marker.hwnd, WM_LBUTTONDOWN),
    ]));
    await s.waitFor(() => raised.length > rows.length, { timeout: 15000 });
    return Object.fromEntries(rows.map((row, i) => [row.label, raised[i]]));
  }

  async function check(rows) {
    const expected = Object.fromEntries(rows.map((row) => [row.label, row.expect]));
    assert.deepEqual(await eventsPerRow(rows), expected);
  }

  it('the listed codes raise their events', () => check([
    { label: 'left button down', lParam: WM_LBUTTONDOWN, expect: ['click'] },
    { label: 'mouse move', lParam: 0x200, expect: ['mouse-move'] },
    { label: 'key select', lParam: 0x401, expect: ['click'] },
    { label: 'popup open', lParam: 0x406, expect: ['mouse-enter'] },
    { label: 'popup close', lParam: 0x407, expect: ['mouse-leave'] },
    { label: 'left double click', lParam: WM_LBUTTONDBLCLK, expect: ['double-click'] },
    { label: 'middle button up', lParam: WM_MBUTTONUP, expect: ['middle-click'] },
    { label: 'right button up', lParam: WM_RBUTTONUP, expect: ['right-click'] },
    { label: 'balloon clicked', lParam: NIN_BALLOONUSERCLICK, expect: ['balloon-click'] },
  ]));

  it('every other code raises nothing', () => check([
    ['nothing', 0x0], ['left button up', 0x202],
    ['right button down', 0x204],
    ['right double click', 0x206], ['middle button down', 0x207],
    ['middle double click', 0x209],
    ['wheel', 0x20a], ['context menu', 0x7b], ['select', 0x400],
    ['balloon shown', 0x402], ['balloon hidden', 0x403],
    ['balloon timed out', 0x404],
    ['the add-on\'s own popup request, with no popup waiting', 0x466],
    ['all low bits set', 0xffff],
  ].map(([label, lParam]) => ({ label, lParam, expect: [] }))));

  it('only the low 16 bits of lParam count', () => check([
    { label: '0x12340201', lParam: '0x12340201', expect: ['click'] },
    { label: '0xFFFF0205', lParam: '0xFFFF0205', expect: ['right-click'] },
    { label: '0x7FFF0405', lParam: '0x7FFF0405', expect: ['balloon-click'] },
    { label: '0x1234567800000201', lParam: '0x1234567800000201', expect: ['click'] },
    { label: '0xFFFFFFFFFFFF0205', lParam: '0xFFFFFFFFFFFF0205', expect: ['right-click'] },
    { label: 'click code in the high word', lParam: '0x02010000', expect: [] },
    { label: 'balloon code in the high word', lParam: '0x04050000', expect: [] },
    { label: '0xABCD0203', lParam: '0xABCD0203', expect: ['double-click'] },
    { label: 'middle-click code in the high word', lParam: '0x02080000', expect: [] },
    { label: 'move with the icon id in the high word', lParam: '0x00010200', expect: ['mouse-move'] },
  ]));

  // Under NOTIFYICON_VERSION_4 wParam holds a position, never the event.
  it('wParam never chooses the event', () => check([
    { label: 'wParam 1', lParam: WM_LBUTTONDOWN, wParam: 1, expect: ['click'] },
    { label: 'wParam 0xFFFF', lParam: WM_RBUTTONUP, wParam: 0xffff, expect: ['right-click'] },
    { label: 'wParam all ones', lParam: NIN_BALLOONUSERCLICK, wParam: '0xFFFFFFFFFFFFFFFF',
      expect: ['balloon-click'] },
    { label: 'click code in wParam only', lParam: 0x200, wParam: WM_LBUTTONDOWN, expect: ['mouse-move'] },
    { label: 'balloon code in wParam only', lParam: 0, wParam: NIN_BALLOONUSERCLICK, expect: [] },
  ]));

  // The add-on's stop request is among these: without its own guard it would
  // end the tray's thread, and every later row would then raise nothing.
  it('other messages raise nothing, even with an event code', () => check([
    { label: 'WM_USER+99', message: 0x463, lParam: WM_LBUTTONDOWN, expect: [] },
    { label: 'WM_USER+101, the stop request', message: 0x465, lParam: WM_LBUTTONDOWN, expect: [] },
    { label: 'WM_LBUTTONDOWN itself', message: WM_LBUTTONDOWN, lParam: 0, expect: [] },
    { label: 'WM_APP', message: 0x8000, lParam: NIN_BALLOONUSERCLICK, expect: [] },
    { label: 'the callback message afterwards', lParam: WM_LBUTTONDOWN, expect: ['click'] },
  ]));
});

describe('delivery to the script', () => {
  let opened = [];
  after(() => {
    for (const { tray } of opened) tray.destroy();
    opened = [];
  });
  function open(hex, Class) {
    const entry = s.openTray(hex, { Class });
    opened.push(entry);
    return entry;
  }

  it('events posted while the JavaScript thread is busy all arrive later, in order, once each', async () => {
    const { tray, hwnd } = open(TARGET_COLOUR);
    const log = record(tray);
    // Releases among them raise nothing; the moves among them are left out
    // of the log, and must not push the others out of their order.
    const round = [WM_LBUTTONDOWN, 0x200, WM_RBUTTONUP, 0x202, NIN_BALLOONUSERCLICK];
    s.tool(['burst', 'post', 7, ...round.flatMap((code) => msg(hwnd, code))]);
    spin(1000);
    assert.deepEqual(log, [], 'nothing runs on the JavaScript thread while it is busy');
    const expected = Array.from({ length: 7 }, () => ['click', 'right-click', 'balloon-click']).flat();
    await waitForLength(log, expected.length);
    await s.sleep(300);
    assert.deepEqual(log, expected);
  });

  it('a burst of 100,000 posted callback messages gives every event once, in order', async () => {
    const { tray, hwnd } = open(TARGET_COLOUR);
    const log = record(tray);
    const count = 100000;
    const seed = 0x9e3779b9;
    const expected = patternEvents(count, seed);
    // Posted from another process while the loop runs, so drains and posts
    // overlap as they do when someone clicks during other work.
    const posting = s.toolAsync(['pattern-post', count, hwnd, WM_TRAYICON, seed], { timeout: 120000 });
    assert.match(await posting, new RegExp(`^ok ${count} `));
    await waitForLength(log, expected.length, 120000);
    await s.sleep(300);
    assert.equal(log.length, expected.length, 'no event lost or doubled');
    const firstWrong = log.findIndex((name, i) => name !== expected[i]);
    assert.equal(firstWrong, -1, `event ${firstWrong} is ${log[firstWrong]}, expected ${expected[firstWrong]}`);
  });

  it('emit is read anew for every event, through the prototype chain', async () => {
    const log = [];
    class Subclass extends NodeTray {
      emit(name) {
        log.push(['prototype', name, this === tray]);
        // The next event must find the instance's own property.
        this.emit = own;
      }
    }
    function own(name) {
      log.push(['own', name, this === tray]);
      delete this.emit;
    }
    const { tray, hwnd } = open(TARGET_COLOUR, Subclass);
    sendAll(msg(hwnd, WM_LBUTTONDOWN), msg(hwnd, WM_RBUTTONUP),
      msg(hwnd, NIN_BALLOONUSERCLICK), msg(hwnd, WM_LBUTTONDOWN));
    await waitForLength(log, 4);
    assert.deepEqual(log, [
      ['prototype', 'click', true],
      ['own', 'right-click', true],
      ['prototype', 'balloon-click', true],
      ['own', 'click', true],
    ]);
  });

  it('an emit that is missing or not callable is skipped, and later events arrive', async () => {
    const target = open(TARGET_COLOUR);
    const marker = open(MARKER_COLOUR);
    const values = [
      ['missing', undefined], ['a number', 42], ['a string', 'emit'],
      ['an object', { call() {} }], ['null', null],
    ];
    const log = [];
    const recorder = function (name) { log.push(this === target.tray ? name : `${name} (this is not the tray)`); };
    // Each marker event installs the next value; the last one installs the
    // recorder, which then hears only the event sent after it.
    let step = 0;
    const install = (i) => {
      if (i >= values.length) target.tray.emit = recorder;
      else if (values[i][0] === 'missing') delete target.tray.emit;
      else target.tray.emit = values[i][1];
    };
    marker.tray.emit = () => install(++step);
    install(0);
    sendAll(...values.map(() => [msg(target.hwnd, WM_LBUTTONDOWN), msg(marker.hwnd, WM_LBUTTONDOWN)]),
      msg(target.hwnd, WM_RBUTTONUP));
    await waitForLength(log, 1);
    assert.equal(step, values.length);
    assert.deepEqual(log, ['right-click']);
    // No exception was left pending for the next call into the add-on.
    assert.equal(target.tray.setToolTip('after the skipped events'), undefined);
  });
});

describe('events and destroy()', () => {
  it('an event queued before destroy() arrives after destroy() returned', async () => {
    const { tray, hwnd } = s.openTray(TARGET_COLOUR);
    let destroyed = false;
    const log = [];
    tray.emit = function (name) { log.push([name, this === tray, destroyed]); };
    try {
      // send returns once the tray's thread has handled the message, so the
      // event is queued before destroy(), and nothing yields to the loop
      // in between.
      sendAll(msg(hwnd, WM_RBUTTONUP));
    } finally {
      tray.destroy();
      destroyed = true;
    }
    await waitForLength(log, 1);
    assert.deepEqual(log, [['right-click', true, true]]);
    assert.ok(await s.waitForIconGone(TARGET_COLOUR), 'the icon is gone');
  });

  it('destroy() from inside a "click" listener completes and removes the icon', async () => {
    const { tray, hwnd } = s.openTray(TARGET_COLOUR);
    const log = [];
    tray.emit = function (name) {
      if (name !== 'click') return log.push(name);
      this.destroy();
      log.push('destroyed');
    };
    assert.ok(await s.waitForIcon(TARGET_COLOUR), 'the icon shows first');
    try {
      // The right-click is queued before the listener runs, so it still comes.
      sendAll(msg(hwnd, WM_LBUTTONDOWN), msg(hwnd, WM_RBUTTONUP));
      await waitForLength(log, 2);
    } finally {
      tray.destroy();
    }
    assert.deepEqual(log, ['destroyed', 'right-click']);
    assert.ok(await s.waitForIconGone(TARGET_COLOUR), 'the icon is gone');
    assert.ok(!s.trayWindows().includes(hwnd), 'the message window is gone');
  });
});

describe('in a process of its own', () => {
  let icon;
  before(() => { icon = s.makeIcon(CHILD_COLOUR); });

  // What every child script starts with: the add-on, traytool, and a way to
  // create a tray and know its window.
  function childScript(body) {
    return `'use strict';
const { execFileSync } = require('child_process');
const { NodeTray } = require(process.env.QUILLBOX_ADDON);
const ICON = ${JSON.stringify(icon)};
const tool = (...args) => execFileSync(${JSON.stringify(s.toolPath)}, args.map(String),
  { encoding: 'utf8', windowsHide: true, timeout: 30000 }).trim();
const trayWindows = () => {
  const out = tool('list-trays', process.pid);
  return out ? out.split(/\\r?\\n/).map((line) => line.split(/\\s+/)[0]) : [];
};
function openTray() {
  const known = new Set(trayWindows());
  const tray = new NodeTray(ICON);
  const [hwnd] = trayWindows().filter((h) => !known.has(h));
  return { tray, hwnd };
}
const msg = (hwnd, code) => [hwnd, ${WM_TRAYICON}, 0, code];
${body}
`;
  }

  function assertClean(result) {
    const output = `stdout:\n${result.stdout}\nstderr:\n${result.stderr}`;
    assert.ok(result.error === undefined, `the child did not run to its end (${result.error}); ${output}`);
    assert.doesNotMatch(result.stderr, CRASH, output);
  }

  it('a throwing listener or emit getter is reported on stderr and later events still arrive', () => {
    const result = s.runNode(childScript(`
const { tray, hwnd } = openTray();
const seen = [];
process.on('uncaughtException', (error) => seen.push('uncaught ' + error));
function recorder(name) {
  let tip = 'ok';
  try { this.setToolTip('after the throws'); } catch (error) { tip = 'threw ' + error; }
  seen.push(name + ' ' + tip);
  console.log(JSON.stringify(seen));
  this.destroy();
}
function throwsText(name) {
  seen.push(name);
  this.emit = recorder;
  throw 'plain words';
}
tray.emit = function (name) {
  seen.push(name);
  Object.defineProperty(this, 'emit', {
    configurable: true,
    get() {
      seen.push('getter');
      Object.defineProperty(this, 'emit', { configurable: true, writable: true, value: throwsText });
      throw new Error('the getter failed');
    },
  });
  throw new Error('the listener failed');
};
tool('burst', 'send', 1, ...msg(hwnd, 0x201), ...msg(hwnd, 0x205), ...msg(hwnd, 0x405),
  ...msg(hwnd, 0x201));
`));
    assertClean(result);
    assert.equal(result.code, 0, result.stderr);
    assert.deepEqual(JSON.parse(result.stdout),
      ['click', 'getter', 'balloon-click', 'click ok']);
    const reports = result.stderr.split(/^(?=quillbox: )/m).filter(Boolean);
    assert.equal(reports.length, 3, result.stderr);
    assert.match(reports[0], /^quillbox: the "click" listener threw: Error: the listener failed\r?\n\s+at /);
    assert.match(reports[1], /^quillbox: the "right-click" listener threw: Error: the getter failed\r?\n\s+at /);
    assert.match(reports[2], /^quillbox: the "balloon-click" listener threw: plain words\r?\n$/);
  });

  it('a running tray keeps the process alive; a listener that destroys it lets it end', async () => {
    const child = spawn(process.execPath, ['-e', childScript(`
const { tray, hwnd } = openTray();
tray.emit = function (name) {
  console.log('event ' + name);
  if (name === 'click') this.destroy();
};
console.log('ready ' + hwnd);
`)], {
      stdio: ['ignore', 'pipe', 'pipe'], windowsHide: true,
      env: { ...process.env, QUILLBOX_ADDON: s.addonPath },
    });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (chunk) => { stdout += chunk; });
    child.stderr.on('data', (chunk) => { stderr += chunk; });
    const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
    try {
      const ready = await s.waitFor(() => /ready (0x[0-9a-f]+)/.exec(stdout), { timeout: 30000 });
      assert.ok(ready, `the child started: ${stdout} ${stderr}`);
      // Long enough for a process that nothing holds to have ended.
      await s.sleep(1500);
      assert.equal(child.exitCode, null, 'the child is still running');
      sendAll(msg(ready[1], WM_RBUTTONUP), msg(ready[1], WM_LBUTTONDOWN));
      const code = await Promise.race([exited, s.sleep(30000).then(() => 'still running')]);
      assert.equal(code, 0, stderr);
    } finally {
      if (child.exitCode === null) child.kill();
    }
    assert.deepEqual(stdout.split(/\r?\n/).slice(1), ['event right-click', 'event click', '']);
    assert.equal(stderr, '');
  });

  const exits = [
    {
      name: 'process.exit(3) right after a burst, with three trays running',
      code: 3,
      body: `
const trays = [openTray(), openTray(), openTray()];
for (const { tray } of trays) tray.emit = () => {};
tool('burst', 'post', 100, ...trays.flatMap(({ hwnd }) => msg(hwnd, 0x201)));
process.exit(3);`,
    },
    {
      name: 'process.exit(4) from the first listener, with the rest queued',
      code: 4,
      body: `
const { tray, hwnd } = openTray();
tray.emit = () => process.exit(4);
tool('burst', 'send', 100, ...msg(hwnd, 0x201));`,
    },
    {
      name: 'a natural end after destroy(), with the burst queued: every event comes first',
      code: 0,
      stdout: 'delivered 300',
      body: `
const { tray, hwnd } = openTray();
let delivered = 0;
tray.emit = () => { delivered++; };
process.on('exit', () => console.log('delivered ' + delivered));
tool('burst', 'post', 100, ...msg(hwnd, 0x201), ...msg(hwnd, 0x205), ...msg(hwnd, 0x405));
tray.destroy();`,
    },
  ];
  for (const { name, code, stdout, body } of exits) {
    it(`ends cleanly: ${name}`, () => {
      const result = s.runNode(childScript(body));
      assertClean(result);
      assert.equal(result.code, code, result.stderr);
      assert.equal(result.stderr, '');
      if (stdout !== undefined) assert.equal(result.stdout.trim(), stdout);
    });
  }

  it('an EventEmitter prototype turns the events into listeners', () => {
    const result = s.runNode(childScript(`
const { EventEmitter } = require('events');
Object.setPrototypeOf(NodeTray.prototype, EventEmitter.prototype);
const { tray, hwnd } = openTray();
const seen = [];
tray.on('click', function () { seen.push('click ' + (this === tray)); });
tray.once('right-click', function () { seen.push('right-click ' + (this === tray)); });
tray.on('balloon-click', () => {
  seen.push('balloon-click ' + (tray instanceof EventEmitter));
  console.log(JSON.stringify(seen));
  tray.destroy();
});
tool('burst', 'send', 1, ...msg(hwnd, 0x201), ...msg(hwnd, 0x205), ...msg(hwnd, 0x205),
  ...msg(hwnd, 0x201), ...msg(hwnd, 0x405));
`));
    assertClean(result);
    assert.equal(result.code, 0, result.stderr);
    assert.deepEqual(JSON.parse(result.stdout),
      ['click true', 'right-click true', 'click true', 'balloon-click true']);
  });

  // Trays are dropped and collected while a helper still posts clicks to
  // their windows, so that their threads queue events up to the moment they
  // are stopped, and new trays are made right after the old ones were freed,
  // where the allocator is likely to reuse their memory. A closure that
  // reached a freed tray would then crash the child or call a listener of a
  // tray that has been sent nothing yet.
  it('no event reaches a collected tray, and kept trays get all of theirs', () => {
    const result = s.runNode(childScript(`
const { spawn } = require('child_process');
const ROUNDS = 15;
const DROPPED = 6;
const BURST = 300;
const collected = new Set();
const registry = new FinalizationRegistry((tag) => collected.add(tag));
const problems = [];
let lateCalls = 0;
let dropped = 0;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
async function until(predicate, ms) {
  const end = Date.now() + ms;
  while (!predicate() && Date.now() < end) await sleep(5);
  return predicate();
}
// Trays are made outside the async function, whose suspended frame could
// otherwise keep the last tray it touched alive.
let known = new Set();
function makeRound(round) {
  const state = { round, posted: false, events: 0, trays: [] };
  const droppable = () => {
    const tag = dropped++;
    const tray = new NodeTray(ICON);
    tray.emit = () => {
      if (collected.has(tag)) lateCalls++;
      if (!state.posted) problems.push('round ' + round + ': an event before any was sent');
    };
    registry.register(tray, tag);
    state.trays.push(tray);
  };
  for (let i = 0; i < DROPPED / 2; i++) droppable();
  // The kept tray sits among the dropped ones in creation order.
  state.kept = new NodeTray(ICON);
  state.kept.emit = function (name) {
    // Wine 10's taskbar at times sends an icon a move of its own while other
    // icons come and go, wherever the pointer is; only the posts are counted.
    if (name === 'mouse-move' && this === state.kept) return;
    if (this !== state.kept || name !== 'click' || !state.posted) {
      problems.push('round ' + round + ': kept tray got ' + name + ' posted=' + state.posted);
    }
    state.events++;
  };
  for (let i = 0; i < DROPPED / 2; i++) droppable();
  const windows = trayWindows();
  state.windows = windows.filter((hwnd) => !known.has(hwnd));
  known = new Set(windows);
  if (state.windows.length !== DROPPED + 1) problems.push('round ' + round + ': ' + state.windows.length + ' windows');
  return state;
}
function startPoster(state) {
  state.posted = true;
  const poster = spawn(${JSON.stringify(s.toolPath)},
    ['burst', 'try-post', BURST, ...state.windows.flatMap((hwnd) => msg(hwnd, 0x201))].map(String),
    { stdio: 'ignore', windowsHide: true });
  return new Promise((resolve) => poster.on('exit', resolve));
}
// Left to end by itself; a tray that still held the loop would keep it up.
setTimeout(() => { console.log('still running'); process.exit(70); }, 100000).unref();
(async () => {
  let next = makeRound(0);
  for (let round = 0; round < ROUNDS; round++) {
    const state = next;
    console.log('round ' + round);
    const posted = startPoster(state);
    // Once the kept tray hears the first click the helper is posting.
    await until(() => state.events > 0, 15000);
    state.trays = null;
    gc();
    // The finalizers run in the check phase; this immediate comes right
    // after them, before the loop looks at the add-on's queue again.
    next = await new Promise((resolve) => setImmediate(() => resolve(round + 1 < ROUNDS ? makeRound(round + 1) : null)));
    const code = await posted;
    if (code !== 0) problems.push('round ' + round + ': the poster exited with ' + code);
    await until(() => state.events >= BURST, 15000);
    await sleep(20);
    if (state.events !== BURST) problems.push('round ' + round + ': kept tray got ' + state.events);
    state.kept.destroy();
  }
  await until(() => { gc(); return collected.size === dropped; }, 20000);
  console.log(JSON.stringify({ problems, lateCalls, collected: collected.size, dropped }));
})();
`), { timeout: 150000 });
    assertClean(result);
    assert.equal(result.code, 0, result.stdout + result.stderr);
    assert.equal(result.stderr, '');
    const summary = JSON.parse(result.stdout.trim().split(/\r?\n/).pop());
    assert.deepEqual(summary.problems, []);
    assert.equal(summary.lateCalls, 0);
    assert.equal(summary.collected, summary.dropped, 'every dropped tray was collected');
  });
});
