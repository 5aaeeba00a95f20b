'use strict';
// The window helpers act on top-level windows of other processes, found by
// title. Every case makes real windows with traytool and reads their state
// back through traytool, so the add-on's own answers are checked against
// what Windows says rather than against each other.
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('child_process');
const {
  loadAddon, makeIcon, tool, toolPath, SW_HIDE, SW_SHOWNORMAL, SW_SHOWMINIMIZED, SW_SHOWMAXIMIZED,
} = require('./support.js');
const { describeBadInput } = require('./bad-input.js');

// Colours of this file's tray icons; nobody looks for them, but they must
// not be mistaken for another file's icons.
const ICON_COLOURS = ['5e1d0a', '5e1d0b', '5e1d0c'];

const { NodeTray } = loadAddon();
// showWindow and hideWindow are among the methods the package puts on the
// class; it loads the same binary.
require('../..');
const children = new Set();

// A short random part makes every title of a run its own, so no window of
// an earlier run or of another program can answer for it.
function unique(text) {
  return `${text} ${process.pid}-${Math.random().toString(36).slice(2, 8)}`;
}

// Opens a traytool window in a process of its own and resolves once it
// exists. The window goes away with the test that opened it.
function openWindow(t, title, ...flags) {
  const child = spawn(toolPath, ['window', title, ...flags]);
  children.add(child);
  t.after(() => closeWindow(child));
  return new Promise((resolve, reject) => {
    let out = '';
    let err = '';
    const timer = setTimeout(
      () => reject(new Error(`window "${title}" never got ready: ${err}`)), 15000);
    child.stdout.on('data', (data) => {
      out += data;
      const ready = /ready (0x[0-9a-f]+)/.exec(out);
      if (ready) {
        clearTimeout(timer);
        resolve({ title, hwnd: ready[1] });
      }
    });
    child.stderr.on('data', (data) => { err += data; });
    child.on('error', reject);
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`window "${title}" exited with ${code}: ${err}`));
    });
  });
}

// The window's process ends its message loop when its stdin closes; it is
// killed only if it does not.
async function closeWindow(child) {
  if (!children.delete(child) || child.exitCode !== null) return;
  const exited = new Promise((resolve) => child.once('exit', resolve));
  child.stdin.end();
  const timer = setTimeout(() => child.kill(), 5000);
  await exited;
  clearTimeout(timer);
}

// The real state of the window with this title, or null when there is none.
function windowState(title) {
  const out = tool(['window-state', title], { allowFailure: true });
  if (out === null) return null;
  const [, visible, showCmd] = /visible=(\d) showCmd=(\d+)/.exec(out);
  return { visible: visible === '1', showCmd: Number(showCmd) };
}

function findWindow(...title) {
  return tool(['find-window', ...title], { allowFailure: true });
}

// The add-on's two queries must agree with the window's real state.
function assertQueriesMatch(tray, query, state) {
  assert.equal(tray.isWindowVisible(query), state.visible, 'isWindowVisible');
  assert.equal(tray.isWindowMinimized(query),
    state.visible && state.showCmd === SW_SHOWMINIMIZED, 'isWindowMinimized');
}

let tray;

before(() => {
  tray = new NodeTray(makeIcon(ICON_COLOURS[0]));
});

after(async () => {
  if (tray) tray.destroy();
  await Promise.all([...children].map(closeWindow));
});

describe('toggling real windows', () => {
  // How each window starts; `setup` lists traytool "show" commands applied
  // after the window is made.
  const starts = [
    { name: 'a normal window', flags: [], setup: [],
      start: { visible: true, showCmd: SW_SHOWNORMAL } },
    { name: 'a minimized window', flags: ['--minimized'], setup: [],
      start: { visible: true, showCmd: SW_SHOWMINIMIZED } },
    { name: 'a maximized window', flags: [], setup: [SW_SHOWMAXIMIZED],
      start: { visible: true, showCmd: SW_SHOWMAXIMIZED } },
    { name: 'a window never shown', flags: ['--hidden'], setup: [],
      start: { visible: false, showCmd: SW_SHOWNORMAL } },
    { name: 'a hidden window whose placement is minimized', flags: ['--minimized'],
      setup: [SW_HIDE], start: { visible: false, showCmd: SW_SHOWMINIMIZED } },
    { name: 'a hidden window whose placement is maximized', flags: [],
      setup: [SW_SHOWMAXIMIZED, SW_HIDE],
      start: { visible: false, showCmd: SW_SHOWMAXIMIZED } },
  ];

  for (const { name, flags, setup, start } of starts) {
    test(`${name}: hidden when visible, shown in normal placement when not`, async (t) => {
      const title = unique(`qb windows toggle ${name}`);
      await openWindow(t, title, ...flags);
      for (const command of setup) tool(['show', title, command]);
      let state = windowState(title);
      assert.deepEqual(state, start, 'the window starts as the case says');
      assertQueriesMatch(tray, title, state);

      for (let step = 0; step < 2; step++) {
        const wasVisible = state.visible;
        assert.equal(tray.toggleWindow(title), !wasVisible, `toggle ${step + 1}`);
        // Hiding keeps the placement, so a minimized window stays minimized
        // while hidden; showing always restores the normal placement.
        const expected = wasVisible
          ? { visible: false, showCmd: state.showCmd }
          : { visible: true, showCmd: SW_SHOWNORMAL };
        state = windowState(title);
        assert.deepEqual(state, expected, `state after toggle ${step + 1}`);
        assertQueriesMatch(tray, title, state);
      }
    });
  }
});

describe('showing and hiding real windows', () => {
  // Each half of a toggle from each start: a window already in the state
  // asked for is left as it is, placement and all, and the answer is
  // toggleWindow's (true when the window was hidden before the call).
  const starts = [
    { name: 'a normal window', flags: [], setup: [], start: { visible: true, showCmd: SW_SHOWNORMAL } },
    { name: 'a minimized window', flags: ['--minimized'], setup: [],
      start: { visible: true, showCmd: SW_SHOWMINIMIZED } },
    { name: 'a window never shown', flags: ['--hidden'], setup: [],
      start: { visible: false, showCmd: SW_SHOWNORMAL } },
    { name: 'a hidden window whose placement is maximized', flags: [], setup: [SW_SHOWMAXIMIZED, SW_HIDE],
      start: { visible: false, showCmd: SW_SHOWMAXIMIZED } },
  ];
  const after = {
    showWindow: (start) => (start.visible ? start : { visible: true, showCmd: SW_SHOWNORMAL }),
    hideWindow: (start) => ({ visible: false, showCmd: start.showCmd }),
  };
  for (const method of ['showWindow', 'hideWindow']) {
    for (const { name, flags, setup, start } of starts) {
      test(`${method}: ${name}`, async (t) => {
        const title = unique(`qb windows ${method} ${name}`);
        await openWindow(t, title, ...flags);
        for (const command of setup) tool(['show', title, command]);
        assert.deepEqual(windowState(title), start, 'the window starts as the case says');
        const end = after[method](start);
        for (let step = 1; step <= 2; step++) {
          const before = step === 1 ? start : end;
          assert.equal(tray[method](title), !before.visible, `call ${step}`);
          assert.deepEqual(windowState(title), end, `state after call ${step}`);
          assertQueriesMatch(tray, title, end);
        }
      });
    }
  }

  test('a title no window has: both say hidden before, as toggleWindow does', () => {
    const title = unique('qb windows nobody shows this');
    assert.deepEqual([tray.showWindow(title), tray.hideWindow(title)], [true, true]);
    assert.equal(windowState(title), null);
  });
});

describe('finding the window by its title', () => {
  test('a title no window has: nothing to hide, so toggling says visible', () => {
    const title = unique('qb windows nobody has this');
    assert.equal(windowState(title), null);
    assert.equal(tray.toggleWindow(title), true);
    assert.equal(tray.isWindowVisible(title), false);
    assert.equal(tray.isWindowMinimized(title), false);
    assert.equal(windowState(title), null);
  });

  const integer = 4200000 + Math.floor(Math.random() * 99999);
  const tiny = Number(`4.2${Math.floor(Math.random() * 99999)}e-9`);
  const same = (title) => title;
  // Each case opens a visible window titled `title` and looks it up with
  // what `query` makes of that title.
  const lookups = [
    { name: 'other letter case', title: unique('QB Windows Case'),
      query: (title) => title.toUpperCase(), match: true },
    { name: 'other letter case of accented letters', title: unique('QB ÉTÉ Ärger Ω'),
      query: (title) => title.toLowerCase(), match: true },
    { name: 'a leading part of the title', title: unique('qb windows partial'),
      query: (title) => title.slice(0, -3), match: false },
    { name: 'the title and more', title: unique('qb windows longer'),
      query: (title) => `${title} 2`, match: false },
    { name: 'accented letters', title: unique("Fenêtre d'été Ærø ñandú"), query: same,
      match: true },
    { name: 'CJK characters', title: unique('窓 テスト 窗口 창문'), query: same, match: true },
    { name: 'characters outside the BMP', title: unique('qb 🪟 𝔴𝔦𝔫'), query: same,
      match: true },
    { name: 'an integer, as its text', title: String(integer), query: () => integer,
      match: true },
    { name: 'a number written in exponent form', title: String(tiny), query: () => tiny,
      match: true },
    { name: 'an object, through its toString', title: unique('qb windows object'),
      query: (title) => ({ toString: () => title }), match: true },
  ];

  for (const { name, title, query: makeQuery, match } of lookups) {
    test(`${name} ${match ? 'matches' : 'does not match'}`, async (t) => {
      const query = makeQuery(title);
      await openWindow(t, title);
      assert.deepEqual(windowState(title), { visible: true, showCmd: SW_SHOWNORMAL });
      assert.equal(tray.isWindowVisible(query), match, 'isWindowVisible');
      assert.equal(tray.toggleWindow(query), !match, 'toggleWindow');
      assert.equal(windowState(title).visible, !match, 'the window is hidden only on a match');
    });
  }

  test('no argument looks for a window titled "undefined"', async (t) => {
    // Not a unique title, so make sure that no other window has it.
    assert.equal(windowState('undefined'), null, 'another window is titled "undefined"');
    await openWindow(t, 'undefined', '--minimized');
    assert.equal(tray.isWindowVisible(), true);
    assert.equal(tray.isWindowMinimized(), true);
    assert.equal(tray.toggleWindow(), false);
    assert.deepEqual(windowState('undefined'), { visible: false, showCmd: SW_SHOWMINIMIZED });
    assert.equal(tray.isWindowVisible(undefined), false);
    assert.equal(tray.toggleWindow(undefined), true);
    assert.deepEqual(windowState('undefined'), { visible: true, showCmd: SW_SHOWNORMAL });
  });

  test('an empty title finds an untitled window, never just the first window', async (t) => {
    // Both windows are topmost and made after this file's tray, so
    // they come first in the Z order: the titled one is what a search for
    // any window finds, and the untitled one what a search for "" finds.
    // A tray tooltip shown meanwhile would go before them, so the cursor is
    // taken off the taskbar first.
    tool(['move', 512, 384]);
    const untitled = await openWindow(t, '', '--hidden', '--topmost');
    const titled = await openWindow(t, unique('qb windows first of all'), '--minimized',
      '--topmost');
    assert.equal(findWindow(), titled.hwnd, 'the titled window is the first window');
    assert.equal(findWindow(''), untitled.hwnd, 'ours is the first untitled window');

    assert.equal(tray.isWindowVisible(''), false);
    assert.equal(tray.isWindowMinimized(''), false);
    assert.equal(tray.toggleWindow(''), true);
    assert.deepEqual(windowState(''), { visible: true, showCmd: SW_SHOWNORMAL });
    assert.equal(findWindow(''), untitled.hwnd);
    assert.equal(tray.toggleWindow(''), false);
    assert.deepEqual(windowState(''), { visible: false, showCmd: SW_SHOWNORMAL });
    assert.deepEqual(windowState(titled.title), { visible: true, showCmd: SW_SHOWMINIMIZED },
      'the titled window was never touched');
  });
});

describe('a title that cannot be made text', () => {
  const description = unique('qb windows symbol');
  const thrown = new Error('toString refused');
  const values = [
    { name: 'a Symbol', value: Symbol(description), error: TypeError },
    { name: 'an object whose toString throws', value: { toString() { throw thrown; } },
      error: (error) => error === thrown },
  ];

  for (const { name, value, error } of values) {
    test(`${name} throws from every helper and changes no window`, async (t) => {
      // Windows for the texts a careless conversion would fall back to: the
      // missing-argument text and the Symbol's printed form.
      assert.equal(windowState('undefined'), null, 'another window is titled "undefined"');
      const fallbacks = ['undefined', `Symbol(${description})`];
      for (const title of fallbacks) await openWindow(t, title, '--minimized');
      for (const method of ['toggleWindow', 'showWindow', 'hideWindow', 'isWindowVisible', 'isWindowMinimized'])
        assert.throws(() => tray[method](value), error, method);
      for (const title of fallbacks)
        assert.deepEqual(windowState(title), { visible: true, showCmd: SW_SHOWMINIMIZED }, title);
    });
  }
});

test('every tray, destroyed or not, gives the same answers', async (t) => {
  const first = new NodeTray(makeIcon(ICON_COLOURS[1]));
  const second = new NodeTray(makeIcon(ICON_COLOURS[1]));
  t.after(() => { first.destroy(); second.destroy(); });
  const title = unique('qb windows any tray');
  await openWindow(t, title, '--minimized');

  const steps = (label, hider, shower) => {
    const minimized = windowState(title);
    assert.deepEqual(minimized, { visible: true, showCmd: SW_SHOWMINIMIZED }, label);
    assertQueriesMatch(hider, title, minimized);
    assertQueriesMatch(shower, title, minimized);
    assert.equal(hider.toggleWindow(title), false, `${label}: hide`);
    const hidden = windowState(title);
    assert.deepEqual(hidden, { visible: false, showCmd: SW_SHOWMINIMIZED }, label);
    assertQueriesMatch(shower, title, hidden);
    assert.equal(shower.toggleWindow(title), true, `${label}: show`);
    const shown = windowState(title);
    assert.deepEqual(shown, { visible: true, showCmd: SW_SHOWNORMAL }, label);
    assertQueriesMatch(hider, title, shown);
    tool(['show', title, SW_SHOWMINIMIZED]);
  };

  steps('two live trays', first, second);
  second.destroy();
  steps('a live tray and a destroyed one', first, second);
  steps('a destroyed tray alone', second, second);
});

// Titles no window has: the helpers answer without asking the shell anything.
describeBadInput(ICON_COLOURS[2], [
  { call: 'toggleWindow(title)', kind: 'text', run: (v, main) => main.tray.toggleWindow(v), result: true, windows: true },
  { call: 'isWindowVisible(title)', kind: 'text', run: (v, main) => main.tray.isWindowVisible(v), result: false, windows: true },
  { call: 'isWindowMinimized(title)', kind: 'text', run: (v, main) => main.tray.isWindowMinimized(v), result: false, windows: true },
]);
