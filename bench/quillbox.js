'use strict';
// quillbox's own figures: start-up, the menu's side of bench/menu.js and
// the cost of making and destroying trays, with the bare Win32 floor where
// there is one (the click figures are in clicks.js). Each function returns
// lists of samples in milliseconds; run.js summarises them.
const v8 = require('v8');
const vm = require('vm');
const {
  quillboxPath, floorPath, now, ms, sleep, tool, makeIcon, lines, watchColour, waitColourGone, nodeChild, memory,
  scriptStart,
} = require('./lib');

// Colours of this file's icons alone, so that no other icon is mistaken for them.
const START_COLOUR = 'B3E511';
const CLICK_COLOUR = 'B3E522';
const CYCLE_COLOUR = 'B3E533';
const PROCESS_COLOUR = 'B3E544';
const FLOOR_COLOUR = 'B3E555';

// The garbage collector, without a command-line flag.
function collector() {
  v8.setFlagsFromString('--expose-gc');
  return vm.runInNewContext('gc');
}

function load() {
  return require(quillboxPath).NodeTray;
}

// From `new` until the icon shows, `new` alone, and from destroy() until
// the icon is gone, in one process that has made a tray before; the first
// tray of a process is in processStart below. The bare Win32 floor
// (floor.exe show: the same thread, window and icon, added and removed on
// request) is timed the same way in rounds that alternate with quillbox's,
// after a first icon of its own too.
async function start(rounds) {
  const NodeTray = load();
  const icon = makeIcon(START_COLOUR);
  const floorIcon = makeIcon(FLOOR_COLOUR);
  const visible = [];
  const made = [];
  const gone = [];
  const destroyCall = [];
  const floor = { visible: [], made: [], gone: [], destroyCall: [] };
  // A first tray warms up the class registration and the code paths.
  new NodeTray(icon).destroy();
  await waitColourGone(START_COLOUR);
  const shower = lines(floorPath, ['show', floorIcon], { stdio: ['pipe', 'pipe', 'pipe'] });
  await shower.line(/^ready/);
  const ask = async (pattern) => {
    await new Promise((resolve, reject) => shower.child.stdin.write('\n', (e) => (e ? reject(e) : resolve())));
    return (await shower.line(pattern)).split(' ').slice(1).map(BigInt);
  };
  await ask(/^shown /);
  await ask(/^removed /);
  await waitColourGone(FLOOR_COLOUR);
  const ours = async () => {
    const watch = await watchColour(START_COLOUR);
    const before = now();
    const tray = new NodeTray(icon);
    const after = now();
    const seen = await watch.at();
    visible.push(ms(before, seen.at));
    made.push(ms(before, after));
    const watchGone = await watchColour(START_COLOUR, { gone: true });
    const d0 = now();
    tray.destroy();
    const d1 = now();
    const away = await watchGone.at();
    destroyCall.push(ms(d0, d1));
    gone.push(ms(d0, away.at));
  };
  const floors = async () => {
    const watch = await watchColour(FLOOR_COLOUR);
    const [before, after] = await ask(/^shown /);
    floor.visible.push(ms(before, (await watch.at()).at));
    floor.made.push(ms(before, after));
    const watchGone = await watchColour(FLOOR_COLOUR, { gone: true });
    const [d0, d1] = await ask(/^removed /);
    floor.gone.push(ms(d0, (await watchGone.at()).at));
    floor.destroyCall.push(ms(d0, d1));
  };
  try {
    for (let i = 0; i < rounds; i++) {
      for (const side of i % 2 === 0 ? [ours, floors] : [floors, ours]) await side();
    }
  } finally {
    await shower.close();
  }
  return { visible, made, gone, destroyCall, floor };
}

// A minimal script in a fresh node.exe: from the spawn until the icon
// shows, and the parts of that time the script itself can see.
const PROCESS_SCRIPT = `
const t0 = process.hrtime.bigint();
const { NodeTray } = require(process.env.QUILLBOX);
const t1 = process.hrtime.bigint();
const tray = new NodeTray(process.argv[1]);
const t2 = process.hrtime.bigint();
console.log('made ' + t0 + ' ' + t1 + ' ' + t2);
process.stdin.on('end', () => tray.destroy());
process.stdin.resume();
`;

function processStart(rounds) {
  return scriptStart(PROCESS_SCRIPT, PROCESS_COLOUR, rounds, { exitCleanly: true });
}

// A bare node.exe from spawn until its script runs, the part of every
// start-up figure that no tray library can change.
async function bareProcessStart(rounds) {
  const toScript = [];
  for (let i = 0; i < rounds; i++) {
    const spawned = now();
    const child = nodeChild("console.log('at ' + process.hrtime.bigint())");
    const at = BigInt((await child.line(/^at /)).split(' ')[1]);
    await child.exited;
    toScript.push(ms(spawned, at));
  }
  return { toScript };
}

// The same message from one thread of floor.exe to a window of another of
// its threads, for reference: the hop between threads without a second
// process. The cross-process click figures are in clicks.js.
async function floorThreads(samples, inProcessBurst) {
  const threads = (await new Promise((resolve, reject) => {
    const run = lines(floorPath, ['threads', samples, inProcessBurst], { stdio: ['ignore', 'pipe', 'pipe'] });
    Promise.all([run.line(/^lat/), run.line(/^burst /)]).then(resolve, reject);
  }));
  const inProcess = threads[0].split(' ').slice(1).map((ns) => Number(ns) / 1e6);
  const inProcessRate = [inProcessBurst / (Number(threads[1].split(' ')[2]) / 1e9)];
  return { inProcess, inProcessRate };
}

// The floor under `new` and destroy(): a thread with a hidden window and an
// icon added and removed by hand, in a fresh floor.exe; its first icon is
// the first of its process, like the first tray of a script.
async function floorIconRun(n) {
  const run = lines(floorPath, ['icons', n, makeIcon(FLOOR_COLOUR)], { stdio: ['ignore', 'pipe', 'pipe'] });
  const [made, destroyed] = await Promise.all([run.line(/^new /, 60000), run.line(/^destroy /, 60000)]);
  const figures = (line) => line.split(' ').slice(1).map(Number);
  return { made: figures(made), destroy: figures(destroyed) };
}

async function floorIcons(count, processes) {
  const first = [];
  for (let i = 0; i < processes; i++) first.push((await floorIconRun(1)).made[0]);
  const warm = await floorIconRun(count + 1);
  return { first, made: warm.made.slice(1), destroy: warm.destroy.slice(1) };
}

const MENU_ITEMS = [{ id: 11, title: 'First' }, { id: 12, title: 'Second' }];

// quillbox's side of the menu figure (bench/menu.js): open() shows the
// popup at the pointer, well away from the taskbar; `chosen` resolves with
// the item the callback was given and the callback's own clock reading.
function menuChooser() {
  const NodeTray = load();
  const tray = new NodeTray(makeIcon(CLICK_COLOUR));
  const titles = new Map(MENU_ITEMS.map((item) => [item.id, item.title]));
  return {
    name: 'quillbox',
    async open() {
      tool(['move', 400, 300]);
      const chosen = new Promise((resolve) => {
        tray.showPopup(MENU_ITEMS, (error, id) => resolve({ at: now(), item: titles.get(id) || String(id) }));
      });
      return { chosen };
    },
    close() { tray.destroy(); },
  };
}

// The floor under it: floor.exe menu opens the same two items with the same
// calls from its own window's thread, and reads the clock the moment
// TrackPopupMenu returns. When its line reached this process is kept as
// well: the floor with a pipe to node, which is systray2's way.
async function floorMenuChooser() {
  const floorMenu = lines(floorPath, ['menu'], { stdio: ['pipe', 'pipe', 'pipe'] });
  await floorMenu.line(/^ready /);
  return {
    name: 'floor',
    async open() {
      tool(['move', 400, 300]);
      const chosen = floorMenu.line(/^chose /, 15000).then((line) => {
        const readAt = now();
        const [, id, at] = line.split(' ');
        return { at: BigInt(at), readAt, item: id === '11' ? 'First' : id };
      });
      await new Promise((resolve, reject) =>
        floorMenu.child.stdin.write('show\n', (error) => (error ? reject(error) : resolve())));
      return { chosen };
    },
    close() { return floorMenu.close(); },
  };
}

// Construct and destroy, back to back, many times: the time of a whole
// cycle and of destroy() alone. Wine's shell keeps a tooltip window for
// every icon it was ever given, which slows every later window operation
// on the desktop, the floor's as much as quillbox's: over 300 cycles
// without clearing them both cycles grow from about 30 ms to about 70 ms,
// and both are back at the start once they are cleared. So the leftovers
// are cleared every hundred cycles, and the bare Win32 floor does a few
// cycles of its own (floor.exe icons, outside the timed part) every
// FLOOR_EVERY cycles, before any clearing, so that both are timed on the
// same desktop at the same moments all through each hundred.
//
// What the process holds before and after (memory, kernel handles, GDI and
// USER objects, threads), each time after a full garbage collection, shows
// whether a destroyed tray leaves anything behind.
const FLOOR_EVERY = 20;

async function cycles(count, floorCycles = 3) {
  const NodeTray = load();
  const icon = makeIcon(CYCLE_COLOUR);
  const gc = collector();
  const holdings = async () => {
    // Collected twice, with a turn of the loop between, so that the
    // finalizers of trays found dead in the first pass have run.
    gc();
    await sleep(50);
    gc();
    const { ws, private: privateBytes } = memory(process.pid, { tree: false });
    const counts = Object.fromEntries(tool(['proc-stats', process.pid]).split(' ')
      .map((pair) => pair.split('=')).map(([key, value]) => [key, Number(value)]));
    return { ws, private: privateBytes, ...counts };
  };
  tool(['close-stale-tooltips'], { allowFailure: true, timeout: 60000 });
  const before = await holdings();
  const cycle = [];
  const destroy = [];
  // The floor's cycles, with the number of quillbox cycles done before them.
  const floorCycle = [];
  const floorAt = [];
  let idle = 0;
  const started = now();
  for (let i = 0; i < count; i++) {
    const t0 = now();
    const tray = new NodeTray(icon);
    const t1 = now();
    tray.destroy();
    const t2 = now();
    cycle.push(ms(t0, t2));
    destroy.push(ms(t1, t2));
    if (i % FLOOR_EVERY === FLOOR_EVERY - 1) {
      // Lets the queued releases of the loop run, as they would in a script
      // that does anything else.
      await sleep(0);
      const paused = now();
      const floorRun = await floorIconRun(floorCycles + 1);
      for (let j = 1; j <= floorCycles; j++) {
        floorCycle.push(floorRun.made[j] + floorRun.destroy[j]);
        floorAt.push(i + 1);
      }
      if (i % 100 === 99) tool(['close-stale-tooltips'], { allowFailure: true, timeout: 60000 });
      idle += ms(paused, now());
    }
  }
  const total = ms(started, now()) - idle;
  tool(['close-stale-tooltips'], { allowFailure: true, timeout: 60000 });
  const after = await holdings();
  return { cycle, destroy, total, floorCycle, floorAt, before, after };
}

module.exports = {
  start, processStart, bareProcessStart, floorThreads, floorIconRun, floorIcons, menuChooser, floorMenuChooser, cycles,
};
