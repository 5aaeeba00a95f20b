'use strict';
// The Linux backend on a real panel: xfce4-panel under Xvfb hosts the
// trays' StatusNotifierItems, xdotool clicks them, and the screen and the
// session bus show what the add-on did. Each tray runs in a child process,
// so that its end, even by SIGKILL, can be checked from outside. What holds
// on Windows as well (pictures, clicks, the tooltip, the icon's end) is
// tested by test/shared/ on both platforms.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync, spawn } = require('child_process');
const fs = require('fs');
const net = require('net');
const path = require('path');
const s = require('./support');

const { desktop } = s;

if (process.platform !== 'linux') {
  it('runs on Linux only', { skip: true });
  return;
}

let session;
before(() => { session = s.startSession(); });
after(() => {
  if (!session) return;
  const stopped = s.stopSession(session);
  assert.equal(stopped.code, 0, stopped.log);
});

// Polls until the probe gives something, and fails the test with `what` in
// the message when nothing came in time.
async function until(what, probe, timeout = 5000) {
  const value = await desktop.waitFor(probe, { timeout });
  assert.ok(value, `timed out waiting for ${what}`);
  return value;
}

// Starts a tray showing a picture of `hex` and waits until the panel draws
// it; gives the tray, its item's bus name and where it is drawn.
async function shownTray(hex, kind = 'path', format = 'png', { env, size } = {}) {
  const tray = s.startTray(kind, desktop.makeIcon(hex, { format, size }), { env });
  const ready = await tray.next('ready');
  assert.ok(ready, 'the tray started');
  const service = await s.itemOf(ready.pid);
  assert.ok(service, `process ${ready.pid} registered an item`);
  const at = await until(`#${hex} on screen`, () => desktop.findColor(hex));
  return { tray, service, at };
}

describe('the picture', () => {
  it('from a missing file leaves an item without pixels', async () => {
    const tray = s.startTray('path', path.join(session.dir, 'missing.png'));
    const ready = await tray.next('ready');
    assert.ok(ready, 'the tray started');
    const service = await s.itemOf(ready.pid);
    assert.deepEqual(s.itemProperty(service, 'IconPixmap'), []);
    await tray.end();
  });

  it('from bytes that are no picture throws, and nothing is registered', async () => {
    const junk = path.join(session.dir, 'junk.bin');
    fs.writeFileSync(junk, 'not a picture');
    const tray = s.startTray('bytes', junk);
    const error = await tray.next('error');
    assert.ok(error, 'the tray reported an error');
    assert.match(error.message, /neither an ICO nor a PNG/);
    await tray.exited;
    assert.ok(!s.registeredItems().some((item) => item.includes(`-${tray.child.pid}-`)));
  });
});

// The menu's entries are not drawn on this desktop yet, but their fields are
// read and checked as on Windows, pictures decoded as the tray's are.
describe('trays of one process that show pictures', () => {
  // Trays of the same bytes share one decoded picture; each must still show
  // its own: a file rewritten between two trays gives the later one the new
  // picture, and setIcon on one tray leaves another of the same picture as
  // it was. Each tray is made once the one before it is drawn, as
  // xfce4-panel has been seen to leave out items registered moments apart.
  it('show each its own picture, whatever the others show or change to', async () => {
    const [first, rewritten, changed] = ['c81e64', '1ec864', '641ec8'];
    const file = path.join(session.dir, 'rewritten.png');
    const copy = path.join(session.dir, 'copy.png');
    fs.copyFileSync(desktop.makeIcon(first, { format: 'png' }), file);
    fs.copyFileSync(file, copy);
    const tray = s.startTray('path', file);
    assert.ok(await tray.next('ready'), 'the tray started');
    const one = await until(`#${first} on screen`, () => desktop.findColor(first));
    // Two icons of one colour draw one box about twice as wide.
    const shown = (hex) => desktop.findColor(hex);
    const twice = () => { const both = shown(first); return both && both.box.width > 1.5 * one.box.width; };
    const script = async (body) => {
      const before = tray.events.length;
      tray.send('script', body);
      await until('the script', () => tray.events.slice(before).find((e) => e.event === 'done'));
      assert.equal(tray.events.find((e) => e.event === 'script-error'), undefined);
    };
    await script(`global.others = [new tray.constructor(${JSON.stringify(copy)})];`);
    await until(`a second #${first} icon (the tray of the copy)`, twice, 15000);
    fs.copyFileSync(desktop.makeIcon(rewritten, { format: 'png' }), file);
    await script(`global.others.push(new tray.constructor(${JSON.stringify(file)}));`);
    await until(`#${rewritten} on screen (the tray of the rewritten file)`, () => shown(rewritten), 15000);
    await script(`tray.setIcon(${JSON.stringify(desktop.makeIcon(changed, { format: 'png' }))});`);
    await until(`#${changed} on screen, and one #${first} icon left (the tray of the copy)`,
      () => shown(changed) && shown(first) && !twice(), 15000);
    assert.ok(shown(rewritten), 'the tray of the rewritten file still shows its picture');
    await script('for (const other of global.others) other.destroy();');
    await tray.end();
  });
});

describe('menu items', () => {
  it('with a picture, an accelerator or hidden are taken; wrong fields throw a TypeError naming the item', async () => {
    const { tray } = await shownTray('5b2a6e');
    const picture = desktop.makeIcon('6e5b2a', { format: 'png' });
    tray.send('script', `
      const png = Buffer.from(${JSON.stringify(fs.readFileSync(picture).toString('base64'))}, 'base64');
      const rows = [
        [{ id: 1, title: 'a', icon: png, accelerator: 'Ctrl+Q', visible: false }, { title: 's', items: [{ id: 2, title: 'b', icon: ${JSON.stringify(picture)} }] }],
        [{ id: 1, title: 'a', icon: Buffer.from('not a picture') }],
        [{ title: 's', items: [{ id: 1, title: 'a', icon: { light: png, dark: Buffer.alloc(3) } }] }],
        [{ id: 1, title: 'a', accelerator: 81 }],
        [{ id: 1, title: 'a', visible: 'no' }],
      ];
      say({ event: 'checked', outcomes: rows.map((items) => {
        try { tray.setMenu(items); return 'taken'; } catch (error) { return error.name + ': ' + error.message; }
      }) });
    `);
    const checked = await tray.next('checked');
    assert.ok(checked, `the script ran: ${JSON.stringify(tray.events.find((e) => e.event === 'script-error'))}`);
    const expected = [
      /^taken$/,
      /^TypeError: .*menu item items\[0\]\.icon is not a picture: .*neither an ICO nor a PNG/,
      /^TypeError: .*menu item items\[0\]\.items\[0\]\.icon is not a picture/,
      /^TypeError: .*menu item items\[0\]\.accelerator must be a string/,
      /^TypeError: .*menu item items\[0\]\.visible must be a boolean/,
    ];
    assert.equal(checked.outcomes.length, expected.length);
    checked.outcomes.forEach((outcome, index) => assert.match(outcome, expected[index]));
    await tray.end();
  });
});

describe('the pixels the item offers', () => {
  // A picture larger than the largest size is scaled down to each, however
  // large it is within the bound of 64 MB decoded; a picture of 2048 pixels
  // was once refused.
  const cases = [
    { name: 'a 32-pixel PNG file', hex: '123456', kind: 'path', size: 32 },
    { name: 'a 2048-pixel PNG file', hex: '123457', kind: 'path', size: 2048 },
    { name: 'a 3000-pixel PNG in bytes', hex: '123458', kind: 'bytes', size: 3000 },
  ];
  for (const { name, hex, kind, size } of cases) {
    it(`are square ARGB32 images in network byte order at the usual panel sizes, from ${name}`, async () => {
      const { tray, service } = await shownTray(hex, kind, 'png', { size });
      const colour = [0xff, ...Buffer.from(hex, 'hex')];
      try {
        const pixmaps = s.itemProperty(service, 'IconPixmap');
        assert.deepEqual(pixmaps.map(([w, h]) => [w, h]), [16, 22, 24, 32, 48].map((n) => [n, n]));
        for (const [width, height, bytes] of pixmaps) {
          assert.equal(bytes.length, width * height * 4);
          const centre = ((height >> 1) * width + (width >> 1)) * 4;
          assert.deepEqual(bytes.slice(centre, centre + 4), colour);
        }
      } finally {
        await tray.end();
      }
    });
  }
});

describe('calls from other programs on the bus', () => {
  const item = ['/StatusNotifierItem', 'org.kde.StatusNotifierItem'];
  const cases = [
    { name: 'Activate', args: [...item, 'Activate', 'ii', '11', '-3'], event: 'click', details: { x: 11, y: -3, source: 'mouse' } },
    { name: 'SecondaryActivate', args: [...item, 'SecondaryActivate', 'ii', '0', '0'], event: 'middle-click', details: { x: 0, y: 0, source: 'mouse' } },
    // lxqt-panel calls ContextMenu for an item without a menu.
    { name: 'ContextMenu', args: [...item, 'ContextMenu', 'ii', '640', '12'], event: 'right-click', details: { x: 640, y: 12, source: 'mouse' } },
    { name: 'Scroll', args: [...item, 'Scroll', 'is', '120', 'vertical'] },
    { name: 'Activate with a string', args: [...item, 'Activate', 's', 'x'], error: /Invalid arguments 's'/ },
    { name: 'Activate with no arguments', args: [...item, 'Activate'], error: /Invalid arguments ''/ },
    { name: 'an unknown method', args: [...item, 'Explode'], error: /Unknown method/ },
    { name: 'an unknown object', args: ['/Elsewhere', 'org.kde.StatusNotifierItem', 'Activate', 'ii', '1', '2'], error: /Unknown object/ },
    { name: 'setting a property', args: ['/StatusNotifierItem', 'org.freedesktop.DBus.Properties', 'Set', 'ssv', 'org.kde.StatusNotifierItem', 'Status', 's', 'Passive'], error: /not writable/ },
  ];
  it('are answered or refused as D-Bus says, each event once, and the tray goes on', async () => {
    const { tray, service, at } = await shownTray('60f0a0');
    try {
      for (const { name, args, event, details, error } of cases) {
        const before = tray.events.length;
        const result = s.callItem(service, args);
        if (error) assert.match(result.error ?? '', error, name);
        else assert.equal(result.error, undefined, name);
        // A sentinel call after each case shows that the case's event, if
        // any, came before it and that no other came.
        s.callItem(service, [...item, 'Activate', 'ii', '-1', '-1']);
        const { sentinel } = await until(`the sentinel after ${name}`, () => {
          const found = tray.events.findIndex((e, i) => i >= before && e.details?.x === -1);
          return found < 0 ? null : { sentinel: found };
        });
        const heard = tray.events.slice(before, sentinel);
        assert.deepEqual(heard, event ? [{ event, details }] : [], name);
      }
      assert.equal(s.itemProperty(service, 'Status'), 'Active');
      desktop.click(at.x, at.y, 'left');
      await until('a real click afterwards', () =>
        tray.events.some((e) => e.event === 'click' && e.details.x === at.x));
    } finally {
      await tray.end();
    }
  });
});

// A StatusNotifierItem host reports no double clicks (a second click is a
// second Activate), so there is nothing to hold a click back for.
describe('clickDelay', () => {
  it('changes nothing: a real click raises "click" at once', async () => {
    const env = { ...process.env, QB_TRAY_OPTIONS: JSON.stringify({ clickDelay: true }) };
    const { tray, at } = await shownTray('70a0c0', 'path', 'png', { env });
    try {
      const clicked = Date.now();
      desktop.click(at.x, at.y, 'left');
      const click = await tray.next('click');
      const took = Date.now() - clicked;
      assert.ok(click, 'no click');
      assert.deepEqual(click.details, { x: at.x, y: at.y, source: 'mouse' });
      // Well under any double-click time (GTK's default is 400 ms).
      assert.ok(took < 250, `"click" came ${took} ms after the click`);
    } finally {
      await tray.end();
    }
  });
});

describe('the bus is served off the JavaScript thread', () => {
  it('answers the host while JavaScript is busy, and the events follow in order, none lost', async () => {
    const { tray, service } = await shownTray('7090e0');
    try {
      const count = 50;
      const busyFor = 4000;
      tray.send('busy', busyFor);
      assert.ok(await tray.next('busy'), 'the tray got busy');
      const started = Date.now();
      // One client process making every call in turn, each waiting for its
      // reply, so that the calls' order is the order they were answered in.
      execFileSync('bash', ['-c', `for i in $(seq 0 ${count - 1}); do
        busctl --user call -- "$1" /StatusNotifierItem org.kde.StatusNotifierItem Activate ii "$i" 7 || exit 1
      done`, 'calls', service], { timeout: 20000 });
      const answeredIn = Date.now() - started;
      // Every reply came while JavaScript was still busy.
      assert.ok(answeredIn < busyFor - 500, `${count} calls took ${answeredIn} ms`);
      await until(`${count} clicks`, () =>
        tray.events.filter((e) => e.event === 'click').length === count, 20000);
      // None of them reached JavaScript before it was free again.
      const done = tray.events.findIndex((e) => e.event === 'done' && e.op === 'busy');
      assert.ok(done >= 0 && done < tray.events.findIndex((e) => e.event === 'click'));
      const xs = tray.events.filter((e) => e.event === 'click').map((e) => e.details.x);
      assert.deepEqual(xs, [...Array(count).keys()]);
    } finally {
      await tray.end();
    }
  });
});

describe('what the script changes', () => {
  it('setVisible(false) takes the icon off the panel and true brings it back', async () => {
    const hex = 'f0a030';
    const { tray, service } = await shownTray(hex);
    try {
      const steps = [
        { visible: false, status: 'Passive', drawn: false },
        { visible: true, status: 'Active', drawn: true },
      ];
      for (const { visible, status, drawn } of steps) {
        tray.send('setVisible', visible);
        await until(`Status ${status}`, () => s.itemProperty(service, 'Status') === status);
        await until(`the icon ${drawn ? 'drawn' : 'gone'}`, () => (desktop.findColor(hex) !== null) === drawn);
      }
    } finally {
      await tray.end();
    }
  });
});

describe('setTitle', () => {
  // Neither xfce4-panel nor lxqt-panel draws a text beside an item, so what
  // reaches the bus is what is checked: the Title and Ayatana's label, each
  // with its signal, and the Title before any setTitle is the tooltip's.
  it('sets the Title and the label beside the icon; until then the Title is the tooltip', async () => {
    const { tray, service } = await shownTray('f0a040');
    const monitor = spawn('gdbus', ['monitor', '--session', '--dest', service, '--object-path', '/StatusNotifierItem'],
      { env: process.env, stdio: ['ignore', 'pipe', 'ignore'] });
    let heard = '';
    monitor.stdout.setEncoding('utf8').on('data', (chunk) => { heard += chunk; });
    try {
      await until('gdbus monitor', () => /is owned by/.test(heard));
      tray.send('setToolTip', 'tip text');
      await until('the Title from the tooltip', () => s.itemProperty(service, 'Title') === 'tip text');
      assert.equal(s.itemProperty(service, 'XAyatanaLabel'), '');
      const steps = ['Downloading 40%', '', 'Done ✓'];
      for (const text of steps) {
        tray.send('setTitle', text);
        await until(`Title ${JSON.stringify(text)}`, () => s.itemProperty(service, 'Title') === text);
        assert.equal(s.itemProperty(service, 'XAyatanaLabel'), text);
      }
      tray.send('setToolTip', 'another tip');
      await until('the tooltip changed', () => s.itemProperty(service, 'ToolTip')[2] === 'another tip');
      assert.equal(s.itemProperty(service, 'Title'), 'Done ✓', 'a set title stays when the tooltip changes');
      await until('the label signals', () => (heard.match(/XAyatanaNewLabel/g) || []).length === steps.length);
      assert.match(heard, /XAyatanaNewLabel \('Downloading 40%', ''\)/);
    } finally {
      monitor.kill();
      await tray.end();
    }
  });
});

describe('what this desktop leaves to its host', () => {
  // The panel draws the menu and owns the keyboard's place, so neither has
  // a request here: the calls answer as for nothing to close or focus, and
  // the item stays as it was.
  it('closeContextMenu() and focus() answer undefined and false, and the item goes on', async () => {
    const hex = 'f0a031';
    const { tray, service } = await shownTray(hex);
    try {
      tray.send('script', "say({ event: 'answers', close: tray.closeContextMenu(), focus: tray.focus() })");
      const answers = await until('the answers', () => tray.next('answers'));
      assert.deepEqual([answers.close, answers.focus], [undefined, false]);
      assert.equal(s.itemProperty(service, 'Status'), 'Active');
      assert.ok(desktop.findColor(hex), 'the icon is still drawn');
    } finally {
      await tray.end();
    }
  });
});

describe('the item goes with its tray', () => {
  const cases = [
    { name: 'destroy()', end: (tray) => tray.send('destroy'), exit: { code: 0, signal: null } },
    { name: 'SIGKILL', end: (tray) => tray.child.kill('SIGKILL'), exit: { code: null, signal: 'SIGKILL' } },
    { name: 'SIGINT', end: (tray) => tray.child.kill('SIGINT'), exit: { code: null, signal: 'SIGINT' } },
  ];
  for (const [i, { name, end, exit }] of cases.entries()) {
    it(`after ${name}`, async () => {
      const hex = `40f04${i}`;
      const { tray, service } = await shownTray(hex);
      end(tray);
      // The icon's going from the screen, on both platforms, is a case of
      // test/shared/lifecycle.test.js; here the bus says the item went.
      await until('the item unregistered', () =>
        !s.registeredItems().some((item) => item.startsWith(`${service}/`)));
      // The item's name went with its connection: nothing answers for it.
      const late = s.callItem(service, ['/StatusNotifierItem', 'org.kde.StatusNotifierItem', 'Activate', 'ii', '1', '1']);
      assert.match(late.error ?? '', /not activatable|was not provided|ServiceUnknown/);
      // destroy() alone lets the process end: nothing else holds its loop.
      if (name === 'destroy()') tray.child.stdin.end();
      assert.deepEqual(await tray.exited, exit);
    });
  }
});

describe('a panel that restarts', () => {
  it('shows the item again: it registers with the new watcher', async () => {
    const hex = 'c040c0';
    const { tray, service } = await shownTray(hex);
    try {
      s.restartPanel(session);
      await until('the item registered with the new watcher', () =>
        s.registeredItems().some((item) => item.startsWith(`${service}/`)));
      const at = await until('the icon drawn by the new panel', () => desktop.findColor(hex));
      desktop.click(at.x, at.y, 'left');
      const click = await tray.next('click');
      assert.ok(click, 'a click after the restart');
      assert.deepEqual(click.details, { x: at.x, y: at.y, source: 'mouse' });
    } finally {
      await tray.end();
    }
  });
});

describe('a desktop without a tray host', () => {
  let bare;
  let silent;
  before(async () => {
    // A socket that takes connections and never says a word, as a stopped
    // or wedged bus would.
    silent = { path: path.join(session.dir, 'silent-bus'), sockets: [] };
    silent.server = net.createServer((socket) => silent.sockets.push(socket));
    await new Promise((resolve) => silent.server.listen(silent.path, resolve));
    // A session bus of its own with no panel on it, so no watcher.
    bare = { pidFile: path.join(session.dir, 'bare-bus.pid'), address: path.join(session.dir, 'bare-bus') };
    spawn('setsid', ['sh', '-c', 'echo $$ > "$1"; exec dbus-daemon --session --nofork --nopidfile --address="unix:path=$2"',
      'sh', bare.pidFile, bare.address], { stdio: 'ignore' });
    await until('the bare bus', () => fs.existsSync(bare.address));
  });
  after(async () => {
    for (const socket of silent.sockets) socket.destroy();
    silent.server.close();
    if (!fs.existsSync(bare.pidFile)) return;
    const pid = Number(fs.readFileSync(bare.pidFile, 'utf8'));
    process.kill(pid);
    await until('the bare bus ended', () => !s.alive(pid));
  });

  const cases = [
    { name: 'a session bus with no StatusNotifierWatcher', bus: () => `unix:path=${bare.address}`, message: /org\.kde\.StatusNotifierWatcher/ },
    { name: 'no session bus at all', bus: () => `unix:path=${path.join(session.dir, 'nothing-here')}`, message: /session bus/ },
    // The tray's start waits for the bus by one deadline of a few seconds;
    // without it the child would wait for ever and the case never end.
    { name: 'a bus that takes the connection and never answers', bus: () => `unix:path=${silent.path}`, message: /^quillbox: the session bus did not answer \(Connection timed out\)/ },
  ];
  for (const { name, bus, message } of cases) {
    it(`new NodeTray throws QUILLBOX_NO_TRAY_HOST on ${name}`, async () => {
      const env = { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus() };
      const tray = s.startTray('path', desktop.makeIcon('808080', { format: 'png' }), { env });
      const error = await tray.next('error', 60000);
      assert.ok(error, 'the tray reported an error');
      assert.equal(error.code, 'QUILLBOX_NO_TRAY_HOST');
      assert.match(error.message, message);
      await tray.exited;
    });
  }
});
