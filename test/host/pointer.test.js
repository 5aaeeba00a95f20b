'use strict';
// Pointer events and their details: which clicks on the icon raise which
// events, and where each listener is told the pointer was. Real clicks go
// through Wine's input to its taskbar, which tells the tray by a message it
// sends (not posts); the posted and sent rows show both ways the callback
// message can arrive.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const s = require('./support.js');

const { NodeTray } = s.loadAddon();
const {
  WM_TRAYICON, WM_LBUTTONDOWN, WM_RBUTTONUP, WM_LBUTTONDBLCLK, WM_MBUTTONUP, NIN_BALLOONUSERCLICK,
} = s;

const REAL_COLOURS = ['D35A1C', 'D35A3C'];
const POSTED_COLOUR = 'D35A2C';
// Half a notification-area slot: a position further than this from the
// centre of the icon's pixels lies outside the icon.
const SLOT_HALF = 10;

// Records every emit call with its arguments.
function record(tray) {
  const log = [];
  tray.emit = function (name, ...args) {
    // The pointer's way to a click reports moves over the icon, which have
    // tests of their own (hover.test.js).
    if (name === 'mouse-move') return;
    log.push({ name, args, self: this === tray });
  };
  return log;
}

describe('real clicks on the icon', () => {
  // Two icons, clicked in turn, so that a position left over from the
  // other icon's click, or from before the first, shows as wrong.
  let trays;
  let logs;
  before(() => {
    trays = REAL_COLOURS.map((hex) => new NodeTray(s.makeIcon(hex)));
    logs = trays.map(record);
  });
  after(() => trays.forEach((tray) => tray.destroy()));

  // A double click is a first click, then the second press that the shell
  // reports as a double click; 'click' keeps firing on every first press.
  // Left and middle clicks, which Linux reports alike, are cases of
  // test/shared/events.test.js.
  const cases = [
    { button: 'double', events: ['click', 'double-click'], icon: 0 },
    { button: 'right', events: ['right-click'], icon: 0 },
    { button: 'double', events: ['click', 'double-click'], icon: 1 },
  ];
  for (const { button, events, icon } of cases) {
    it(`a ${button} click on icon ${icon} gives ${events.join(', ')}, each at that icon`, async () => {
      for (const entries of logs) entries.length = 0;
      const log = logs[icon];
      const at = await s.waitForIcon(REAL_COLOURS[icon]);
      assert.ok(at, 'the icon shows in the taskbar');
      s.tool(['click', at.x, at.y, button]);
      await s.waitFor(() => log.length >= events.length, { timeout: 15000 });
      // Time for a late duplicate or a stray event to show up.
      await s.sleep(700);
      assert.deepEqual(log.map((entry) => entry.name), events);
      assert.deepEqual(logs[1 - icon], [], 'the other icon heard nothing');
      for (const { name, args, self } of log) {
        assert.ok(self, `"${name}" was emitted on the tray`);
        assert.equal(args.length, 1, `"${name}" has one details argument`);
        const [{ x, y }] = args;
        assert.ok(Math.abs(x - at.x) <= SLOT_HALF && Math.abs(y - at.y) <= SLOT_HALF,
          `"${name}" at ${x},${y}, the icon at ${at.x},${at.y}`);
      }
    });
  }
});

describe('details of delivered callback messages', () => {
  let opened;
  let log;
  before(() => {
    opened = s.openTray(POSTED_COLOUR);
    log = record(opened.tray);
  });
  after(() => opened.tray.destroy());

  // Each row moves the pointer, then delivers its code. The first row is
  // sent, the tray's first message: no message before it had a position to
  // give it. The points stay off the taskbar, where Wine's server and its X
  // display can disagree about a pointer put over an icon by SetCursorPos.
  const rows = [
    { how: 'send', code: WM_LBUTTONDBLCLK, event: 'double-click', at: [402, 17] },
    { how: 'post', code: WM_LBUTTONDOWN, event: 'click', at: [101, 203] },
    { how: 'post', code: WM_MBUTTONUP, event: 'middle-click', at: [0, 0] },
    { how: 'send', code: WM_RBUTTONUP, event: 'right-click', at: [1023, 747] },
    { how: 'post', code: NIN_BALLOONUSERCLICK, event: 'balloon-click', at: [640, 320] },
    { how: 'send', code: WM_LBUTTONDOWN, event: 'click', at: [7, 700] },
    { how: 'send', code: WM_MBUTTONUP, event: 'middle-click', at: [512, 384] },
  ];
  // The icon's events say they came from the mouse; a balloon's click does
  // not say how it was chosen.
  it('every pointer and balloon event gets { x, y }, where the pointer was', async () => {
    log.length = 0;
    const want = [];
    for (const { how, code, event, at: [x, y] } of rows) {
      s.moveCursor(x, y);
      // Wine's server, which stamps a posted message with the pointer's
      // place, learns of a move made by SetCursorPos in another process a
      // little after GetCursorPos reports it.
      await s.sleep(200);
      s.tool([how, opened.hwnd, WM_TRAYICON, 0, code]);
      // The posted message is handled before the pointer moves on.
      await s.waitFor(() => log.length > want.length, { timeout: 5000 });
      const details = code === NIN_BALLOONUSERCLICK ? { x, y } : { x, y, source: 'mouse' };
      want.push({ name: event, args: [details], self: true, how });
    }
    await s.sleep(300);
    assert.deepEqual(log.map((entry, i) => ({ ...entry, how: rows[i] && rows[i].how })), want);
  });
});
