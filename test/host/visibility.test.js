'use strict';
// setVisible() and `visible`: the state requests the shell gets, the icon
// leaving and coming back on the taskbar, and a hidden tray keeping its
// menu, tooltip and events.
const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const s = require('./support.js');

const {
  WM_TRAYICON, WM_LBUTTONDOWN, WM_RBUTTONUP, NIM_ADD, NIM_MODIFY, NIF_MESSAGE, NIF_ICON, NIF_STATE,
  NIF_TIP, NIF_SHOWTIP, NIS_HIDDEN,
} = s;

const spy = s.spy();
const { NodeTray } = require(s.root);

const COLOUR = {
  requests: '7c0b01', first: '7c0b02', middle: '7c0b03', last: '7c0b04', kept: '7c0b05',
  restart: '7c0b06', types: '7c0b07', destroyed: '7c0b08',
};

function stateRequests(since, hwnd) {
  return spy.notify(NIM_MODIFY, { hWnd: hwnd, since }).filter((r) => r.uFlags & NIF_STATE)
    .map((r) => ({ uFlags: r.uFlags, dwState: r.dwState, dwStateMask: r.dwStateMask, result: r.result }));
}

const HIDE = { uFlags: NIF_STATE, dwState: NIS_HIDDEN, dwStateMask: NIS_HIDDEN, result: 1 };
const SHOW = { uFlags: NIF_STATE, dwState: 0, dwStateMask: NIS_HIDDEN, result: 1 };

describe('the requests setVisible() makes', () => {
  // Each row starts from a shown tray; a call that asks for the state the
  // icon has already sends nothing.
  const rows = [
    ['hide', [false], [HIDE], false],
    ['hide twice', [false, false], [HIDE], false],
    ['hide, then show', [false, true], [HIDE, SHOW], true],
    ['show a shown icon', [true], [], true],
    ['hide, show, hide', [false, true, false], [HIDE, SHOW, HIDE], false],
  ];
  for (const [name, calls, expected, visible] of rows) {
    test(name, (t) => {
      const opened = s.openTray(COLOUR.requests, { t, Class: NodeTray });
      assert.equal(opened.tray.visible, true, 'a new tray is visible');
      const since = spy.lastSeq();
      for (const value of calls) assert.equal(opened.tray.setVisible(value), undefined);
      assert.deepEqual(stateRequests(since, opened.hwnd), expected);
      assert.equal(opened.tray.visible, visible);
    });
  }

  test('a value that is not a boolean throws a TypeError and sends nothing', (t) => {
    const opened = s.openTray(COLOUR.types, { t, Class: NodeTray });
    const since = spy.lastSeq();
    for (const [label, args] of [
      ['no argument', []], ['undefined', [undefined]], ['null', [null]], ['1', [1]], ['0', [0]],
      ['"false"', ['false']], ['an object', [{}]], ['a Boolean object', [new Boolean(false)]],
    ]) {
      assert.throws(() => opened.tray.setVisible(...args),
        { name: 'TypeError', message: 'quillbox: setVisible takes a boolean' }, label);
    }
    assert.deepEqual(stateRequests(since, opened.hwnd), []);
    assert.equal(opened.tray.visible, true);
  });

  test('after destroy() does nothing, and `visible` is false', (t) => {
    const opened = s.openTray(COLOUR.destroyed, { t, Class: NodeTray });
    opened.tray.setVisible(false);
    opened.tray.destroy();
    const since = spy.lastSeq();
    for (const value of [true, false, true]) assert.equal(opened.tray.setVisible(value), undefined);
    assert.deepEqual(spy.since(since, 'Shell_NotifyIconW'), []);
    assert.equal(opened.tray.visible, false);
    assert.throws(() => opened.tray.setVisible('yes'), TypeError);
  });

  test('is called with a tray as its receiver', () => {
    const { setVisible } = NodeTray.prototype;
    for (const receiver of [undefined, {}, Object.create(NodeTray.prototype)]) {
      assert.throws(() => setVisible.call(receiver, false),
        { name: 'TypeError', message: 'quillbox: the receiver is not a NodeTray' });
    }
  });
});

describe('on the taskbar', () => {
  test('a hidden icon leaves its slot and comes back', { skip: s.noSlidIconRepaint() }, async (t) => {
    const first = s.openTray(COLOUR.first, { t, Class: NodeTray });
    const middle = s.openTray(COLOUR.middle, { t, Class: NodeTray });
    const last = s.openTray(COLOUR.last, { t, Class: NodeTray });
    const at = {};
    for (const name of ['first', 'middle', 'last']) {
      at[name] = await s.waitForIcon(COLOUR[name]);
      assert.ok(at[name], `the ${name} icon shows`);
    }
    middle.tray.setVisible(false);
    assert.ok(await s.waitForIconGone(COLOUR.middle), 'the hidden icon\'s pixels are gone');
    // Wine closes the gap: the icons added later move up by one slot.
    assert.deepEqual(await s.waitFor(() => {
      const now = s.iconPosition(COLOUR.last);
      return now && now.x === at.middle.x ? now : null;
    }), at.middle, 'the last icon took the hidden one\'s slot');
    assert.deepEqual(s.iconPosition(COLOUR.first), at.first);

    middle.tray.setVisible(true);
    const back = await s.waitForIcon(COLOUR.middle);
    assert.ok(back, 'the icon is back');
    // Wine shows an icon that comes back in the next free slot, after the
    // others; Windows keeps its place in the order.
    assert.deepEqual(back, at.last);
    assert.deepEqual(s.iconPosition(COLOUR.first), at.first);
    assert.deepEqual(s.iconPosition(COLOUR.last), at.middle);
    assert.equal(middle.tray.visible, true);
    first.tray.destroy();
    last.tray.destroy();
  });
});

describe('a hidden tray keeps what it has', () => {
  test('its events, its menu and its tooltip', async (t) => {
    const opened = s.openTray(COLOUR.kept, { t, Class: NodeTray });
    const events = [];
    for (const name of ['click', 'right-click', 'menu-item']) {
      opened.tray.on(name, (details) => events.push([name, typeof details]));
    }
    opened.tray.setMenu([{ id: 7, title: 'Kept while hidden' }]);
    opened.tray.setVisible(false);
    assert.ok(await s.waitForIconGone(COLOUR.kept));
    const since = spy.lastSeq();
    opened.tray.setToolTip('set while hidden');
    const [tip] = spy.notify(NIM_MODIFY, { hWnd: opened.hwnd, since }).filter((r) => r.uFlags === (NIF_TIP | NIF_SHOWTIP));
    assert.equal(tip.result, 1, 'the shell took the tooltip of the hidden icon');

    // The shell would send these for a click on the icon; the right click
    // opens the standing menu.
    s.tool(['burst', 'send', 1, opened.hwnd, WM_TRAYICON, 0, WM_LBUTTONDOWN, opened.hwnd, WM_TRAYICON, 0, WM_RBUTTONUP]);
    assert.ok(await s.waitFor(() => spy.openMenus().length > 0, { timeout: 10000 }), 'the standing menu opened');
    s.tool(['key', 'down', 'return']);
    await s.waitFor(() => events.length >= 3, { timeout: 10000 });
    assert.deepEqual(events, [['click', 'object'], ['right-click', 'object'], ['menu-item', 'object']]);

    opened.tray.setVisible(true);
    const at = await s.waitForIcon(COLOUR.kept);
    assert.ok(at, 'the icon is back');
    // The pointer is nudged now and then, since the shell starts its tip
    // timer on pointer movement.
    s.tool(['move', 400, 300]);
    let nudge = 0;
    const shown = await s.waitFor(() => {
      s.tool(['move', at.x + (nudge++ % 2), at.y]);
      return s.tool(['tooltips']).split(/\r?\n/).some((line) => line.endsWith(' set while hidden'));
    }, { timeout: 15000, interval: 700 });
    s.tool(['move', 400, 300]);
    assert.ok(shown, 'the tooltip set while hidden shows on the icon that came back');
  });

  test('after the shell restarts (TaskbarCreated) it is added again hidden', async (t) => {
    const opened = s.openTray(COLOUR.restart, { t, Class: NodeTray });
    assert.ok(await s.waitForIcon(COLOUR.restart));
    opened.tray.setVisible(false);
    assert.ok(await s.waitForIconGone(COLOUR.restart));
    // A restarted shell has lost every icon.
    s.tool(['remove-icon', opened.hwnd, opened.uID]);
    const since = spy.lastSeq();
    assert.match(s.tool(['broadcast-taskbar-created']), /^ok /);
    const again = await s.waitFor(() => spy.notify(NIM_ADD, { hWnd: opened.hwnd, since })[0], { timeout: 10000 });
    assert.ok(again, 'no NIM_ADD after TaskbarCreated');
    assert.deepEqual(
      { uFlags: again.uFlags, dwState: again.dwState, dwStateMask: again.dwStateMask, result: again.result },
      { uFlags: NIF_MESSAGE | NIF_ICON | NIF_SHOWTIP | NIF_STATE, dwState: NIS_HIDDEN, dwStateMask: NIS_HIDDEN, result: 1 });
    await s.sleep(500);
    assert.equal(s.iconPosition(COLOUR.restart), null, 'the icon stays hidden');
    assert.equal(opened.tray.visible, false);
    opened.tray.setVisible(true);
    assert.ok(await s.waitForIcon(COLOUR.restart), 'and shows when asked');
  });
});
