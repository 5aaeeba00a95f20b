'use strict';
// The Linux desktop the backend's tests run on, brought up from nothing and
// driven for real: a session bus, xfce4-panel hosting a StatusNotifierItem
// that this file registers, openbox, xfce4-notifyd showing notifications sent
// over the bus, xdotool clicks and keys and screenshots read by colour. It
// ends with the session's stop and a search of every process on the machine
// for what it might have left.
const assert = require('node:assert/strict');
const { spawn } = require('child_process');
const { describe, test, before, after } = require('node:test');
const s = require('./support');

const { desktop } = s;
const ICON = '1e90a7';
const GONE = '7a1e90';

describe('a Linux desktop session from nothing', () => {
  let session = null;
  let stopped = false;
  // Processes the session came to hold beyond the ones it recorded, found
  // while it ran, which its stop must end as well.
  const found = {};

  before(() => {
    session = s.startSession(['--wm', '--notifyd']);
  });
  after(() => {
    if (session && !stopped) s.stopSession(session);
  });

  test('the panel owns the watcher and is its host; the bus started the settings daemon', (t) => {
    t.diagnostic(`session start: ${session.ms.toFixed(0)} ms`);
    for (const name of ['xvfb', 'bus', 'panel', 'wm', 'notifyd']) {
      assert.ok(s.alive(session.pids[name]), `${name} (${session.pids[name]}) runs`);
    }
    assert.match(s.watcherProperty('IsStatusNotifierHostRegistered'), /true/);
    found.watcher = s.nameOwnerPid('org.kde.StatusNotifierWatcher');
    assert.ok(s.markedPids(session.dir).includes(found.watcher), 'the watcher is a process of the session');
    assert.equal(s.nameOwnerPid('org.freedesktop.Notifications'), session.pids.notifyd,
      'notifications go to the daemon the session started, not to one the bus activated');
    found.xfconfd = s.nameOwnerPid('org.xfce.Xfconf');
    assert.ok(!Object.values(session.pids).includes(found.xfconfd), 'xfconfd was started by the bus');
    assert.ok(s.alive(found.xfconfd));
  });

  describe('an item registered by the test', () => {
    let item = null;
    let at = null;
    before(async () => {
      item = await s.startItem(ICON, { menu: true });
      at = await desktop.waitForIcon(ICON, 5000);
    });
    after(() => item && item.stop());

    test('is listed by the watcher and shows its colour in the panel', () => {
      assert.match(s.watcherProperty('RegisteredStatusNotifierItems'), new RegExp(`${item.busName}/StatusNotifierItem`));
      assert.ok(at, 'the icon\'s colour is on the screen');
      // The panel is 32 pixels high at the top of the screen, with 24-pixel icons.
      assert.ok(at.box.y + at.box.height <= 32, `the icon is in the panel: ${JSON.stringify(at.box)}`);
      assert.ok(at.box.width >= 16 && at.box.width <= 24, `an icon-sized square: ${JSON.stringify(at.box)}`);
    });

    // Each click is aimed at another pixel of the icon, so that coordinates
    // passed on from somewhere else than this click could not match.
    for (const { button, call, dx, dy } of [
      { button: 'left', call: 'Activate', dx: -3, dy: 2 },
      { button: 'middle', call: 'SecondaryActivate', dx: 4, dy: -2 },
    ]) {
      test(`a ${button} click calls ${call} once, with the pointer's root coordinates`, async () => {
        const x = at.x + dx;
        const y = at.y + dy;
        const mark = item.lines.length;
        desktop.click(x, y, button);
        assert.ok(await item.waitLine(new RegExp(`^${call} `), { from: mark }), `${call} arrived`);
        await desktop.sleep(150);
        assert.deepEqual(item.since(mark), [`${call} ${x} ${y}`]);
      });
    }

    test('a right click opens the exported menu; Down, Down, Return chooses its second entry', async () => {
      const mark = item.lines.length;
      desktop.click(at.x, at.y, 'right');
      const menu = await desktop.waitMenu(5000);
      assert.ok(menu, 'a menu window shows');
      assert.ok(Math.abs(menu.y - (at.box.y + at.box.height)) < 16, `the menu hangs from the panel: ${JSON.stringify(menu)}`);
      // The panel asks for the root menu as it opens; its call may land just after the window shows.
      assert.ok(await item.waitLine(/^AboutToShow 0$/, { from: mark }), 'the panel asked for the root menu');
      desktop.key('down', 'down', 'return');
      assert.ok(await item.waitLine(/^Event \d+ clicked$/, { from: mark }), 'a clicked event arrived');
      assert.deepEqual(item.since(mark).filter((line) => / clicked$/.test(line)), ['Event 2 clicked']);
      assert.ok(await desktop.waitFor(() => desktop.menuRect() === null, { timeout: 3000 }), 'the menu closed');
      assert.ok(!item.since(mark).some((line) => /^ContextMenu /.test(line)), 'xfce never calls ContextMenu');
    });
  });

  test('an item that ends takes its icon with it', async () => {
    const gone = await s.startItem(GONE);
    assert.ok(await desktop.waitForIcon(GONE, 5000), 'the icon shows');
    gone.child.kill('SIGKILL');
    await gone.exited;
    assert.ok(await desktop.waitForIconGone(GONE, 5000), 'the icon left the panel');
    assert.doesNotMatch(s.watcherProperty('RegisteredStatusNotifierItems'), new RegExp(gone.busName));
  });

  describe('window states by title under openbox', () => {
    const windows = [];
    after(() => { for (const w of windows) w.kill(); });

    const open = async (title) => {
      const w = spawn('xmessage', ['-title', title, '-geometry', '+200+200', title], { stdio: 'ignore' });
      windows.push(w);
      const id = await desktop.waitFor(() => {
        const state = desktop.windowState(title);
        return state && state.visible ? state.id : null;
      }, { timeout: 5000 });
      assert.ok(id, `${title} shows`);
      return id;
    };

    for (const { title, act, expected } of [
      { title: 'quillbox shown', act: null, expected: { visible: true, minimized: false } },
      { title: 'quillbox minimized', act: ['windowminimize', '--sync'], expected: { visible: false, minimized: true } },
      { title: 'quillbox unmapped', act: ['windowunmap', '--sync'], expected: { visible: false, minimized: false } },
    ]) {
      test(`${title}: ${JSON.stringify(expected)}`, async () => {
        const id = await open(title);
        if (act) desktop.run('xdotool', [...act, id]);
        const state = await desktop.waitFor(() => {
          const now = desktop.windowState(title);
          return now && now.visible === expected.visible && now.minimized === expected.minimized ? now : null;
        }, { timeout: 3000 });
        assert.deepEqual(state && { visible: state.visible, minimized: state.minimized }, expected,
          `now ${JSON.stringify(desktop.windowState(title))}`);
      });
    }

    test('no window of an unknown title', () => {
      assert.equal(desktop.windowState('quillbox: no such window'), null);
    });
  });

  describe('notifications through xfce4-notifyd', () => {
    let watch = null;
    before(async () => { watch = await s.watchNotifications(); });
    after(() => watch && watch.stop());

    // xfce4-notifyd draws every action as a button, the default one too.
    for (const { label, timeout, click, expected } of [
      { label: 'clicking its button invokes the action, then closes it as dismissed',
        timeout: 0, click: (w) => {
          const buttons = desktop.notificationButtons(w);
          assert.equal(buttons.length, 1, `one button: ${JSON.stringify(buttons)}`);
          return [buttons[0].x, buttons[0].y];
        },
        expected: (id) => [`ActionInvoked ${id} default`, `NotificationClosed ${id} 2`] },
      { label: 'clicking its text closes it as dismissed, with no action',
        timeout: 0, click: (w) => [w.x + 20, w.y + 20], expected: (id) => [`NotificationClosed ${id} 2`] },
      { label: 'its timeout closes it as expired', timeout: 400, click: null,
        expected: (id) => [`NotificationClosed ${id} 1`] },
    ]) {
      test(label, async () => {
        const id = s.notify({ summary: 'quillbox', body: label, actions: ['default', 'Open'], timeout });
        const closed = () => watch.of(id).some((line) => line.startsWith('NotificationClosed'));
        try {
          const [shown] = await desktop.waitFor(() => {
            const windows = desktop.notifications();
            return windows.length ? windows : null;
          }, { timeout: 5000 }) || [];
          assert.ok(shown, 'a notification window shows');
          // On a busy machine the daemon may still be drawing the window it
          // has mapped, and takes no click yet; a click it missed is sent again.
          for (let attempt = 0; click && attempt < 3 && !closed(); attempt++) {
            const [now] = desktop.notifications();
            if (now) desktop.click(...click(now), 'left');
            await desktop.waitFor(closed, { timeout: 2000 });
          }
          assert.ok(await desktop.waitFor(closed, { timeout: 5000 }), `notification ${id} closed: ${watch.signals}`);
          await desktop.sleep(100);
          assert.deepEqual(watch.of(id), expected(id));
          assert.ok(await desktop.waitFor(() => desktop.notifications().length === 0, { timeout: 3000 }),
            'its window went away');
        } finally {
          // A case that failed leaves no window behind for the next one.
          if (!closed()) s.closeNotification(id);
        }
      });
    }
  });

  test('the stop ends every process of the session, the bus-started ones included', (t) => {
    const pids = { ...s.sessionPids(session.dir), ...found };
    const result = s.stopSession(session);
    stopped = true;
    t.diagnostic(`session stop: ${result.ms.toFixed(0)} ms`);
    assert.equal(result.code, 0, result.log);
    assert.doesNotMatch(result.log, /left behind/, 'the stop found nothing it had not started or named');
    for (const [name, pid] of Object.entries(pids)) assert.ok(!s.alive(pid), `${name} (${pid}) ended`);
    assert.deepEqual(s.markedPids(session.dir), [], 'no process carries the session\'s mark');
  });
});
