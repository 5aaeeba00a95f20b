'use strict';
// The Linux benchmarks, run in Linux node on the session that
// scripts/bench-linux.sh brings up (Xvfb, a session bus, xfce4-panel): how
// long from `new` until the panel draws the icon, from a real click on the
// icon until the 'click' listener runs, and the memory of each further
// tray, side by side with the bare sd-bus floor (bench/linux/floor.c) and,
// where it has the same thing, the npm package systray2, whose Go helper
// shows its icon through libayatana-appindicator. The tables go to stdout
// and to build/bench-linux/results.md, every sample to results.json.
//
// It prints figures and never judges them; it fails only when a step does
// not happen at all (an icon that never shows, a click that never arrives).
const { spawn, execFile, execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const readline = require('readline');
const desktop = require('../../dev/linux-desktop');

const root = path.join(__dirname, '..', '..');
const outDir = path.join(root, 'build', 'bench-linux');
const xbenchPath = path.join(outDir, 'xbench');
const floorPath = path.join(outDir, 'floor');
const burstPath = path.join(outDir, 'burst');
const peerPath = path.join(root, 'build', 'bench', 'peer', 'node_modules', 'systray2');

// QB_BENCH_SCALE=0.3 or so gives a quick run with fewer samples.
const scale = Number(process.env.QB_BENCH_SCALE || 1);
const count = (n, least = 3) => Math.max(least, Math.round(n * scale));
// A step that takes longer than this did not happen.
const STEP_TIMEOUT = 15000;
// GTK takes two presses within its double-click time (400 ms) as a double
// click, so clicks on an icon are spaced further apart than that.
const CLICK_SPACING = 500;
// Activate calls per burst for the event rate.
const BURST = count(100000, 10000);

const now = () => process.hrtime.bigint();
const ms = (from, to) => Number(BigInt(to) - BigInt(from)) / 1e6;
const sleep = (delay) => new Promise((resolve) => setTimeout(resolve, delay));
const log = (message) => console.log(`bench-linux: ${message}`);

function within(promise, what) {
  let timer;
  const timeout = new Promise((resolve, reject) => {
    timer = setTimeout(() => reject(new Error(`${what} did not happen within ${STEP_TIMEOUT} ms`)), STEP_TIMEOUT);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

// A child process whose stdout lines can be awaited one by one.
function lines(file, args, options = {}) {
  const child = spawn(file, args, { stdio: ['pipe', 'pipe', 'inherit'], ...options });
  const queue = [];
  const waiting = [];
  readline.createInterface({ input: child.stdout }).on('line', (line) => {
    if (waiting.length) waiting.shift()(line);
    else queue.push(line);
  });
  const exited = new Promise((resolve) => child.on('exit', (code) => {
    resolve(code);
    while (waiting.length) waiting.shift()(null);
  }));
  return {
    child,
    exited,
    next: (what) => within(new Promise((resolve) => {
      if (queue.length) resolve(queue.shift());
      else waiting.push(resolve);
    }), what),
    stop() { child.stdin.end(); return exited; },
  };
}

// Starts an xbench watcher and waits until it has looked once; at() gives
// the clock reading and place of the look that saw the change.
async function watch(colour, { gone = false } = {}) {
  const watcher = lines(xbenchPath, ['watch', colour, ...(gone ? ['--gone'] : [])]);
  const ready = await watcher.next(`the watcher for ${colour}`);
  if (!/^ready/.test(ready || '')) throw new Error(`the watcher said ${ready}`);
  return {
    at: async () => {
      const seen = await watcher.next(`#${colour} ${gone ? 'going' : 'showing'}`);
      const [, at, x, y] = /^seen (\d+) (-?\d+) (-?\d+)/.exec(seen || '') || [];
      if (!at) throw new Error(`the watcher said ${seen}`);
      return { at: BigInt(at), x: Number(x), y: Number(y) };
    },
  };
}

// xbench runs beside this process, not in its place: with a synchronous
// spawn the loop would stand still until xbench had exited, and a listener
// here could not run before then, however soon the click reached it.
function xbench(args) {
  return new Promise((resolve, reject) => {
    execFile(xbenchPath, args.map(String), { encoding: 'utf8', timeout: STEP_TIMEOUT }, (error, stdout) => {
      if (error) reject(error);
      else resolve(stdout.trim().split('\n'));
    });
  });
}

async function clickAt({ x, y, button = 1 }) {
  return BigInt((await xbench(['click', x, y, button]))[0]);
}

async function pressKeys(...keys) {
  const out = await xbench(['key', ...keys]);
  return BigInt(out[out.length - 1]);
}

function picture(colour, format = 'png') {
  const file = path.join(workDir, `${colour}.${format}`);
  if (!fs.existsSync(file)) execFileSync('convert', ['-size', '32x32', `xc:#${colour}`, `PNG32:${file}`]);
  return file;
}

async function iconCentre(colour) {
  const found = await desktop.waitForIcon(colour, STEP_TIMEOUT);
  if (!found) throw new Error(`#${colour} is not on the screen`);
  return found;
}

// --- statistics -------------------------------------------------------------

function quantile(sorted, q) {
  if (!sorted.length) return NaN;
  const at = (sorted.length - 1) * q;
  const low = Math.floor(at);
  return sorted[low] + (sorted[Math.min(low + 1, sorted.length - 1)] - sorted[low]) * (at - low);
}

function stats(samples) {
  if (!samples || !samples.length) return null;
  const sorted = [...samples].sort((a, b) => a - b);
  return {
    n: sorted.length, median: quantile(sorted, 0.5), p25: quantile(sorted, 0.25), p75: quantile(sorted, 0.75),
    p99: quantile(sorted, 0.99), min: sorted[0], max: sorted[sorted.length - 1],
  };
}

function num(value) {
  if (!Number.isFinite(value)) return '-';
  const size = Math.abs(value);
  return value.toFixed(size >= 100 ? 0 : size >= 10 ? 1 : size >= 1 ? 2 : 3);
}

function cell(summary, unit) {
  if (!summary) return 'n/a';
  if (summary.n === 1) return `${num(summary.median)} ${unit}`;
  return `${num(summary.median)} ${unit} (${num(summary.p25)}–${num(summary.p75)})`;
}

function ratio(over, under) {
  return over && under && under.median ? `${num(over.median / under.median)}×` : '-';
}

function table(header, rows) {
  return [`| ${header.join(' | ')} |`, `|${header.map(() => ' --- ').join('|')}|`,
    ...rows.map((row) => `| ${row.join(' | ')} |`)].join('\n');
}

// --- the measurements -------------------------------------------------------

let workDir;
const { NodeTray } = require(root);

// quillbox in this process: `new` → icon visible, `new` itself, and
// destroy() → icon gone, after a first tray that warms the process up.
async function quillboxStart(rounds) {
  const colour = 'd04a17';
  const icon = picture(colour);
  const warm = new NodeTray(icon);
  await iconCentre(colour);
  warm.destroy();
  if (!await desktop.waitForIconGone(colour, STEP_TIMEOUT)) throw new Error('the warm-up icon stayed');
  const visible = []; const made = []; const gone = [];
  for (let i = 0; i < rounds; i++) {
    const shows = await watch(colour);
    const before = now();
    const tray = new NodeTray(icon);
    const after = now();
    visible.push(ms(before, (await shows.at()).at));
    made.push(ms(before, after));
    const goes = await watch(colour, { gone: true });
    const d0 = now();
    tray.destroy();
    gone.push(ms(d0, (await goes.at()).at));
  }
  return { visible, made, gone };
}

// The floor, one process per round: its own reading before it connects to
// the bus → icon visible; and until the watcher answered its registration.
async function floorStart(rounds) {
  const colour = 'd04a28';
  const visible = []; const registered = []; const gone = [];
  for (let i = 0; i < rounds; i++) {
    const shows = await watch(colour);
    const floor = lines(floorPath, [colour]);
    const begin = BigInt((await floor.next('the floor\'s start')).split(' ')[1]);
    const done = BigInt((await floor.next('the floor\'s registration')).split(' ')[1]);
    visible.push(ms(begin, (await shows.at()).at));
    registered.push(ms(begin, done));
    const goes = await watch(colour, { gone: true });
    const s0 = now();
    await floor.stop();
    gone.push(ms(s0, (await goes.at()).at));
  }
  return { visible, registered, gone };
}

function loadPeer() {
  return require(peerPath).default;
}

function peerMenu(colour, titles = ['First', 'Second']) {
  const icon = fs.readFileSync(picture(colour)).toString('base64');
  const item = (title) => ({ title, tooltip: title, checked: false, enabled: true });
  return { menu: { icon, title: '', tooltip: 'bench', items: titles.map(item) }, debug: false, copyDir: false };
}

// systray2 in this process, the same way: `new` → icon visible and →
// ready(), and kill() → icon gone, after a warm-up instance.
async function peerStart(rounds) {
  const SysTray = loadPeer();
  const colour = 'd04a39';
  const warm = new SysTray(peerMenu(colour));
  await within(warm.ready(), 'systray2\'s ready()');
  await iconCentre(colour);
  warm.kill(false);
  if (!await desktop.waitForIconGone(colour, STEP_TIMEOUT)) throw new Error('systray2\'s warm-up icon stayed');
  const visible = []; const ready = []; const gone = [];
  for (let i = 0; i < rounds; i++) {
    const shows = await watch(colour);
    const before = now();
    const tray = new SysTray(peerMenu(colour));
    await within(tray.ready(), 'systray2\'s ready()');
    ready.push(ms(before, now()));
    visible.push(ms(before, (await shows.at()).at));
    const goes = await watch(colour, { gone: true });
    const k0 = now();
    tray.kill(false);
    gone.push(ms(k0, (await goes.at()).at));
  }
  return { visible, ready, gone };
}

// Starts the floor (floor.c with `args`, its colour first) beside the tray
// of colour `ours` that is up already, and finds where both icons are.
async function floorBeside(ours, args) {
  const floor = lines(floorPath, args);
  await floor.next('the floor\'s start');
  await floor.next('the floor\'s registration');
  // Both icons are found only once the panel has placed the second one,
  // which moves the first.
  await iconCentre(args[0]);
  await sleep(300);
  return { floor, trayAt: await iconCentre(ours), floorAt: await iconCentre(args[0]) };
}

// Real left clicks (XTest, through the X server and the panel) on
// quillbox's icon → the 'click' listener, and on the floor's icon → its
// reading as Activate is read off the bus. Both icons are up together and
// the rounds alternate between them, so that both are timed on the machine
// as it is at the same moments.
async function clicks(rounds) {
  const ours = 'd04a4a';
  const theirs = 'd04a5b';
  const tray = new NodeTray(picture(ours));
  const { floor, trayAt, floorAt } = await floorBeside(ours, [theirs]);
  let heard;
  tray.on('click', () => { if (heard) heard(now()); });
  const quillbox = [];
  const bare = [];
  for (let i = 0; i < rounds; i++) {
    const arrived = new Promise((resolve) => { heard = resolve; });
    const sent = await clickAt(trayAt);
    quillbox.push(ms(sent, await within(arrived, 'the click listener')));
    await sleep(CLICK_SPACING);
    const floorSent = await clickAt(floorAt);
    const line = await floor.next('the floor\'s Activate');
    if (!/^Activate /.test(line || '')) throw new Error(`the floor said ${line}`);
    bare.push(ms(floorSent, line.split(' ')[1]));
    await sleep(CLICK_SPACING);
  }
  tray.destroy();
  await floor.stop();
  await desktop.waitForIconGone(ours, STEP_TIMEOUT);
  await desktop.waitForIconGone(theirs, STEP_TIMEOUT);
  return { quillbox, floor: bare };
}

// systray2 has no event for a click on its icon on Linux: its helper's
// appindicator item is a menu, so the panel opens that menu on a left
// click. The nearest callback is a menu item's: the menu is opened with a
// click, the first item is reached with Down, and Return (its reading taken
// by xbench right before the key goes out) → onClick.
async function peerMenuChoice(rounds) {
  const SysTray = loadPeer();
  const colour = 'd04a6c';
  const tray = new SysTray(peerMenu(colour));
  await within(tray.ready(), 'systray2\'s ready()');
  const at = await iconCentre(colour);
  let heard;
  tray.onClick((action) => { if (heard) heard({ at: now(), title: action.item.title }); });
  const latency = [];
  for (let i = 0; i < rounds; i++) {
    // Away from the icon, so that the click opens the menu afresh.
    await desktop.move(at.x, at.y + 200);
    const arrived = new Promise((resolve) => { heard = resolve; });
    await clickAt(at);
    if (!await desktop.waitMenu(STEP_TIMEOUT)) throw new Error('systray2\'s menu did not open');
    await sleep(150);
    const sent = await pressKeys('Down', 'Return');
    const choice = await within(arrived, 'systray2\'s onClick');
    if (choice.title !== 'First') throw new Error(`systray2 reported ${choice.title}`);
    latency.push(ms(sent, choice.at));
    await desktop.waitFor(() => desktop.menuRect() === null, { timeout: STEP_TIMEOUT });
    await sleep(CLICK_SPACING);
  }
  tray.kill(false);
  await desktop.waitForIconGone(colour, STEP_TIMEOUT);
  return latency;
}

// The menu object the panel would draw for this process's one tray, or
// null when its item names none (ItemIsMenu aside, a Menu property is how
// a StatusNotifierItem offers a dbusmenu; without one xfce4-panel shows a
// menu of its own on a right click, which must not be chosen from).
function exportedMenu() {
  const run = (args) => JSON.parse(execFileSync('busctl', ['--user', '--json=short', ...args],
    { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] })).data;
  const items = run(['get-property', 'org.kde.StatusNotifierWatcher', '/StatusNotifierWatcher',
    'org.kde.StatusNotifierWatcher', 'RegisteredStatusNotifierItems']);
  const entry = items.find((item) => item.includes(`-${process.pid}-`));
  if (!entry) return null;
  const slash = entry.indexOf('/');
  const service = slash < 0 ? entry : entry.slice(0, slash);
  const objectPath = slash < 0 ? '/StatusNotifierItem' : entry.slice(slash);
  try {
    const menu = run(['get-property', service, objectPath, 'org.kde.StatusNotifierItem', 'Menu']);
    return menu && menu !== '/' && menu !== '/NO_DBUSMENU' ? menu : null;
  } catch {
    return null;
  }
}

// A menu choice: a right click opens the item's menu (the panel draws it
// from the item's dbusmenu), Down reaches the first item, and Return
// (xbench's reading) → where the choice arrives. quillbox's standing menu
// ends in its item's click callback, the floor's in its Event(1, "clicked")
// handler (floor.c with its two-item menu). The rounds alternate between
// the two, both icons up together. Null when quillbox's tray offers no menu.
async function menus(rounds) {
  const ours = 'd04a8e';
  const theirs = 'd04a9f';
  const tray = new NodeTray(picture(ours));
  let heard;
  tray.setMenu([
    { id: 1, title: 'First', click: () => { if (heard) heard(now()); } },
    { id: 2, title: 'Second' },
  ]);
  const { floor, trayAt, floorAt } = await floorBeside(ours, [theirs, 'menu']);
  const samples = { quillbox: [], floor: [] };
  const choose = async (at, arrival) => {
    await clickAt({ ...at, button: 3 });
    if (!await desktop.waitMenu(STEP_TIMEOUT)) throw new Error('a menu did not open');
    await sleep(150);
    // Waited for from before the keys go out: the choice may arrive before
    // xbench has said when it pressed them.
    const arrived = arrival();
    const sent = await pressKeys('Down', 'Return');
    const at2 = await arrived;
    await desktop.waitFor(() => desktop.menuRect() === null, { timeout: STEP_TIMEOUT });
    await sleep(CLICK_SPACING);
    return ms(sent, at2);
  };
  const sides = {
    quillbox: () => choose(trayAt, () => within(new Promise((resolve) => { heard = resolve; }),
      'the menu item\'s callback')),
    floor: () => choose(floorAt, async () => {
      const line = await floor.next('the floor\'s menu Event');
      const [, id, at] = /^Event (\d+) (\d+)/.exec(line || '') || [];
      if (id !== '1') throw new Error(`the floor said ${line}`);
      return BigInt(at);
    }),
  };
  try {
    if (exportedMenu()) {
      for (let i = 0; i < rounds; i++) {
        const order = i % 2 === 0 ? ['quillbox', 'floor'] : ['floor', 'quillbox'];
        for (const name of order) samples[name].push(await sides[name]());
      }
    }
  } finally {
    tray.destroy();
    await floor.stop();
  }
  await desktop.waitForIconGone(ours, STEP_TIMEOUT);
  await desktop.waitForIconGone(theirs, STEP_TIMEOUT);
  return samples.quillbox.length ? samples : null;
}

// The bus name and object path of this process's tray, as the watcher has it.
function trayAddress() {
  const items = JSON.parse(execFileSync('busctl', ['--user', '--json=short', 'get-property',
    'org.kde.StatusNotifierWatcher', '/StatusNotifierWatcher', 'org.kde.StatusNotifierWatcher',
    'RegisteredStatusNotifierItems'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] })).data;
  const entry = items.find((item) => item.includes(`-${process.pid}-`)) ||
    items.find((item) => item.startsWith(':') || item.includes('/'));
  if (!entry) throw new Error('the watcher does not list this process\'s tray');
  const slash = entry.indexOf('/');
  return slash < 0 ? { service: entry, objectPath: '/StatusNotifierItem' }
    : { service: entry.slice(0, slash), objectPath: entry.slice(slash) };
}

function sendBurst(service, objectPath, size) {
  return new Promise((resolve, reject) => {
    execFile(burstPath, [service, objectPath, String(size)], { encoding: 'utf8', timeout: 120000 },
      (error, stdout) => {
        if (error) { reject(error); return; }
        const [, first] = /^sent (\d+)/.exec(stdout) || [];
        if (!first) reject(new Error(`burst said ${stdout}`));
        else resolve(BigInt(first));
      });
  });
}

// Events per second: a bus client (burst.c) sends `size` Activate calls
// back to back to quillbox's item and to the floor's, in alternating
// rounds, timed from right before its first call to the receiver's reading
// of the last (quillbox: the size-th `click` listener; the floor: its
// size-th Activate). Every call is checked to have arrived, once each.
async function bursts(rounds, size) {
  const tray = new NodeTray(picture('d04ab0'));
  let heard = 0;
  let last = null;
  let done = null;
  tray.on('click', () => {
    heard += 1;
    if (heard === size) { last = now(); if (done) done(); }
  });
  await iconCentre('d04ab0');
  const { service, objectPath } = trayAddress();
  const samples = { quillbox: [], floor: [] };
  const sides = {
    async quillbox() {
      heard = 0; last = null;
      const arrived = new Promise((resolve) => { done = resolve; });
      const first = await sendBurst(service, objectPath, size);
      await within(arrived, `the ${size}-th click listener`);
      await sleep(200);
      if (heard !== size) throw new Error(`${heard} clicks heard for ${size} sent`);
      return size / (ms(first, last) / 1000);
    },
    async floor() {
      const floor = lines(floorPath, ['d04ac1', `every=${size}`]);
      try {
        await floor.next('the floor\'s start');
        await floor.next('the floor\'s registration');
        const first = await sendBurst(`org.kde.StatusNotifierItem-${floor.child.pid}-1`, '/StatusNotifierItem', size);
        const line = await floor.next(`the floor's ${size}-th Activate`);
        const [, at, n] = /^Activate (\d+) (\d+)/.exec(line || '') || [];
        if (Number(n) !== size) throw new Error(`the floor said ${line}`);
        return size / (ms(first, BigInt(at)) / 1000);
      } finally {
        await floor.stop();
      }
    },
  };
  try {
    for (let i = 0; i < rounds; i++) {
      const order = i % 2 === 0 ? ['quillbox', 'floor'] : ['floor', 'quillbox'];
      for (const name of order) samples[name].push(await sides[name]());
    }
  } finally {
    tray.destroy();
  }
  return samples;
}

// The resident memory of a fresh node with N trays: VmRSS and RssAnon
// (its private part) from /proc, read a second after the process has made
// its trays, collected its garbage and said so.
const MEMORY_SCRIPT = `
const n = Number(process.argv[1]);
const trays = [];
if (n >= 0) {
  const { NodeTray } = require(process.env.QUILLBOX);
  for (let i = 0; i < n; i++) trays.push(new NodeTray(process.argv[2]));
}
global.gc();
console.log('ready');
process.stdin.on('end', () => { for (const tray of trays) tray.destroy(); });
process.stdin.resume();
`;

function residentKb(pid) {
  const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(status)[1]);
  return { rss: field('VmRSS'), anon: field('RssAnon') };
}

async function memory(rounds) {
  const icon = picture('d04a7d');
  const cases = { bare: -1, loaded: 0, one: 1, many: 21 };
  const samples = {};
  for (const [name, n] of Object.entries(cases)) {
    samples[name] = [];
    for (let i = 0; i < rounds; i++) {
      const child = lines(process.execPath, ['--expose-gc', '-e', MEMORY_SCRIPT, '--', String(n), icon],
        { env: { ...process.env, QUILLBOX: root } });
      if (await child.next('the memory case') !== 'ready') throw new Error(`memory case ${name} failed`);
      await sleep(1000);
      samples[name].push(residentKb(child.child.pid));
      await child.stop();
    }
  }
  return samples;
}

// The floor's memory: a fresh `floor hold N` (N items, each with a bus
// connection and a thread of its own, as quillbox keeps one of each per
// tray), read the same way a second after it has said ready.
async function floorMemory(rounds) {
  const samples = { one: [], many: [] };
  for (const [name, n] of Object.entries({ one: 1, many: 21 })) {
    for (let i = 0; i < rounds; i++) {
      const floor = lines(floorPath, ['hold', String(n), 'd04ad2']);
      if (!/^ready/.test(await floor.next('the floor\'s items') || '')) throw new Error(`floor hold ${n} failed`);
      await sleep(1000);
      samples[name].push(residentKb(floor.child.pid));
      await floor.stop();
    }
  }
  return samples;
}

// The processes a process started, and theirs, by pid.
function descendants(pid) {
  const children = [];
  for (const task of fs.readdirSync(`/proc/${pid}/task`)) {
    let text = '';
    try { text = fs.readFileSync(`/proc/${pid}/task/${task}/children`, 'utf8'); } catch { continue; }
    for (const child of text.trim().split(/\s+/).filter(Boolean).map(Number)) {
      children.push(child, ...descendants(child));
    }
  }
  return children;
}

// systray2's memory: a fresh node with N instances made one after another
// (each a helper process of its own), the node and all its helpers summed.
const PEER_MEMORY_SCRIPT = `
const SysTray = require(process.env.SYSTRAY2).default;
const n = Number(process.argv[1]);
const menu = { icon: require('fs').readFileSync(process.argv[2]).toString('base64'), title: '', tooltip: 'bench',
  items: [{ title: 'First', tooltip: 'First', checked: false, enabled: true }] };
(async () => {
  const trays = [];
  for (let i = 0; i < n; i++) {
    const tray = new SysTray({ menu, debug: false, copyDir: false });
    await tray.ready();
    trays.push(tray);
  }
  global.gc();
  console.log('ready');
  process.stdin.on('end', () => { for (const tray of trays) tray.kill(false); });
  process.stdin.resume();
})();
`;
const PEER_MANY = 6;

async function peerMemory(rounds) {
  const icon = picture('d04ae3');
  const samples = { one: [], many: [], helper: [] };
  for (const [name, n] of Object.entries({ one: 1, many: PEER_MANY })) {
    for (let i = 0; i < rounds; i++) {
      const child = lines(process.execPath, ['--expose-gc', '-e', PEER_MEMORY_SCRIPT, '--', String(n), icon],
        { env: { ...process.env, SYSTRAY2: peerPath } });
      if (await child.next('systray2\'s memory case') !== 'ready') throw new Error(`systray2 memory case ${n} failed`);
      await sleep(1500);
      const helpers = descendants(child.child.pid).map(residentKb);
      const own = residentKb(child.child.pid);
      samples[name].push({ rss: own.rss + helpers.reduce((sum, h) => sum + h.rss, 0),
        anon: own.anon + helpers.reduce((sum, h) => sum + h.anon, 0), helpers: helpers.length });
      if (name === 'one') samples.helper.push(...helpers);
      await child.stop();
    }
  }
  return samples;
}

// benchtool's counterpart on the Windows side: xbench's readings must fall
// between node's readings just before and after it ran.
function checkClock(rounds) {
  let ok = 0;
  for (let i = 0; i < rounds; i++) {
    const before = now();
    const reading = BigInt(execFileSync(xbenchPath, ['now'], { encoding: 'utf8' }).trim());
    const after = now();
    if (reading >= before && reading <= after) ok++;
  }
  return ok;
}

async function step(name, fn) {
  const started = Date.now();
  log(`${name}...`);
  const result = await fn();
  log(`${name} done in ${((Date.now() - started) / 1000).toFixed(1)} s`);
  return result;
}

async function main() {
  workDir = fs.mkdtempSync(path.join(os.tmpdir(), 'quillbox-bench-linux-'));
  process.on('exit', () => fs.rmSync(workDir, { recursive: true, force: true }));
  fs.mkdirSync(outDir, { recursive: true });
  const started = Date.now();
  const clockOk = checkClock(10);
  log(`clock check: ${clockOk} of 10 xbench readings fell between node's readings before and after`);
  if (clockOk !== 10) throw new Error('xbench and node do not share one clock');
  const havePeer = fs.existsSync(path.join(peerPath, 'package.json'));
  if (!havePeer) log('systray2 is not installed in build/bench/peer; its column stays empty');

  const raw = {};
  raw.qStart = await step('quillbox new → icon', () => quillboxStart(count(15)));
  raw.fStart = await step('floor start → icon', () => floorStart(count(15)));
  if (havePeer) raw.pStart = await step('systray2 new → icon', () => peerStart(count(15)));
  raw.clicks = await step('clicks on quillbox and the floor, alternating', () => clicks(count(30, 5)));
  raw.menus = await step('menu choices of quillbox and the floor, alternating', () => menus(count(10)));
  if (!raw.menus) log('quillbox\'s tray offers no menu on this desktop; its menu row is skipped');
  if (havePeer) raw.pMenu = await step('systray2 menu choices', () => peerMenuChoice(count(10)));
  raw.bursts = await step('bursts of Activate calls to quillbox and the floor, alternating', () =>
    bursts(count(3, 1), BURST));
  raw.memory = await step('memory', () => memory(count(3, 2)));
  raw.fMemory = await step('the floor\'s memory', () => floorMemory(count(3, 2)));
  if (havePeer) raw.pMemory = await step('systray2\'s memory', () => peerMemory(count(3, 2)));

  const S = stats;
  const q = raw.qStart; const f = raw.fStart; const p = raw.pStart || {};
  const sections = [];
  sections.push('### Start-up: quillbox, the bare sd-bus floor and systray2\n\n' + table(
    ['measure', 'quillbox median (IQR)', 'bare sd-bus floor median (IQR)', 'systray2 median (IQR)',
      'ratio quillbox/floor', 'ratio systray2/quillbox'],
    [
      ['`new` → icon visible (warm process; floor: before it connects → icon visible)',
        cell(S(q.visible), 'ms'), cell(S(f.visible), 'ms'), cell(S(p.visible), 'ms'),
        ratio(S(q.visible), S(f.visible)), ratio(S(p.visible), S(q.visible))],
      ['`new` returned (floor: watcher answered its registration; systray2: ready() resolved)',
        cell(S(q.made), 'ms'), cell(S(f.registered), 'ms'), cell(S(p.ready), 'ms'),
        ratio(S(q.made), S(f.registered)), ratio(S(p.ready), S(q.made))],
      ['destroy() → icon gone (floor: stdin closed; systray2: kill())',
        cell(S(q.gone), 'ms'), cell(S(f.gone), 'ms'), cell(S(p.gone), 'ms'),
        ratio(S(q.gone), S(f.gone)), ratio(S(p.gone), S(q.gone))],
    ]));

  const ql = S(raw.clicks.quillbox); const fl = S(raw.clicks.floor); const pm = S(raw.pMenu);
  const qm = raw.menus && S(raw.menus.quillbox); const fm = raw.menus && S(raw.menus.floor);
  const qr = S(raw.bursts.quillbox); const fr = S(raw.bursts.floor);
  const p99 = (summary) => (summary ? `${num(summary.p99)} ms` : '-');
  sections.push('### Click, menu choice and event rate: quillbox, the bare sd-bus floor and systray2\n\n' + table(
    ['measure', 'quillbox median (IQR)', 'bare sd-bus floor median (IQR)', 'systray2 median (IQR)',
      'ratio quillbox/floor', 'p99 quillbox / floor'],
    [
      [`real left click on the icon → \`click\` listener (floor: Activate read off the bus), ${ql.n} alternating rounds`,
        cell(ql, 'ms'), cell(fl, 'ms'), 'no click event', ratio(ql, fl), `${p99(ql)} / ${p99(fl)}`],
      qm
        ? [`menu: Return on the first item → its \`click\` (floor: Event(1, "clicked") read; systray2: \`onClick\`), ${qm.n} alternating rounds`,
          cell(qm, 'ms'), cell(fm, 'ms'), cell(pm, 'ms'), ratio(qm, fm), `${p99(qm)} / ${p99(fm)}`]
        : ['menu: Return on the first item → its `click`', 'skipped: the tray offers no menu', '-', cell(pm, 'ms'), '-', '-'],
      [`events per second, bursts of ${BURST} Activate calls from a bus client, none lost`,
        cell(qr, '/s'), cell(fr, '/s'), 'no click event', fr && qr ? `${num(fr.median / qr.median)}×` : '-', ''],
    ]) +
    '\n\nFor the event rate the ratio is the floor\'s rate over quillbox\'s, so that above 1 is slower here too. ' +
    `quillbox beyond the floor: click ${num(ql.median - fl.median)} ms` +
    (qm ? `, menu choice ${num(qm.median - fm.median)} ms` : '') + ' (medians). ' +
    'A click goes through the X server, the panel and the session bus before either program sees it; a menu ' +
    'choice through the panel\'s menu as well. systray2\'s menu ran in rounds of its own, after these.');

  const mem = {};
  for (const [name, list] of Object.entries(raw.memory)) {
    mem[name] = { rss: S(list.map((s) => s.rss / 1024)), anon: S(list.map((s) => s.anon / 1024)) };
  }
  const summarise = (samples) => samples && Object.fromEntries(['one', 'many'].map((name) => [name,
    { rss: S(samples[name].map((s) => s.rss / 1024)), anon: S(samples[name].map((s) => s.anon / 1024)) }]));
  const fmem = summarise(raw.fMemory);
  const pmem = summarise(raw.pMemory);
  const perOf = (m, extra) => (key) => (m.many[key].median - m.one[key].median) / extra;
  const per = perOf(mem, 20);
  const fper = perOf(fmem, 20);
  const pper = pmem && perOf(pmem, PEER_MANY - 1);
  const mb = (summary) => `${num(summary.median)} MB`;
  const both = (m) => (m ? `${mb(m.rss)} / ${mb(m.anon)}` : 'n/a');
  const kb = (f) => (f ? `${num(f('rss') * 1024)} kB / ${num(f('anon') * 1024)} kB` : 'n/a');
  const helper = raw.pMemory && S(raw.pMemory.helper.map((h) => h.rss / 1024));
  const helperAnon = raw.pMemory && S(raw.pMemory.helper.map((h) => h.anon / 1024));
  sections.push('### Memory: resident (VmRSS) / private anonymous (RssAnon), medians\n\n' + table(
    ['measure', 'quillbox', 'bare sd-bus floor', 'systray2', 'ratio quillbox/floor (resident)'],
    [
      ['bare node, no library', both(mem.bare), 'n/a', both(mem.bare), '-'],
      ['node with the library loaded, no tray', both(mem.loaded), 'n/a', 'n/a', '-'],
      ['one tray (floor: `floor hold 1`; systray2: node and its helper)', both(mem.one), both(fmem.one), pmem ? both(pmem.one) : 'n/a', '-'],
      [`21 trays (systray2: ${PEER_MANY})`, both(mem.many), both(fmem.many), pmem ? both(pmem.many) : 'n/a', '-'],
      [`per additional tray, (M(21) − M(1)) / 20 (systray2: (M(${PEER_MANY}) − M(1)) / ${PEER_MANY - 1})`,
        kb(per), kb(fper), kb(pper), `${num(per('rss') / fper('rss'))}×`],
      ['systray2\'s helper process alone', '-', '-', helper ? `${mb(helper)} / ${mb(helperAnon)}` : 'n/a', '-'],
    ]) +
    '\n\nThe floor\'s items each have a bus connection and a thread of their own, as quillbox\'s trays do; ' +
    'each systray2 instance is a helper process of its own.');

  const spread = [
    ['quillbox new → icon visible', S(q.visible)], ['floor start → icon visible', S(f.visible)],
    ['systray2 new → icon visible', S(p.visible)], ['quillbox click → listener', ql],
    ['floor click → Activate', fl], ['quillbox Return → menu item click', qm],
    ['floor Return → Event(1, "clicked")', fm], ['systray2 Return → onClick', pm],
  ].filter(([, s]) => s).map(([name, s]) =>
    `- ${name}: median ${num(s.median)} ms, IQR ${num(s.p25)}–${num(s.p75)}, p99 ${num(s.p99)}, ` +
    `min ${num(s.min)}, max ${num(s.max)}, n=${s.n}`);
  for (const [name, s] of [['quillbox events per second', qr], ['floor events per second', fr]]) {
    if (s) spread.push(`- ${name}: median ${num(s.median)} /s, IQR ${num(s.p25)}–${num(s.p75)}, ` +
      `min ${num(s.min)}, max ${num(s.max)}, n=${s.n}`);
  }
  const node = process.version;
  const peerVersion = havePeer ? require(path.join(peerPath, 'package.json')).version : 'not installed';
  const text = `## Linux figures\n\n${os.cpus().length} cores, node ${node}, xfce4-panel under Xvfb, ` +
    `systray2 ${peerVersion}, ${new Date().toISOString().slice(0, 10)}.\n\n${sections.join('\n\n')}\n\n` +
    `### Spread (all samples)\n\n${spread.join('\n')}\n\n` +
    `Whole run: ${((Date.now() - started) / 1000).toFixed(0)} s; clock check ${clockOk}/10.\n`;
  console.log(`\n${text}`);
  fs.writeFileSync(path.join(outDir, 'results.md'), text);
  fs.writeFileSync(path.join(outDir, 'results.json'), `${JSON.stringify(raw, null, 2)}\n`);
}

main().then(() => process.exit(0), (error) => {
  console.error(`bench-linux: FAILED: ${error.stack || error}`);
  process.exit(1);
});
