'use strict';
// Menu choice → callback for quillbox, systray2 and the bare Win32 floor,
// in one run with their rounds interleaved, so that all three are timed on
// the desktop as it is at the same moments: the machine's speed drifts over
// a run by more than the differences being measured.
//
// Each round opens one menu, waits until the shell shows it, and has
// benchtool select the first item with Down and choose it with Return,
// reading the clock right before Return goes down. The figure is from that
// reading to the one taken where the choice arrives: quillbox's showPopup
// callback, systray2's onClick, floor.exe's return from TrackPopupMenu.
const { ms, tool, toolAsync, benchAsync, stats } = require('./lib');
const quillbox = require('./quillbox');
const peer = require('./peer');

const CHOICE_TIMEOUT_MS = 10000;

function within(promise, timeout, what) {
  let timer;
  const late = new Promise((resolve, reject) => {
    timer = setTimeout(() => reject(new Error(`${what} did not arrive in ${timeout} ms`)), timeout);
  });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

async function chooseFirst(chooser) {
  const { chosen } = await chooser.open();
  await toolAsync(['wait-menu', 5000]);
  const pressed = BigInt((await benchAsync(['timed-key', 'down', 'return'])).split(' ')[1]);
  const choice = await within(chosen, CHOICE_TIMEOUT_MS, `${chooser.name}'s menu choice`);
  if (choice.item !== 'First') throw new Error(`${chooser.name}'s menu gave ${choice.item}`);
  return { latency: ms(pressed, choice.at), read: choice.readAt && ms(pressed, choice.readAt) };
}

// Returns the samples in milliseconds by name: quillbox, floor, floorRead
// (the floor's line read here) and, with the peer, systray2. Each round
// starts with the next of them, so that none is always first or last.
async function run(rounds, { peer: withPeer }) {
  // Wine's shell keeps a tooltip window for every icon it was ever given,
  // and each one slows the menu's own windows: after 300 icons a choice
  // took four times as long, the floor's as much as the others'. Clearing
  // them first times the menus on the same desktop whatever ran before.
  tool(['close-stale-tooltips'], { allowFailure: true, timeout: 60000 });
  const choosers = [quillbox.menuChooser(), await quillbox.floorMenuChooser()];
  if (withPeer) choosers.push(await peer.menuChooser());
  const samples = { floorRead: [] };
  for (const chooser of choosers) samples[chooser.name] = [];
  try {
    for (let i = 0; i < rounds; i++) {
      for (let k = 0; k < choosers.length; k++) {
        const chooser = choosers[(i + k) % choosers.length];
        const { latency, read } = await chooseFirst(chooser);
        samples[chooser.name].push(latency);
        if (read !== undefined) samples.floorRead.push(read);
      }
    }
  } finally {
    for (const chooser of choosers) await chooser.close();
  }
  return samples;
}

module.exports = { run };

// Run by itself, in a session that is already up, for a quick look at this
// figure alone: bash scripts/wine-session.sh node 300 bench/menu.js [rounds]
if (require.main === module) {
  const rounds = Number(process.argv[2] || 10);
  run(rounds, { peer: peer.available() }).then((samples) => {
    for (const [name, list] of Object.entries(samples)) {
      const s = stats(list);
      console.log(`${name}: median ${s.median.toFixed(2)} ms, IQR ${s.p25.toFixed(2)}–${s.p75.toFixed(2)}, ` +
        `min ${s.min.toFixed(2)}, max ${s.max.toFixed(2)}, n=${s.n}`);
    }
    const ratio = stats(samples.quillbox).median / stats(samples.floor).median;
    console.log(`quillbox/floor ${ratio.toFixed(2)}×`);
    process.exit(0);
  }, (error) => {
    console.error(`menu: failed: ${error && error.stack ? error.stack : error}`);
    process.exit(1);
  });
}
