'use strict';
// The popup menu: showPopup builds a menu from the items on the JavaScript
// thread, the tray's UI thread tracks it at the cursor, and the outcome comes
// back to the callback later. The spy records what reaches the menu system;
// items are chosen with real keys and clicks sent by traytool.
const { describe, it, before, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const s = require('./support.js');
const {
  VALUES, thrownError, thrownValue, throwingTraps, MEGABYTE, assertTrayWorks,
} = require('./bad-input.js');

const spy = s.spy();
const JS_THREAD = spy.threadId();
const {
  WM_NULL, WM_TRAYICON, SHOW_POPUP_CODE, MF_STRING, MF_SEPARATOR, TPM_RETURNCMD_RIGHTBUTTON,
  NIM_DELETE, CRASH,
} = s;

// Colours of this file's icons.
const MAIN_COLOUR = '70B1A1';
const OTHER_COLOUR = '70B1A2';
const DOOMED_COLOUR = '70B1A3';
const CHILD_COLOUR = '70B1A4';

// The cursor is put here before every popup, so menus open at a known place
// on the empty desktop, clear of the taskbar.
const ANCHOR = { x: 300, y: 250 };
// A spot of bare desktop that no menu opened at the anchor reaches.
const OUTSIDE = { x: 800, y: 120 };

// Calls showPopup with the cursor at the anchor and records every call of
// the callback, what showPopup returned or threw, and how many callback
// calls had happened by the time it came back. `then` runs inside the
// callback, after the call is recorded.
function popup(tray, items, { then, callback } = {}) {
  s.moveCursor(ANCHOR.x, ANCHOR.y);
  const p = { start: spy.lastSeq(), calls: [], returned: 'not returned', thrown: null };
  const record = function (...args) {
    p.calls.push({ self: this, args });
    if (then) then(args[1]);
  };
  try {
    p.returned = tray.showPopup(items, callback === undefined ? record : callback);
  } catch (error) {
    p.thrown = error;
  }
  p.callsDuringCall = p.calls.length;
  return p;
}

// Waits for the popup's outcome and checks how it was delivered: later than
// the call, once, with `this` undefined and exactly (undefined, outcome).
async function outcome(p) {
  assert.ok(await s.waitFor(() => p.calls.length > 0, { timeout: 20000 }),
    'the callback was called');
  // Time for a second, wrong call to show up.
  await s.sleep(300);
  assert.equal(p.callsDuringCall, 0, 'the callback did not run during showPopup');
  assert.equal(p.calls.length, 1, 'the callback was called once');
  const [{ self, args }] = p.calls;
  assert.equal(self, undefined);
  assert.equal(args.length, 2);
  assert.equal(args[0], undefined);
  return args[1];
}

// What the spy saw of the menu that this popup created: its handle and the
// calls on it, from its creation up to its first destruction.
function menuOf(p, which = 0) {
  const created = spy.since(p.start, 'CreatePopupMenu')[which];
  assert.ok(created, 'a menu was created');
  const handle = created.result;
  const calls = [];
  for (const r of spy.since(created.seq)) {
    if (r.hMenu !== handle) continue;
    calls.push(r);
    if (r.fn === 'DestroyMenu') break;
  }
  return {
    handle,
    created,
    appended: calls.filter((r) => r.fn === 'AppendMenuW'),
    tracked: calls.filter((r) => r.fn === 'TrackPopupMenu'),
    destroyed: calls.filter((r) => r.fn === 'DestroyMenu'),
  };
}

function showRequests(p) {
  return spy.since(p.start, 'PostMessageW')
    .filter((r) => r.msg === WM_TRAYICON && r.lParam === SHOW_POPUP_CODE);
}

function visibleMenu() {
  const out = s.tool(['menu-rect'], { allowFailure: true });
  if (!out) return null;
  const [left, top, right, bottom] = out.split(/\s+/).map(Number);
  return { left, top, right, bottom };
}

async function waitForMenu() {
  const out = s.tool(['wait-menu', 10000], { allowFailure: true });
  assert.ok(out, 'the menu shows');
  const [left, top, right, bottom] = out.split(/\s+/).map(Number);
  return { left, top, right, bottom };
}

// Presses Escape on whatever menu shows until the popup has its outcome; a
// menu that the system declines to draw (an empty one) ends by itself.
async function dismiss(p) {
  await s.waitFor(() => {
    if (p.calls.length > 0) return true;
    if (visibleMenu()) s.tool(['key', 'escape']);
    return false;
  }, { timeout: 20000, interval: 100 });
  return outcome(p);
}

// Checks that the menu was built, refused and destroyed without ever being
// handed to the UI thread.
function assertNeverShown(p, menu) {
  assert.deepEqual(menu.tracked, [], 'the menu was not tracked');
  assert.equal(menu.destroyed.length, 1, 'the menu was destroyed');
  assert.equal(menu.destroyed[0].thread, JS_THREAD, 'at once, on the JavaScript thread');
  assert.deepEqual(showRequests(p), [], 'no popup was requested from the UI thread');
}

describe('popup menus', () => {
  let main;
  let other;
  before(async () => {
    main = s.openTray(MAIN_COLOUR);
    other = s.openTray(OTHER_COLOUR);
    assert.ok(await s.waitForIcon(MAIN_COLOUR), 'the tray shows');
  });
  after(() => {
    main?.tray.destroy();
    other?.tray.destroy();
  });
  // A test that failed half-way must not leave its menu open for the next.
  afterEach(async () => {
    await s.waitFor(() => {
      if (!visibleMenu()) return true;
      s.tool(['key', 'escape']);
      return false;
    }, { timeout: 5000, interval: 100 });
  });

  describe('choosing', () => {
    it('Down, Down, Return chooses the second item; the menu runs on the tray\'s UI thread', async () => {
      const p = popup(main.tray, [{ id: 41, title: 'First' }, { id: 42, title: 'Second' }]);
      assert.equal(p.thrown, null);
      assert.equal(p.returned, undefined);
      await waitForMenu();
      s.tool(['key', 'down', 'down', 'return']);
      assert.equal(await outcome(p), 42);

      const menu = menuOf(p);
      assert.equal(menu.created.thread, JS_THREAD);
      assert.deepEqual(menu.appended.map((r) => r.thread), [JS_THREAD, JS_THREAD]);
      const [request] = showRequests(p);
      assert.deepEqual([request.hWnd, request.wParam, request.thread],
        [main.hwnd, 0, JS_THREAD]);
      assert.equal(menu.tracked.length, 1);
      const [track] = menu.tracked;
      assert.deepEqual(
        [track.uFlags, track.x, track.y, track.nReserved, track.hWnd, track.prcRect],
        [TPM_RETURNCMD_RIGHTBUTTON, ANCHOR.x, ANCHOR.y, 0, main.hwnd, null]);
      assert.equal(track.thread, main.thread, 'tracked on the tray\'s UI thread');
      assert.notEqual(track.thread, JS_THREAD);
      assert.equal(track.result, 42);

      // The UI thread's calls in order: foreground, track, WM_NULL, destroy.
      const ui = spy.since(request.seq).filter((r) => r.thread === main.thread);
      assert.deepEqual(ui.map((r) => [r.fn, r.hWnd ?? null, r.hMenu ?? null, r.msg ?? null]), [
        ['SetForegroundWindow', main.hwnd, null, null],
        ['TrackPopupMenu', main.hwnd, menu.handle, null],
        ['PostMessageW', main.hwnd, null, WM_NULL],
        ['DestroyMenu', null, menu.handle, null],
      ]);
    });

    const ways = [
      {
        name: 'a click on an item reports its id',
        items: [{ id: 77, title: 'Click me' }],
        act: (rect) => s.tool(['click', Math.round((rect.left + rect.right) / 2),
          Math.round((rect.top + rect.bottom) / 2), 'left']),
        expect: 77,
      },
      {
        name: 'Escape reports 0',
        items: [{ id: 5, title: 'Not this' }],
        act: () => s.tool(['key', 'escape']),
        expect: 0,
      },
      {
        name: 'a click outside the menu reports 0',
        items: [{ id: 5, title: 'Not this' }],
        act: () => s.tool(['click', OUTSIDE.x, OUTSIDE.y, 'left']),
        expect: 0,
      },
      {
        name: 'choosing an item with id 0 reports 0',
        items: [{ id: 0, title: 'Zero' }, { id: 9, title: 'Nine' }],
        act: () => s.tool(['key', 'down', 'return']),
        expect: 0,
      },
      {
        name: 'a negative id comes back with its sign',
        items: [{ id: -5, title: 'Minus five' }],
        act: () => s.tool(['key', 'down', 'return']),
        expect: -5,
      },
      {
        name: 'the smallest 32-bit id comes back whole',
        items: [{ id: -(2 ** 31), title: 'Smallest' }],
        act: () => s.tool(['key', 'down', 'return']),
        expect: -(2 ** 31),
      },
      {
        name: 'Down skips a separator',
        items: [{ id: 1, title: '---' }, { id: 2, title: 'After the line' }],
        act: () => s.tool(['key', 'down', 'return']),
        expect: 2,
      },
    ];
    for (const { name, items, act, expect } of ways) {
      it(name, async () => {
        const p = popup(main.tray, items);
        const rect = await waitForMenu();
        act(rect);
        assert.equal(await outcome(p), expect);
        assert.equal(visibleMenu(), null, 'the menu is closed');
        const menu = menuOf(p);
        assert.equal(menu.tracked.length, 1);
        assert.equal(menu.destroyed.length, 1);
      });
    }
  });

  describe('what the menu is made of', () => {
    // Shows the items and dismisses the menu; returns the entries appended.
    async function entries(items) {
      const p = popup(main.tray, items);
      assert.equal(p.thrown, null);
      await waitForMenu();
      s.tool(['key', 'escape']);
      assert.equal(await outcome(p), 0);
      const menu = menuOf(p);
      assert.equal(menu.tracked.length, 1);
      return menu.appended.map((r) => ({ flags: r.uFlags, id: r.uIDNewItem, text: r.text }));
    }

    it('a title holding three hyphens in a row is a separator; other dashes are not', async () => {
      const rows = [
        ['---', true], ['-----', true], ['a---b', true], ['Save ---', true],
        ['--', false], ['- - -', false], ['-- -', false],
        ['\u2013\u2013\u2013', false], ['\u2014\u2014\u2014', false],
        ['\u2212\u2212\u2212', false], ['\u2010\u2010\u2010', false],
      ];
      const got = await entries(rows.map(([title], i) => ({ id: i + 1, title })));
      assert.deepEqual(got, rows.map(([title, separator], i) => (separator
        ? { flags: MF_SEPARATOR, id: i + 1, text: null }
        : { flags: MF_STRING, id: i + 1, text: title })));
    });

    it('ids are converted to 32-bit integers and titles to strings, in array order', async () => {
      const rows = [
        { item: { id: 3.7, title: 'fraction' }, id: 3 },
        { item: { id: -3.7, title: 'negative fraction' }, id: -3 },
        { item: { id: '12', title: 'numeric text' }, id: 12 },
        { item: { title: 'no id' }, id: 0 },
        { item: { id: 'abc', title: 'text id' }, id: 0 },
        { item: { id: null, title: 'null id' }, id: 0 },
        { item: { id: NaN, title: 'NaN' }, id: 0 },
        { item: { id: Infinity, title: 'Infinity' }, id: 0 },
        { item: { id: true, title: 'true' }, id: 1 },
        { item: { id: -5, title: 'negative' }, id: -5 },
        { item: { id: 2 ** 32 + 7, title: 'wraps' }, id: 7 },
        { item: { id: 2 ** 31, title: 'wraps negative' }, id: -(2 ** 31) },
        { item: { id: { valueOf: () => 21 }, title: 'valueOf' }, id: 21 },
        { item: { id: 1 }, text: 'undefined' },
        { item: { id: 2, title: 42 }, text: '42' },
        { item: { id: 3, title: null }, text: 'null' },
        { item: { id: 4, title: { toString: () => 'from toString' } }, text: 'from toString' },
        { item: { id: 5, title: 'Caf\u00e9 \u2603 \u{1F600}' }, text: 'Caf\u00e9 \u2603 \u{1F600}' },
        { item: { id: 6, title: '&File' }, text: '&File' },
        { item: { id: 7, title: 'Fish && Chips' }, text: 'Fish && Chips' },
        { item: { id: 8, title: 'Trailing &' }, text: 'Trailing &' },
        { item: { id: 9, title: '' }, text: '' },
      ];
      const got = await entries(rows.map((row) => row.item));
      assert.deepEqual(got, rows.map((row) => ({
        flags: MF_STRING,
        id: row.id ?? row.item.id,
        text: row.text ?? row.item.title,
      })));
    });

    it('each element\'s id is read and converted before its title', async () => {
      const log = [];
      const element = (n) => ({
        get id() { log.push(`${n} id`); return { valueOf() { log.push(`${n} id valueOf`); return n; } }; },
        get title() { log.push(`${n} title`); return { toString() { log.push(`${n} title toString`); return `T${n}`; } }; },
      });
      const got = await entries([element(1), element(2)]);
      assert.deepEqual(got.map((e) => [e.id, e.text]), [[1, 'T1'], [2, 'T2']]);
      assert.deepEqual(log, [
        '1 id', '1 id valueOf', '1 title', '1 title toString',
        '2 id', '2 id valueOf', '2 title', '2 title toString',
      ]);
    });

    it('an empty array gives a menu with no entries, tracked and dismissed', async () => {
      const p = popup(main.tray, []);
      assert.equal(p.thrown, null);
      assert.equal(await dismiss(p), 0);
      const menu = menuOf(p);
      assert.deepEqual(menu.appended, []);
      assert.equal(menu.tracked.length, 1);
      assert.equal(menu.destroyed.length, 1);
    });

    it('elements added by a getter while the array is read are included', async () => {
      const items = [{ id: 1, title: 'one' }, null];
      Object.defineProperty(items, 1, {
        configurable: true,
        enumerable: true,
        get() {
          items.push({ id: 3, title: 'added' }, { id: 4, title: 'added too' });
          return { id: 2, title: 'two' };
        },
      });
      const got = await entries(items);
      assert.deepEqual(got.map((e) => e.text), ['one', 'two', 'added', 'added too']);
    });

    it('a getter that shortens the array ends the menu after its own element', async () => {
      const items = [{ id: 1, title: 'one' }, null, { id: 3, title: 'cut' }, { id: 4, title: 'cut too' }];
      Object.defineProperty(items, 1, {
        configurable: true,
        enumerable: true,
        get() {
          items.length = 2;
          return { id: 2, title: 'two' };
        },
      });
      const got = await entries(items);
      assert.deepEqual(got.map((e) => e.text), ['one', 'two']);
    });
  });

  // The tray answers a plain request as before, whatever the last call did.
  const assertMainWorks = () => assertTrayWorks(spy, main);
  const ITEM = () => ({ id: 7, title: 'Robust item' });

  describe('elements that cannot be read', () => {
    const failure = new Error('reading failed');
    const throwing = () => { throw failure; };
    // An array with a good element before the one under test and one after
    // it that is never read.
    const around = (fill, { hole = false } = {}) => () => {
      const items = [{ id: 1, title: 'Before' }];
      fill(items);
      items[2] = { id: 9, title: 'never read' };
      if (hole) assert.equal(1 in items, false);
      return items;
    };
    const put = (make) => around((items) => { items[1] = make(); });
    // `error` is the very value thrown, or the class of the engine's error,
    // or null for an array that shows its menu; `appended` the entries made
    // before the call gave up. Rows keep the titles they were first reported
    // under.
    const refused = (label) => `${label}: showPopup throws, the partial menu is destroyed unshown, the callback gets -1`;
    const asArray = (label, error) => `${label}: ${error === null ? 'the menu shows'
      : 'throws, nothing shows and the callback hears -1'}`;
    const rows = [
      ...[
        ['null', put(() => null), TypeError],
        ['undefined', put(() => undefined), TypeError],
        ['a hole', around(() => {}, { hole: true }), TypeError],
        ['a throwing element getter', around((items) => Object.defineProperty(items, 1, { enumerable: true, get: throwing })), failure],
        ['a throwing id getter', put(() => ({ get id() { throw failure; }, title: 'x' })), failure],
        ['a Symbol id', put(() => ({ id: Symbol('id'), title: 'x' })), TypeError],
        ['a BigInt id', put(() => ({ id: 10n, title: 'x' })), TypeError],
        ['an id whose valueOf throws', put(() => ({ id: { valueOf: throwing }, title: 'x' })), failure],
        ['a throwing title getter', put(() => ({ id: 3, get title() { throw failure; } })), failure],
        ['a Symbol title', put(() => ({ id: 3, title: Symbol('title') })), TypeError],
        ['a title whose toString throws', put(() => ({ id: 3, title: { toString: throwing } })), failure],
      ].map(([label, items, error]) => ({ title: refused(label), items, error, appended: ['Before'] })),
      ...[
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
      ].map(([label, items, error]) => ({ title: asArray(label, error), items, error })),
    ];
    for (const { title, items, error, appended } of rows) {
      it(title, async () => {
        const p = popup(main.tray, items());
        if (error === null) {
          assert.equal(p.thrown, null, `threw ${p.thrown}`);
          assert.equal(p.returned, undefined);
          await waitForMenu();
          s.tool(['key', 'escape']);
          assert.equal(await outcome(p), 0, 'Escape closed it');
          const menu = menuOf(p);
          assert.equal(menu.tracked.length, 1);
          assert.equal(menu.destroyed.length, 1);
        } else {
          assert.notEqual(p.thrown, null, 'showPopup threw');
          if (typeof error === 'function') assert.ok(p.thrown instanceof error, `a ${error.name}: ${p.thrown}`);
          else assert.equal(p.thrown, error, 'the very value that was thrown');
          assert.equal(await outcome(p), -1);
          const menu = menuOf(p);
          if (appended) assert.deepEqual(menu.appended.map((r) => r.text), appended);
          assertNeverShown(p, menu);
        }
        assert.equal(spy.since(p.start, 'CreatePopupMenu').length, 1, 'one menu per call');
        assertMainWorks();
      });
    }

    // Array.isArray says yes to a proxy of an array; the add-on may take it
    // as an array or refuse it as something else, but either way the call
    // is an ordinary one.
    it('a Proxy of an array: an ordinary outcome either way', async () => {
      const p = popup(main.tray, new Proxy([ITEM()], {}));
      assert.equal(await dismiss(p), 0);
      assert.equal(menuOf(p).tracked.length, 1);
      if (p.thrown !== null) assert.ok(p.thrown instanceof Error);
      assertMainWorks();
    });
  });

  describe('a first argument that is not an array', () => {
    // Rows keep the titles they were first reported under.
    const rows = [
      ...[
        ['a number', () => 42],
        ['undefined', () => undefined],
        ['a plain object', () => ({})],
        ['an array-like object', () => ({ length: 1, 0: { id: 1, title: 'x' } })],
        ['a string', () => 'abc'],
      ].map(([label, make]) => ({ title: `${label}: showPopup throws and an empty menu is tracked anyway`, make })),
      ...VALUES.map(([label, make]) => ({
        title: `${label}: throws, an empty menu is tracked and the callback hears its outcome`, make,
      })),
    ];
    for (const { title, make } of rows) {
      it(title, async () => {
        const p = popup(main.tray, make());
        assert.ok(p.thrown instanceof Error, `showPopup threw: ${p.thrown}`);
        assert.match(p.thrown.message, /array/i);
        assert.equal(await dismiss(p), 0);
        const menu = menuOf(p);
        assert.equal(spy.since(p.start, 'CreatePopupMenu').length, 1, 'one menu per call');
        assert.deepEqual(menu.appended, []);
        assert.equal(menu.tracked.length, 1);
        assert.equal(menu.destroyed.length, 1);
        assertMainWorks();
      });
    }
  });

  describe('a callback that is not a function', () => {
    // A callback that can be called notes its call. Anything but a function
    // or undefined is refused with a TypeError before the items are read or
    // a menu is built, so a mistyped callback cannot lose the outcome
    // silently. `choose` rows show an item and choose it; the others show
    // an empty menu, which closes by itself.
    let called = null;
    const note = (...args) => { called = args; };
    const refusedTitle = (label) => `${label}: showPopup throws a TypeError and builds no menu`;
    const rows = [
      { title: 'undefined: the menu shows as usual and its outcome is dropped', make: () => undefined, choose: true },
      ...[
        ['a number', () => 42], ['an object', () => ({})], ['a string', () => 'callback'],
      ].map(([label, make]) => ({ title: refusedTitle(label), make, refused: true })),
      ...VALUES.filter(([label]) => label !== 'a function' && label !== 'undefined')
        .map(([label, make]) => ({ title: refusedTitle(label), make, refused: true })),
      { title: 'undefined: the popup runs and its outcome is dropped', make: () => undefined },
      {
        title: 'a function: the popup runs and the callback hears its outcome',
        make: () => function callback(...args) { note(...args); }, callable: true,
      },
      {
        title: 'a harmless Proxy of a function: the popup runs and the callback hears its outcome',
        make: () => new Proxy((...args) => note(...args), {}), callable: true,
      },
    ];
    for (const { title, make, callable = false, choose = false, refused = false } of rows) {
      it(title, async () => {
        called = null;
        s.moveCursor(ANCHOR.x, ANCHOR.y);
        const start = spy.lastSeq();
        const items = choose ? [{ id: 8, title: 'Eight' }] : [];
        if (refused) {
          let read = false;
          const watched = new Proxy([{ id: 8, title: 'Eight' }], { get(...args) { read = true; return Reflect.get(...args); } });
          assert.throws(() => main.tray.showPopup(watched, make()), (error) => error instanceof TypeError &&
            /callback/.test(error.message));
          assert.equal(read, false, 'the items were not read');
          await s.sleep(300);
          assert.deepEqual(spy.since(start, 'CreatePopupMenu'), [], 'no menu was built');
          assert.equal(called, null);
          assertMainWorks();
          return;
        }
        assert.equal(main.tray.showPopup(items, make()), undefined);
        if (choose) {
          await waitForMenu();
          s.tool(['key', 'down', 'return']);
        }
        const menu = await s.waitFor(() => {
          const found = menuOf({ start });
          if (found.destroyed.length > 0) return found;
          if (!choose && visibleMenu()) s.tool(['key', 'escape']);
          return false;
        }, { timeout: 20000, interval: 100 });
        assert.ok(menu, 'the menu was destroyed');
        assert.equal(menu.tracked.length, 1);
        const chosen = choose ? 8 : 0;
        assert.equal(menu.tracked[0].result, chosen);
        if (callable) {
          assert.ok(await s.waitFor(() => called !== null, { timeout: 15000 }), 'the callback was called');
          assert.deepEqual(called, [undefined, chosen]);
        }
        // Time for the outcome to reach the JavaScript thread and be dropped,
        // and for the popup to be over before the next one, which would
        // otherwise be refused as a second popup in flight.
        await s.sleep(300);
        assert.equal(called === null, !callable);
        assertMainWorks();
      });
    }

    it('leaves later popups working', async () => {
      const p = popup(main.tray, [{ id: 6, title: 'Six' }]);
      await waitForMenu();
      s.tool(['key', 'down', 'return']);
      assert.equal(await outcome(p), 6);
    });

    it('arguments after the callback that are not objects are ignored, as ever', async () => {
      for (const extra of [5, 'x', null, true]) {
        let heard = null;
        s.moveCursor(ANCHOR.x, ANCHOR.y);
        assert.equal(main.tray.showPopup([{ id: 6, title: 'Six' }], (e, id) => { heard = id; }, extra), undefined);
        await waitForMenu();
        s.tool(['key', 'down', 'return']);
        assert.ok(await s.waitFor(() => heard !== null, { timeout: 10000 }), `the callback was called (${extra})`);
        assert.equal(heard, 6);
        await s.sleep(100);
      }
    });
  });

  describe('one popup at a time', () => {
    const rows = [
      { name: 'on the same tray, while the first is open', second: () => main, waitFirst: true },
      { name: 'on another tray, while the first is open', second: () => other, waitFirst: true },
      { name: 'in the same turn, before the first has opened', second: () => main, waitFirst: false },
      { name: 'on another tray, in the same turn', second: () => other, waitFirst: false },
    ];
    for (const { name, second, waitFirst } of rows) {
      it(`a second popup ${name} is refused; the first goes on`, async () => {
        const first = popup(main.tray, [{ id: 11, title: 'Eleven' }, { id: 12, title: 'Twelve' }]);
        const shown = waitFirst ? await waitForMenu() : null;
        const refused = popup(second().tray, [{ id: 21, title: 'Refused' }]);
        assert.equal(refused.thrown, null);
        assert.equal(refused.returned, undefined);
        assert.equal(await outcome(refused), -1);
        const rect = await waitForMenu();
        if (shown) assert.deepEqual(rect, shown, 'the first menu is still open');
        assert.equal(first.calls.length, 0, 'the first popup is still waiting');

        s.tool(['key', 'down', 'down', 'return']);
        assert.equal(await outcome(first), 12);

        const menu = menuOf(refused);
        assert.deepEqual(menu.appended.map((r) => r.text), ['Refused']);
        assertNeverShown(refused, menu);
        assert.equal(showRequests(first).length, 1, 'only the first popup was requested');
        assert.equal(menuOf(first).tracked[0].result, 12);
      });
    }

    const reuse = [
      { name: 'on the same tray', next: () => main },
      { name: 'on another tray', next: () => other },
    ];
    for (const { name, next } of reuse) {
      it(`a popup opened ${name} from the last one's callback shows, and each gets its own outcome`, async () => {
        let second = null;
        const first = popup(main.tray, [{ id: 31, title: 'Thirty-one' }], {
          then: () => { second = popup(next().tray, [{ id: 32, title: 'A' }, { id: 33, title: 'B' }]); },
        });
        await waitForMenu();
        s.tool(['key', 'down', 'return']);
        assert.equal(await outcome(first), 31);
        assert.ok(second, 'the second popup was asked for');
        await waitForMenu();
        s.tool(['key', 'down', 'down', 'return']);
        assert.equal(await outcome(second), 33);
        assert.equal(menuOf(second).tracked.length, 1);
      });
    }
  });

  describe('destroy()', () => {
    it('showPopup on a destroyed tray: the menu is destroyed unshown and the callback gets -1', async () => {
      const { tray } = s.openTray(DOOMED_COLOUR);
      tray.destroy();
      const p = popup(tray, [{ id: 1, title: 'Gone' }]);
      assert.equal(p.thrown, null);
      assert.equal(p.returned, undefined);
      assert.equal(await outcome(p), -1);
      assertNeverShown(p, menuOf(p));
    });

    it('destroy() while the menu is open closes it; the callback gets 0 and the icon goes', async () => {
      const doomed = s.openTray(DOOMED_COLOUR);
      let p;
      try {
        assert.ok(await s.waitForIcon(DOOMED_COLOUR), 'the tray shows');
        p = popup(doomed.tray, [{ id: 1, title: 'Open while destroyed' }]);
        await waitForMenu();
      } finally {
        doomed.tray.destroy();
      }
      assert.equal(visibleMenu(), null, 'the menu closed before destroy() returned');
      assert.equal(await outcome(p), 0);
      const menu = menuOf(p);
      assert.equal(menu.tracked[0].result, 0);
      assert.equal(menu.destroyed.length, 1);
      assert.equal(spy.notify(NIM_DELETE, { hWnd: doomed.hwnd, since: p.start }).length, 1);
      assert.ok(await s.waitForIconGone(DOOMED_COLOUR), 'the icon is gone');
    });
  });

  // Over every popup of this file: each menu was destroyed exactly once, and
  // every tracking ran on a UI thread with the same flags.
  it('every menu created was destroyed exactly once, and every one tracked was tracked alike', () => {
    const live = new Set();
    for (const r of spy.calls()) {
      if (r.fn === 'CreatePopupMenu') {
        assert.ok(r.result, 'the menu was made');
        assert.equal(live.has(r.result), false, `${r.result} handed out while alive`);
        live.add(r.result);
      } else if (r.fn === 'DestroyMenu') {
        assert.ok(live.delete(r.hMenu), `${r.hMenu} destroyed but not alive`);
        assert.equal(r.result, 1);
      } else if (r.fn === 'TrackPopupMenu') {
        assert.ok(live.has(r.hMenu), 'a live menu is tracked');
        assert.equal(r.uFlags, TPM_RETURNCMD_RIGHTBUTTON);
        assert.notEqual(r.thread, JS_THREAD);
      }
    }
    assert.deepEqual([...live], []);
    assert.equal(spy.dropped(), 0);
  });
});

describe('in a process of its own', () => {
  let icon;
  before(() => { icon = s.makeIcon(CHILD_COLOUR); });
  after(async () => {
    assert.ok(await s.waitForIconGone(CHILD_COLOUR), 'no child left its icon behind');
  });

  function childScript(body) {
    return `'use strict';
const { execFileSync } = require('child_process');
const { NodeTray } = require(process.env.QUILLBOX_ADDON);
const ICON = ${JSON.stringify(icon)};
const tool = (...args) => execFileSync(${JSON.stringify(s.toolPath)}, args.map(String),
  { encoding: 'utf8', windowsHide: true, timeout: 30000 }).trim();
tool('move', ${ANCHOR.x}, ${ANCHOR.y});
${body}
`;
  }

  function assertClean(result) {
    assert.equal(result.error, undefined,
      `the child ended by itself; it wrote: ${result.stdout} ${result.stderr}`);
    assert.doesNotMatch(result.stderr, CRASH);
    assert.equal(visibleMenu(), null, 'no menu is left open');
  }

  it('a popup on a destroyed tray is all the process does: -1 arrives and the process ends', () => {
    const result = s.runNode(childScript(`
const tray = new NodeTray(ICON);
tray.destroy();
tray.showPopup([{ id: 1, title: 'Gone' }], (error, outcome) => console.log('outcome ' + outcome));
`), { timeout: 30000 });
    assertClean(result);
    assert.equal(result.code, 0, result.stderr);
    assert.equal(result.stdout.trim(), 'outcome -1');
  });

  it('process.exit() while a menu is open ends the process cleanly', () => {
    const result = s.runNode(childScript(`
const tray = new NodeTray(ICON);
tray.showPopup([{ id: 1, title: 'Open at exit' }], (error, outcome) => console.log('outcome ' + outcome));
setTimeout(() => {
  console.log('menu ' + tool('wait-menu', 10000));
  process.exit(3);
}, 0);
`), { timeout: 30000 });
    assertClean(result);
    assert.equal(result.code, 3, result.stderr);
    assert.match(result.stdout, /^menu \d+ \d+ \d+ \d+\r?\n$/);
    assert.equal(result.stderr, '');
  });

  it('a tray collected while its menu is open closes the menu, reports 0 and lets the process end', () => {
    const result = s.runNode(childScript(`
(() => {
  const tray = new NodeTray(ICON);
  tray.showPopup([{ id: 1, title: 'Open when collected' }], (error, outcome) => console.log('outcome ' + outcome));
})();
setTimeout(() => {
  console.log('menu ' + tool('wait-menu', 10000));
  global.gc();
}, 0);
`), { timeout: 30000 });
    assertClean(result);
    assert.equal(result.code, 0, result.stderr);
    assert.match(result.stdout, /^menu \d+ \d+ \d+ \d+\r?\noutcome 0\r?\n$/);
  });
});
