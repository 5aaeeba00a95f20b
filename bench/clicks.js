'use strict';
// Posted click → listener, and the rate of bursts of posted clicks, for
// quillbox and the two bare Win32 floors under it, in one run with their
// rounds interleaved, so that all three are timed on the desktop as it is
// at the same moments.
//
// - quillbox: benchtool posts WM_TRAYICON clicks to the tray's hidden
//   window; the figure ends where the script's `click` listener reads the
//   clock.
// - the window floor (floor.exe window): the same posts to a window
//   procedure in another process that reads the clock and does nothing
//   else. This is the part of the path no tray can do without.
// - the hop floor (floor.exe hop): the same window procedure, which then
//   wakes a second thread waiting in GetQueuedCompletionStatusEx, as node's
//   loop waits, through PostQueuedCompletionStatus, as libuv's async handle
//   wakes it; the figure ends where that thread's wait returns. This is
//   quillbox's path without the add-on's queue and the script's emit.
//
// Paced clicks are posted one at a time, PACE_MS apart, so that each finds
// its receiver idle, as a person's click does; a burst posts back to back,
// and is timed from the first post to the last receipt. Every click is
// checked to have arrived, once each.
const { now, ms, lines, floorPath, benchAsync, sleep, waitFor, makeIcon, trayWindows, quillboxPath, stats } =
  require('./lib');

const WM_TRAYICON = 0x464;
const WM_LBUTTONDOWN = 0x201;
// benchtool waits this long before it posts, so that the receiver has done
// with the start of the benchtool run and is idle when the first click comes.
const SETTLE_MS = 50;
const PACE_MS = 3;
const CLICK_COLOUR = 'B3E522';

async function postPaced(hwnd, count) {
  const out = await benchAsync(['paced-post', count, PACE_MS, hwnd, WM_TRAYICON, 0, WM_LBUTTONDOWN, SETTLE_MS],
    { timeout: 120000 });
  const words = out.split(' ');
  if (words[0] !== 'ok' || words[2] !== 'stamps') throw new Error(`paced-post said: ${out}`);
  return words.slice(3).map(BigInt);
}

async function postBurst(hwnd, count) {
  const out = await benchAsync(['timed-burst', 'post', count, hwnd, WM_TRAYICON, 0, WM_LBUTTONDOWN, SETTLE_MS],
    { timeout: 120000 });
  return BigInt(out.split(' ')[3]);
}

// quillbox's receiver: one tray for the whole run.
function quillboxReceiver() {
  const { NodeTray } = require(quillboxPath);
  const tray = new NodeTray(makeIcon(CLICK_COLOUR));
  const [hwnd] = trayWindows();
  const heard = [];
  tray.on('click', () => heard.push(now()));
  return {
    name: 'quillbox',
    async paced(count) {
      heard.length = 0;
      const sent = await postPaced(hwnd, count);
      await waitFor(() => heard.length >= count, { timeout: 30000 });
      await sleep(50);
      if (heard.length !== count) throw new Error(`${heard.length} clicks heard for ${count} posted`);
      return sent.map((at, i) => ms(at, heard[i]));
    },
    async burst(count) {
      heard.length = 0;
      const first = await postBurst(hwnd, count);
      await waitFor(() => heard.length >= count, { timeout: 120000 });
      const last = heard[count - 1];
      await sleep(50);
      if (heard.length !== count) throw new Error(`${heard.length} clicks heard for ${count} posted`);
      return count / (ms(first, last) / 1000);
    },
    close() { tray.destroy(); },
  };
}

// A floor receiver: `floor.exe <mode> <every>` prints "got <ns> <n>" for
// every <every>-th receipt. A paced run uses one process for every round; a
// burst a process of its own that reports its last receipt alone.
async function floorReceiver(name, mode) {
  const start = async (every) => {
    const run = lines(floorPath, [mode, every], { stdio: ['pipe', 'pipe', 'pipe'] });
    const hwnd = (await run.line(/^ready /)).split(' ')[1];
    return { run, hwnd };
  };
  const paced = await start(1);
  let received = 0;
  return {
    name,
    async paced(count) {
      const sent = await postPaced(paced.hwnd, count);
      const samples = [];
      for (const at of sent) {
        const [, got, n] = (await paced.run.line(/^got /)).split(' ');
        received += 1;
        if (Number(n) !== received) throw new Error(`${name} got click ${n} as its ${received}th`);
        samples.push(ms(at, BigInt(got)));
      }
      return samples;
    },
    async burst(count) {
      const counter = await start(count);
      try {
        const first = await postBurst(counter.hwnd, count);
        const [, got, n] = (await counter.run.line(/^got /, 120000)).split(' ');
        if (Number(n) !== count) throw new Error(`${name} reported ${n} of ${count} clicks`);
        return count / (ms(first, BigInt(got)) / 1000);
      } finally {
        await counter.run.close();
      }
    },
    close() { return paced.run.close(); },
  };
}

// Returns, by receiver name, the latencies in ms of every paced click and
// the rate of every burst. Each round starts with the next receiver, so
// that none is always first or last.
async function run({ rounds, perRound, burst, bursts }) {
  const receivers = [
    quillboxReceiver(),
    await floorReceiver('window', 'window'),
    await floorReceiver('hop', 'hop'),
  ];
  const latency = {};
  const rate = {};
  for (const receiver of receivers) {
    latency[receiver.name] = [];
    rate[receiver.name] = [];
  }
  try {
    for (let i = 0; i < rounds; i++) {
      for (let k = 0; k < receivers.length; k++) {
        const receiver = receivers[(i + k) % receivers.length];
        latency[receiver.name].push(...(await receiver.paced(perRound)));
      }
    }
    for (let i = 0; i < bursts; i++) {
      for (let k = 0; k < receivers.length; k++) {
        const receiver = receivers[(i + k) % receivers.length];
        rate[receiver.name].push(await receiver.burst(burst));
      }
    }
  } finally {
    for (const receiver of receivers) await receiver.close();
  }
  return { rounds, latency, rate };
}

module.exports = { run };

// Run by itself, in a session that is already up, for a quick look:
// bash scripts/wine-session.sh node 600 bench/clicks.js [rounds] [per-round] [burst] [bursts]
if (require.main === module) {
  const [rounds = 5, perRound = 200, burst = 100000, bursts = 3] = process.argv.slice(2).map(Number);
  run({ rounds, perRound, burst, bursts }).then(({ latency, rate }) => {
    const line = (label, s, unit) => console.log(`${label}: median ${s.median.toFixed(4)} ${unit}, ` +
      `IQR ${s.p25.toFixed(4)}–${s.p75.toFixed(4)}, p99 ${s.p99.toFixed(4)}, n=${s.n}`);
    for (const name of Object.keys(latency)) {
      line(`${name} click`, stats(latency[name]), 'ms');
      line(`${name} rate`, stats(rate[name]), '/s');
    }
    const q = stats(latency.quillbox).median;
    console.log(`click quillbox/hop ${(q / stats(latency.hop).median).toFixed(2)}×, ` +
      `quillbox/window ${(q / stats(latency.window).median).toFixed(2)}×`);
    console.log(`rate quillbox/hop ${(stats(rate.quillbox).median / stats(rate.hop).median).toFixed(2)}×`);
    process.exit(0);
  }, (error) => {
    console.error(`clicks: failed: ${error && error.stack ? error.stack : error}`);
    process.exit(1);
  });
}
