'use strict';
// The Linux backend on a real panel: xfce4-panel under Xvfb hosts the
// trays' StatusNotifierItems, xdotool clicks them, and the screen and the
// session bus show what the add-on did. Each tray runs in a child process,
// so that its end, even by SIGKILL, can be checked from outside.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync, spawn } = require('child_process');
const fs = require('fs');
const path = require('path');
const d = require('./desktop');

if (process.platform !== 'linux') {
  it('runs on Linux only', { skip: true });
  return;
}

let desktop;
before(() => { desktop = d.startDesktop(); });
after(() => { if (desktop) d.stopDesktop(desktop); });

// Starts a tray showing a picture of `colour` and waits until the panel
// draws it; gives the tray, its item's bus name and where it is drawn.
async function shownTray(colour, kind = 'path', format = 'png') {
  const tray = d.startTray(desktop, kind, d.picture(desktop, colour, format));
  const ready = await tray.next('ready');
  const service = await d.itemOf(desktop, ready.pid);
  const box = await d.waitFor(`#${colour.toString(16)} on screen`, () => d.findColour(desktop, colour));
  return { tray, service, box };
}

async function ended(tray) {
  tray.child.stdin.end();
  return tray.exited;
}

describe('the picture', () => {
  const cases = [
    { name: 'a PNG file', colour: 0xe01050, kind: 'path', format: 'png' },
    { name: 'a PNG in a Buffer', colour: 0x10e050, kind: 'bytes', format: 'png' },
    { name: 'an ICO file', colour: 0x5010e0, kind: 'path', format: 'ico' },
    { name: 'an ICO in a Buffer', colour: 0xe0a010, kind: 'bytes', format: 'ico' },
  ];
  for (const { name, colour, kind, format } of cases) {
    it(`from ${name} is drawn in the panel's top bar at its icon size`, async () => {
      const { tray, box } = await shownTray(colour, kind, format);
      try {
        // The test panel is 32 px tall with 24 px icons.
        assert.ok(box.bottom < 32, JSON.stringify(box));
        const side = box.right - box.left + 1;
        assert.ok(side >= 16 && side <= 24, JSON.stringify(box));
      } finally {
        tray.send('destroy');
        await ended(tray);
      }
    });
  }

  it('from a missing file leaves an item without pixels', async () => {
    const tray = d.startTray(desktop, 'path', path.join(desktop.dir, 'missing.png'));
    const ready = await tray.next('ready');
    const service = await d.itemOf(desktop, ready.pid);
    assert.deepEqual(d.itemProperty(desktop, service, 'IconPixmap'), []);
    tray.send('destroy');
    await ended(tray);
  });

  it('from bytes that are no picture throws, and nothing is registered', async () => {
    const junk = path.join(desktop.dir, 'junk.bin');
    fs.writeFileSync(junk, 'not a picture');
    const tray = d.startTray(desktop, 'bytes', junk);
    const error = await tray.next('error');
    assert.match(error.message, /neither an ICO nor a PNG/);
    await tray.exited;
    assert.ok(!d.registeredItems(desktop).some((item) => item.includes(`-${tray.child.pid}-`)));
  });
});

describe('the pixels the item offers', () => {
  it('are square ARGB32 images in network byte order at the usual panel sizes', async () => {
    const colour = 0x123456;
    const { tray, service } = await shownTray(colour);
    try {
      const pixmaps = d.itemProperty(desktop, service, 'IconPixmap');
      assert.deepEqual(pixmaps.map(([w, h]) => [w, h]), [16, 22, 24, 32, 48].map((n) => [n, n]));
      for (const [width, height, bytes] of pixmaps) {
        assert.equal(bytes.length, width * height * 4);
        const centre = ((height >> 1) * width + (width >> 1)) * 4;
        assert.deepEqual(bytes.slice(centre, centre + 4), [0xff, 0x12, 0x34, 0x56]);
      }
    } finally {
      tray.send('destroy');
      await ended(tray);
    }
  });
});

describe('clicks on the icon', () => {
  const cases = [
    { button: 1, event: 'click' },
    { button: 2, event: 'middle-click' },
  ];
  for (const { button, event } of cases) {
    it(`button ${button} gives '${event}' with the pointer's position`, async () => {
      const { tray, box } = await shownTray(0x20c0c0 + button);
      try {
        d.click(desktop, box.x, box.y, button);
        const heard = await tray.next(event);
        assert.deepEqual(heard.details, { x: box.x, y: box.y });
        assert.equal(tray.events.filter((e) => /click/.test(e.event)).length, 1,
          JSON.stringify(tray.events));
      } finally {
        tray.send('destroy');
        await ended(tray);
      }
    });
  }
});

describe('calls from other programs on the bus', () => {
  const item = ['/StatusNotifierItem', 'org.kde.StatusNotifierItem'];
  const cases = [
    { name: 'Activate', args: [...item, 'Activate', 'ii', '11', '-3'], event: 'click', details: { x: 11, y: -3 } },
    { name: 'SecondaryActivate', args: [...item, 'SecondaryActivate', 'ii', '0', '0'], event: 'middle-click', details: { x: 0, y: 0 } },
    // lxqt-panel calls ContextMenu for an item without a menu.
    { name: 'ContextMenu', args: [...item, 'ContextMenu', 'ii', '640', '12'], event: 'right-click', details: { x: 640, y: 12 } },
    { name: 'Scroll', args: [...item, 'Scroll', 'is', '120', 'vertical'] },
    { name: 'Activate with a string', args: [...item, 'Activate', 's', 'x'], error: /Invalid arguments 's'/ },
    { name: 'Activate with no arguments', args: [...item, 'Activate'], error: /Invalid arguments ''/ },
    { name: 'an unknown method', args: [...item, 'Explode'], error: /Unknown method/ },
    { name: 'an unknown object', args: ['/Elsewhere', 'org.kde.StatusNotifierItem', 'Activate', 'ii', '1', '2'], error: /Unknown object/ },
    { name: 'setting a property', args: ['/StatusNotifierItem', 'org.freedesktop.DBus.Properties', 'Set', 'ssv', 'org.kde.StatusNotifierItem', 'Status', 's', 'Passive'], error: /not writable/ },
  ];
  it('are answered or refused as D-Bus says, each event once, and the tray goes on', async () => {
    const { tray, service, box } = await shownTray(0x60f0a0);
    try {
      for (const { name, args, event, details, error } of cases) {
        const before = tray.events.length;
        const result = d.callItem(desktop, service, args);
        if (error) assert.match(result.error ?? '', error, name);
        else assert.equal(result.error, undefined, name);
        // A sentinel call after each case shows that the case's event, if
        // any, came before it and that no other came.
        d.callItem(desktop, service, [...item, 'Activate', 'ii', '-1', '-1']);
        const sentinel = await d.waitFor(`the sentinel after ${name}`, () => {
          const at = tray.events.findIndex((e, i) => i >= before && e.details?.x === -1);
          return at < 0 ? undefined : at;
        });
        const heard = tray.events.slice(before, sentinel);
        assert.deepEqual(heard, event ? [{ event, details }] : [], name);
      }
      assert.equal(d.itemProperty(desktop, service, 'Status'), 'Active');
      d.click(desktop, box.x, box.y, 1);
      await d.waitFor('a real click afterwards', () =>
        tray.events.some((e) => e.event === 'click' && e.details.x === box.x) ? true : undefined);
    } finally {
      tray.send('destroy');
      await ended(tray);
    }
  });
});

describe('the bus is served off the JavaScript thread', () => {
  it('answers the host while JavaScript is busy, and the events follow in order, none lost', async () => {
    const { tray, service } = await shownTray(0x7090e0);
    try {
      const count = 50;
      const busyFor = 4000;
      tray.send('busy', busyFor);
      await tray.next('busy');
      const started = Date.now();
      // One client process making every call in turn, each waiting for its
      // reply, so that the calls' order is the order they were answered in.
      execFileSync('bash', ['-c', `for i in $(seq 0 ${count - 1}); do
        busctl --user call -- "$1" /StatusNotifierItem org.kde.StatusNotifierItem Activate ii "$i" 7 || exit 1
      done`, 'calls', service], { env: desktop.env, timeout: 20000 });
      const answeredIn = Date.now() - started;
      // Every reply came while JavaScript was still busy.
      assert.ok(answeredIn < busyFor - 500, `${count} calls took ${answeredIn} ms`);
      await d.waitFor(`${count} clicks`, () =>
        tray.events.filter((e) => e.event === 'click').length === count ? true : undefined, 20000);
      // None of them reached JavaScript before it was free again.
      const done = tray.events.findIndex((e) => e.event === 'done' && e.op === 'busy');
      assert.ok(done >= 0 && done < tray.events.findIndex((e) => e.event === 'click'));
      const xs = tray.events.filter((e) => e.event === 'click').map((e) => e.details.x);
      assert.deepEqual(xs, [...Array(count).keys()]);
    } finally {
      tray.send('destroy');
      await ended(tray);
    }
  });
});

describe('what the script changes', () => {
  it('setToolTip changes the item\'s ToolTip', async () => {
    const { tray, service } = await shownTray(0x30a0f0);
    try {
      for (const text of ['first tip', 'zweite Zeile – ünïcödé ✓', '']) {
        tray.send('setToolTip', text);
        await d.waitFor(`the tooltip "${text}"`, () => {
          const [, , title] = d.itemProperty(desktop, service, 'ToolTip');
          return title === text ? true : undefined;
        });
      }
    } finally {
      tray.send('destroy');
      await ended(tray);
    }
  });

  it('setVisible(false) takes the icon off the panel and true brings it back', async () => {
    const colour = 0xf0a030;
    const { tray, service } = await shownTray(colour);
    try {
      const steps = [
        { visible: false, status: 'Passive', drawn: false },
        { visible: true, status: 'Active', drawn: true },
      ];
      for (const { visible, status, drawn } of steps) {
        tray.send('setVisible', visible);
        await d.waitFor(`Status ${status}`, () =>
          d.itemProperty(desktop, service, 'Status') === status ? true : undefined);
        await d.waitFor(`the icon ${drawn ? 'drawn' : 'gone'}`, () =>
          (d.findColour(desktop, colour) !== undefined) === drawn ? true : undefined);
      }
    } finally {
      tray.send('destroy');
      await ended(tray);
    }
  });
});

describe('the item goes with its tray', () => {
  const cases = [
    { name: 'destroy()', end: (tray) => tray.send('destroy'), exit: { code: 0, signal: null } },
    { name: 'SIGKILL', end: (tray) => tray.child.kill('SIGKILL'), exit: { code: null, signal: 'SIGKILL' } },
    { name: 'SIGINT', end: (tray) => tray.child.kill('SIGINT'), exit: { code: null, signal: 'SIGINT' } },
  ];
  for (const { name, end, exit } of cases) {
    it(`after ${name}`, async () => {
      const colour = 0x40f040 + name.length;
      const { tray, service } = await shownTray(colour);
      end(tray);
      await d.waitFor('the item unregistered', () =>
        d.registeredItems(desktop).some((item) => item.startsWith(`${service}/`)) ? undefined : true);
      await d.waitFor('the icon gone from the screen', () =>
        d.findColour(desktop, colour) === undefined ? true : undefined);
      // The item's name went with its connection: nothing answers for it.
      const late = d.callItem(desktop, service, ['/StatusNotifierItem', 'org.kde.StatusNotifierItem', 'Activate', 'ii', '1', '1']);
      assert.match(late.error ?? '', /not activatable|was not provided|ServiceUnknown/);
      // destroy() alone lets the process end: nothing else holds its loop.
      if (name === 'destroy()') tray.child.stdin.end();
      assert.deepEqual(await tray.exited, exit);
    });
  }
});

describe('a panel that restarts', () => {
  it('shows the item again: it registers with the new watcher', async () => {
    const colour = 0xc040c0;
    const { tray, service } = await shownTray(colour);
    try {
      d.restartPanel(desktop);
      await d.waitFor('the item registered with the new watcher', () =>
        d.registeredItems(desktop).some((item) => item.startsWith(`${service}/`)) ? true : undefined);
      const box = await d.waitFor('the icon drawn by the new panel', () => d.findColour(desktop, colour));
      d.click(desktop, box.x, box.y, 1);
      assert.deepEqual((await tray.next('click')).details, { x: box.x, y: box.y });
    } finally {
      tray.send('destroy');
      await ended(tray);
    }
  });
});

describe('a desktop without a tray host', () => {
  let bare;
  before(async () => {
    // A session bus of its own with no panel on it, so no watcher.
    bare = { pidFile: path.join(desktop.dir, 'bare-bus.pid'), address: path.join(desktop.dir, 'bare-bus') };
    spawn('setsid', ['sh', '-c', 'echo $$ > "$1"; exec dbus-daemon --session --nofork --nopidfile --address="unix:path=$2"',
      'sh', bare.pidFile, bare.address], { stdio: 'ignore' });
    await d.waitFor('the bare bus', () => (fs.existsSync(bare.address) ? true : undefined));
  });
  after(() => {
    if (fs.existsSync(bare.pidFile)) process.kill(Number(fs.readFileSync(bare.pidFile, 'utf8')));
  });

  const cases = [
    { name: 'a session bus with no StatusNotifierWatcher', bus: () => `unix:path=${bare.address}`, message: /org\.kde\.StatusNotifierWatcher/ },
    { name: 'no session bus at all', bus: () => `unix:path=${path.join(desktop.dir, 'nothing-here')}`, message: /session bus/ },
  ];
  for (const { name, bus, message } of cases) {
    it(`new NodeTray throws QUILLBOX_NO_TRAY_HOST on ${name}`, async () => {
      const env = { ...desktop.env, DBUS_SESSION_BUS_ADDRESS: bus() };
      const tray = d.startTray(desktop, 'path', d.picture(desktop, 0x808080, 'png'), env);
      const error = await tray.next('error');
      assert.equal(error.code, 'QUILLBOX_NO_TRAY_HOST');
      assert.match(error.message, message);
      await tray.exited;
    });
  }
});
