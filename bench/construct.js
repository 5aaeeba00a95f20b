'use strict';
// `new` and destroy() of quillbox beside the bare Win32 floor's (floor.exe
// icons: a thread, its hidden window, the icon loaded and added; then
// removed, the thread stopped and joined), in rounds that alternate between
// the two, so that both are timed on the desktop as it is at the same
// moments. quillbox's trays are made in this process, warm (one tray made
// and destroyed first); each floor round is a fresh floor.exe whose first
// icon is left out, for the same reason.
const { now, ms, tool, makeIcon, stats } = require('./lib');
const quillbox = require('./quillbox');

const COLOUR = 'B3E566';

function quillboxRound(NodeTray, icon, count) {
  const made = [];
  const destroyed = [];
  for (let i = 0; i < count; i++) {
    const t0 = now();
    const tray = new NodeTray(icon);
    const t1 = now();
    tray.destroy();
    const t2 = now();
    made.push(ms(t0, t1));
    destroyed.push(ms(t1, t2));
  }
  return { made, destroyed };
}

async function floorRound(count) {
  const run = await quillbox.floorIconRun(count + 1);
  return { made: run.made.slice(1), destroyed: run.destroy.slice(1) };
}

// Returns the samples in ms: made, destroyed and cycle (the two together),
// each by name (quillbox, floor).
async function run({ rounds, perRound }) {
  const { NodeTray } = require(require('./lib').quillboxPath);
  const icon = makeIcon(COLOUR);
  new NodeTray(icon).destroy();
  // Wine's shell keeps a tooltip window for every icon it was given, which
  // slows every later window operation on the desktop; each round starts
  // without them, whatever ran before.
  const clear = () => tool(['close-stale-tooltips'], { allowFailure: true, timeout: 60000 });
  const samples = { made: { quillbox: [], floor: [] }, destroyed: { quillbox: [], floor: [] },
    cycle: { quillbox: [], floor: [] } };
  const keep = (name, round) => {
    samples.made[name].push(...round.made);
    samples.destroyed[name].push(...round.destroyed);
    samples.cycle[name].push(...round.made.map((value, i) => value + round.destroyed[i]));
  };
  for (let i = 0; i < rounds; i++) {
    const order = i % 2 === 0 ? ['quillbox', 'floor'] : ['floor', 'quillbox'];
    for (const name of order) {
      clear();
      keep(name, name === 'quillbox' ? quillboxRound(NodeTray, icon, perRound) : await floorRound(perRound));
    }
  }
  clear();
  return samples;
}

module.exports = { run };

// Run by itself, in a session that is already up:
// bash scripts/wine-session.sh node 600 bench/construct.js [rounds] [per-round]
if (require.main === module) {
  const [rounds = 6, perRound = 10] = process.argv.slice(2).map(Number);
  run({ rounds, perRound }).then((samples) => {
    for (const [what, byName] of Object.entries(samples)) {
      const q = stats(byName.quillbox);
      const f = stats(byName.floor);
      console.log(`${what}: quillbox ${q.median.toFixed(2)} ms (${q.p25.toFixed(2)}–${q.p75.toFixed(2)}), ` +
        `floor ${f.median.toFixed(2)} ms (${f.p25.toFixed(2)}–${f.p75.toFixed(2)}), ` +
        `quillbox/floor ${(q.median / f.median).toFixed(2)}×, n=${q.n}/${f.n}`);
    }
    process.exit(0);
  }, (error) => {
    console.error(`construct: failed: ${error && error.stack ? error.stack : error}`);
    process.exit(1);
  });
}
