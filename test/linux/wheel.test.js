'use strict';
// The wheel over an item, on a desktop with no window manager: under
// openbox (started after the panel, as the session does) xfce4-panel passed
// no Scroll on to the item in any run here, while clicks went through, so
// this file has a session of its own without one.
const assert = require('node:assert/strict');
const { describe, test, before, after } = require('node:test');
const s = require('./support');

const { desktop } = s;
const ICON = '90a71e';

describe('the wheel over an item, without a window manager', () => {
  let session = null;
  let item = null;
  let at = null;
  before(async () => {
    session = s.startSession();
    item = await s.startItem(ICON);
    at = await desktop.waitForIcon(ICON, 5000);
    assert.ok(at, 'the icon shows');
  });
  after(async () => {
    if (item) await item.stop();
    if (session) {
      const stopped = s.stopSession(session);
      assert.equal(stopped.code, 0, stopped.log);
    }
  });

  for (const { direction, expected } of [
    { direction: 'up', expected: 'Scroll -1 vertical' },
    { direction: 'down', expected: 'Scroll 1 vertical' },
    // xfce4-panel counts the horizontal wheel the other way round.
    { direction: 'left', expected: 'Scroll 1 horizontal' },
    { direction: 'right', expected: 'Scroll -1 horizontal' },
  ]) {
    test(`wheel ${direction} → ${expected}`, async () => {
      const mark = item.lines.length;
      desktop.scroll(at.x, at.y, direction);
      assert.ok(await item.waitLine(/^Scroll /, { from: mark }), 'Scroll arrived');
      await desktop.sleep(100);
      assert.deepEqual(item.since(mark), [expected]);
    });
  }
});
