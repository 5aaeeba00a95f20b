'use strict';
// What any other program on the session bus may send a tray's item: calls
// of the wrong shape, on names and objects that are not there, on its
// properties, by the ten thousand, and after the tray is gone; and watchers
// that vanish, refuse or never answer. The calls are made by our own client,
// build/linux-tools/bus-probe, so that each case says exactly what went on
// the bus; the tray runs in a child process (tray-child.js) whose events
// show what reached JavaScript.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFile, execFileSync, spawn } = require('child_process');
const fs = require('fs');
const path = require('path');
const readline = require('readline');
const { promisify } = require('util');
const d = require('./verbs');

if (process.platform !== 'linux') {
  it('runs on Linux only', { skip: true });
  return;
}

const probePath = path.join(__dirname, '..', '..', 'build', 'linux-tools', 'bus-probe');
const execFileAsync = promisify(execFile);
const ITEM = ['/StatusNotifierItem', 'org.kde.StatusNotifierItem'];

let desktop;
before(() => { desktop = d.startDesktop(); });
after(() => { if (desktop) d.stopDesktop(desktop); });

// One run of the probe on the bus of `env`; its output's lines.
function probe(env, ...args) {
  return execFileSync(probePath, args.map(String), { env, encoding: 'utf8', timeout: 60000 }).trim();
}

// A tray child as in desktop.js, with its standard error kept, which is
// where the add-on reports what it cannot throw.
function startTray(env, file) {
  // --expose-gc lets a test collect garbage before it reads the memory used.
  const child = spawn(process.execPath, ['--expose-gc', path.join(__dirname, 'tray-child.js'), 'path', file], {
    env, stdio: ['pipe', 'pipe', 'pipe'],
  });
  // A child that ended early closes its stdin; what is still written to it
  // is dropped rather than failing the whole file.
  child.stdin.on('error', () => {});
  const events = [];
  let stderr = '';
  let readyAt;
  readline.createInterface({ input: child.stdout }).on('line', (line) => {
    const event = JSON.parse(line);
    if (event.event === 'ready') readyAt = Date.now();
    events.push(event);
  });
  child.stderr.setEncoding('utf8').on('data', (chunk) => { stderr += chunk; });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  return {
    child, events, exited, started: Date.now(),
    get stderr() { return stderr; },
    get readyAfter() { return readyAt - this.started; },
    send(op, ...args) {
      if (!child.stdin.writableEnded) child.stdin.write(`${JSON.stringify({ op, args })}\n`);
    },
    next(name, ms) { return d.waitFor(`the tray's '${name}'`, () => events.find((e) => e.event === name), ms); },
    clicks() { return events.filter((e) => e.event === 'click'); },
    // Destroys the tray and lets the child end; one that does not end in
    // time is killed, so that a failed test cannot leave it behind. Gives
    // how it ended, and may be called again.
    async end() {
      if (child.exitCode === null && child.signalCode === null && !child.stdin.writableEnded) {
        this.send('destroy');
        child.stdin.end();
      }
      const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
      const how = await exited;
      clearTimeout(timer);
      return how;
    },
  };
}

// The item's well-known name, from the bus itself rather than a watcher,
// so that it works with any watcher or none.
function itemName(env, pid) {
  return d.waitFor(`process ${pid}'s item on the bus`, () => {
    const names = probe(env, 'call', 'org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus', 'ListNames');
    return (names.match(new RegExp(`org\\.kde\\.StatusNotifierItem-${pid}-\\d+`)) ?? [])[0];
  });
}

async function liveTray(env = desktop.env) {
  const tray = startTray(env, d.picture(desktop, 0x4070b0, 'png'));
  const ready = await tray.next('ready');
  tray.service = await itemName(env, ready.pid);
  return tray;
}

describe('calls of every shape on a live item', () => {
  const at = (...rest) => [...ITEM, ...rest];
  const props = (...rest) => [ITEM[0], 'org.freedesktop.DBus.Properties', ...rest];
  const cases = [
    { name: 'SecondaryActivate with strings', call: at('SecondaryActivate', 'ss', 'a', 'b'), answer: /^error org\.freedesktop\.DBus\.Error\.InvalidArgs .*'ss'/ },
    { name: 'ContextMenu with one number', call: at('ContextMenu', 'i', '5'), answer: /^error org\.freedesktop\.DBus\.Error\.InvalidArgs .*'i'/ },
    { name: 'ContextMenu with unsigned numbers', call: at('ContextMenu', 'uu', '1', '2'), answer: /InvalidArgs .*'uu'/ },
    { name: 'Activate with an extra argument', call: at('Activate', 'iii', '1', '2', '3'), answer: /InvalidArgs .*'iii'/ },
    { name: 'Activate with 64-bit numbers', call: at('Activate', 'xx', '1', '2'), answer: /InvalidArgs .*'xx'/ },
    { name: 'Activate at the extremes of int32', call: at('Activate', 'ii', '2147483647', '-2147483648'), answer: /^reply$/, event: { event: 'click', details: { x: 2147483647, y: -2147483648, source: 'mouse' } } },
    { name: 'Scroll with its arguments swapped', call: at('Scroll', 'si', 'vertical', '1'), answer: /InvalidArgs .*'si'/ },
    { name: 'Scroll with an odd orientation', call: at('Scroll', 'is', '-7', 'diagonal'), answer: /^reply$/ },
    { name: 'ProvideXdgActivationToken', call: at('ProvideXdgActivationToken', 's', 'token'), answer: /^reply$/ },
    { name: 'an unknown method', call: at('SelfDestruct'), answer: /^error org\.freedesktop\.DBus\.Error\.UnknownMethod / },
    { name: 'an unknown interface on the item', call: [ITEM[0], 'org.example.Nothing', 'Activate', 'ii', '1', '2'], answer: /^error org\.freedesktop\.DBus\.Error\.UnknownMethod / },
    { name: 'the item\'s interface on the root path', call: ['/', ITEM[1], 'Activate', 'ii', '1', '2'], answer: /^error org\.freedesktop\.DBus\.Error\.UnknownObject / },
    { name: 'a path below the item', call: ['/StatusNotifierItem/deeper', ITEM[1], 'Activate', 'ii', '1', '2'], answer: /^error org\.freedesktop\.DBus\.Error\.UnknownObject / },
    { name: 'Get Status', call: props('Get', 'ss', ITEM[1], 'Status'), answer: /^reply v <s Active>$/ },
    { name: 'Get an unknown property', call: props('Get', 'ss', ITEM[1], 'Colour'), answer: /UnknownProperty/ },
    { name: 'Get on an unknown interface', call: props('Get', 'ss', 'org.example.Nothing', 'Status'), answer: /^error org\.freedesktop\.DBus\.Error\.UnknownProperty / },
    { name: 'Get with a missing argument', call: props('Get', 's', ITEM[1]), answer: /InvalidArgs/ },
    { name: 'GetAll', call: props('GetAll', 's', ITEM[1]), answer: /^reply a\{sv\} \[.*\{Id <s quillbox-\d+-\d+>\}.*\{ItemIsMenu <b false>\}/ },
    { name: 'GetAll of an unknown interface', call: props('GetAll', 's', 'org.example.Nothing'), answer: /^error org\.freedesktop\.DBus\.Error\.UnknownInterface / },
    { name: 'Set of a read-only property', call: props('Set', 'ss', ITEM[1], 'Title', 's', 'hijacked'), set: true, answer: /PropertyReadOnly/ },
    { name: 'Set of an unknown property', call: props('Set', 'ss', ITEM[1], 'Colour', 's', 'red'), set: true, answer: /UnknownProperty/ },
    { name: 'Set with a value of the wrong type', call: props('Set', 'ss', ITEM[1], 'ItemIsMenu', 'i', '1'), set: true, answer: /^error org\.freedesktop\.DBus\.Error\.PropertyReadOnly / },
    { name: 'Introspect', call: ['/StatusNotifierItem', 'org.freedesktop.DBus.Introspectable', 'Introspect'], answer: /^reply s .*<interface name="org\.kde\.StatusNotifierItem">/s },
    { name: 'Ping', call: ['/', 'org.freedesktop.DBus.Peer', 'Ping'], answer: /^reply$/ },
  ];

  it('are answered or refused as D-Bus says, each event once, the item unchanged, and the tray goes on', async () => {
    const tray = await liveTray();
    try {
      for (const { name, call, answer, event, set } of cases) {
        const before = tray.events.length;
        // A Set goes through the probe's own mode, which wraps the last
        // value in a variant of the given type.
        const answered = set
          ? probe(desktop.env, 'set', tray.service, call[0], ...call.slice(4, 6), call[6], call[7])
          : probe(desktop.env, 'call', tray.service, ...call);
        assert.match(answered, answer, name);
        // A sentinel call after each case shows that the case's event, if
        // any, came before it and that no other came.
        probe(desktop.env, 'call', tray.service, ...at('Activate', 'ii', '-1', '-1'));
        const sentinel = await d.waitFor(`the sentinel after ${name}`, () => {
          const i = tray.events.findIndex((e, k) => k >= before && e.details?.x === -1);
          return i < 0 ? undefined : i;
        });
        assert.deepEqual(tray.events.slice(before, sentinel), event ? [event] : [], name);
      }
      // Nothing written from outside changed what the item shows.
      assert.match(probe(desktop.env, 'get', tray.service, ...ITEM, 'Title'), /^reply v <s >$/);
      assert.match(probe(desktop.env, 'get', tray.service, ...ITEM, 'ItemIsMenu'), /^reply v <b false>$/);
      tray.send('setToolTip', 'still here');
      await d.waitFor('the new tooltip', () =>
        /<s still here>/.test(probe(desktop.env, 'get', tray.service, ...ITEM, 'Title')) ? true : undefined);
      assert.deepEqual(await tray.end(), { code: 0, signal: null });
    } finally {
      await tray.end();
    }
  });
});

describe('a flood of calls', () => {
  // One flood from the probe, run without blocking this process, so that
  // the child's events are read while it goes; checks every call was
  // answered and that JavaScript heard them all, in order.
  async function flood(tray, count, round) {
    const from = tray.clicks().length;
    const { stdout } = await execFileAsync(probePath, ['flood', count, tray.service, ...ITEM, 'Activate', 'ii', '%n', round]
      .map(String), { env: desktop.env, timeout: 60000 });
    const [, sent, replies, errors] = /^flood sent (\d+) replies (\d+) errors (\d+)/.exec(stdout);
    assert.deepEqual([sent, replies, errors].map(Number), [count, count, 0], stdout);
    await d.waitFor(`${count} clicks of round ${round}`, () =>
      tray.clicks().length === from + count ? true : undefined, 30000);
    const heard = tray.clicks().slice(from);
    assert.ok(heard.every((e, i) => e.details.x === i && e.details.y === round), `round ${round} in order`);
  }

  it('10,000 Activate calls at once are all answered and reach JavaScript in order, round after round, memory steady', async (t) => {
    const tray = await liveTray();
    try {
      const rss = [];
      const rounds = 6;
      for (let round = 0; round < rounds; round++) {
        await flood(tray, 10000, round);
        // The garbage of the events' JSON is collected first, so that what
        // is left is what the tray keeps.
        const from = tray.events.length;
        tray.send('script', 'gc(); say({ event: \'rss\', kib: process.memoryUsage().rss >> 10 })');
        rss.push(await d.waitFor('the memory used', () => tray.events.slice(from).find((e) => e.event === 'rss')?.kib));
      }
      t.diagnostic(`resident KiB after each round: ${rss.join(', ')}`);
      // The first rounds grow the heaps to their working size (10,000
      // events queued at once); the 30,000 calls after them may not grow
      // them by more than about 70 bytes a call.
      assert.ok(rss[rounds - 1] - rss[2] < 2 * 1024, `resident KiB after each round: ${rss.join(', ')}`);
      assert.deepEqual(await tray.end(), { code: 0, signal: null });
    } finally {
      await tray.end();
    }
  });

  it('keeps no JavaScript call waiting: setToolTip during floods returns at once', async (t) => {
    const tray = await liveTray();
    try {
      // setToolTip takes the lock that the bus thread holds while it
      // answers; the longest of those calls is said when the script is
      // told to stop.
      tray.send('script', `
        let worst = 0;
        const tick = () => {
          const t = process.hrtime.bigint();
          tray.setToolTip(String(Math.random()));
          worst = Math.max(worst, Number(process.hrtime.bigint() - t) / 1e6);
          if (!globalThis.stopTicking) setTimeout(tick, 2); else say({ event: 'worst', ms: worst });
        };
        tick();`);
      for (let round = 0; round < 2; round++) await flood(tray, 10000, round);
      tray.send('script', 'globalThis.stopTicking = true');
      const { ms } = await tray.next('worst');
      t.diagnostic(`longest setToolTip ${ms.toFixed(1)} ms`);
      assert.ok(ms < 500, `setToolTip took up to ${ms} ms during the floods`);
      assert.deepEqual(await tray.end(), { code: 0, signal: null });
    } finally {
      tray.send('script', 'globalThis.stopTicking = true');
      await tray.end();
    }
  });

  it('destroy() from a listener in the middle of a flood: every call answered, each answered one heard once, a clean exit', async () => {
    const count = 10000;
    const tray = await liveTray();
    try {
      tray.send('script', `
        let heard = 0;
        tray.on('click', () => { if (++heard === 2000) { tray.destroy(); say({ event: 'destroyed' }); } });`);
      await tray.next('done');
      const out = probe(desktop.env, 'flood', count, tray.service, ...ITEM, 'Activate', 'ii', '%n', '0');
      const [replies, errors] = /^flood sent \d+ replies (\d+) errors (\d+)/.exec(out).slice(1).map(Number);
      assert.equal(replies + errors, count, out);
      assert.ok(replies >= 2000, out);
      // Calls that came after the item's connection closed were refused by
      // the bus, not left unanswered.
      if (errors) assert.match(out, /first org\.freedesktop\.DBus\.Error\.(ServiceUnknown|NoReply|NameHasNoOwner)/);
      await tray.next('destroyed');
      // Events already on their way when destroy() came are still
      // delivered; so every call the item answered is one click, in order,
      // and nothing else arrives.
      await d.waitFor(`${replies} clicks`, () => (tray.clicks().length >= replies ? true : undefined), 10000);
      await d.sleep(300);
      const xs = tray.clicks().map((e) => e.details.x);
      assert.equal(xs.length, replies);
      assert.ok(xs.every((x, i) => x === i), 'the clicks in order');
      tray.child.stdin.end();
      assert.deepEqual(await tray.end(), { code: 0, signal: null });
    } finally {
      await tray.end();
    }
  });
});

describe("a peer's costly calls", () => {
  // A peer keeps the tray's connection busy with calls that each name every
  // node of a 500-item menu and 200,000 property names, always one more
  // waiting behind the one being answered. The probe hears the tray's
  // answers and its signals in the order the tray sent them, so a tooltip
  // that had to wait for the calls to stop would come after the stream.
  it('setToolTip() during the stream returns, and its NewToolTip goes out between the answers', async () => {
    const tray = await liveTray();
    let stream;
    try {
      tray.send('script', `tray.setMenu(Array.from({ length: 500 }, (_, i) => ({ id: i + 1, title: 'item ' + i, enabled: i % 2 === 0 })));`);
      await tray.next('done');
      stream = spawn(probePath, ['stream', 2, tray.service, '/MenuBar', 'com.canonical.dbusmenu', 'GetGroupProperties',
        'aias', '', '*200000:name-'], { env: desktop.env, stdio: ['pipe', 'pipe', 'inherit'] });
      const lines = [];
      readline.createInterface({ input: stream.stdout }).on('line', (line) => lines.push(line));
      await d.waitFor('the first answer', () => (lines.includes('reply 1') ? true : undefined), 120000);
      const mark = tray.events.length;
      tray.send('setToolTip', 'between the answers');
      await d.waitFor('setToolTip to return', () => tray.events.slice(mark).find((e) => e.event === 'done'), 120000);
      await d.waitFor('NewToolTip from the tray', () => (lines.includes('signal NewToolTip') ? true : undefined), 120000);
      // The stream still runs: the signal came before the peer stopped.
      assert.equal(stream.exitCode, null);
      assert.ok(!lines.some((line) => /^error/.test(line)), lines.join('\n'));
      assert.match(probe(desktop.env, 'get', tray.service, ...ITEM, 'ToolTip'), /between the answers/);
    } finally {
      if (stream) {
        stream.stdin.end();
        await new Promise((resolve) => (stream.exitCode === null ? stream.once('exit', resolve) : resolve()));
      }
      await tray.end();
    }
  });
});

describe('calls after destroy()', () => {
  it('are refused by the bus for the item\'s names, and the process lives on', async () => {
    const tray = await liveTray();
    const unique = /^reply s (:\S+)$/.exec(probe(desktop.env, 'call', 'org.freedesktop.DBus', '/org/freedesktop/DBus',
      'org.freedesktop.DBus', 'GetNameOwner', 's', tray.service))[1];
    // destroy() from a script, so that the child goes on taking commands.
    tray.send('script', 'tray.destroy()');
    await tray.next('done');
    for (const name of [tray.service, unique]) {
      await d.waitFor(`${name} gone from the bus`, () =>
        /NameHasNoOwner/.test(probe(desktop.env, 'call', 'org.freedesktop.DBus', '/org/freedesktop/DBus',
          'org.freedesktop.DBus', 'GetNameOwner', 's', name)) ? true : undefined);
      const calls = [
        [...ITEM, 'Activate', 'ii', '1', '1'],
        [ITEM[0], 'org.freedesktop.DBus.Properties', 'GetAll', 's', ITEM[1]],
      ];
      for (const call of calls) {
        assert.match(probe(desktop.env, 'call', name, ...call), /^error org\.freedesktop\.DBus\.Error\.(ServiceUnknown|NameHasNoOwner) /);
      }
    }
    // The process is still there and its JavaScript still runs; the
    // destroyed tray's methods do nothing.
    tray.send('script', `tray.setToolTip('late'); tray.setVisible(false); say({ event: 'alive', visible: tray.visible });`);
    assert.deepEqual(await tray.next('alive'), { event: 'alive', visible: false });
    assert.deepEqual(tray.clicks(), []);
    tray.child.stdin.end();
    assert.deepEqual(await tray.end(), { code: 0, signal: null });
  });
});

// A session bus of its own, with no panel on it; stop() ends it by its PID.
async function privateBus(name) {
  const bus = { pidFile: path.join(desktop.dir, `${name}.pid`), address: path.join(desktop.dir, name) };
  spawn('setsid', ['sh', '-c', 'echo $$ > "$1"; exec dbus-daemon --session --nofork --nopidfile --address="unix:path=$2"',
    'sh', bus.pidFile, bus.address], { stdio: 'ignore' });
  await d.waitFor(`the bus ${name}`, () => (fs.existsSync(bus.address) && fs.existsSync(bus.pidFile) ? true : undefined));
  bus.env = { ...desktop.env, DBUS_SESSION_BUS_ADDRESS: `unix:path=${bus.address}` };
  bus.stop = () => {
    const pid = Number(fs.readFileSync(bus.pidFile, 'utf8'));
    fs.rmSync(bus.pidFile);
    process.kill(pid);
  };
  return bus;
}

// The probe as the bus's watcher, in `mode`; its log fills as it goes.
function startWatcher(env, mode) {
  const child = spawn(probePath, ['watcher', mode], { env, stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = [];
  readline.createInterface({ input: child.stdout }).on('line', (line) => lines.push(line));
  const exited = new Promise((resolve) => child.on('exit', resolve));
  return {
    lines,
    command(line) { child.stdin.write(`${line}\n`); },
    wait(pattern, from = 0) {
      return d.waitFor(`the watcher's '${pattern}'`, () => lines.slice(from).find((l) => pattern.test(l)));
    },
    // Ends it and waits until it has, so that the next one can own the name.
    async stop() { child.stdin.end(); await exited; },
  };
}

describe('watchers of every kind', () => {
  // The probe is the only watcher on this bus.
  let bus;
  before(async () => { bus = await privateBus('watcher-bus'); });
  after(() => { if (fs.existsSync(bus.pidFile)) bus.stop(); });

  async function clickThrough(tray, x) {
    probe(bus.env, 'call', tray.service, ...ITEM, 'Activate', 'ii', x, 0);
    await d.waitFor(`the click at ${x}`, () => tray.clicks().some((e) => e.details.x === x) ? true : undefined);
  }

  it('one that gives its name up and takes it again, or ends and another starts, is registered with again', async () => {
    let watcher = startWatcher(bus.env, 'answer');
    await watcher.wait(/^owned$/);
    const tray = await liveTray(bus.env);
    try {
      await watcher.wait(new RegExp(`^register :\\S+ ${tray.service}$`));
      // Each step gives the watcher that should hear the item next and
      // where its log stood before.
      const steps = [
        { name: 'the name given up and taken again', act: async () => {
          const from = watcher.lines.length;
          watcher.command('release');
          await watcher.wait(/^released$/, from);
          watcher.command('own');
          return from;
        } },
        { name: 'the watcher ended and another started', act: async () => {
          await watcher.stop();
          watcher = startWatcher(bus.env, 'answer');
          return 0;
        } },
      ];
      for (const { name, act } of steps) {
        const from = await act();
        const registered = new RegExp(`^register :\\S+ ${tray.service}$`);
        await watcher.wait(registered, from);
        await d.sleep(200);
        assert.equal(watcher.lines.slice(from).filter((l) => registered.test(l)).length, 1, name);
      }
      await clickThrough(tray, 31);
      assert.equal(tray.stderr, '');
      assert.deepEqual(await tray.end(), { code: 0, signal: null });
    } finally {
      await tray.end();
      await watcher.stop();
    }
  });

  const cases = [
    // The watcher that never answered ends with the call still open; the
    // bus answers it for the watcher, and the add-on says so.
    { mode: 'silent', does: 'never answers', stderr: /^$/, afterItEnds: /^quillbox: the StatusNotifierWatcher did not answer the item's registration; the item waits for the next watcher\n$/ },
    { mode: 'refuse', does: 'refuses the item', stderr: /^quillbox: the StatusNotifierWatcher refused the item \(org\.kde\.StatusNotifierWatcher\.Error\.Refused: this watcher refuses every item\)\n$/ },
  ];
  for (const { mode, does, stderr, afterItEnds = stderr } of cases) {
    it(`one that ${does} does not hold up new NodeTray, the tray works, and the next watcher is registered with`, async () => {
      let watcher = startWatcher(bus.env, mode);
      await watcher.wait(/^owned$/);
      const tray = await liveTray(bus.env);
      try {
        // Node's own start takes a few hundred milliseconds; a registration
        // that waited on the watcher took seconds more.
        assert.ok(tray.readyAfter < 2500, `ready after ${tray.readyAfter} ms`);
        const registered = new RegExp(`^register :\\S+ ${tray.service}$`);
        await watcher.wait(registered);
        await clickThrough(tray, 17);
        tray.send('setToolTip', 'answered');
        await d.waitFor('the tooltip', () =>
          /<s answered>/.test(probe(bus.env, 'get', tray.service, ...ITEM, 'Title')) ? true : undefined);
        await d.sleep(200);
        assert.match(tray.stderr, stderr);
        await watcher.stop();
        await d.waitFor('what the add-on wrote', () => (afterItEnds.test(tray.stderr) ? true : undefined), 2000)
          .catch(() => assert.match(tray.stderr, afterItEnds));
        watcher = startWatcher(bus.env, 'answer');
        await watcher.wait(registered);
        await clickThrough(tray, 18);
        assert.deepEqual(await tray.end(), { code: 0, signal: null });
      } finally {
        await tray.end();
        await watcher.stop();
      }
    });
  }
});

describe('names and buses that go wrong', () => {
  let bus;
  before(async () => { bus = await privateBus('names-bus'); });
  after(() => { if (fs.existsSync(bus.pidFile)) bus.stop(); });

  it('a tray whose usual bus name another program holds is shown by the panel under its connection\'s unique name', async () => {
    // The panel's own watcher and host this time, so that what is checked
    // is that a real host shows and clicks such an item.
    const tray = await liveTray();
    let squatter;
    try {
      // The next tray of this process would take the next number.
      const next = tray.service.replace(/-(\d+)$/, (_, n) => `-${Number(n) + 1}`);
      squatter = spawn(probePath, ['own', next], { env: desktop.env, stdio: ['pipe', 'pipe', 'inherit'] });
      const owned = [];
      readline.createInterface({ input: squatter.stdout }).on('line', (line) => owned.push(line));
      await d.waitFor(`${next} taken`, () => (owned.includes(`owned ${next}`) ? true : undefined));
      const colour = 0xa0207f;
      tray.send('script', `
        const second = new tray.constructor(${JSON.stringify(d.picture(desktop, colour, 'png'))});
        second.on('click', (details) => say({ event: 'second-click', details }));
        globalThis.second = second;
        say({ event: 'second' });`);
      await tray.next('second');
      await d.waitFor('an item registered by its unique name', () =>
        d.registeredItems(desktop).some((item) => item.startsWith(':')) ? true : undefined);
      const box = await d.waitFor('the second icon drawn', () => d.findColour(desktop, colour));
      d.click(desktop, box.x, box.y, 1);
      assert.deepEqual((await tray.next('second-click')).details, { x: box.x, y: box.y, source: 'mouse' });
      tray.send('script', 'globalThis.second.destroy()');
      await d.waitFor('the second icon gone', () => (d.findColour(desktop, colour) ? undefined : true));
      assert.deepEqual(await tray.end(), { code: 0, signal: null });
    } finally {
      await tray.end();
      if (squatter) squatter.stdin.end();
    }
  });

  it('a tray whose session bus ends emits close once, and its process can end', async () => {
    const watcher = startWatcher(bus.env, 'answer');
    await watcher.wait(/^owned$/);
    const tray = await liveTray(bus.env);
    try {
      tray.send('script', `tray.on('close', () => say({ event: 'close', visible: tray.visible }));`);
      await tray.next('done');
      bus.stop();
      assert.deepEqual(await tray.next('close'), { event: 'close', visible: false });
      await d.sleep(200);
      assert.equal(tray.events.filter((e) => e.event === 'close').length, 1);
      // Nothing but its stdin holds the process now.
      tray.child.stdin.end();
      assert.deepEqual(await tray.end(), { code: 0, signal: null });
    } finally {
      await tray.end();
      await watcher.stop();
    }
  });
});
