'use strict';
// The clickDelay option: a left press is held back for the system's
// double-click time and dropped when the second press of a double click
// follows. Real single and double clicks go through Wine's input to its
// taskbar; the keyboard's selection and a destroy() while a press is held
// are sent as the shell would send them.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const path = require('path');
const s = require('./support.js');

const { NodeTray } = require(path.join(s.root, 'lib', 'index.js'));
const { WM_TRAYICON, WM_LBUTTONDOWN, WM_RBUTTONUP, WM_MBUTTONUP, NIN_KEYSELECT } = s;

const COLOUR = { real: '3D7E1A', sent: '3D7E2A', bad: '3D7E3A' };
// Wine's double-click time unless the prefix sets another
// (HKCU\Control Panel\Mouse, DoubleClickSpeed).
const DOUBLE_CLICK_MS = 500;
// Half a notification-area slot.
const SLOT_HALF = 10;

class Delayed extends NodeTray {
  constructor(file) { super(file, { clickDelay: true }); }
}

// Every event but the pointer's moves, with the time it came.
function record(tray) {
  const log = [];
  tray.emit = function (name, ...args) {
    if (name !== 'mouse-move') log.push({ name, args, at: Date.now() });
  };
  return log;
}

describe('clickDelay with real clicks', () => {
  let opened;
  let log;
  before(() => {
    opened = s.openTray(COLOUR.real, { Class: Delayed });
    log = record(opened.tray);
  });
  after(() => opened.tray.destroy());

  const cases = [
    { button: 'left', events: ['click'] },
    { button: 'double', events: ['double-click'] },
    { button: 'left', events: ['click'] },
  ];
  for (const { button, events } of cases) {
    it(`a ${button} click gives ${events.join(', ')} alone`, async () => {
      const at = await s.waitForIcon(COLOUR.real);
      assert.ok(at, 'the icon shows in the taskbar');
      // Time for the previous case's press to be no first half of a pair.
      await s.sleep(DOUBLE_CLICK_MS + 300);
      log.length = 0;
      const clicked = Date.now();
      await s.toolAsync(['click', at.x, at.y, button]);
      await s.waitFor(() => log.length >= events.length, { timeout: 15000 });
      // Time for a late duplicate, or for the held press, to show up.
      await s.sleep(DOUBLE_CLICK_MS + 700);
      assert.deepEqual(log.map((entry) => entry.name), events);
      const [{ name, args, at: when }] = log;
      assert.equal(args[0].source, 'mouse');
      assert.ok(Math.abs(args[0].x - at.x) <= SLOT_HALF && Math.abs(args[0].y - at.y) <= SLOT_HALF,
        `"${name}" at ${args[0].x},${args[0].y}, the icon at ${at.x},${at.y}`);
      // A single click waits out the double-click time from its press.
      if (name === 'click') {
        assert.ok(when - clicked >= DOUBLE_CLICK_MS - 50, `"click" after ${when - clicked} ms`);
      }
    });
  }
});

describe('clickDelay with sent messages', () => {
  it('a keyboard selection is not held back, and destroy() drops a held press', async () => {
    const opened = s.openTray(COLOUR.sent, { Class: Delayed });
    const log = record(opened.tray);
    s.tool(['send', opened.hwnd, WM_TRAYICON, 0, NIN_KEYSELECT]);
    await s.waitFor(() => log.length > 0, { timeout: DOUBLE_CLICK_MS / 2 });
    assert.deepEqual(log.map((entry) => [entry.name, entry.args[0].source]), [['click', 'keyboard']]);
    log.length = 0;
    s.tool(['send', opened.hwnd, WM_TRAYICON, 0, WM_LBUTTONDOWN]);
    opened.tray.destroy();
    await s.sleep(DOUBLE_CLICK_MS + 500);
    assert.deepEqual(log, [], 'an event came after destroy()');
  });

  // Another press, or another button's event, ends the wait of a held press
  // at once, so that nothing overtakes it; a press still held goes out when
  // its own wait is over.
  const rows = [
    { label: 'two presses without a double click between them', codes: [WM_LBUTTONDOWN, WM_LBUTTONDOWN],
      now: ['click'], later: ['click', 'click'] },
    { label: 'a press, then the right button\'s release', codes: [WM_LBUTTONDOWN, WM_RBUTTONUP],
      now: ['click', 'right-click'], later: ['click', 'right-click'] },
    { label: 'a press, then the middle button\'s release', codes: [WM_LBUTTONDOWN, WM_MBUTTONUP],
      now: ['click', 'middle-click'], later: ['click', 'middle-click'] },
  ];
  for (const { label, codes, now, later } of rows) {
    it(`${label}: ${now.join(', ')} at once, ${later.join(', ')} in the end`, async () => {
      const opened = s.openTray(COLOUR.sent, { Class: Delayed });
      const log = record(opened.tray);
      try {
        s.tool(['burst', 'send', 1, ...codes.flatMap((code) => [opened.hwnd, WM_TRAYICON, 0, code])]);
        await s.waitFor(() => log.length >= now.length, { timeout: DOUBLE_CLICK_MS / 2 });
        assert.deepEqual(log.map((entry) => entry.name), now);
        await s.sleep(DOUBLE_CLICK_MS * 2);
        assert.deepEqual(log.map((entry) => entry.name), later);
      } finally {
        opened.tray.destroy();
      }
    });
  }
});

describe('the clickDelay option', () => {
  it('takes a boolean or undefined, and throws a TypeError for anything else', (t) => {
    const file = s.makeIcon(COLOUR.bad);
    for (const clickDelay of [true, false, undefined]) {
      const tray = new NodeTray(file, { clickDelay });
      t.after(() => tray.destroy());
    }
    for (const clickDelay of ['true', 1, 0, null, {}]) {
      assert.throws(() => new NodeTray(file, { clickDelay }),
        (error) => error instanceof TypeError && /options\.clickDelay must be a boolean/.test(error.message),
        String(clickDelay));
    }
  });
});
