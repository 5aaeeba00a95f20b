'use strict';
// The same start-up and menu figures for the peer, the npm package
// systray2, which draws its icon from a helper program of its own that it
// starts and drives over stdio. It is used only through its documented
// public API: a menu of items, an onClick callback, ready() and kill().
const fs = require('fs');
const {
  peerPath, now, ms, tool, benchAsync, makeIcon, watchColour, waitColourGone, waitFor, nodeChild,
} = require('./lib');

const START_COLOUR = 'B3E566';
const MENU_COLOUR = 'B3E577';
const PROCESS_COLOUR = 'B3E588';

function available() {
  return fs.existsSync(peerPath);
}

function load() {
  return require(peerPath).default;
}

function menuOf(icon) {
  const item = (title) => ({ title, tooltip: title, checked: false, enabled: true });
  return {
    menu: { icon, title: 'bench', tooltip: 'bench', items: [item('First'), item('Second')] },
    debug: false,
    copyDir: false,
  };
}

// From `new` until ready() resolves and until the icon shows, `new` alone,
// and from kill() until the icon is gone, after one warm-up tray.
async function start(rounds) {
  const SysTray = load();
  const icon = makeIcon(START_COLOUR);
  const visible = [];
  const ready = [];
  const made = [];
  const gone = [];
  const warm = new SysTray(menuOf(icon));
  await warm.ready();
  warm.kill(false);
  await waitColourGone(START_COLOUR);
  for (let i = 0; i < rounds; i++) {
    const watch = await watchColour(START_COLOUR);
    const before = now();
    const tray = new SysTray(menuOf(icon));
    const after = now();
    await tray.ready();
    const readyAt = now();
    const seen = await watch.at();
    visible.push(ms(before, seen.at));
    ready.push(ms(before, readyAt));
    made.push(ms(before, after));
    const watchGone = await watchColour(START_COLOUR, { gone: true });
    const k0 = now();
    tray.kill(false);
    const away = await watchGone.at();
    gone.push(ms(k0, away.at));
  }
  return { visible, ready, made, gone };
}

const PROCESS_SCRIPT = `
const t0 = process.hrtime.bigint();
const SysTray = require(process.env.SYSTRAY2).default;
const t1 = process.hrtime.bigint();
const item = (title) => ({ title, tooltip: title, checked: false, enabled: true });
const tray = new SysTray({
  menu: { icon: process.argv[1], title: 'bench', tooltip: 'bench', items: [item('First')] },
  debug: false, copyDir: false,
});
const t2 = process.hrtime.bigint();
tray.ready().then(() => {
  console.log('made ' + t0 + ' ' + t1 + ' ' + t2 + ' ' + process.hrtime.bigint());
});
process.stdin.on('end', () => tray.kill(false));
process.stdin.resume();
`;

// A minimal script in a fresh node.exe, from the spawn until the icon shows.
async function processStart(rounds) {
  const icon = makeIcon(PROCESS_COLOUR);
  const visible = [];
  const toScript = [];
  const requireTime = [];
  const made = [];
  const ready = [];
  for (let i = 0; i < rounds; i++) {
    const watch = await watchColour(PROCESS_COLOUR);
    const spawned = now();
    const child = nodeChild(PROCESS_SCRIPT, [icon]);
    const seen = await watch.at();
    const [t0, t1, t2, t3] = (await child.line(/^made /)).split(' ').slice(1).map(BigInt);
    visible.push(ms(spawned, seen.at));
    toScript.push(ms(spawned, t0));
    requireTime.push(ms(t0, t1));
    made.push(ms(t1, t2));
    ready.push(ms(t1, t3));
    const watchGone = await watchColour(PROCESS_COLOUR, { gone: true });
    await child.close();
    await watchGone.at();
  }
  return { visible, toScript, requireTime, made, ready };
}

// A menu choice until the onClick callback runs. systray2 opens its menu
// from a click on its icon, so the icon is found and clicked first; the
// choice is then made and stamped exactly as for quillbox.
async function menu(rounds) {
  const SysTray = load();
  const tray = new SysTray(menuOf(makeIcon(MENU_COLOUR)));
  let chosen = null;
  tray.onClick((action) => { chosen = { title: action.item.title, at: now() }; });
  await tray.ready();
  const latency = [];
  try {
    for (let i = 0; i < rounds; i++) {
      chosen = null;
      const [x, y] = (await waitFor(() => tool(['find-color', MENU_COLOUR], { allowFailure: true })))
        .split(' ');
      tool(['click', x, y, 'right']);
      tool(['wait-menu', 5000]);
      const pressed = BigInt((await benchAsync(['timed-key', 'down', 'return'])).split(' ')[1]);
      await waitFor(() => chosen);
      if (chosen.title !== 'First') throw new Error(`the menu gave ${chosen.title}`);
      latency.push(ms(pressed, chosen.at));
    }
    return { latency };
  } finally {
    tray.kill(false);
    await waitColourGone(MENU_COLOUR);
  }
}

module.exports = { available, start, processStart, menu };
