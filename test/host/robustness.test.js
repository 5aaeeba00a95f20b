'use strict';
// Robustness: every argument of every method fed values a careless or hostile
// script might pass, methods called on things that are not trays, many trays
// made and dropped in a row, many alive at once, the shell announcing itself
// again and again, and processes that end while trays, a menu and events are
// still about. None of it may crash or hang the process, leave resources
// behind or break the trays that are still in use.
const { describe, test, before, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('child_process');
const path = require('path');
const s = require('./support.js');

const { NodeTray } = s.loadAddon();
const spyPath = path.join(s.root, 'build', 'tools', 'spy.node');
const spy = require(spyPath);
spy.install(s.addonPath);

const childHelpers = path.join(__dirname, 'fixtures', 'robustness', 'child.js');

const WM_TRAYICON = 0x464;
const WM_LBUTTONDOWN = 0x201;
const NIM_ADD = 0;
const NIM_MODIFY = 1;
const NIM_DELETE = 2;

// The icons of this file; "a7e5" marks them as this file's.
const COLOUR = {
  main: 'a7e501', menu: 'a7e502', spare: 'a7e503', load: 'a7e504', callbacks: 'a7e505',
  many: ['a7e510', 'a7e511', 'a7e512', 'a7e513'],
  storm: ['a7e520', 'a7e521', 'a7e522', 'a7e523', 'a7e524'],
  exits: [['a7e530', 'a7e531', 'a7e532'], ['a7e533', 'a7e534', 'a7e535'],
    ['a7e536', 'a7e537', 'a7e538']],
};

// The load cases' counts. Under Wine a tray costs some 35 ms to make and
// remove, so a thousand of each would take the file past two minutes; these
// keep it under, and still put a leak of one thread, window or icon per tray
// hundreds past the bounds below. QB_ROBUST_CYCLES and QB_ROBUST_COLLECTED
// change them for a run.
const CYCLES = Number(process.env.QB_ROBUST_CYCLES || 800);
const COLLECTED = Number(process.env.QB_ROBUST_COLLECTED || 800);
const ALIVE = 100;

// Popups open at the cursor; it is put here first, on the empty desktop.
const ANCHOR = { x: 300, y: 250 };

const CRASH = /access violation|unhandled exception|page fault|backtrace|segmentation|fatal error|abort|wine: /i;

function lastSeq() {
  const records = spy.calls();
  return records.length === 0 ? 0 : records[records.length - 1].seq;
}

function recordsSince(seq, fn) {
  return (fn === undefined ? spy.calls() : spy.calls(fn)).filter((r) => r.seq > seq);
}

function notifySince(seq, message) {
  return recordsSince(seq, 'Shell_NotifyIconW').filter((r) => r.message === message);
}

function attempt(fn) {
  try {
    return { threw: false, value: fn() };
  } catch (error) {
    return { threw: true, error };
  }
}

// Makes a tray and reads its window and icon id from the NIM_ADD it made.
function openTray(hex) {
  const seq = lastSeq();
  const tray = new NodeTray(s.makeIcon(hex));
  const [add] = notifySince(seq, NIM_ADD);
  assert.ok(add && add.result === 1, 'the tray added its icon');
  return { tray, hwnd: add.hWnd, uID: add.uID, hex };
}

// Wine's explorer keeps a hidden tooltip window for every icon ever added,
// and each one slows every later window operation on the desktop a little:
// with a few thousand of them a tray takes ten times as long to make. The
// file tidies them away whenever none of its icons is showing.
function tidyShell() {
  s.tool(['close-stale-tooltips']);
}

function visibleMenu() {
  const out = s.tool(['menu-rect'], { allowFailure: true });
  return out && out !== 'none' ? out : null;
}

// Runs a script in a fresh node.exe with this file's child helpers as `h`,
// and returns its exit, its output and the object it reported.
function child(script, { env = {}, timeout = 120000 } = {}) {
  const result = s.runNode(`'use strict';
const h = require(${JSON.stringify(childHelpers)});
${script}`, {
    timeout, env: { ROBUST_SPY: spyPath, ...env },
  });
  const line = result.stdout.split(/\r?\n/).find((l) => l.startsWith('RESULT '));
  result.result = line ? JSON.parse(line.slice('RESULT '.length)) : null;
  result.toString = () =>
    `exit ${result.code} (${result.error || 'no spawn error'})\n--- stdout\n${result.stdout}--- stderr\n${result.stderr}`;
  return result;
}

// ---------------------------------------------------------------------------
// The values

// What user code throws, so a test can tell it from the add-on's own
// exceptions: an Error, and a value that is not one.
const thrownError = new Error('robustness: thrown by user code');
const thrownValue = { robustness: 'thrown by user code' };
const USER_THROWN = new Set([thrownError, thrownValue]);
// A handler whose every trap throws: the proxy cannot even be looked at.
const throwingTraps = new Proxy({}, { get: () => () => { throw thrownValue; } });
const MEGABYTE = 'm'.repeat(1 << 20);

// Made afresh for every case, so that no case sees what another did to them.
const VALUES = [
  ['undefined', () => undefined],
  ['null', () => null],
  ['true', () => true],
  ['0', () => 0],
  ['-0', () => -0],
  ['NaN', () => NaN],
  ['Infinity', () => Infinity],
  ['-Infinity', () => -Infinity],
  ['2**31', () => 2 ** 31],
  ['2**32 + 5', () => 2 ** 32 + 5],
  ['3.7', () => 3.7],
  ['a BigInt', () => 10n],
  ['a 1 MB string', () => MEGABYTE],
  ['a string with an embedded zero', () => 'a\0b'],
  ['a lone surrogate', () => '\uD800'],
  ['emoji', () => '😀🎉 robust'],
  ['a Symbol', () => Symbol('robust')],
  ['an object whose toString throws', () => ({ toString() { throw thrownError; } })],
  ['an object whose valueOf throws', () => ({ valueOf() { throw thrownValue; } })],
  ['an object whose Symbol.toPrimitive returns an object', () => ({ [Symbol.toPrimitive]: () => ({}) })],
  ['a Proxy whose traps throw', () => new Proxy({}, throwingTraps)],
  ['a harmless Proxy', () => new Proxy({ robust: true }, {})],
  ['a function', () => function robust() {}],
];

// The conversions the add-on documents, done by the engine itself: text
// with ToString (String() semantics, except that a Symbol throws), numbers
// with ToNumber (a BigInt and a Symbol throw).
const CONVERT = {
  text: (value) => `${value}`,
  number: (value) => +value,
};

// The call threw exactly when the conversion does, and what it threw is
// what user code threw, or an error of the kind the engine throws.
function assertConvertedLike(outcome, kind, value) {
  const expected = attempt(() => CONVERT[kind](value));
  if (!expected.threw) {
    assert.equal(outcome.threw, false, `threw ${outcome.error && outcome.error.stack}`);
    return;
  }
  assert.equal(outcome.threw, true, 'the call did not throw');
  if (USER_THROWN.has(expected.error)) {
    assert.equal(outcome.error, expected.error, 'the value user code threw comes out unchanged');
  } else {
    assert.ok(outcome.error instanceof Error, `an Error was thrown, not ${outcome.error}`);
    assert.equal(outcome.error.constructor, expected.error.constructor);
  }
}

// No icon of this file shows at its start or its end: what earlier files
// left in the shell does not slow this one down, nor this one's later ones.
before(tidyShell);
after(tidyShell);

// ---------------------------------------------------------------------------

describe('bad input', () => {
  let main;
  let mainFile;
  before(() => {
    main = openTray(COLOUR.main);
    mainFile = s.makeIcon(COLOUR.main);
  });
  after(() => main.tray.destroy());

  // The tray answers a plain request as before: the shell takes its tooltip.
  function assertMainWorks() {
    const seq = lastSeq();
    assert.equal(main.tray.setToolTip('robustness: still here'), undefined);
    const [modify, ...rest] = notifySince(seq, NIM_MODIFY);
    assert.deepEqual(rest, []);
    assert.equal(modify.hWnd, main.hwnd);
    assert.equal(modify.result, 1, 'the shell took the tooltip');
  }

  const POSITIONS = [
    { call: 'new NodeTray(path)', kind: 'text', run: (v) => new NodeTray(v), result: 'tray' },
    { call: 'setIcon(path)', kind: 'text', run: (v) => main.tray.setIcon(v), result: undefined },
    { call: 'setToolTip(text)', kind: 'text', run: (v) => main.tray.setToolTip(v), result: undefined },
    { call: 'balloon(title, …)', kind: 'text', run: (v) => main.tray.balloon(v, 'robust text', 1000), result: true },
    { call: 'balloon(…, text, …)', kind: 'text', run: (v) => main.tray.balloon('robust', v, 1000), result: true },
    { call: 'balloon(…, ms)', kind: 'number', run: (v) => main.tray.balloon('robust', 'text', v), result: true },
    { call: 'toggleWindow(title)', kind: 'text', run: (v) => main.tray.toggleWindow(v), result: true, windows: true },
    { call: 'isWindowVisible(title)', kind: 'text', run: (v) => main.tray.isWindowVisible(v), result: false, windows: true },
    { call: 'isWindowMinimized(title)', kind: 'text', run: (v) => main.tray.isWindowMinimized(v), result: false, windows: true },
  ];

  for (const position of POSITIONS) {
    describe(position.call, () => {
      for (const [label, make] of VALUES) {
        test(label, () => {
          const value = make();
          const seq = lastSeq();
          const traysBefore = position.result === 'tray' ? s.trayWindows().length : 0;
          const outcome = attempt(() => position.run(value));
          assertConvertedLike(outcome, position.kind, value);
          const calls = recordsSince(seq);

          if (outcome.threw || position.windows) {
            // Nothing reached the shell, and nothing was loaded.
            assert.deepEqual(calls, []);
            if (position.result === 'tray') assert.equal(s.trayWindows().length, traysBefore);
          }
          if (!outcome.threw) {
            if (position.result === 'tray') {
              const made = outcome.value;
              assert.ok(made instanceof NodeTray);
              const [add, ...more] = notifySince(seq, NIM_ADD);
              assert.deepEqual(more, []);
              assert.equal(add.result, 1, 'the shell took the new icon');
              // The tray is whole: it takes a tooltip and goes away cleanly.
              made.setToolTip('robustness: made');
              made.destroy();
              const [modify] = notifySince(seq, NIM_MODIFY);
              const [remove] = notifySince(seq, NIM_DELETE);
              assert.equal(modify.result, 1);
              assert.equal(remove.result, 1);
              assert.equal(remove.uID, add.uID);
            } else {
              assert.equal(outcome.value, position.result);
              if (!position.windows) {
                const modifies = notifySince(seq, NIM_MODIFY);
                assert.equal(modifies.length, 1, 'one request reached the shell');
                assert.equal(modifies[0].hWnd, main.hwnd);
              }
            }
          }
          if (position.call === 'setIcon(path)') {
            // Whatever the last path did to the icon, a good one restores it.
            const restore = lastSeq();
            main.tray.setIcon(mainFile);
            const [modify] = notifySince(restore, NIM_MODIFY);
            assert.equal(modify.result, 1);
            assert.notEqual(modify.hIcon, null, 'the good file loaded');
          }
          assertMainWorks();
        });
      }
    });
  }

  // One popup at a time. With `menu` set the call is expected to show a
  // menu, which Escape closes; otherwise the menu is empty (the system closes
  // such a menu by itself) or never shown. Either way the call is over once
  // the menu it built has been destroyed; a menu that still shows after a
  // while is closed with Escape, so that no case can leave one open.
  async function popup(items, callback, { menu = false } = {}) {
    const seq = lastSeq();
    const outcome = attempt(() => main.tray.showPopup(items, callback));
    const [created, ...others] = recordsSince(seq, 'CreatePopupMenu');
    assert.ok(created, 'the call built a menu');
    assert.deepEqual(others, [], 'one menu per call');
    const destroyed = () => recordsSince(seq, 'DestroyMenu').filter((r) => r.hMenu === created.result);
    if (menu) {
      assert.ok(s.tool(['wait-menu', 10000], { allowFailure: true }), 'the menu shows');
      s.tool(['key', 'escape']);
    }
    let looked = Date.now();
    const over = await s.waitFor(() => {
      if (destroyed().length > 0) return true;
      if (Date.now() - looked > 1000) {
        looked = Date.now();
        if (visibleMenu()) s.tool(['key', 'escape']);
      }
      return false;
    }, { timeout: 20000, interval: 20 });
    assert.ok(over, 'the menu was destroyed once its popup was over');
    assert.equal(destroyed().length, 1, 'exactly once');
    const tracked = recordsSince(seq, 'TrackPopupMenu').filter((r) => r.hMenu === created.result);
    return { outcome, tracked: tracked.length > 0 };
  }

  // A callback that notes its calls; `calledOnce` waits for the one call.
  function recorder() {
    const calls = [];
    const callback = function (...args) { calls.push({ self: this, args }); };
    callback.calledOnce = async () => {
      assert.ok(await s.waitFor(() => calls.length > 0, { timeout: 15000 }), 'the callback was called');
      // Time for a second, wrong call to show up.
      await s.sleep(100);
      assert.equal(calls.length, 1, 'once');
      assert.equal(calls[0].self, undefined);
      assert.equal(calls[0].args.length, 2);
      assert.equal(calls[0].args[0], undefined);
      return calls[0].args[1];
    };
    return callback;
  }

  const ITEM = () => ({ id: 7, title: 'Robust item' });
  // Items that are arrays, for better or worse. `throws` is the exact value
  // user code threw, or the class of the engine's error; a call that throws
  // shows nothing and its callback hears -1.
  const ARRAYS = [
    ['holes', () => [ITEM(), , ITEM()], TypeError],
    ['a hole first', () => [, ITEM()], TypeError],
    ['length 2**32 - 1 with one item', () => { const a = [ITEM()]; a.length = 2 ** 32 - 1; return a; }, TypeError],
    ['an element getter that throws', () => {
      const a = [ITEM(), ITEM()];
      Object.defineProperty(a, 1, { get() { throw thrownValue; } });
      return a;
    }, thrownValue],
    ['an id getter that throws', () => [{ get id() { throw thrownError; }, title: 'x' }], thrownError],
    ['a title getter that throws', () => [{ id: 1, get title() { throw thrownValue; } }], thrownValue],
    ['an id that is a BigInt', () => [{ id: 10n, title: 'x' }], TypeError],
    ['an id that is a Symbol', () => [{ id: Symbol('id'), title: 'x' }], TypeError],
    ['a title that is a Symbol', () => [{ id: 1, title: Symbol('title') }], TypeError],
    ['a title whose toString throws', () => [{ id: 1, title: { toString() { throw thrownError; } } }], thrownError],
    ['an id whose valueOf throws', () => [{ id: { valueOf() { throw thrownValue; } }, title: 'x' }], thrownValue],
    ['an element that is null', () => [ITEM(), null], TypeError],
    ['an element that is a Proxy whose traps throw', () => [new Proxy({}, throwingTraps)], thrownValue],
    ['an element getter that returns an item', () => {
      const a = [];
      Object.defineProperty(a, 0, { get: ITEM, enumerable: true });
      return a;
    }, null],
    ['an element that is a harmless Proxy of an item', () => [new Proxy(ITEM(), {})], null],
    ['an element that is a number', () => [42], null],
    ['a title of 1 MB', () => [{ id: 1, title: MEGABYTE }], null],
    ['a getter that appends one item while the array is read', () => {
      const a = [ITEM()];
      let added = false;
      Object.defineProperty(a, 0, { get() { if (!added) { added = true; a.push(ITEM()); } return ITEM(); } });
      return a;
    }, null],
    ['2,000 items', () => Array.from({ length: 2000 }, (_, i) => ({ id: i, title: `Item ${i}` })), null],
  ];

  describe('showPopup(items, …)', () => {
    before(() => s.moveCursor(ANCHOR.x, ANCHOR.y));
    for (const [label, make] of VALUES) {
      test(`${label}: throws, an empty menu is tracked and the callback hears its outcome`, async () => {
        const callback = recorder();
        const { outcome, tracked } = await popup(make(), callback);
        assert.equal(outcome.threw, true, 'items that are not an array are refused');
        assert.ok(outcome.error instanceof Error, `an Error was thrown, not ${outcome.error}`);
        assert.equal(tracked, true, 'the empty menu was tracked');
        assert.equal(await callback.calledOnce(), 0);
        assertMainWorks();
      });
    }

    for (const [label, make, throws] of ARRAYS) {
      const expectation = throws === null ? 'the menu shows'
        : 'throws, nothing shows and the callback hears -1';
      test(`${label}: ${expectation}`, async () => {
        const callback = recorder();
        const { outcome, tracked } = await popup(make(), callback, { menu: throws === null });
        if (throws === null) {
          assert.equal(outcome.threw, false, `threw ${outcome.error}`);
          assert.equal(outcome.value, undefined);
          assert.equal(tracked, true);
          assert.equal(await callback.calledOnce(), 0, 'Escape closed it');
        } else {
          assert.equal(outcome.threw, true, 'the call threw');
          if (USER_THROWN.has(throws)) assert.equal(outcome.error, throws);
          else assert.ok(outcome.error instanceof throws, `${outcome.error} is a ${throws.name}`);
          assert.equal(tracked, false, 'nothing was shown');
          assert.equal(await callback.calledOnce(), -1);
        }
        assertMainWorks();
      });
    }

    // Array.isArray says yes to a proxy of an array; the add-on may take it
    // as an array or refuse it as something else, but either way the call
    // is an ordinary one.
    test('a Proxy of an array: an ordinary outcome either way', async () => {
      const callback = recorder();
      const { outcome, tracked } = await popup(new Proxy([ITEM()], {}), callback);
      assert.equal(tracked, true);
      if (outcome.threw) assert.ok(outcome.error instanceof Error);
      assert.equal(await callback.calledOnce(), 0);
      assertMainWorks();
    });
  });

  describe('showPopup(…, callback)', () => {
    // Callbacks that can be called note their call; the rest are dropped.
    let called = null;
    const note = (...args) => { called = args; };
    const CALLBACKS = [
      ...VALUES.filter(([label]) => label !== 'a function'),
      ['a function', () => function callback(...args) { note(...args); }, true],
      ['a harmless Proxy of a function', () => new Proxy((...args) => note(...args), {}), true],
    ];
    for (const [label, make, callable = false] of CALLBACKS) {
      test(`${label}: the popup runs${callable ? ' and the callback hears its outcome' : ' and its outcome is dropped'}`, async () => {
        called = null;
        // An empty menu, which closes by itself: the callback is what counts.
        const { outcome, tracked } = await popup([], make());
        assert.equal(outcome.threw, false, `threw ${outcome.error}`);
        assert.equal(outcome.value, undefined);
        assert.equal(tracked, true);
        if (callable) {
          assert.ok(await s.waitFor(() => called !== null, { timeout: 15000 }), 'the callback was called');
          assert.deepEqual(called, [undefined, 0]);
        }
        // Let the popup's worker finish before the next one, which would
        // otherwise be refused as a second popup in flight.
        await s.sleep(100);
        assert.equal(called === null, !callable);
        assertMainWorks();
      });
    }

    test('a callback that throws, or a class that cannot be called, throws into the process later; popups go on', () => {
      const run = child(`
const tray = new h.NodeTray(process.env.ROBUST_ICON);
const thrown = { robust: 'from the callback' };
const seen = [];
const steps = [
  () => tray.showPopup([], () => { throw thrown; }),
  () => tray.showPopup([], class NotCallable {}),
  () => tray.showPopup([], (error, outcome) => {
    seen.push('called ' + outcome);
    tray.destroy();
    h.report({ seen });
  }),
];
process.on('uncaughtException', (error) => {
  seen.push(error === thrown ? 'the thrown value' : error instanceof TypeError ? 'TypeError' : 'other ' + error);
  setImmediate(steps.shift());
});
steps.shift()();
`, { env: { ROBUST_ICON: s.makeIcon(COLOUR.callbacks) }, timeout: 60000 });
      assert.equal(run.error, undefined, String(run));
      assert.equal(run.code, 0, String(run));
      assert.doesNotMatch(run.stderr, CRASH, String(run));
      assert.deepEqual(run.result, { seen: ['the thrown value', 'TypeError', 'called 0'] }, String(run));
    });

    // The callback's exception is reported to the process's handler while
    // the add-on's environment still holds it as pending, so every call the
    // handler makes into the add-on fails by throwing that old value again.
    test('an uncaughtException handler can use the tray after a popup callback threw', () => {
      const run = child(`
const tray = new h.NodeTray(process.env.ROBUST_ICON);
const thrown = { robust: 'from the callback' };
process.on('uncaughtException', (error) => {
  let tip;
  try {
    tip = tray.setToolTip('the popup callback failed');
  } catch (again) {
    tip = again === thrown ? "threw the callback's value again" : 'threw ' + again;
  }
  h.report({ handled: error === thrown, tip: tip === undefined ? 'accepted' : tip });
  setImmediate(() => tray.destroy());
});
tray.showPopup([], () => { throw thrown; });
`, { env: { ROBUST_ICON: s.makeIcon(COLOUR.callbacks) }, timeout: 60000 });
      assert.equal(run.error, undefined, String(run));
      assert.equal(run.code, 0, String(run));
      assert.deepEqual(run.result, { handled: true, tip: 'accepted' }, String(run));
    });
  });

  describe('a receiver that is not a tray', () => {
    const METHODS = [
      ['destroy', () => []],
      ['setIcon', () => [s.makeIcon(COLOUR.spare)]],
      ['setToolTip', () => ['tip']],
      ['balloon', () => ['title', 'text', 1000]],
      ['toggleWindow', () => ['robustness: no such window']],
      ['isWindowVisible', () => ['robustness: no such window']],
      ['isWindowMinimized', () => ['robustness: no such window']],
      ['showPopup', (count) => [[{ id: 1, title: 'x' }], () => { count(); }]],
    ];
    let callbacks = 0;
    for (const [label, receiver] of [
      ['{}', {}], ['null', null], ['undefined', undefined], ['42', 42],
      ['NodeTray.prototype', NodeTray.prototype], ['a plain function', function plain() {}],
    ]) {
      test(`this = ${label}: every method throws a TypeError and touches nothing`, () => {
        const seq = lastSeq();
        for (const [name, args] of METHODS) {
          const outcome = attempt(() => NodeTray.prototype[name].apply(receiver, args(() => { callbacks++; })));
          assert.equal(outcome.threw, true, `${name} did not throw`);
          assert.ok(outcome.error instanceof TypeError, `${name}: ${outcome.error}`);
        }
        assert.deepEqual(recordsSince(seq), [], 'nothing reached the shell or the menu system');
        assertMainWorks();
      });
    }
    test('no popup callback of those calls is ever called', async () => {
      await s.sleep(300);
      assert.equal(callbacks, 0);
      assert.equal(visibleMenu(), null);
    });
  });

  test('after all of that the tray works: tooltip, click, popup, destroy', async () => {
    assertMainWorks();

    const events = [];
    main.tray.emit = (name) => { events.push(name); };
    s.post(main.hwnd, WM_TRAYICON, main.uID, WM_LBUTTONDOWN);
    assert.ok(await s.waitFor(() => events.length > 0, { timeout: 10000 }), 'the posted click arrived');
    await s.sleep(100);
    assert.deepEqual(events, ['click']);

    s.moveCursor(ANCHOR.x, ANCHOR.y);
    const callback = recorder();
    main.tray.showPopup([ITEM()], callback);
    assert.ok(s.tool(['wait-menu', 10000], { allowFailure: true }), 'the menu opened');
    s.tool(['key', 'escape']);
    assert.equal(await callback.calledOnce(), 0);

    assert.ok(s.iconPosition(COLOUR.main), 'the icon shows');
    const seq = lastSeq();
    main.tray.destroy();
    const [remove] = notifySince(seq, NIM_DELETE);
    assert.equal(remove.result, 1);
    assert.ok(await s.waitForIconGone(COLOUR.main), 'the icon went');
    assert.deepEqual(s.trayWindows(), []);
  });
});

// ---------------------------------------------------------------------------

describe('load', () => {
  before(tidyShell);
  afterEach(tidyShell);
  // A leak of one thread, window, handle or icon per tray ends far outside
  // these bounds; what the process settles at after its first trays is
  // allowed a little slack for the runtime's own caches.
  function assertSettled(t, result, count) {
    const { before, after: end, log } = result;
    t.diagnostic(['threads', 'handles', 'gdi', 'user', 'windows', 'trays']
      .map((key) => `${key} ${before[key]} -> ${end[key]}`).join(', ') +
      `, rss ${((end.rss - before.rss) / (1 << 20)).toFixed(1)} MB more`);
    assert.ok(end.threads <= before.threads + 5, `threads ${before.threads} -> ${end.threads}`);
    assert.ok(end.handles <= before.handles + 50, `handles ${before.handles} -> ${end.handles}`);
    assert.ok(end.windows <= before.windows + 5, `windows ${before.windows} -> ${end.windows}`);
    assert.equal(end.trays, 0, 'no tray window is left');
    // Wine cannot count GDI and USER objects (-1); the icon handles are then
    // followed through the spy's log instead, below.
    if (before.gdi >= 0) assert.ok(end.gdi <= before.gdi + 50, `GDI ${before.gdi} -> ${end.gdi}`);
    if (before.user >= 0) assert.ok(end.user <= before.user + 50, `USER ${before.user} -> ${end.user}`);
    const grown = (end.rss - before.rss) / (1 << 20);
    assert.ok(grown < 30, `memory grew by ${grown.toFixed(1)} MB`);
    // Every tray added its icon and removed it, and freed every icon handle.
    assert.equal(log.added, count, 'icons added');
    assert.equal(log.deleted, count, 'icons removed');
    assert.equal(log.addRefused + log.deleteRefused, 0);
    assert.equal(log.loaded, count);
    assert.equal(log.liveIcons, 0, 'icon handles left undestroyed');
    assert.equal(log.strayDestroys + log.failedDestroys, 0);
    assert.deepEqual(log.addedAfterRemoval, []);
    assert.equal(log.dropped, 0);
  }

  test(`${CYCLES} construct/destroy cycles leave threads, handles, windows and memory where they were`, (t) => {
    const run = child(`
const icon = process.env.ROBUST_ICON;
const count = Number(process.env.ROBUST_COUNT);
(async () => {
  // The first trays bring in what stays for the life of the process.
  for (let i = 0; i < 10; i++) new h.NodeTray(icon).destroy();
  const before = await h.measure();
  h.reset();
  for (let i = 1; i <= count; i++) {
    new h.NodeTray(icon).destroy();
    if (i % 50 === 0) {
      h.fold();
      h.tidyShell();
    }
  }
  const log = h.summary();
  h.report({ before, after: await h.measure(), log });
  h.failIfStillRunning(20000);
})();
`, { env: { ROBUST_ICON: s.makeIcon(COLOUR.load), ROBUST_COUNT: CYCLES }, timeout: 240000 });
    assert.equal(run.error, undefined, String(run));
    assert.equal(run.code, 0, `the process ended by itself; ${run}`);
    assert.equal(run.stderr, '', String(run));
    assert.ok(run.result, String(run));
    assertSettled(t, run.result, CYCLES);
  });

  test(`${COLLECTED} trays dropped and collected in batches leave the same, and the process ends by itself`, (t) => {
    const run = child(`
const icon = process.env.ROBUST_ICON;
const count = Number(process.env.ROBUST_COUNT);
const batch = 10;
function dropBatch() {
  for (let i = 0; i < batch; i++) new h.NodeTray(icon);
}
async function collect() {
  await h.turn();
  global.gc();
  await h.turn();
}
(async () => {
  dropBatch();
  await collect();
  await h.sleep(100);
  const removedBefore = h.summary().deleted;
  const before = await h.measure();
  h.reset();
  for (let made = batch; made <= count; made += batch) {
    dropBatch();
    await collect();
    h.fold();
    if (made % 50 === 0) h.tidyShell();
  }
  // A tray the collector missed once is found by a later collection.
  for (let i = 0; i < 100 && h.summary().deleted < count; i++) {
    global.gc();
    await h.sleep(20);
  }
  const log = h.summary();
  h.report({ before, after: await h.measure(), log, removedBefore });
  h.failIfStillRunning(20000);
})();
`, { env: { ROBUST_ICON: s.makeIcon(COLOUR.load), ROBUST_COUNT: COLLECTED }, timeout: 240000 });
    assert.equal(run.error, undefined, String(run));
    assert.equal(run.code, 0, `the process ended by itself; ${run}`);
    assert.equal(run.stderr, '', String(run));
    assert.ok(run.result, String(run));
    assert.equal(run.result.removedBefore, 10, 'the first batch was collected');
    assertSettled(t, run.result, COLLECTED);
  });

  test(`${ALIVE} trays alive at once each get exactly their own click and all go away`, async () => {
    const files = COLOUR.many.map((hex) => s.makeIcon(hex));
    const seq = lastSeq();
    const trays = [];
    try {
      for (let i = 0; i < ALIVE; i++) {
        const tray = new NodeTray(files[i % files.length]);
        const got = [];
        tray.emit = (name) => { got.push(name); };
        trays.push({ tray, got });
      }
      const adds = notifySince(seq, NIM_ADD);
      assert.equal(adds.length, ALIVE);
      adds.forEach((add, i) => { trays[i].hwnd = add.hWnd; trays[i].uID = add.uID; });
      assert.equal(new Set(adds.map((a) => a.hWnd)).size, ALIVE, 'a window per tray');
      assert.ok(adds.every((a) => a.result === 1), 'the shell took every icon');
      assert.equal(s.trayWindows().length, ALIVE);
      for (const hex of COLOUR.many) assert.ok(s.iconPosition(hex), `icons of ${hex} show`);

      // One click posted to each tray's window, all in one go.
      s.tool(['burst', 'post', 1,
        ...trays.flatMap((t) => [t.hwnd, WM_TRAYICON, t.uID, WM_LBUTTONDOWN])], { timeout: 60000 });
      const total = () => trays.reduce((sum, t) => sum + t.got.length, 0);
      assert.ok(await s.waitFor(() => total() >= ALIVE, { timeout: 30000 }), `${total()} clicks arrived`);
      await s.sleep(200);
      trays.forEach((t, i) => assert.deepEqual(t.got, ['click'], `tray ${i}`));
    } finally {
      for (const t of trays) t.tray.destroy();
    }
    const removes = notifySince(seq, NIM_DELETE);
    assert.equal(removes.length, ALIVE);
    assert.ok(removes.every((r) => r.result === 1), 'the shell removed every icon');
    assert.deepEqual(s.trayWindows(), []);
    for (const hex of COLOUR.many) assert.ok(await s.waitForIconGone(hex), `no icon of ${hex} is left`);
  });
});

// ---------------------------------------------------------------------------

describe('faults', () => {
  test('TaskbarCreated over and over while trays come, change and go', async () => {
    const files = COLOUR.storm.map((hex) => s.makeIcon(hex));
    const alt = s.makeIcon(COLOUR.spare);
    const seq = lastSeq();
    const broadcaster = spawn(s.toolPath, ['broadcast-taskbar-created', 40, 10],
      { windowsHide: true, stdio: 'ignore' });
    const finished = new Promise((resolve) => broadcaster.on('exit', resolve));

    // Trays 0-3 are there from the start; 4 comes later. Trays 0, 1 and 4
    // are destroyed along the way; 2 and 3 stay.
    const trays = [];
    const live = new Set();
    const make = (i) => {
      const seqMade = lastSeq();
      trays[i] = { tray: new NodeTray(files[i]), hex: COLOUR.storm[i] };
      const [add] = notifySince(seqMade, NIM_ADD);
      trays[i].key = `${add.hWnd}/${add.uID}`;
      live.add(i);
    };
    const drop = (i) => { trays[i].tray.destroy(); live.delete(i); };
    try {
      for (let i = 0; i < 4; i++) make(i);
      let done = false;
      finished.then(() => { done = true; });
      for (let round = 0; round < 60 && !(done && round >= 30); round++) {
        if (round === 5) drop(0);
        if (round === 10) make(4);
        if (round === 15) drop(1);
        if (round === 25) drop(4);
        for (const i of live) {
          trays[i].tray.setToolTip(`storm round ${round}`);
          trays[i].tray.setIcon(round % 2 ? alt : files[i]);
        }
        // Turns for the re-adds that the broadcasts queue.
        await s.sleep(25);
      }
      for (const i of live) trays[i].tray.setIcon(files[i]);
      assert.equal(await finished, 0, 'every broadcast went out');
      await s.sleep(500);

      const notify = recordsSince(seq, 'Shell_NotifyIconW');
      const keyOf = (r) => `${r.hWnd}/${r.uID}`;
      for (const i of [0, 1, 4]) {
        const removed = notify.find((r) => r.message === NIM_DELETE && keyOf(r) === trays[i].key);
        assert.ok(removed && removed.result === 1, `tray ${i} was removed`);
        const later = notify.filter((r) => r.message === NIM_ADD && keyOf(r) === trays[i].key &&
          r.seq > removed.seq);
        assert.deepEqual(later, [], `tray ${i} was not added again after its removal`);
      }
      for (const i of [2, 3]) {
        const readds = notify.filter((r) => r.message === NIM_ADD && keyOf(r) === trays[i].key);
        assert.ok(readds.length > 1, `the broadcasts reached tray ${i} (${readds.length} adds)`);
        assert.ok(notify.some((r) => r.message === NIM_MODIFY && keyOf(r) === trays[i].key &&
          r.result === 1), `tray ${i} kept taking changes`);
      }
      assert.equal(s.trayWindows().length, 2);
      for (const i of [2, 3]) assert.ok(await s.waitForIcon(trays[i].hex), `tray ${i}'s icon shows`);
      for (const i of [0, 1, 4]) {
        assert.ok(await s.waitForIconGone(trays[i].hex), `tray ${i}'s icon is gone`);
      }
    } finally {
      if (broadcaster.exitCode === null) broadcaster.kill();
      for (const i of live) trays[i].tray.destroy();
    }
    for (const i of [2, 3]) assert.ok(await s.waitForIconGone(trays[i].hex));
  });

  // A process that ends with three trays alive, a menu open on one of them
  // and a burst of clicks queued for all three.
  const ENDINGS = [
    { name: 'process.exit(0) from a timer', code: 0, end: 'process.exit(0);' },
    {
      name: 'an uncaught exception from a timer', code: 1,
      end: "throw new Error('robustness: uncaught at the end');",
      stderr: /robustness: uncaught at the end/,
    },
    {
      name: 'a natural end: the trays are only dropped, and collected', code: 0,
      end: 'trays.length = 0; setInterval(() => global.gc(), 50).unref();',
      outcome: 'outcome 0',
    },
  ];
  ENDINGS.forEach((ending, index) => {
    test(`the process ends with trays, a menu and events about: ${ending.name}`, async () => {
      const colours = COLOUR.exits[index];
      const run = child(`
const trays = JSON.parse(process.env.ROBUST_ICONS).map((file) => new h.NodeTray(file));
let events = 0;
for (const tray of trays) tray.emit = () => { events++; };
const windows = h.trayWindows();
process.on('exit', (code) => {
  h.report({ code, events, windows: windows.length, log: h.summary() });
});
h.moveCursor(${ANCHOR.x}, ${ANCHOR.y});
trays[0].showPopup([{ id: 1, title: 'Open at the end' }], (error, outcome) => {
  require('fs').writeSync(1, 'outcome ' + outcome + '\\n');
});
h.failIfStillRunning(30000);
setTimeout(() => {
  if (!h.tool('wait-menu', 10000)) throw new Error('no menu showed');
  h.tool('burst', 'post', 20, ...windows.flatMap((w) => [w, ${WM_TRAYICON}, 0, ${WM_LBUTTONDOWN}]));
  setTimeout(() => { ${ending.end} }, 0);
}, 0);
`, { env: { ROBUST_ICONS: JSON.stringify(colours.map((hex) => s.makeIcon(hex))) }, timeout: 60000 });
      assert.equal(run.error, undefined, String(run));
      assert.equal(run.code, ending.code, String(run));
      assert.doesNotMatch(run.stdout, /STILL RUNNING/, String(run));
      assert.doesNotMatch(run.stderr, CRASH, String(run));
      if (ending.stderr) assert.match(run.stderr, ending.stderr, String(run));
      else assert.equal(run.stderr, '', String(run));
      if (ending.outcome) assert.match(run.stdout, new RegExp(`^${ending.outcome}$`, 'm'), String(run));
      const { result } = run;
      assert.ok(result, String(run));
      assert.equal(result.code, ending.code);
      assert.equal(result.windows, 3);
      // Every icon was removed by the process itself before it ended, and
      // every icon handle freed.
      assert.equal(result.log.added, 3);
      assert.equal(result.log.deleted, 3, String(run));
      assert.equal(result.log.deleteRefused, 0);
      assert.equal(result.log.liveIcons, 0);
      assert.equal(visibleMenu(), null, 'no menu is left open');
      for (const hex of colours) assert.ok(await s.waitForIconGone(hex), `no icon of ${hex} is left`);
    });
  });

  test('destroy() while the popup menu is open closes it, calls back with 0 and removes the icon', async () => {
    const t = openTray(COLOUR.menu);
    let outcome = null;
    try {
      s.moveCursor(ANCHOR.x, ANCHOR.y);
      t.tray.showPopup([{ id: 3, title: 'Destroyed while open' }], (error, result) => { outcome = result; });
      assert.ok(s.tool(['wait-menu', 10000], { allowFailure: true }), 'the menu opened');
      const seq = lastSeq();
      t.tray.destroy();
      const [remove] = notifySince(seq, NIM_DELETE);
      assert.equal(remove.result, 1);
      assert.ok(await s.waitFor(() => outcome !== null, { timeout: 10000 }), 'the callback was called');
      assert.equal(outcome, 0);
      assert.equal(visibleMenu(), null);
      assert.ok(await s.waitForIconGone(COLOUR.menu));
    } finally {
      t.tray.destroy();
      if (visibleMenu()) s.tool(['key', 'escape']);
    }
  });
});
