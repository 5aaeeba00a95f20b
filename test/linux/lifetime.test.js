'use strict';
// How long a tray keeps its process alive (ref, unref, hasRef) and whether
// the desktop can show a tray at all (trayAvailable), on a real panel. Each
// tray runs in a child process, so that a process ending by itself can be
// watched from outside; the watcher's list and the screen show what is left.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawn, spawnSync } = require('child_process');
const fs = require('fs');
const net = require('net');
const path = require('path');
const d = require('./verbs');

if (process.platform !== 'linux') {
  it('runs on Linux only', { skip: true });
  return;
}

const root = path.join(__dirname, '..', '..');

let desktop;
before(() => { desktop = d.startDesktop(); });
after(() => { if (desktop) d.stopDesktop(desktop); });

// A tray of this colour in a child process, once the panel draws it.
async function shownTray(colour) {
  const tray = d.startTray(desktop, 'path', d.picture(desktop, colour, 'png'));
  const ready = await tray.next('ready');
  const service = await d.itemOf(desktop, ready.pid);
  const box = await d.waitFor(`#${colour.toString(16)} on screen`, () => d.findColour(desktop, colour));
  return { tray, pid: ready.pid, service, box };
}

// Runs a script body in the tray's child and waits for its 'done'.
async function script(tray, body) {
  const mark = tray.events.length;
  tray.send('script', body);
  await d.waitFor('the script', () => tray.events.slice(mark).find((e) => e.event === 'done'));
  return tray.events.slice(mark);
}

// Resolves with true once the child has ended, or false if it still runs
// after `ms`.
function endsWithin(tray, ms) {
  return Promise.race([tray.exited.then(() => true), d.sleep(ms).then(() => false)]);
}

// Waits until the watcher lists no item whose entry contains `mark` (a
// process's "-PID-", or one item's "name/") and the colour has left the
// screen.
async function gone(colour, mark) {
  await d.waitFor(`${mark} to leave the watcher`, () =>
    (d.registeredItems(desktop).some((item) => item.includes(mark)) ? undefined : true));
  await d.waitFor(`#${colour.toString(16)} to leave the screen`, () =>
    (d.findColour(desktop, colour) ? undefined : true));
}

describe('tray.unref() and tray.ref()', () => {
  it('hasRef says true by default and follows unref/ref, both return the tray, and a destroyed tray says false', async () => {
    const { tray } = await shownTray(0x30a0f0);
    const [said] = await script(tray, `
      const seen = [tray.hasRef()];
      const back = [tray.unref() === tray];
      seen.push(tray.hasRef());
      back.push(tray.unref() === tray);
      seen.push(tray.hasRef());
      back.push(tray.ref() === tray);
      seen.push(tray.hasRef());
      back.push(tray.ref() === tray);
      seen.push(tray.hasRef());
      tray.destroy();
      seen.push(tray.hasRef());
      back.push(tray.ref() === tray, tray.unref() === tray);
      seen.push(tray.hasRef());
      say({ event: 'seen', seen, back });`);
    assert.deepEqual(said, { event: 'seen', seen: [true, false, false, true, true, false, false], back: Array(6).fill(true) });
    tray.child.stdin.end();
    assert.deepEqual(await tray.exited, { code: 0, signal: null });
  });

  it('unref() lets the process end by itself with its tray alive, and the icon goes with it', async () => {
    const colour = 0xf0a030;
    const { tray, pid } = await shownTray(colour);
    await script(tray, 'tray.unref();');
    // The commands' stdin is all that keeps the child's loop alive now.
    tray.child.stdin.end();
    assert.ok(await endsWithin(tray, 5000), 'the child ended by itself');
    assert.deepEqual(await tray.exited, { code: 0, signal: null });
    await gone(colour, `-${pid}-`);
  });

  it('ref() after unref() keeps the process running until destroy()', async () => {
    const colour = 0x40f0a0;
    const { tray, pid } = await shownTray(colour);
    // A timer that does not hold the loop destroys the tray later.
    await script(tray, `
      tray.unref().ref();
      setTimeout(() => { say({ event: 'destroying' }); tray.destroy(); }, 1500).unref();`);
    tray.child.stdin.end();
    assert.equal(await endsWithin(tray, 1000), false, 'the tray kept the child running');
    assert.ok(d.findColour(desktop, colour), 'and its icon is still shown');
    assert.ok(await endsWithin(tray, 5000), 'the child ended after destroy()');
    assert.ok(tray.events.some((e) => e.event === 'destroying'));
    assert.deepEqual(await tray.exited, { code: 0, signal: null });
    await gone(colour, `-${pid}-`);
  });

  it('events still arrive while unref\'d if something else keeps the loop alive', async () => {
    const colour = 0xa030f0;
    const { tray, pid, box } = await shownTray(colour);
    await script(tray, 'tray.unref();');
    d.click(desktop, box.x, box.y, 1);
    assert.deepEqual((await tray.next('click')).details, { x: box.x, y: box.y, source: 'mouse' });
    tray.child.stdin.end();
    assert.ok(await endsWithin(tray, 5000), 'the child ended by itself');
    await gone(colour, `-${pid}-`);
  });

  it('counts each tray on its own: the process ends only when every tray has let go', async () => {
    const first = 0x90f030;
    const second = 0xf03090;
    const { tray, pid, service } = await shownTray(first);
    const picture = d.picture(desktop, second, 'png');
    await script(tray, `
      globalThis.other = new tray.constructor(${JSON.stringify(picture)});
      // The first lets go and then ends: neither may let go of the other's hold.
      tray.unref();
      tray.destroy();
      setTimeout(() => { say({ event: 'letting go' }); globalThis.other.unref(); }, 1500).unref();`);
    await d.waitFor('the second icon', () => d.findColour(desktop, second));
    await gone(first, `${service}/`);
    tray.child.stdin.end();
    assert.equal(await endsWithin(tray, 1000), false, 'the second tray kept the child running');
    assert.ok(await endsWithin(tray, 5000), 'the child ended once the second tray let go');
    assert.ok(tray.events.some((e) => e.event === 'letting go'));
    assert.deepEqual(await tray.exited, { code: 0, signal: null });
    await gone(second, `-${pid}-`);
  });
});

describe('trayAvailable()', () => {
  // Asked in a child with the given bus address, as a script starting on
  // such a desktop would; gives the answer and how long the call took.
  function ask(address) {
    const env = { ...desktop.env };
    if (address === undefined) delete env.DBUS_SESSION_BUS_ADDRESS;
    else env.DBUS_SESSION_BUS_ADDRESS = address;
    delete env.XDG_RUNTIME_DIR;
    const out = spawnSync(process.execPath, ['-e', `
      const quillbox = require(${JSON.stringify(root)});
      const started = process.hrtime.bigint();
      const answer = quillbox.trayAvailable();
      const ms = Number(process.hrtime.bigint() - started) / 1e6;
      process.stdout.write(JSON.stringify({ answer, ms, keys: Object.keys(answer) }));`],
    { env, encoding: 'utf8', timeout: 20000 });
    assert.equal(out.status, 0, out.stderr);
    return JSON.parse(out.stdout);
  }

  let bare;
  let watcherOnly;
  let claimingWatcher;
  let silent;
  before(async () => {
    // A session bus of its own with no panel on it, so no watcher; and a
    // second one on which a watcher runs that no host has registered with.
    const busOf = (name) => {
      const bus = { pidFile: path.join(desktop.dir, `${name}.pid`), socket: path.join(desktop.dir, name) };
      spawn('setsid', ['sh', '-c', 'echo $$ > "$1"; exec dbus-daemon --session --nofork --nopidfile --address="unix:path=$2"',
        'sh', bus.pidFile, bus.socket], { stdio: 'ignore' });
      bus.address = `unix:path=${bus.socket}`;
      return bus;
    };
    bare = busOf('bare-bus');
    watcherOnly = busOf('watcher-bus');
    // A watcher of kded5's that says a host has registered although none
    // runs, as kded5's does whenever Plasma's shell is down.
    claimingWatcher = busOf('claiming-bus');
    await d.waitFor('the buses', () => ([bare, watcherOnly, claimingWatcher].every((bus) => fs.existsSync(bus.socket)) ? true : undefined));
    for (const [bus, args] of [[watcherOnly, []], [claimingWatcher, ['--claims-host']]]) {
      bus.watcher = spawn(path.join(root, 'build', 'linux-tools', 'sni-watcher'), args, {
        env: { ...desktop.env, DBUS_SESSION_BUS_ADDRESS: bus.address }, stdio: ['pipe', 'pipe', 'inherit'],
      });
      await new Promise((resolve, reject) => {
        bus.watcher.stdout.once('data', resolve);
        bus.watcher.once('exit', (code) => reject(new Error(`the test watcher ended (${code})`)));
      });
    }
    // A socket that takes connections and never says a word, as a hung bus
    // would.
    silent = { path: path.join(desktop.dir, 'silent-bus'), sockets: [] };
    silent.server = net.createServer((socket) => silent.sockets.push(socket));
    await new Promise((resolve) => silent.server.listen(silent.path, resolve));
  });
  after(() => {
    for (const bus of [watcherOnly, claimingWatcher]) if (bus?.watcher) bus.watcher.stdin.end();
    for (const bus of [bare, watcherOnly, claimingWatcher]) {
      if (bus && fs.existsSync(bus.pidFile)) process.kill(Number(fs.readFileSync(bus.pidFile, 'utf8')));
    }
    if (silent) {
      for (const socket of silent.sockets) socket.destroy();
      silent.server.close();
    }
  });

  it('is available with an empty reason on the panel\'s session, and makes no tray', () => {
    const before = d.registeredItems(desktop);
    const { answer, keys } = ask(desktop.env.DBUS_SESSION_BUS_ADDRESS);
    assert.deepEqual(answer, { available: true, reason: '' });
    assert.deepEqual(keys, ['available', 'reason']);
    assert.deepEqual(d.registeredItems(desktop), before);
  });

  const cases = [
    { name: 'a session bus with no StatusNotifierWatcher', bus: () => bare.address, reason: /^no watcher: .*org\.kde\.StatusNotifierWatcher/ },
    { name: 'a watcher without a host', bus: () => watcherOnly.address, reason: /^watcher without a host: / },
    { name: 'a watcher that claims a host no one runs', bus: () => claimingWatcher.address, reason: /^watcher without a host: org\.kde\.kded5 .*no org\.kde\.StatusNotifierHost-\* name/ },
    { name: 'no session bus at that address', bus: () => `unix:path=${path.join(desktop.dir, 'nothing-here')}`, reason: /^no session bus: .*No such file/ },
    { name: 'no session bus address at all', bus: () => undefined, reason: /^no session bus: DBUS_SESSION_BUS_ADDRESS is not set/ },
    { name: 'a bus that never answers', bus: () => `unix:path=${silent.path}`, reason: /^no session bus: .*timed out/i },
  ];
  for (const { name, bus, reason } of cases) {
    it(`says what is missing on ${name}, within its second`, () => {
      const { answer, ms } = ask(bus());
      assert.equal(answer.available, false);
      assert.match(answer.reason, reason);
      assert.ok(ms < 1500, `took ${ms} ms`);
    });
  }
});
