'use strict';
// The life of a tray: what loading the module gives, what construction
// registers with the shell, and how every way of ending a tray (destroy(),
// garbage collection, the end of the process, a worker, a second copy of the
// add-on) leaves the notification area. The spy shows what the add-on asked
// of the shell; the taskbar's pixels and the helper's window list show what
// really happened. Cases that need a process of their own (icon ids, the
// collector, the process's end) run in a fresh node.exe.
const { describe, test, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const s = require('./support.js');

const {
  addonPath, spyPath, loadAddon, tool, makeIcon, sleep, waitFor, iconPosition, waitForIcon,
  waitForIconGone, windowsOf, post, runNode,
  WM_TRAYICON, WM_LBUTTONDOWN, NIM_ADD, NIM_MODIFY, NIM_DELETE, NIF_MESSAGE, NIF_ICON,
  NIF_SHOWTIP, NIM_SETVERSION, NOTIFYICON_VERSION_4,
} = s;

const helpersPath = path.join(__dirname, 'fixtures', 'lifecycle', 'child.js');

const { NodeTray } = loadAddon();
const spy = s.spy();
const { describeBadInput, assertTrayWorks } = require('./bad-input.js');

const CLASS_NAME = 'node_trayicon_msg_window_2a0b1c8d';
const METHODS = [
  'destroy', 'setIcon', 'setToolTip', 'toggleWindow', 'isWindowVisible',
  'isWindowMinimized', 'balloon', 'showPopup',
];
// The methods README and the typings name beside those.
const PACKAGE_METHODS = [
  'popup', 'setMenu', 'closeContextMenu', 'notify', 'setVisible', 'removeBalloon', 'focus',
  'showWindow', 'hideWindow', 'setTitle', 'getBounds', 'anchor', 'ref', 'unref', 'hasRef',
  'on', 'once', 'off',
];

// One colour per icon this file shows; "3c1f" marks them as this file's.
const COLOUR = {
  shape: '3c1f01', shown: '3c1f02', ids: '3c1f03', subclass: '3c1f04',
  receiver: '3c1f05', twice: '3c1f06', destroyed: '3c1f07', dropped: '3c1f08',
  refused: '3c1f09', exiting: '3c1f0a', threadA: '3c1f0c',
  threadB: '3c1f0d', threadC: '3c1f0e', again: '3c1f0f', before: '3c1f10',
  after: '3c1f11', gone: '3c1f12', control: '3c1f13', host: '3c1f14',
  worker: '3c1f15', original: '3c1f16', copy: '3c1f17', refusedClass: '3c1f18',
  badInput: '3c1f19', version: '3c1f1a',
};

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'quillbox-lifecycle-'));
after(() => fs.rmSync(scratch, { recursive: true, force: true }));

// Runs a script in a fresh node.exe with the child helpers as `h`, and
// returns its exit, its output and the object it reported.
function child(script, { args = [], timeout = 60000 } = {}) {
  const result = runNode(`const h = require(${JSON.stringify(helpersPath)});\n${script}`, {
    args: args.map(String), timeout,
    env: { LIFECYCLE_SPY: spyPath },
  });
  return withResult(result);
}

function withResult(result) {
  const line = result.stdout.split(/\r?\n/).find((l) => l.startsWith('RESULT '));
  result.result = line ? JSON.parse(line.slice('RESULT '.length)) : null;
  result.toString = () =>
    `exit ${result.code}\n--- stdout\n${result.stdout}--- stderr\n${result.stderr}`;
  return result;
}

function errLines(text) {
  return text.match(/^err:\d+\n/gm) || [];
}

describe('the module and its class', () => {
  test('exports NodeTray alone, as an ordinary data property', () => {
    const exports = loadAddon();
    assert.deepEqual(Reflect.ownKeys(exports), ['NodeTray']);
    const descriptor = Object.getOwnPropertyDescriptor(exports, 'NodeTray');
    assert.equal(descriptor.value, NodeTray);
    assert.equal(typeof NodeTray, 'function');
    assert.equal(descriptor.writable, true);
    assert.equal(descriptor.enumerable, true);
    assert.equal('get' in descriptor, false);
  });

  test('the package exports NodeTray, the class its trays come from, with every method the typings name', () => {
    // In a process of its own: the package gives the add-on's class an
    // event-emitter prototype, which the other cases here must not see.
    const run = child(`
      const entry = require(${JSON.stringify(path.join(s.root, 'lib', 'index.js'))});
      const native = require(process.env.QUILLBOX_ADDON);
      const { EventEmitter } = require('events');
      const tray = new entry.NodeTray(process.argv[1]);
      const names = ${JSON.stringify([...METHODS, ...PACKAGE_METHODS])};
      const keys = [];
      for (const key in tray) keys.push(key);
      h.report({
        own: Object.getPrototypeOf(tray) === entry.NodeTray.prototype,
        native: tray instanceof native.NodeTray && tray instanceof EventEmitter,
        missing: names.filter((name) => typeof tray[name] !== 'function' || Object.hasOwn(tray, name)),
        visible: tray.visible,
        // Methods are no keys of a tray: nothing new to enumerate.
        keys: keys.filter((key) => !(key in EventEmitter.prototype)),
      });
      tray.destroy();
    `, { args: [makeIcon(COLOUR.shape)] });
    assert.equal(run.code, 0, String(run));
    assert.deepEqual(run.result, { own: true, native: true, missing: [], visible: true, keys: [] });
    assert.equal(run.stderr, '');
  });

  test('the first eight methods are fixed in place', (t) => {
    const proto = NodeTray.prototype;
    assert.deepEqual(Object.keys(proto), []);
    assert.deepEqual(Object.getOwnPropertySymbols(proto), []);
    const { tray } = s.openTray(COLOUR.shape, { t });
    for (const name of METHODS) {
      const { value, writable, configurable } = Object.getOwnPropertyDescriptor(proto, name);
      assert.equal(typeof value, 'function', name);
      assert.equal(writable, false, name);
      assert.equal(configurable, false, name);
      // This file is strict code, where writing a read-only property throws.
      assert.throws(() => { proto[name] = () => {}; }, TypeError, name);
      assert.throws(() => { tray[name] = () => {}; }, TypeError, name);
      assert.equal(proto[name], value);
      assert.equal(tray[name], value);
      assert.equal(Object.hasOwn(tray, name), false);
    }
  });

  test('the class has no static members and defines no emit', (t) => {
    // What every function has of its own; anything more would be a static.
    const standard = new Set(['length', 'name', 'prototype', 'arguments', 'caller']);
    assert.deepEqual(Object.getOwnPropertyNames(NodeTray).filter((n) => !standard.has(n)), []);
    assert.deepEqual(Object.getOwnPropertySymbols(NodeTray), []);
    const { tray } = s.openTray(COLOUR.shape, { t });
    assert.equal('emit' in tray, false);
    assert.equal('emit' in NodeTray, false);
  });

  test('calling the class without new throws and shows nothing', () => {
    const since = spy.lastSeq();
    const windows = windowsOf();
    assert.throws(() => NodeTray(makeIcon(COLOUR.shape)), {
      name: 'TypeError', message: "Class constructors cannot be invoked without 'new'",
    });
    assert.deepEqual(spy.since(since), []);
    assert.deepEqual(windowsOf(), windows);
  });
});

describe('construction', () => {
  test('the icon is registered when new returns and removed by destroy()', async (t) => {
    const { tray, hwnd, add } = s.openTray(COLOUR.shown, { t });
    // The shell has taken the icon before the constructor returned.
    assert.equal(add.returned, true);
    assert.equal(add.result, 1);
    assert.equal(add.uFlags, NIF_MESSAGE | NIF_ICON | NIF_SHOWTIP);
    assert.equal(add.uCallbackMessage, WM_TRAYICON);
    assert.notEqual(add.hIcon, null);
    assert.ok(await waitForIcon(COLOUR.shown), 'the icon is not in the notification area');
    assert.deepEqual(windowsOf().map((w) => w.hwnd), [hwnd]);

    tray.destroy();
    const removes = spy.notify(NIM_DELETE, { hWnd: hwnd });
    assert.equal(removes.length, 1);
    assert.equal(removes[0].returned, true);
    assert.equal(removes[0].result, 1);
    assert.ok(await waitForIconGone(COLOUR.shown), 'the icon stayed after destroy()');
    assert.deepEqual(windowsOf(), []);
  });

  test('icon ids count up per attempt, and the path is the argument as text', () => {
    const icon = makeIcon(COLOUR.ids);
    const run = child(`
      const { NodeTray } = require(process.env.QUILLBOX_ADDON);
      const spy = h.installSpy(process.env.QUILLBOX_ADDON);
      const icon = process.argv[1];
      const trays = [];
      const outcome = (make) => {
        try { trays.push(make()); return 'made'; }
        catch (error) { return error.constructor.name + ': ' + error.message; }
      };
      const steps = {};
      steps.first = outcome(() => new NodeTray(icon));
      steps.withoutNew = outcome(() => NodeTray(icon));
      steps.symbol = outcome(() => new NodeTray(Symbol('icon')));
      steps.windowsAfterSymbol = h.trayWindows().length;
      steps.throwingToString = outcome(() => new NodeTray({
        toString() { throw new RangeError('no text for this path'); },
      }));
      steps.none = outcome(() => new NodeTray());
      steps.integer = outcome(() => new NodeTray(42));
      steps.fraction = outcome(() => new NodeTray(1.5));
      steps.windows = h.trayWindows().length;
      const adds = spy.calls('Shell_NotifyIconW')
        .filter((r) => r.messageName === 'NIM_ADD').map((r) => r.uID);
      const names = spy.calls('LoadImageW').map((r) => r.name);
      for (const tray of trays) tray.destroy();
      h.report({ steps, adds, names });
    `, { args: [icon] });
    assert.equal(run.code, 0, String(run));
    const { steps, adds, names } = run.result;
    assert.equal(steps.first, 'made');
    assert.equal(steps.withoutNew, "TypeError: Class constructors cannot be invoked without 'new'");
    assert.match(steps.symbol, /^TypeError: /);
    assert.equal(steps.windowsAfterSymbol, 1, 'a failed construction left a tray window');
    assert.equal(steps.throwingToString, 'RangeError: no text for this path');
    assert.equal(steps.none, 'made');
    assert.equal(steps.integer, 'made');
    assert.equal(steps.fraction, 'made');
    assert.equal(steps.windows, 4);
    // 3 and 4 went to the two constructions that failed on their path.
    assert.deepEqual(adds, [2, 5, 6, 7]);
    assert.deepEqual(names, [icon, 'undefined', '42', '1.5']);
  });

  const garbage = path.join(scratch, 'not-an-icon.ico');
  fs.writeFileSync(garbage, 'this is text, not an icon\n');
  for (const [label, file] of [
    ['a missing icon file', path.join(scratch, 'missing.ico')],
    ['a file that is not an icon', garbage],
  ]) {
    test(`${label} gives a tray without an icon that still works`, async (t) => {
      const since = spy.lastSeq();
      const { tray, hwnd, uID, add } = s.openTray(file, { t });
      const loads = spy.since(since, 'LoadImageW');
      assert.equal(loads.length, 1);
      assert.equal(loads[0].name, file);
      assert.equal(loads[0].result, null);
      assert.equal(add.hIcon, null);
      assert.deepEqual(windowsOf().map((w) => w.hwnd), [hwnd]);

      const events = [];
      tray.emit = (name) => events.push(name);
      post(hwnd, WM_TRAYICON, uID, WM_LBUTTONDOWN);
      await waitFor(() => events.length > 0);
      assert.deepEqual(events, ['click']);

      tray.destroy();
      assert.equal(spy.notify(NIM_DELETE, { hWnd: hwnd }).length, 1);
      // Nothing was loaded, so there is nothing to free.
      assert.deepEqual(spy.since(since, 'DestroyIcon'), []);
      assert.deepEqual(windowsOf(), []);
    });
  }

  test('a subclass constructs, inherits the methods and gets its events', async (t) => {
    class Badge extends NodeTray {
      constructor(file) {
        super(file);
        this.heard = [];
      }

      emit(name) {
        this.heard.push([this, name]);
      }
    }
    const { tray, hwnd, uID } = s.openTray(COLOUR.subclass, { t, Class: Badge });
    assert.ok(tray instanceof Badge);
    assert.ok(tray instanceof NodeTray);
    for (const name of METHODS) assert.equal(tray[name], NodeTray.prototype[name], name);
    assert.ok(await waitForIcon(COLOUR.subclass));

    tray.setToolTip('a badge');
    const [tip] = spy.notify(NIM_MODIFY, { hWnd: hwnd });
    assert.equal(tip.szTip, 'a badge');

    post(hwnd, WM_TRAYICON, uID, WM_LBUTTONDOWN);
    await waitFor(() => tray.heard.length > 0);
    assert.equal(tray.heard.length, 1);
    assert.equal(tray.heard[0][0], tray);
    assert.equal(tray.heard[0][1], 'click');

    tray.destroy();
    assert.ok(await waitForIconGone(COLOUR.subclass));
  });
});

describe('a method called on something that is not a tray', () => {
  // Every popup callback that any of these calls could have queued.
  let callbacks = 0;
  const args = {
    destroy: [],
    setIcon: [makeIcon(COLOUR.shape)],
    setToolTip: ['tip'],
    toggleWindow: ['quillbox lifecycle: no such window'],
    isWindowVisible: ['quillbox lifecycle: no such window'],
    isWindowMinimized: ['quillbox lifecycle: no such window'],
    balloon: ['title', 'text', 1000],
    showPopup: [[{ id: 1, title: 'item' }], () => { callbacks++; }],
  };
  // Rows keep the titles they were first reported under.
  const rows = [
    ...[
      ['a plain object', {}], ['NodeTray.prototype', NodeTray.prototype], ['a number', 42],
    ].map(([label, receiver]) => ({ title: `on ${label}, every method throws and does nothing`, receiver })),
    ...[
      ['{}', {}], ['null', null], ['undefined', undefined], ['42', 42],
      ['NodeTray.prototype', NodeTray.prototype], ['a plain function', function plain() {}],
    ].map(([label, receiver]) => ({
      title: `this = ${label}: every method throws a TypeError and touches nothing`, receiver,
    })),
  ];
  for (const { title, receiver } of rows) {
    test(title, async (t) => {
      // A live tray, so that a method reaching some tray by mistake would show.
      const live = s.openTray(COLOUR.receiver, { t });
      const since = spy.lastSeq();
      const called = callbacks;
      for (const name of METHODS) {
        assert.throws(() => NodeTray.prototype[name].apply(receiver, args[name]), TypeError, name);
      }
      // Long enough for a popup's callback to come back, had one been queued.
      await sleep(300);
      assert.equal(callbacks, called);
      assert.deepEqual(spy.since(since), [], 'nothing reached the shell or the menu system');
      assert.ok(iconPosition(COLOUR.receiver), 'the live tray lost its icon');
      assertTrayWorks(spy, live);
    });
  }

  test('no popup callback of those calls is ever called', async () => {
    await sleep(300);
    assert.equal(callbacks, 0);
    const menu = tool(['menu-rect'], { allowFailure: true });
    assert.equal(menu && menu !== 'none' ? menu : null, null, 'no menu is open');
  });
});

describe('teardown', () => {
  test('destroy() twice removes the icon once and returns undefined both times', async (t) => {
    const { tray, hwnd, add } = s.openTray(COLOUR.twice, { t });
    assert.ok(await waitForIcon(COLOUR.twice));
    assert.equal(tray.destroy(), undefined);
    assert.equal(tray.destroy(), undefined);
    assert.equal(spy.notify(NIM_DELETE, { hWnd: hwnd }).length, 1);
    const freed = spy.since(add.seq, 'DestroyIcon').map((r) => r.hIcon);
    assert.deepEqual(freed, [add.hIcon]);
    assert.ok(await waitForIconGone(COLOUR.twice));
  });

  test('the collector removes a dropped tray, and nothing more of a destroyed one', () => {
    const run = child(`
      const { NodeTray } = require(process.env.QUILLBOX_ADDON);
      const spy = h.installSpy(process.env.QUILLBOX_ADDON);
      const [destroyedIcon, droppedIcon, droppedColour] = process.argv.slice(1);
      const collected = [];
      const registry = new FinalizationRegistry((name) => collected.push(name));
      const facts = {};
      (() => {
        const destroyed = new NodeTray(destroyedIcon);
        destroyed.destroy();
        registry.register(destroyed, 'destroyed');
        const dropped = new NodeTray(droppedIcon);
        registry.register(dropped, 'dropped');
      })();
      const removes = (id) => spy.calls('Shell_NotifyIconW')
        .filter((r) => r.messageName === 'NIM_DELETE' && r.uID === id).length;
      (async () => {
        facts.shownBefore = await h.waitFor(() => h.iconShown(droppedColour));
        facts.windowsBefore = h.trayWindows().length;
        await h.waitFor(() => { gc(); return collected.length === 2 && removes(3) > 0; });
        // A few more turns for any finalizer still to come.
        for (let i = 0; i < 5; i++) { gc(); await h.sleep(50); }
        facts.collected = collected.sort();
        facts.removes = { destroyed: removes(2), dropped: removes(3) };
        facts.shownAfter = h.iconShown(droppedColour);
        facts.windowsAfter = h.trayWindows().length;
        const loaded = spy.calls('LoadImageW').map((r) => r.result).sort();
        const freed = spy.calls('DestroyIcon').map((r) => r.hIcon).sort();
        facts.icons = { loaded, freed };
        h.report(facts);
      })();
    `, { args: [makeIcon(COLOUR.destroyed), makeIcon(COLOUR.dropped), COLOUR.dropped] });
    // The dropped tray no longer holds the loop, so the script ends by itself.
    assert.equal(run.code, 0, String(run));
    const facts = run.result;
    assert.equal(facts.shownBefore, true);
    assert.equal(facts.windowsBefore, 1);
    assert.deepEqual(facts.collected, ['destroyed', 'dropped'], 'the trays were not collected');
    assert.deepEqual(facts.removes, { destroyed: 1, dropped: 1 });
    assert.equal(facts.shownAfter, false, 'the dropped tray kept its icon');
    assert.equal(facts.windowsAfter, 0, 'the dropped tray kept its window');
    assert.equal(facts.icons.loaded.length, 2);
    assert.deepEqual(facts.icons.freed, facts.icons.loaded);
    assert.equal(run.stderr, '');
  });

  test('a remove request the shell refuses is reported on stderr, and destroy() completes', () => {
    const run = child(`
      const { NodeTray } = require(process.env.QUILLBOX_ADDON);
      const spy = h.installSpy(process.env.QUILLBOX_ADDON);
      const [icon, colour] = process.argv.slice(1);
      (async () => {
        // An ordinary destroy() first, which must report nothing.
        new NodeTray(icon).destroy();
        const tray = new NodeTray(icon);
        const add = spy.calls('Shell_NotifyIconW').filter((r) => r.messageName === 'NIM_ADD').pop();
        const removed = h.tool('remove-icon', add.hWnd, add.uID);
        const gone = await h.waitFor(() => !h.iconShown(colour));
        console.error('-- destroy');
        const returned = String(tray.destroy());
        console.error('-- destroyed');
        h.report({ removed, gone, returned, windows: h.trayWindows().length });
      })();
    `, { args: [makeIcon(COLOUR.refused), COLOUR.refused] });
    assert.equal(run.code, 0, String(run));
    assert.deepEqual(run.result, { removed: 'ok', gone: true, returned: 'undefined', windows: 0 });
    const [beforeRefusal, rest] = run.stderr.split('-- destroy\n');
    assert.deepEqual(errLines(beforeRefusal), [], 'an accepted request was reported');
    assert.match(rest, /^err:\d+\n-- destroyed\n$/);
  });

  // A Windows shell keeps showing an icon whose owner ended without removing
  // it, until the pointer passes over it. Wine's explorer drops the icons of
  // a window that has gone, so here an icon vanishing with its process does
  // not show that the add-on removed it. Instead the shell is made to forget
  // the icons first: every remove request the add-on then makes on the way
  // out is refused and reported as one "err:" line.
  for (const { label, end, code, forget } of [
    { label: 'process.exit(0)', end: 'process.exit(0)', code: 0, forget: false },
    { label: 'process.exit(0)', end: 'process.exit(0)', code: 0, forget: true },
    { label: 'an uncaught exception', end: "throw new Error('the script failed')", code: 1, forget: true },
  ]) {
    const title = forget
      ? `ending with ${label} asks the shell to remove each live tray's icon`
      : `ending with ${label} while trays live is clean, and their icons go`;
    test(title, async () => {
      const run = child(`
        const { NodeTray } = require(process.env.QUILLBOX_ADDON);
        const spy = h.installSpy(process.env.QUILLBOX_ADDON);
        const [icon, colour, forget] = process.argv.slice(1);
        // Held to the end, so that only the end of the process ends them.
        const trays = [new NodeTray(icon), new NodeTray(icon)];
        (async () => {
          const shown = await h.waitFor(() => h.iconShown(colour));
          const windows = h.trayWindows().length;
          if (forget === 'true') {
            for (const add of spy.calls('Shell_NotifyIconW').filter((r) => r.messageName === 'NIM_ADD')) {
              h.tool('remove-icon', add.hWnd, add.uID);
            }
          }
          h.report({ shown, windows });
          console.error('-- ending');
          setTimeout(() => { ${end}; }, 0);
        })();
      `, { args: [makeIcon(COLOUR.exiting), COLOUR.exiting, forget], timeout: 30000 });
      assert.equal(run.code, code, String(run));
      assert.deepEqual(run.result, { shown: true, windows: 2 });
      const [beforeEnd, atEnd] = run.stderr.split('-- ending\n');
      assert.deepEqual(errLines(beforeEnd), []);
      assert.equal(errLines(atEnd).length, forget ? 2 : 0, String(run));
      assert.ok(await waitForIconGone(COLOUR.exiting), 'an icon outlived its process');
    });
  }

  // That a live tray holds its script and a destroyed one lets it end is
  // tested on both platforms by test/shared/lifecycle.test.js.
});

describe('TaskbarCreated', () => {
  // Broadcasts the message that a restarted shell sends and waits for the
  // tray with this window to add its icon again.
  function broadcastAndWait(hwnd) {
    const since = spy.lastSeq();
    assert.match(tool(['broadcast-taskbar-created']), /^ok /);
    return waitFor(() => spy.notify(NIM_ADD, { hWnd: hwnd, since })[0], { timeout: 10000 });
  }

  test('adds the icon again with the same window, id and icon, without the tooltip', async (t) => {
    const { tray, hwnd, uID, add } = s.openTray(COLOUR.again, { t });
    tray.setToolTip('set before the shell restarted');
    const again = await broadcastAndWait(hwnd);
    assert.ok(again, 'no NIM_ADD after TaskbarCreated');
    assert.equal(again.uID, uID);
    assert.equal(again.hIcon, add.hIcon);
    assert.equal(again.uFlags, NIF_MESSAGE | NIF_ICON | NIF_SHOWTIP);
    assert.equal(again.uCallbackMessage, WM_TRAYICON);
    assert.equal(again.szTip, '');
    assert.ok(await waitForIcon(COLOUR.again), 'the icon is not shown after the re-add');
  });

  test('asks for version 4 again once the shell has taken the icon back', async (t) => {
    const { hwnd, uID } = s.openTray(COLOUR.version, { t });
    assert.ok(await waitForIcon(COLOUR.version));
    // A restarted shell has lost every icon, and their versions with them.
    tool(['remove-icon', hwnd, uID]);
    const again = await broadcastAndWait(hwnd);
    assert.ok(again, 'no NIM_ADD after TaskbarCreated');
    assert.equal(again.result, 1);
    const version = await waitFor(() => spy.notify(NIM_SETVERSION, { hWnd: hwnd, since: again.seq })[0]);
    assert.ok(version, 'no NIM_SETVERSION after the add');
    assert.deepEqual([version.uID, version.uVersion, version.result], [uID, NOTIFYICON_VERSION_4, 1]);
    assert.ok(await waitForIcon(COLOUR.version), 'the icon is not shown after the re-add');
  });

  test('right after setIcon(), the icon added again is the new one', async (t) => {
    const { tray, hwnd } = s.openTray(COLOUR.before, { t });
    const next = makeIcon(COLOUR.after);
    assert.ok(await waitForIcon(COLOUR.before));
    const since = spy.lastSeq();
    tray.setIcon(next);
    const again = await broadcastAndWait(hwnd);
    assert.ok(again, 'no NIM_ADD after TaskbarCreated');
    const records = spy.calls().filter((r) => r.seq > since && r.seq < again.seq);
    const load = records.filter((r) => r.fn === 'LoadImageW').pop();
    assert.equal(load.name, next);
    assert.notEqual(load.result, null);
    assert.equal(again.hIcon, load.result);
    const freedSince = records.filter((r) => r.fn === 'DestroyIcon' && r.seq > load.seq &&
      r.hIcon === again.hIcon);
    assert.deepEqual(freedSince, [], 'the icon added again had been destroyed');
    assert.ok(await waitForIcon(COLOUR.after));
    assert.ok(await waitForIconGone(COLOUR.before));
  });

  test('after destroy() brings nothing back', async (t) => {
    // A live tray answers the same broadcast, so its answer shows when the
    // destroyed tray's would have come. It comes first, so that the removal
    // does not slide it into the freed slot, where Wine 10 leaves it
    // undrawn until its picture changes.
    const control = s.openTray(COLOUR.control, { t });
    const gone = s.openTray(COLOUR.gone, { t });
    gone.tray.destroy();
    assert.ok(await waitForIconGone(COLOUR.gone));
    const since = spy.lastSeq();
    assert.ok(await broadcastAndWait(control.hwnd), 'the live tray did not answer');
    await sleep(300);
    const late = spy.notify(NIM_ADD, { since })
      .filter((r) => r.hWnd === gone.hwnd || r.uID === gone.uID);
    assert.deepEqual(late, []);
    assert.equal(iconPosition(COLOUR.gone), null);
    assert.ok(iconPosition(COLOUR.control));
  });
});

describe('hosts', () => {
  test('works in a renamed copy of node.exe, in a folder without node.exe', () => {
    const folder = fs.mkdtempSync(path.join(scratch, 'host-'));
    const host = path.join(folder, 'host-app.exe');
    fs.copyFileSync(process.execPath, host);
    try {
      assert.deepEqual(fs.readdirSync(folder), ['host-app.exe']);
      const script = `
        const h = require(${JSON.stringify(helpersPath)});
        const { NodeTray } = require(process.env.QUILLBOX_ADDON);
        const [icon, colour] = process.argv.slice(1);
        (async () => {
          const tray = new NodeTray(icon);
          const shown = await h.waitFor(() => h.iconShown(colour));
          tray.destroy();
          const gone = await h.waitFor(() => !h.iconShown(colour));
          h.report({ execPath: process.execPath, shown, gone });
        })();`;
      const result = spawnSync(host, ['-e', script, makeIcon(COLOUR.host), COLOUR.host], {
        encoding: 'utf8', timeout: 60000, windowsHide: true,
        env: { ...process.env, QUILLBOX_ADDON: addonPath },
      });
      const run = withResult({
        code: result.status, stdout: result.stdout || '', stderr: result.stderr || '',
      });
      assert.equal(run.code, 0, String(run));
      assert.equal(run.result.execPath.toLowerCase(), host.toLowerCase());
      assert.equal(run.result.shown, true, 'the icon did not show');
      assert.equal(run.result.gone, true, 'the icon stayed after destroy()');
    } finally {
      fs.rmSync(folder, { recursive: true, force: true });
    }
  });

  test('a worker cannot make a tray, and loading or ending one leaves the main trays be', () => {
    const run = child(`
      const { Worker } = require('worker_threads');
      const { NodeTray } = require(process.env.QUILLBOX_ADDON);
      const [icon, colour] = process.argv.slice(1);
      const main = new NodeTray(icon);
      const events = [];
      main.emit = (name) => events.push(name);
      const before = h.trayWindows().map((w) => w.hwnd);
      function run(code) {
        return new Promise((resolve) => {
          const worker = new Worker(code, { eval: true, workerData: icon });
          const messages = [];
          worker.on('message', (message) => {
            messages.push(message);
            if (message === 'loaded') worker.terminate();
          });
          worker.on('error', (error) => messages.push('worker error: ' + error.message));
          worker.on('exit', (code) => resolve({ code, messages }));
        });
      }
      (async () => {
        const constructing = await run(\`
          const { parentPort, workerData } = require('worker_threads');
          const { NodeTray } = require(process.env.QUILLBOX_ADDON);
          try {
            new NodeTray(workerData);
            parentPort.postMessage('made a tray');
          } catch (error) {
            parentPort.postMessage(error.constructor.name + ': ' + error.message);
          }\`);
        const terminated = await run(\`
          const { parentPort } = require('worker_threads');
          require(process.env.QUILLBOX_ADDON);
          parentPort.postMessage('loaded');
          setInterval(() => {}, 1000);\`);
        const after = h.trayWindows().map((w) => w.hwnd);
        const shown = h.iconShown(colour);
        h.tool('post', after[0], ${WM_TRAYICON}, 2, ${WM_LBUTTONDOWN});
        await h.waitFor(() => events.length > 0);
        main.destroy();
        h.report({ constructing, terminated, before, after, shown, events });
      })();
    `, { args: [makeIcon(COLOUR.worker), COLOUR.worker] });
    assert.equal(run.code, 0, String(run));
    const { constructing, terminated, before, after, shown, events } = run.result;
    assert.equal(constructing.code, 0);
    assert.equal(constructing.messages.length, 1);
    assert.match(constructing.messages[0], /^Error: .*can only be created on the main thread/);
    assert.deepEqual(terminated.messages, ['loaded']);
    assert.equal(after.length, 1, 'a worker left a tray window');
    assert.deepEqual(after, before);
    assert.equal(shown, true, "the main thread's icon went away");
    assert.deepEqual(events, ['click']);
    assert.equal(run.stderr, '');
  });

  test('a second copy of the add-on from another file works beside the first', () => {
    const folder = fs.mkdtempSync(path.join(scratch, 'copy-'));
    const copy = path.join(folder, 'quillbox-copy.node');
    fs.copyFileSync(addonPath, copy);
    try {
      const run = child(`
        const original = require(process.env.QUILLBOX_ADDON);
        const copy = require(process.argv[1]);
        const [originalIcon, originalColour, copyIcon, copyColour] = process.argv.slice(2);
        const trays = { original: new original.NodeTray(originalIcon), copy: new copy.NodeTray(copyIcon) };
        const heard = { original: [], copy: [] };
        for (const name of Object.keys(trays)) trays[name].emit = (event) => heard[name].push(event);
        (async () => {
          const facts = { distinct: original.NodeTray !== copy.NodeTray };
          // The methods that check their receiver themselves take their own
          // copy's trays and refuse the other copy's.
          const visible = (from) => Object.getOwnPropertyDescriptor(from.NodeTray.prototype, 'visible').get;
          const extras = { original: { visible: visible(original) }, copy: { visible: visible(copy) } };
          const refuses = (from, tray) => {
            try { from.visible.call(tray); return false; } catch (error) { return error instanceof TypeError; }
          };
          facts.crossed = [refuses(extras.copy, trays.original), refuses(extras.original, trays.copy)];
          facts.own = [extras.original.visible.call(trays.original), extras.copy.visible.call(trays.copy)];
          facts.shown = [
            await h.waitFor(() => h.iconShown(originalColour)),
            await h.waitFor(() => h.iconShown(copyColour)),
          ];
          facts.windows = h.trayWindows();
          // One click at a time, to see which tray each window belongs to.
          facts.owners = [];
          for (const w of facts.windows) {
            const counts = { original: heard.original.length, copy: heard.copy.length };
            h.tool('post', w.hwnd, ${WM_TRAYICON}, 2, ${WM_LBUTTONDOWN});
            await h.waitFor(() => heard.original.length + heard.copy.length > counts.original + counts.copy);
            await h.sleep(100);
            facts.owners.push(Object.keys(counts).filter((name) => heard[name].length > counts[name]).join('+'));
          }
          facts.heard = heard;
          trays.original.destroy();
          trays.copy.destroy();
          facts.gone = [
            await h.waitFor(() => !h.iconShown(originalColour)),
            await h.waitFor(() => !h.iconShown(copyColour)),
          ];
          facts.windowsAfter = h.trayWindows().length;
          h.report(facts);
        })();
      `, {
        args: [copy, makeIcon(COLOUR.original), COLOUR.original, makeIcon(COLOUR.copy), COLOUR.copy],
      });
      assert.equal(run.code, 0, String(run));
      const facts = run.result;
      assert.equal(facts.distinct, true);
      assert.deepEqual(facts.crossed, [true, true], "one copy's extra methods took the other's tray");
      assert.deepEqual(facts.own, [true, true]);
      assert.deepEqual(facts.shown, [true, true]);
      assert.equal(facts.windows.length, 2);
      const classes = facts.windows.map((w) => w.cls).sort();
      assert.equal(classes[0], CLASS_NAME);
      assert.match(classes[1], new RegExp(`^${CLASS_NAME}_[0-9a-f]+$`));
      assert.deepEqual(facts.owners.slice().sort(), ['copy', 'original']);
      assert.deepEqual(facts.heard, { original: ['click'], copy: ['click'] });
      assert.deepEqual(facts.gone, [true, true]);
      assert.equal(facts.windowsAfter, 0);
      assert.equal(run.stderr, '');
    } finally {
      fs.rmSync(folder, { recursive: true, force: true });
    }
  });
});

describeBadInput(COLOUR.badInput, [
  { call: 'new NodeTray(path)', kind: 'text', run: (v) => new NodeTray(v), result: 'tray' },
]);
