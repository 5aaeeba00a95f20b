'use strict';
// The same start-up and menu figures for the peer, the npm package
// systray2, which draws its icon from a helper program of its own that it
// starts and drives over stdio. It is used only through its documented
// public API: a menu of items, an onClick callback, ready() and kill().
const fs = require('fs');
const {
  peerPath, now, ms, tool, benchAsync, makeIcon, watchColour, waitColourGone, waitFor, scriptStart,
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
function processStart(rounds) {
  return scriptStart(PROCESS_SCRIPT, PROCESS_COLOUR, rounds);
}

// systray2's side of the menu figure (bench/menu.js). It opens its menu
// from a click on its icon, so open() finds the icon by colour and
// right-clicks it; `chosen` resolves with the item onClick was given and
// the clock reading onClick took on arrival.
async function menuChooser() {
  const SysTray = load();
  const tray = new SysTray(menuOf(makeIcon(MENU_COLOUR)));
  let pending = null;
  tray.onClick((action) => {
    const at = now();
    if (pending) pending({ at, item: action.item.title });
    pending = null;
  });
  await tray.ready();
  return {
    name: 'systray2',
    async open() {
      const [x, y] = (await waitFor(() => tool(['find-color', MENU_COLOUR], { allowFailure: true })))
        .split(' ');
      const chosen = new Promise((resolve) => { pending = resolve; });
      tool(['click', x, y, 'right']);
      return { chosen };
    },
    async close() {
      tray.kill(false);
      await waitColourGone(MENU_COLOUR);
    },
  };
}

module.exports = { available, start, processStart, menuChooser };
