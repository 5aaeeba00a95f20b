'use strict';
// What the script closes or hands back itself: closeContextMenu() on an open
// popup and on the open standing menu, also when the user's choice races the
// close; removeBalloon() with what the shell is asked and what Wine draws;
// focus(), which Wine's shell takes without showing anything, so what is
// checked is the request that reaches it. Menus are read back with the
// spy's openMenus and chosen with real keys sent by traytool.
const { describe, test, before, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const s = require('./support.js');

const spy = s.spy();
const { NodeTray } = require(s.root);
const { NIM_MODIFY, NIM_SETFOCUS, NIF_INFO } = s;

// One colour per icon this file shows; "5c10" marks them as this file's.
const COLOUR = { menus: '5c1001', balloons: '5c1002', screen: '5c1003', ended: '5c1004', focus: '5c1005' };

// Menus opened at the cursor open here, on bare desktop clear of the taskbar.
const ANCHOR = { x: 300, y: 250 };

async function waitForMenu() {
  const menus = await s.waitFor(() => {
    const open = spy.openMenus();
    return open.length > 0 ? open : null;
  }, { timeout: 10000 });
  assert.ok(menus, 'a menu is open');
  return menus[0];
}

async function closeMenus() {
  await s.waitFor(() => {
    if (spy.openMenus().length === 0) return true;
    s.tool(['key', 'escape']);
    return false;
  }, { timeout: 5000, interval: 100 });
}

// Rejects when the promise has not settled within the time, so that a test
// that waits for an outcome fails rather than hangs.
function settled(promise, ms = 15000) {
  return Promise.race([promise, s.sleep(ms).then(() => { throw new Error('not settled'); })]);
}

// Blocks the JavaScript thread, so that what the tray's own thread does in
// the meantime cannot reach the script until it is over.
function block(ms) {
  Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, ms);
}

function infoRecords(since, hwnd) {
  return spy.notify(NIM_MODIFY, { hWnd: hwnd, since }).filter((r) => r.uFlags & NIF_INFO);
}

describe('closeContextMenu()', () => {
  let main;
  let icon;
  before(async () => {
    main = s.openTray(COLOUR.menus, { Class: NodeTray });
    icon = await s.waitForIcon(COLOUR.menus);
    assert.ok(icon, 'the tray shows');
  });
  after(() => main?.tray.destroy());
  afterEach(async () => {
    await closeMenus();
    main.tray.setMenu(null);
    main.tray.removeAllListeners();
  });

  // Each way of opening a popup, with how its outcome is heard.
  const popups = [
    ['popup() resolves 0', (tray, clicks) => tray.popup([{ id: 71, title: 'Open', click: () => clicks.push(71) }])],
    ['showPopup calls back with 0', (tray, clicks) => new Promise((resolve) => {
      tray.showPopup([{ id: 72, title: 'Open', type: 'checkbox', click: () => clicks.push(72) }],
        (error, outcome) => resolve(outcome));
    })],
  ];
  for (const [name, open] of popups) {
    test(`an open popup closes: ${name}, and no click runs`, async () => {
      const clicks = [];
      s.moveCursor(ANCHOR.x, ANCHOR.y);
      const outcome = open(main.tray, clicks);
      const menu = await waitForMenu();
      assert.equal(main.tray.closeContextMenu(), undefined);
      assert.equal(await settled(outcome), 0);
      assert.deepEqual(spy.openMenus(), [], `menu ${menu.hwnd} is gone`);
      assert.deepEqual(clicks, []);
    });
  }

  test('the open standing menu closes without "menu-item"; the next right click opens it again', async () => {
    const log = [];
    const items = [{ id: 81, title: 'Pause', type: 'checkbox', checked: false, click: () => log.push('click') }];
    main.tray.setMenu(items);
    main.tray.on('menu-item', () => log.push('menu-item'));
    const start = spy.lastSeq();
    s.tool(['click', icon.x, icon.y, 'right']);
    await waitForMenu();
    main.tray.closeContextMenu();
    assert.ok(await s.waitFor(() => spy.openMenus().length === 0), 'the menu closed');
    const [track] = await s.waitFor(() => {
      const tracked = spy.since(start, 'TrackPopupMenu');
      return tracked.length > 0 && tracked[0].result !== null ? tracked : null;
    });
    assert.equal(track.result, 0, 'the menu ended as a dismissed one does');
    await s.sleep(300);
    assert.deepEqual(log, []);
    assert.equal(items[0].checked, false);

    s.tool(['click', icon.x, icon.y, 'right']);
    await waitForMenu();
    s.tool(['key', 'down', 'return']);
    assert.ok(await s.waitFor(() => log.length === 2), 'a choice in the next opening counts');
    assert.deepEqual(log, ['menu-item', 'click']);
  });

  // The user chooses while the script is busy; the close comes after the
  // menu returned the choice but before the script heard of it. The script
  // asked while the menu was open as far as it could tell, so the close wins.
  const races = [
    ['a popup', async (clicks) => {
      s.moveCursor(ANCHOR.x, ANCHOR.y);
      return { outcome: main.tray.popup([{ id: 91, title: 'Raced', click: () => clicks.push('click') }]) };
    }],
    ['the standing menu', async (clicks) => {
      main.tray.setMenu([{ id: 92, title: 'Raced', click: () => clicks.push('click') }]);
      main.tray.on('menu-item', () => clicks.push('menu-item'));
      s.tool(['click', icon.x, icon.y, 'right']);
      return {};
    }],
  ];
  for (const [name, open] of races) {
    test(`a choice in ${name} that has not reached the script yet becomes a dismissal`, async () => {
      const clicks = [];
      const start = spy.lastSeq();
      const { outcome } = await open(clicks);
      await waitForMenu();
      s.tool(['key', 'down', 'return']);
      block(500);
      main.tray.closeContextMenu();
      const [track] = spy.since(start, 'TrackPopupMenu');
      assert.ok(track.result > 0, `the menu returned the choice (${track.result}) before the close`);
      if (outcome) assert.equal(await settled(outcome), 0);
      await s.sleep(300);
      assert.deepEqual(clicks, []);
    });
  }

  // The tray's thread may or may not have taken the menu when the close
  // comes; either way the outcome is a dismissal and no menu stays open.
  test('a popup closed in the same turn it was asked for resolves 0, and nothing stays open', async (t) => {
    const start = spy.lastSeq();
    s.moveCursor(ANCHOR.x, ANCHOR.y);
    const outcome = main.tray.popup([{ id: 95, title: 'Closed at once' }]);
    main.tray.closeContextMenu();
    assert.equal(await settled(outcome), 0);
    await s.sleep(300);
    assert.deepEqual(spy.openMenus(), []);
    const tracked = spy.since(start, 'TrackPopupMenu');
    t.diagnostic(tracked.length === 0 ? 'closed before it showed' : 'closed once shown');
    assert.deepEqual(tracked.map((r) => r.result), tracked.length === 0 ? [] : [0]);
    // The slot is free again.
    const next = main.tray.popup([{ id: 96, title: 'Next' }]);
    await waitForMenu();
    s.tool(['key', 'down', 'return']);
    assert.equal(await settled(next), 96);
  });

  test('a close leaves the next popup alone', async () => {
    main.tray.closeContextMenu();
    s.moveCursor(ANCHOR.x, ANCHOR.y);
    const outcome = main.tray.popup([{ id: 97, title: 'After a close' }]);
    await waitForMenu();
    await s.sleep(300);
    assert.equal(spy.openMenus().length, 1, 'still open');
    s.tool(['key', 'down', 'return']);
    assert.equal(await settled(outcome), 97);
  });

  test('another tray\'s menu stays open', async () => {
    const other = s.openTray(COLOUR.ended, { Class: NodeTray });
    try {
      s.moveCursor(ANCHOR.x, ANCHOR.y);
      const outcome = other.tray.popup([{ id: 98, title: 'Other' }]);
      await waitForMenu();
      main.tray.closeContextMenu();
      await s.sleep(500);
      assert.equal(spy.openMenus().length, 1, 'still open');
      s.tool(['key', 'down', 'return']);
      assert.equal(await settled(outcome), 98);
    } finally {
      other.tray.destroy();
    }
  });
});

describe('removeBalloon()', () => {
  let t;
  before(() => { t = s.openTray(COLOUR.balloons, { Class: NodeTray }); });
  after(() => t.tray.destroy());

  test('a pending notify() resolves "removed", and the shell is asked to take the balloon away', async () => {
    const outcome = t.tray.notify({ text: 'to be removed' });
    const since = spy.lastSeq();
    assert.equal(t.tray.removeBalloon(), undefined);
    assert.equal(await settled(outcome), 'removed');
    const records = infoRecords(since, t.hwnd);
    assert.equal(records.length, 1);
    assert.deepEqual([records[0].szInfo, records[0].szInfoTitle, records[0].result], ['', '', 1]);
  });

  test('a balloon() is taken away the same way', () => {
    assert.equal(t.tray.balloon('Old style', 'to be removed', 5000), true);
    const since = spy.lastSeq();
    t.tray.removeBalloon();
    assert.deepEqual(infoRecords(since, t.hwnd).map((r) => r.szInfo), ['']);
  });

  test('with no balloon current, nothing reaches the shell', async () => {
    const since = spy.lastSeq();
    t.tray.removeBalloon();
    const first = t.tray.notify({ text: 'replaced' });
    t.tray.notify({ text: 'current' });
    assert.equal(await settled(first), 'replaced');
    const afterNotify = spy.lastSeq();
    t.tray.removeBalloon();
    t.tray.removeBalloon();
    assert.equal(infoRecords(afterNotify, t.hwnd).length, 1, 'one removal for the current one');
    assert.equal(infoRecords(since, t.hwnd).filter((r) => r.szInfo === '').length, 1);
  });

  test('Wine draws the notification, and removeBalloon() takes it off the screen', { skip: s.noBalloonsDrawn() }, async (ctx) => {
    const balloons = () => {
      const out = s.tool(['tooltips']);
      return out ? out.split(/\r?\n/).map((line) => line.split(' ').slice(5).join(' ')) : [];
    };
    const opened = s.openTray(COLOUR.screen, { t: ctx, Class: NodeTray });
    assert.ok(await s.waitForIcon(COLOUR.screen), 'the icon shows');
    const text = 'quillbox: removed from the script';
    const outcome = opened.tray.notify({ title: 'On screen', text, sound: false });
    assert.ok(await s.waitFor(() => balloons().includes(text), { timeout: 15000, interval: 200 }),
      `no balloon with the text; visible: ${JSON.stringify(balloons())}`);
    opened.tray.removeBalloon();
    assert.ok(await s.waitFor(() => !balloons().includes(text), { timeout: 5000 }), 'the balloon went');
    assert.equal(await settled(outcome), 'removed');
    assert.ok(s.iconPosition(COLOUR.screen), 'the icon stays');
  });
});

describe('focus()', () => {
  // Wine's shell refuses NIM_SETFOCUS (E_FAIL), so under Wine the answer is
  // false; what is checked is that the request reaches the shell for this
  // icon and that the answer is the shell's.
  test('asks the shell to put the keyboard focus on the icon, named as the tray\'s other requests name it', async (ctx) => {
    const opened = s.openTray(COLOUR.focus, { t: ctx, Class: NodeTray });
    const since = spy.lastSeq();
    const answer = opened.tray.focus();
    const [focus, ...more] = spy.notify(NIM_SETFOCUS, { since });
    assert.deepEqual(more, []);
    assert.deepEqual([focus.hWnd, focus.uID, focus.uFlags], [opened.hwnd, opened.uID, 0]);
    assert.equal(focus.cbSize, opened.add.cbSize);
    assert.equal(answer, focus.result === 1);
  });
});

describe('with nothing to close, or after destroy()', () => {
  // Each method with what it answers once the tray is destroyed.
  const calls = [['closeContextMenu', undefined], ['removeBalloon', undefined], ['focus', false]];
  test('each does nothing, without an error; after destroy() nothing reaches the shell', async (ctx) => {
    const opened = s.openTray(COLOUR.ended, { t: ctx, Class: NodeTray });
    const since = spy.lastSeq();
    opened.tray.closeContextMenu();
    opened.tray.removeBalloon();
    await s.sleep(200);
    assert.deepEqual(spy.since(since), [], 'no menu and no balloon: nothing to ask');
    opened.tray.notify({ text: 'pending' }).catch(() => {});
    opened.tray.destroy();
    const destroyed = spy.lastSeq();
    for (const [name, answer] of calls) assert.equal(opened.tray[name](), answer, name);
    await s.sleep(200);
    assert.deepEqual(spy.since(destroyed), []);
  });

  test('called on something that is not a tray, each throws a TypeError', () => {
    for (const [name] of calls) {
      for (const receiver of [{}, NodeTray.prototype, undefined]) {
        assert.throws(() => NodeTray.prototype[name].call(receiver), TypeError, name);
      }
    }
  });
});
