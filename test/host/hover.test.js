'use strict';
// The pointer over the icon and the keyboard on it, under NOTIFYICON_VERSION_4:
// moves from a real pointer, the messages Wine's taskbar never sends
// (NIN_POPUPOPEN, NIN_POPUPCLOSE, NIN_KEYSELECT) posted as the shell would
// send them (lParam: the code in the low word and the icon's id in the high
// word; wParam: the point), the right button's release followed by its
// WM_CONTEXTMENU, and a flood of moves while the JavaScript thread is busy.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const path = require('path');
const s = require('./support.js');

const spy = s.spy();
const {
  WM_TRAYICON, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONUP, WM_MOUSEMOVE, WM_CONTEXTMENU, NIN_SELECT,
  NIN_KEYSELECT, NIN_POPUPOPEN, NIN_POPUPCLOSE, NIM_SETVERSION, NIM_DELETE, NOTIFYICON_VERSION_4,
} = s;

const COLOUR = {
  real: '6C0B1A', posted: '6C0B2A', menu: '6C0B3A', flood: '6C0B4A', resting: '6C0B5A', appearing: '6C0B6A',
};
// Half a notification-area slot: a position further than this from the
// centre of the icon's pixels lies outside the icon.
const SLOT_HALF = 10;

const MAKELONG = (low, high) => ((high & 0xffff) << 16 | (low & 0xffff)) >>> 0;

function record(tray) {
  const log = [];
  tray.emit = function (name, ...args) {
    log.push({ name, args, self: this === tray });
  };
  return log;
}

// Sends the messages in order, each handled by the tray's thread before the
// next, as the shell sends them.
function sendAll(hwnd, messages) {
  s.tool(['burst', 'send', 1, ...messages.flatMap(([wParam, lParam]) => [hwnd, WM_TRAYICON, wParam, lParam])]);
}

// Keeps the JavaScript thread busy without yielding to the loop.
function spin(ms) {
  const end = Date.now() + ms;
  while (Date.now() < end);
}

describe('the pointer over the icon', () => {
  let opened;
  let log;
  before(() => {
    opened = s.openTray(COLOUR.real);
    log = record(opened.tray);
  });
  after(() => opened.tray.destroy());

  it('the tray asks for version 4 when it adds its icon', () => {
    const [version] = spy.notify(NIM_SETVERSION, { hWnd: opened.hwnd });
    assert.ok(version, 'no NIM_SETVERSION');
    assert.ok(version.seq > opened.add.seq, 'the version is asked for after the add');
    assert.deepEqual([version.uID, version.uVersion, version.result], [opened.uID, NOTIFYICON_VERSION_4, 1]);
  });

  it('a real move onto the icon gives "mouse-move" where the pointer is, and a move elsewhere gives none', async () => {
    const at = await s.waitForIcon(COLOUR.real);
    assert.ok(at, 'the icon shows in the taskbar');
    s.moveCursor(400, 300);
    await s.sleep(300);
    log.length = 0;
    // Aimed off the icon's centre, so that a position from elsewhere shows.
    const [x, y] = [at.x + 3, at.y - 2];
    s.moveCursor(x, y);
    await s.waitFor(() => log.length > 0, { timeout: 5000 });
    await s.sleep(300);
    assert.ok(log.length > 0, 'no "mouse-move"');
    for (const { name, args, self } of log) {
      assert.equal(name, 'mouse-move');
      assert.ok(self);
      assert.deepEqual(args, [{ x, y, source: 'mouse' }]);
    }
    s.moveCursor(400, 300);
    await s.sleep(300);
    log.length = 0;
    s.moveCursor(420, 310);
    await s.sleep(500);
    assert.deepEqual(log, [], 'a move away from the icon was reported');
  });
});

// What an icon that slides under a resting pointer hears before the pointer
// moves: Wine 8's taskbar sends it nothing. A real move afterwards closes the
// wait, so the moves before it are all the slide gave. The slid icon is found
// by where the shell puts it, not by its pixels, which Wine 10 does not
// repaint after a slide. Wine 10 sends such an icon a move at times (trays
// that count their events saw one while other icons went), but not after
// this slide, so there the case does not say what it hears.
describe('an icon that slides under a resting pointer', () => {
  const BEFORE_THE_FIRST_MOVE = {
    8: { says: 'hears nothing until the pointer moves', moves: () => [] },
  };
  const wine = s.wineMajor();
  const expected = BEFORE_THE_FIRST_MOVE[wine];
  const skip = !expected && `Wine ${wine} sends a move under a resting pointer at times this case cannot bring about`;
  it(`under Wine ${wine}: ${expected ? expected.says : 'not known'}`, { skip }, async (t) => {
    const place = s.openTray(COLOUR.resting, { t });
    const sliding = s.openTray(COLOUR.appearing, { t });
    const rest = await s.waitForIcon(COLOUR.resting);
    assert.ok(rest && await s.waitForIcon(COLOUR.appearing), 'both icons show');
    s.moveCursor(rest.x, rest.y);
    const log = record(sliding.tray);
    const since = spy.lastSeq();
    place.tray.destroy();
    // The shell has laid its icons out again once it has answered the removal.
    assert.ok(await s.waitFor(() => spy.notify(NIM_DELETE, { hWnd: place.hwnd, since }).some((r) => r.result === 1)),
      'the shell took the first icon away');
    const moved = { x: rest.x + 2, y: rest.y - 1 };
    s.moveCursor(moved.x, moved.y);
    const closing = (e) => e.args[0].x === moved.x && e.args[0].y === moved.y;
    assert.ok(await s.waitFor(() => log.some(closing), { timeout: 5000 }), 'the real move reached the slid icon');
    const before = log.slice(0, log.findIndex(closing));
    const places = [...new Set(before.map((e) => `${e.name} ${e.args[0].x},${e.args[0].y}`))];
    assert.deepEqual(places, expected.moves(`mouse-move ${rest.x},${rest.y}`));
    s.parkCursor();
  });
});

describe('version 4 messages the shell sends', () => {
  let opened;
  let log;
  before(() => {
    opened = s.openTray(COLOUR.posted);
    log = record(opened.tray);
  });
  after(() => opened.tray.destroy());

  it('enter, leave, keyboard selection and the release\'s NIN_SELECT give their events', async () => {
    s.moveCursor(300, 200);
    await s.sleep(200);
    log.length = 0;
    const id = opened.uID;
    // The keyboard's point is the icon's anchor, which the shell puts in
    // wParam; the pointer is elsewhere.
    sendAll(opened.hwnd, [
      [MAKELONG(300, 200), MAKELONG(NIN_POPUPOPEN, id)],
      [MAKELONG(300, 200), MAKELONG(WM_MOUSEMOVE, id)],
      [MAKELONG(300, 200), MAKELONG(WM_LBUTTONDOWN, id)],
      [MAKELONG(300, 200), MAKELONG(WM_LBUTTONUP, id)],
      [MAKELONG(300, 200), MAKELONG(NIN_SELECT, id)],
      [MAKELONG(300, 200), MAKELONG(NIN_POPUPCLOSE, id)],
      [MAKELONG(1001, 757), MAKELONG(NIN_KEYSELECT, id)],
    ]);
    await s.waitFor(() => log.length >= 5);
    await s.sleep(300);
    const mouse = { x: 300, y: 200, source: 'mouse' };
    assert.deepEqual(log.map(({ name, args }) => [name, ...args]), [
      ['mouse-enter', mouse],
      ['mouse-move', mouse],
      ['click', mouse],
      ['mouse-leave', mouse],
      ['click', { x: 1001, y: 757, source: 'keyboard' }],
    ]);
    assert.ok(log.every((entry) => entry.self));
  });

  it('a flood of moves while the JavaScript thread is busy arrives folded, in its place among the other events', async () => {
    log.length = 0;
    const moves = Array.from({ length: 100 }, () => [0, WM_MOUSEMOVE]);
    s.tool(['burst', 'post', 1, ...[...moves, [0, WM_LBUTTONDOWN], ...moves, [0, WM_RBUTTONUP], ...moves]
      .flatMap(([wParam, lParam]) => [opened.hwnd, WM_TRAYICON, wParam, lParam])]);
    spin(1500);
    assert.deepEqual(log, [], 'nothing runs on the JavaScript thread while it is busy');
    await s.waitFor(() => log.length >= 5);
    await s.sleep(300);
    assert.deepEqual(log.map((entry) => entry.name),
      ['mouse-move', 'click', 'mouse-move', 'right-click', 'mouse-move']);
  });
});

describe('the right button under version 4', () => {
  let opened;
  before(() => {
    // The package's class, which has setMenu.
    const { NodeTray } = require(path.join(s.root, 'lib', 'index.js'));
    opened = s.openTray(COLOUR.menu, { Class: NodeTray });
  });
  after(() => opened.tray.destroy());

  // The shell follows the release with WM_CONTEXTMENU, which is the same
  // click; the keyboard's WM_CONTEXTMENU alone is tested with the menus.
  it('its release and the WM_CONTEXTMENU after it raise one "right-click" and open the standing menu once', async () => {
    const heard = [];
    opened.tray.emit = (name) => heard.push(name);
    opened.tray.setMenu([{ id: 7, title: 'Once' }]);
    s.moveCursor(300, 250);
    await s.sleep(200);
    const start = spy.lastSeq();
    const id = opened.uID;
    sendAll(opened.hwnd, [
      [MAKELONG(300, 250), MAKELONG(WM_RBUTTONUP, id)],
      [MAKELONG(300, 250), MAKELONG(WM_CONTEXTMENU, id)],
    ]);
    const open = await s.waitFor(() => spy.openMenus().length > 0, { timeout: 10000 });
    assert.ok(open, 'the standing menu opened');
    await s.waitFor(() => {
      if (spy.openMenus().length === 0) return true;
      s.tool(['key', 'escape']);
      return false;
    }, { timeout: 5000, interval: 100 });
    await s.sleep(700);
    assert.equal(spy.since(start, 'TrackPopupMenu').length, 1, 'the menu opened more than once');
    // One opening of the standing menu, which Escape closed.
    assert.deepEqual(heard, ['right-click', 'menu-open', 'menu-close']);
  });
});
