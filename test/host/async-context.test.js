'use strict';
// The async context that listeners and popup callbacks run in: the tray's
// listeners in the one the tray was made in, a popup's callback in the one
// showPopup was called in, as for timers and I/O callbacks.
const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const asyncHooks = require('async_hooks');
const { AsyncLocalStorage } = asyncHooks;
const s = require('./support.js');

// Through the package's entry, which gives the class its EventEmitter side.
const { NodeTray } = require(s.root);
const WM_TRAYICON = 0x464;
const WM_LBUTTONDOWN = 0x201;
const WM_RBUTTONUP = 0x205;
const BALLOON_CLICK = 0x405;
const COLOUR = { events: '5ac701', popup: '5ac702' };

function openIn(store, t, hex) {
  const tray = store.run({ made: hex }, () => new NodeTray(s.makeIcon(hex)));
  t.after(() => tray.destroy());
  const [hwnd] = s.trayWindows().slice(-1);
  return { tray, hwnd };
}

describe('async context', () => {
  test('each listener sees the store that was active when the tray was made, in an async scope of its own', async (t) => {
    const store = new AsyncLocalStorage();
    const { tray, hwnd } = openIn(store, t, COLOUR.events);
    const seen = [];
    for (const event of ['click', 'right-click', 'balloon-click']) {
      tray.on(event, () => seen.push({ event, store: store.getStore(), id: asyncHooks.executionAsyncId() }));
    }
    // Another store active when the events arrive must not leak in.
    store.enterWith({ made: 'elsewhere' });
    s.tool(['burst', 'post', 1, hwnd, WM_TRAYICON, 0, WM_LBUTTONDOWN, hwnd, WM_TRAYICON, 0, WM_RBUTTONUP,
      hwnd, WM_TRAYICON, 0, BALLOON_CLICK]);
    assert.ok(await s.waitFor(() => seen.length === 3), `three events: ${JSON.stringify(seen)}`);
    assert.deepEqual(seen.map((e) => [e.event, e.store]), [
      ['click', { made: COLOUR.events }], ['right-click', { made: COLOUR.events }],
      ['balloon-click', { made: COLOUR.events }],
    ]);
    for (const e of seen) assert.ok(e.id > 1, `an async id of its own: ${e.id}`);
  });

  test('a popup callback sees the store active at showPopup, not the tray\'s', async (t) => {
    const store = new AsyncLocalStorage();
    const { tray } = openIn(store, t, COLOUR.popup);
    const outcomes = [];
    // An empty menu closes by itself, so no key is needed.
    store.run({ popup: 1 }, () => tray.showPopup([], (e, outcome) => {
      outcomes.push({ outcome, store: store.getStore() });
    }));
    assert.ok(await s.waitFor(() => outcomes.length > 0, { timeout: 10000 }), 'the callback was called');
    assert.deepEqual(outcomes, [{ outcome: 0, store: { popup: 1 } }]);
  });
});
