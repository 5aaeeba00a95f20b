'use strict';
// balloon() and notify() on a real desktop: xfce4-notifyd under Xvfb shows
// the trays' notifications, xdotool clicks them, and the screen and the
// daemon's signals on the session bus show what the add-on did. Each desktop
// without a running daemon is a session of its own: one whose bus knows no
// notification daemon, one whose daemon fails to start, and one whose bus
// starts the machine's daemon on the first request.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const { execFileSync, spawn } = require('child_process');
const path = require('path');
const s = require('./support');

const d = require('./verbs');

if (process.platform !== 'linux') {
  it('runs on Linux only', { skip: true });
  return;
}

const NOTIFYD = '/usr/lib/x86_64-linux-gnu/xfce4/notifyd/xfce4-notifyd';

function withSession(options) {
  const state = {};
  before(() => {
    state.session = s.startSession(options);
    state.desktop = { dir: state.session.dir, env: { ...process.env } };
  });
  after(() => {
    if (!state.session) return;
    const stopped = s.stopSession(state.session);
    assert.equal(stopped.code, 0, stopped.log);
  });
  return state;
}

// A tray in a child process that reports its balloon events, what
// balloon() returned and how each notify() ended, as lines of its log.
async function notifyingTray(desktop, colour = 0xe01050) {
  const tray = d.startTray(desktop, 'path', d.picture(desktop, colour, 'png'));
  await tray.next('ready');
  tray.send('script', `for (const name of ['balloon-show', 'balloon-closed', 'balloon-click'])
    tray.on(name, (details) => say({ event: name, details }));`);
  const seen = {};
  // The next event of that name that no earlier take() gave.
  tray.take = async (name, ms = 30000) => {
    const index = seen[name] ?? 0;
    const event = await d.waitFor(`the tray's '${name}' #${index + 1}`,
      () => tray.events.filter((e) => e.event === name)[index], ms);
    seen[name] = index + 1;
    return event;
  };
  tray.count = (name) => tray.events.filter((e) => e.event === name).length;
  tray.balloon = async (...args) => {
    tray.send('script', `say({ event: 'balloon', taken: tray.balloon(...${JSON.stringify(args)}) })`);
    return (await tray.take('balloon')).taken;
  };
  tray.notify = (options) => tray.send('script', `return tray.notify(${JSON.stringify(options)}).then(
    (outcome) => say({ event: 'outcome', outcome }),
    (error) => say({ event: 'rejected', code: error.code, message: error.message }))`);
  tray.end = async () => {
    tray.send('destroy');
    tray.child.stdin.end();
    return tray.exited;
  };
  return tray;
}

// The daemon's visible notification windows, with their place on screen.
function notificationWindows(desktop) {
  let ids;
  try {
    ids = execFileSync('xdotool', ['search', '--onlyvisible', '--class', 'xfce4-notifyd'],
      { env: desktop.env, encoding: 'utf8' }).trim().split('\n');
  } catch {
    return [];
  }
  return ids.map((id) => {
    const shell = execFileSync('xdotool', ['getwindowgeometry', '--shell', id], { env: desktop.env, encoding: 'utf8' });
    const value = (name) => Number(new RegExp(`^${name}=(\\d+)`, 'm').exec(shell)[1]);
    return { id, x: value('X'), y: value('Y'), width: value('WIDTH'), height: value('HEIGHT') };
  }).filter((w) => w.width > 10 && w.height > 10);
}

const oneWindow = (desktop) => d.waitFor('one notification window', () => {
  const windows = notificationWindows(desktop);
  return windows.length === 1 ? windows[0] : undefined;
});
const noWindow = (desktop) => d.waitFor('no notification window',
  () => (notificationWindows(desktop).length === 0 ? true : undefined));

// The centre of the window's action button: the bounding box of whatever
// is not the window's background in its lower half, where xfce4-notifyd
// puts its buttons below the text.
function buttonOf(desktop, win) {
  const rgb = execFileSync('import', ['-window', 'root', '-crop', `${win.width}x${win.height}+${win.x}+${win.y}`,
    '-depth', '8', 'rgb:-'], { env: desktop.env, maxBuffer: 16 << 20 });
  const at = (x, y) => rgb.readUIntBE((y * win.width + x) * 3, 3);
  const background = at(4, win.height - 4);
  let box;
  for (let y = win.height >> 1; y < win.height - 3; y++) {
    for (let x = 3; x < win.width - 3; x++) {
      if (at(x, y) === background) continue;
      box = box ?? { left: x, right: x, top: y, bottom: y };
      box.left = Math.min(box.left, x);
      box.right = Math.max(box.right, x);
      box.bottom = Math.max(box.bottom, y);
    }
  }
  assert.ok(box, 'the notification shows a button');
  return { x: win.x + ((box.left + box.right) >> 1), y: win.y + ((box.top + box.bottom) >> 1) };
}

// Records the Notify calls on the session bus, as busctl's monitor shows
// them: each call's arguments, in order.
async function watchRequests(desktop) {
  const child = spawn('busctl', ['--user', 'monitor', '--json=short',
    "--match=type='method_call',interface='org.freedesktop.Notifications',member='Notify'"],
  { env: desktop.env, stdio: ['ignore', 'pipe', 'pipe'] });
  const calls = [];
  let buffered = '';
  let monitoring = false;
  // busctl says on its standard error once it monitors.
  child.stderr.setEncoding('utf8').on('data', (chunk) => { if (/Monitoring/.test(chunk)) monitoring = true; });
  child.stdout.setEncoding('utf8').on('data', (chunk) => {
    buffered += chunk;
    const pieces = buffered.split('\n');
    buffered = pieces.pop();
    for (const line of pieces) {
      if (line.startsWith('{')) calls.push(JSON.parse(line).payload.data);
    }
  });
  if (!await d.waitFor('busctl monitor', () => (monitoring ? true : undefined))) throw new Error('no monitor');
  return { calls, stop: () => child.kill() };
}

describe('notifications with xfce4-notifyd running', () => {
  const state = withSession(['--notifyd']);

  it('balloon() shows one with its words, and its display time ends it', async () => {
    const tray = await notifyingTray(state.desktop);
    try {
      const asked = Date.now();
      assert.equal(await tray.balloon('Quillbox', 'Hello', 1200), true);
      await tray.take('balloon-show');
      await oneWindow(state.desktop);
      await tray.take('balloon-closed');
      assert.ok(Date.now() - asked >= 1000, `ended after ${Date.now() - asked} ms`);
      await noWindow(state.desktop);
      assert.equal(tray.count('balloon-click'), 0);
    } finally {
      await tray.end();
    }
  });

  it("a click on its button gives 'balloon-click', resolves 'clicked', and nothing after", async () => {
    const tray = await notifyingTray(state.desktop);
    try {
      tray.notify({ title: 'Quillbox', text: 'Click me' });
      await tray.take('balloon-show');
      const button = buttonOf(state.desktop, await oneWindow(state.desktop));
      d.click(state.desktop, button.x, button.y, 1);
      const click = await tray.take('balloon-click');
      assert.deepEqual(click.details, button);
      assert.equal((await tray.take('outcome')).outcome, 'clicked');
      // The daemon closes the notification right after the click; that is
      // no second ending.
      await d.sleep(300);
      assert.equal(tray.count('balloon-closed'), 0);
    } finally {
      await tray.end();
    }
  });

  it("a click on its body closes it: 'balloon-closed', resolves 'closed'", async () => {
    const tray = await notifyingTray(state.desktop);
    try {
      tray.notify({ title: 'Quillbox', text: 'Close me', icon: 'none' });
      await tray.take('balloon-show');
      const win = await oneWindow(state.desktop);
      d.click(state.desktop, win.x + (win.width >> 1), win.y + 12, 1);
      await tray.take('balloon-closed');
      assert.equal((await tray.take('outcome')).outcome, 'closed');
      assert.equal(tray.count('balloon-click'), 0);
    } finally {
      await tray.end();
    }
  });

  it("the daemon's own display time resolves notify() with 'timeout'", async () => {
    const xfconf = (...args) => execFileSync('xfconf-query', ['-c', 'xfce4-notifyd', '-p', '/expire-timeout', ...args],
      { env: state.desktop.env });
    xfconf('-n', '-t', 'int', '-s', '1');
    const tray = await notifyingTray(state.desktop);
    try {
      tray.notify({ text: 'Soon gone' });
      await tray.take('balloon-show');
      await tray.take('balloon-closed');
      assert.equal((await tray.take('outcome')).outcome, 'timeout');
    } finally {
      await tray.end();
      xfconf('-r');
    }
  });

  it("a second request takes the first one's place, in its window and under its number", async () => {
    const watch = await s.watchNotifications();
    const tray = await notifyingTray(state.desktop);
    try {
      tray.notify({ title: 'First', text: 'one' });
      await tray.take('balloon-show');
      const first = await oneWindow(state.desktop);
      assert.equal(await tray.balloon('Second', 'two', 20000), true);
      assert.equal((await tray.take('outcome')).outcome, 'replaced');
      await tray.take('balloon-show');
      assert.equal((await oneWindow(state.desktop)).id, first.id);
      tray.send('setVisible', false);
      await noWindow(state.desktop);
      // One number, closed once, by the tray's own request (reason 3).
      await d.waitFor('the close', () => watch.signals.find((line) => / 3$/.test(line)));
      assert.equal(watch.signals.length, 1, JSON.stringify(watch.signals));
      assert.equal(tray.count('balloon-closed'), 0);
    } finally {
      watch.stop();
      await tray.end();
    }
  });

  const endings = [
    { how: 'setVisible(false)', end: (tray) => tray.send('setVisible', false) },
    { how: 'destroy()', end: (tray) => tray.send('destroy') },
    { how: 'removeBalloon()', end: (tray) => tray.send('removeBalloon') },
  ];
  for (const { how, end } of endings) {
    it(`${how} closes the notification and resolves 'removed'`, async () => {
      const watch = await s.watchNotifications();
      const tray = await notifyingTray(state.desktop);
      try {
        tray.notify({ text: 'Going' });
        await tray.take('balloon-show');
        await oneWindow(state.desktop);
        end(tray);
        assert.equal((await tray.take('outcome')).outcome, 'removed');
        await noWindow(state.desktop);
        const closed = await d.waitFor('the close', () => watch.signals.find((line) => /^NotificationClosed/.test(line)));
        assert.match(closed, / 3$/);
        assert.equal(tray.count('balloon-closed'), 0);
      } finally {
        watch.stop();
        await tray.end();
      }
    });
  }

  it("another program's notifications are not the tray's", async () => {
    const watch = await s.watchNotifications();
    const tray = await notifyingTray(state.desktop);
    try {
      tray.notify({ text: 'Mine' });
      await tray.take('balloon-show');
      const other = s.notify({ summary: 'Theirs', actions: ['default', 'Go'], timeout: 300 });
      await d.waitFor("the other's timeout", () => watch.of(other).find((line) => / 1$/.test(line)));
      await d.sleep(100);
      assert.deepEqual(tray.events.filter((e) => /^balloon-(closed|click)$|^outcome$/.test(e.event)), []);
      // The tray's own notification still counts.
      const button = buttonOf(state.desktop, await oneWindow(state.desktop));
      d.click(state.desktop, button.x, button.y, 1);
      assert.equal((await tray.take('outcome')).outcome, 'clicked');
    } finally {
      watch.stop();
      await tray.end();
    }
  });

  // What the screen cannot show (the sound, the picture's name, the display
  // time asked for) is read off the request on the bus.
  const requests = [
    { name: 'balloon()', script: "tray.balloon('Title', 'a < b & c', 1500)",
      icon: 'dialog-information', summary: 'Title', body: 'a &lt; b &amp; c', hints: {}, timeout: 1500 },
    { name: "notify() with 'warning' and no sound", script: "tray.notify({ text: 'w', icon: 'warning', sound: false })",
      icon: 'dialog-warning', summary: '', body: 'w', hints: { 'suppress-sound': true }, timeout: -1 },
    { name: "notify() with 'error'", script: "tray.notify({ title: 'E', text: 'e', icon: 'error' })",
      icon: 'dialog-error', summary: 'E', body: 'e', hints: {}, timeout: -1 },
    { name: "notify() with 'none'", script: "tray.notify({ text: 'n', icon: 'none' })",
      icon: '', summary: '', body: 'n', hints: {}, timeout: -1 },
  ];
  for (const { name, script, icon, summary, body, hints, timeout } of requests) {
    it(`${name} asks the daemon for its picture, words, sound and time`, async () => {
      const monitor = await watchRequests(state.desktop);
      const tray = await notifyingTray(state.desktop);
      try {
        tray.send('script', `${script};`);
        await tray.take('balloon-show');
        const [call] = monitor.calls;
        const [app, replaces, appIcon, title, text, actions, sent, expire] = call;
        assert.deepEqual({ app, replaces, appIcon, title, text, actions, expire },
          { app: 'quillbox', replaces: 0, appIcon: icon, title: summary, text: body,
            actions: ['default', 'Open'], expire: timeout });
        const values = Object.fromEntries(Object.entries(sent).map(([key, v]) => [key, v.data]));
        assert.deepEqual(values, { urgency: 1, ...hints });
      } finally {
        monitor.stop();
        await tray.end();
      }
    });
  }

  it('a request sent before the answer to the one before still leaves one notification', async () => {
    const watch = await s.watchNotifications();
    const tray = await notifyingTray(state.desktop);
    try {
      // Both go out in one turn of the script, before any answer is in.
      tray.send('script', "tray.balloon('One', 'first', 20000); tray.balloon('Two', 'second', 20000);");
      await tray.take('balloon-show');
      // The first one's notification is closed once its number is known.
      await d.waitFor('the first closed', () => watch.signals.find((line) => / 3$/.test(line)));
      await oneWindow(state.desktop);
      await d.sleep(200);
      assert.equal(notificationWindows(state.desktop).length, 1);
      assert.equal(tray.count('balloon-show'), 1);
      assert.equal(tray.count('balloon-closed'), 0);
    } finally {
      watch.stop();
      await tray.end();
    }
  });

  it('destroy() right after a request, before its answer, leaves no notification behind', async () => {
    const tray = await notifyingTray(state.desktop);
    tray.send('script', "tray.balloon('Gone', 'at once', 20000); tray.destroy();");
    tray.child.stdin.end();
    await tray.exited;
    await d.sleep(300);
    assert.deepEqual(notificationWindows(state.desktop), []);
  });

  // The picture as a path and as a data URL of the same file's bytes; the
  // first row keeps the title it was first reported under.
  const pictures = [
    { title: "notify() with a picture of its own shows that picture's pixels", colour: 0x30a0f0, icon: (file) => file },
    { title: "notify() with a picture of its own from a data URL shows that picture's pixels", colour: 0x30a0f8,
      icon: (file) => `data:image/png;base64,${fs.readFileSync(file).toString('base64')}` },
  ];
  for (const { title, colour, icon } of pictures) it(title, async () => {
    const tray = await notifyingTray(state.desktop);
    try {
      tray.notify({ title: 'Picture', text: 'blue', icon: icon(d.picture(state.desktop, colour, 'png')) });
      await tray.take('balloon-show');
      const win = await oneWindow(state.desktop);
      const box = await d.waitFor('the picture on screen', () => d.findColour(state.desktop, colour));
      assert.ok(box.left >= win.x && box.right < win.x + win.width && box.top >= win.y && box.bottom < win.y + win.height,
        JSON.stringify({ box, win }));
    } finally {
      await tray.end();
    }
  });

  it('notify() with a picture that cannot be loaded rejects, and shows nothing', async () => {
    const tray = await notifyingTray(state.desktop);
    try {
      tray.notify({ text: 'No picture', icon: path.join(state.desktop.dir, 'missing.png') });
      const rejected = await tray.take('rejected');
      assert.match(rejected.message, /could not be loaded from ".*missing\.png"/);
      assert.equal(await tray.balloon('Still', 'works', 20000), true);
      await tray.take('balloon-show');
      assert.equal(tray.count('balloon-show'), 1);
    } finally {
      await tray.end();
    }
  });
});

// Signals any client of the bus may send straight to a tray's connection:
// the daemon's own, and the bus's news that the daemon left. The test's bus
// probe sends them for every number the daemon may have given, and the
// bus has passed them on before the real click on the button that follows,
// so a forged one the tray took for real would come first.
describe('signals forged by another client of the bus', () => {
  const state = withSession(['--notifyd']);
  const probePath = path.join(__dirname, '..', '..', 'build', 'linux-tools', 'bus-probe');
  const probe = (...args) => execFileSync(probePath, args.map(String), { env: state.desktop.env, encoding: 'utf8' }).trim();
  const ownerOf = (name) => /^reply s (\S+)$/.exec(probe('call', 'org.freedesktop.DBus', '/org/freedesktop/DBus',
    'org.freedesktop.DBus', 'GetNameOwner', 's', name))[1];
  // More numbers than the notifications this session's daemon has shown.
  const NUMBERS = 100;
  const NOTIFICATIONS = ['/org/freedesktop/Notifications', 'org.freedesktop.Notifications'];
  const cases = [
    { name: "ActionInvoked(id, 'default')", signal: () => [...NOTIFICATIONS, 'ActionInvoked', 'us', '%n', 'default'] },
    { name: 'NotificationClosed(id, 2)', signal: () => [...NOTIFICATIONS, 'NotificationClosed', 'uu', '%n', '2'] },
    { name: "NameOwnerChanged telling that the daemon's name has no owner",
      signal: () => ['/org/freedesktop/DBus', 'org.freedesktop.DBus', 'NameOwnerChanged', 'sss',
        'org.freedesktop.Notifications', ownerOf('org.freedesktop.Notifications'), ''] },
  ];
  for (const { name, signal } of cases) {
    it(`a unicast ${name} raises nothing, and the real click still counts`, async () => {
      const tray = await notifyingTray(state.desktop, 0x50e010);
      try {
        tray.notify({ title: 'Quillbox', text: 'Click me' });
        await tray.take('balloon-show');
        const button = buttonOf(state.desktop, await oneWindow(state.desktop));
        // Away from the button, so that a click the tray made up from a
        // forged signal would not carry the button's place.
        d.move(state.desktop, 1, 1);
        const service = await d.itemOf(state.desktop, tray.events.find((e) => e.event === 'ready').pid);
        assert.match(probe('signal', NUMBERS, ownerOf(service), ...signal()), /^sent \d+$/);
        d.click(state.desktop, button.x, button.y, 1);
        const first = await d.waitFor('the first balloon event after the forged signals',
          () => tray.events.find((e) => e.event === 'balloon-click' || e.event === 'balloon-closed'));
        assert.deepEqual(first, { event: 'balloon-click', details: button });
        assert.equal((await tray.take('outcome')).outcome, 'clicked');
      } finally {
        await tray.end();
      }
    });
  }
});

describe('notifications on a bus that knows no notification daemon', () => {
  const state = withSession(['--notify-activation=none']);

  it('are refused at once, and follow a daemon that comes and goes', async () => {
    const tray = await notifyingTray(state.desktop);
    let daemon;
    try {
      assert.equal(await tray.balloon('Nobody', 'listens', 2000), false);
      tray.notify({ text: 'Nobody listens' });
      assert.equal((await tray.take('rejected')).code, 'QUILLBOX_NOTIFY_REFUSED');

      daemon = spawn(NOTIFYD, [], { env: state.desktop.env, stdio: 'ignore' });
      await d.waitFor('the daemon on the bus', () => {
        try {
          return s.nameOwnerPid('org.freedesktop.Notifications') === daemon.pid ? true : undefined;
        } catch {
          return undefined;
        }
      });
      tray.notify({ text: 'Now somebody does' });
      await tray.take('balloon-show');

      // A daemon that goes takes its notifications with it.
      daemon.kill('SIGTERM');
      await new Promise((resolve) => daemon.once('exit', resolve));
      daemon = null;
      await tray.take('balloon-closed');
      assert.equal((await tray.take('outcome')).outcome, 'closed');
      assert.equal(await tray.balloon('Nobody', 'again', 2000), false);
      assert.equal(tray.count('balloon-show'), 1);
    } finally {
      if (daemon) daemon.kill('SIGKILL');
      await tray.end();
    }
  });
});

describe('notifications on a bus whose daemon fails to start', () => {
  const state = withSession(['--notify-activation=fail']);

  it("end the first request with 'balloon-closed' and refuse the next ones at once", async () => {
    const tray = await notifyingTray(state.desktop);
    try {
      // The bus could start a daemon, so the first request is sent; its
      // answer is the failure.
      tray.notify({ text: 'Try' });
      await tray.take('balloon-closed');
      assert.equal((await tray.take('outcome')).outcome, 'closed');
      assert.equal(await tray.balloon('Again', 'no', 2000), false);
      tray.notify({ text: 'Again' });
      assert.equal((await tray.take('rejected')).code, 'QUILLBOX_NOTIFY_REFUSED');
      assert.equal(tray.count('balloon-show'), 0);
    } finally {
      await tray.end();
    }
  });
});

describe('notifications on a bus that starts the daemon when asked', () => {
  const state = withSession([]);

  it('start the daemon with the first request and are shown', async () => {
    const tray = await notifyingTray(state.desktop);
    try {
      assert.equal(await tray.balloon('Started', 'by the bus', 20000), true);
      // Activating a daemon is the slowest thing a session does, slower
      // still on a busy machine: the wait is for the event, not for a time.
      await tray.take('balloon-show', 60000);
      // Whichever daemon the machine offers for activation; the session
      // stops it with the bus's other children.
      const pid = s.nameOwnerPid('org.freedesktop.Notifications');
      assert.ok(s.markedPids(state.session.dir).includes(pid), `daemon ${pid} is the session's`);
    } finally {
      await tray.end();
    }
  });
});

