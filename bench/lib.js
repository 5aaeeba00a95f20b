'use strict';
// What every benchmark shares: the programs it drives, one clock, the
// helper processes whose output lines it waits for, and the statistics.
//
// Every time below is a reading of QueryPerformanceCounter in nanoseconds:
// process.hrtime.bigint() here and in child node.exe processes, and the
// stamps that benchtool and floor.exe print. checkClock() makes sure that
// they really are one clock before any figure relies on it.
const { execFile, execFileSync, spawn } = require('child_process');
const path = require('path');
const {
  toolPath, tool, toolAsync, makeIcon, trayWindows, sleep,
} = require('../dev/desktop');

const root = path.join(__dirname, '..');
const quillboxPath = path.join(root, 'lib', 'index.js');
const floorPath = path.join(root, 'build', 'bench', 'floor.exe');
const benchToolPath = path.join(root, 'build', 'bench', 'benchtool.exe');
const peerPath = path.join(root, 'build', 'bench', 'peer', 'node_modules', 'systray2');

const now = () => process.hrtime.bigint();
const ms = (from, to) => Number(BigInt(to) - BigInt(from)) / 1e6;

// A child process whose output is read line by line; line(pattern) waits
// for the next line that matches, so a benchmark can wait for "ready"
// before it starts the step it times.
function lines(file, args, options = {}) {
  const child = spawn(file, args.map(String), { windowsHide: true, ...options });
  const seen = [];
  const waiters = [];
  let buffer = '';
  let ended = false;
  const settle = () => {
    for (let i = 0; i < waiters.length; i++) {
      const waiter = waiters[i];
      const index = seen.findIndex((line) => waiter.pattern.test(line));
      if (index >= 0) {
        const [line] = seen.splice(index, 1);
        waiters.splice(i--, 1);
        clearTimeout(waiter.timer);
        waiter.resolve(line);
      } else if (ended) {
        waiters.splice(i--, 1);
        clearTimeout(waiter.timer);
        waiter.reject(new Error(`${path.basename(file)} ended without a line like ${waiter.pattern}`));
      }
    }
  };
  child.stdout.setEncoding('utf8');
  child.stdout.on('data', (chunk) => {
    buffer += chunk;
    const parts = buffer.split(/\r?\n/);
    buffer = parts.pop();
    seen.push(...parts.filter(Boolean));
    settle();
  });
  let stderr = '';
  if (child.stderr) {
    child.stderr.setEncoding('utf8');
    child.stderr.on('data', (chunk) => { stderr += chunk; });
  }
  const exited = new Promise((resolve) => child.on('close', (code) => {
    ended = true;
    if (buffer) seen.push(buffer);
    buffer = '';
    settle();
    resolve(code);
  }));
  return {
    child,
    exited,
    stderr: () => stderr,
    line(pattern, timeout = 20000) {
      return new Promise((resolve, reject) => {
        const waiter = { pattern, resolve, reject };
        waiter.timer = setTimeout(() => {
          waiters.splice(waiters.indexOf(waiter), 1);
          reject(new Error(`no line like ${pattern} from ${path.basename(file)} in ${timeout} ms` +
            (stderr ? `; it said: ${stderr.trim()}` : '')));
        }, timeout);
        waiters.push(waiter);
        settle();
      });
    },
    // Closing its input is how every helper here is told to end.
    async close(timeout = 10000) {
      if (child.stdin && !child.stdin.destroyed) child.stdin.end();
      const timer = setTimeout(() => child.kill(), timeout);
      const code = await exited;
      clearTimeout(timer);
      return code;
    },
  };
}

// Runs benchtool, the benchmarks' own helper (clock readings, memory), and
// returns its output, trimmed; a failure throws.
function bench(args, { timeout = 20000 } = {}) {
  return execFileSync(benchToolPath, args.map(String), {
    encoding: 'utf8', timeout, windowsHide: true,
  }).trim();
}

// The same without blocking, so that a tray's events are delivered while
// benchtool posts to it.
function benchAsync(args, { timeout = 20000 } = {}) {
  return new Promise((resolve, reject) => {
    execFile(benchToolPath, args.map(String), { encoding: 'utf8', timeout, windowsHide: true },
      (error, stdout, stderr) => (error ? reject(Object.assign(error, { stderr })) : resolve(stdout.trim())));
  });
}

// Starts a taskbar watcher and returns once it has made its first look, so
// that what the caller does next happens after the watch began.
async function watchColour(hex, { gone = false, timeout = 15000 } = {}) {
  const args = ['watch-color', hex, timeout];
  if (gone) args.push('--gone');
  const watcher = lines(benchToolPath, args, { stdio: ['ignore', 'pipe', 'pipe'] });
  const ready = await watcher.line(/^ready /);
  const state = ready.split(' ')[2];
  if (state !== (gone ? 'present' : 'absent')) {
    watcher.child.kill();
    throw new Error(`colour ${hex} is already ${state} on the taskbar`);
  }
  return {
    // The clock reading of the first look that saw the change.
    async at() {
      const line = await watcher.line(gone ? /^(gone|timeout) / : /^(seen|timeout) /, timeout + 5000);
      await watcher.exited;
      const parts = line.split(' ');
      if (parts[0] === 'timeout') throw new Error(`colour ${hex} did not ${gone ? 'go' : 'show'}`);
      return { at: BigInt(parts[1]), polls: Number(parts[3]) };
    },
    cancel() { watcher.child.kill(); },
  };
}

// Waits until the taskbar no longer shows the colour, for a step that must
// begin with the icon gone.
async function waitColourGone(hex, timeout = 10000) {
  await waitFor(() => tool(['find-color', hex], { allowFailure: true }) === null,
    { timeout, interval: 20 });
}

async function waitFor(predicate, { timeout = 10000, interval = 5 } = {}) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await predicate();
    if (value) return value;
    if (Date.now() > end) throw new Error('timed out waiting');
    await sleep(interval);
  }
}

// The memory of a process and, with tree, of the processes it started,
// leaving out any benchtool run that happens to be one of them.
function memory(pid, { tree = true } = {}) {
  const out = bench(tree ? ['proc-mem', pid, '--tree'] : ['proc-mem', pid]);
  const processes = out.split(/\r?\n/).filter((line) => line.startsWith('pid=')).map((line) => {
    const fields = Object.fromEntries(line.split(' ').map((pair) => pair.split('=')));
    return {
      pid: Number(fields.pid), exe: fields.exe,
      ws: Number(fields.ws),
      // Wine reports no private bytes and puts the resident anonymous
      // memory into the page-file usage; see benchtool's proc-mem.
      private: Number(fields.private) || Number(fields.pagefile),
    };
  }).filter((entry) => entry.exe.toLowerCase() !== 'benchtool.exe');
  return {
    processes,
    ws: processes.reduce((sum, entry) => sum + entry.ws, 0),
    private: processes.reduce((sum, entry) => sum + entry.private, 0),
  };
}

// Shell and helper reading the same clock is what makes the cross-process
// figures meaningful: each of several benchtool readings must fall between
// the readings taken here just before and after it ran.
function checkClock(rounds = 5) {
  let ok = 0;
  for (let i = 0; i < rounds; i++) {
    const before = now();
    const stamp = BigInt(bench(['qpc']).split(' ')[1]);
    const after = now();
    if (before <= stamp && stamp <= after) ok++;
  }
  return { rounds, ok };
}

function quantile(sorted, q) {
  if (sorted.length === 0) return NaN;
  const position = (sorted.length - 1) * q;
  const low = Math.floor(position);
  const high = Math.ceil(position);
  return sorted[low] + (sorted[high] - sorted[low]) * (position - low);
}

// Median, quartiles and extremes of a list of samples.
function stats(samples) {
  const sorted = samples.filter((value) => Number.isFinite(value)).sort((a, b) => a - b);
  return {
    n: sorted.length,
    median: quantile(sorted, 0.5),
    p25: quantile(sorted, 0.25),
    p75: quantile(sorted, 0.75),
    p99: quantile(sorted, 0.99),
    min: sorted[0],
    max: sorted[sorted.length - 1],
  };
}

// A child node.exe running a script given as text; --expose-gc lets the
// memory scripts settle their heap before they are measured.
function nodeChild(script, args = []) {
  return lines(process.execPath, ['--expose-gc', '-e', script, ...args], {
    stdio: ['pipe', 'pipe', 'pipe'],
    env: { ...process.env, QUILLBOX: quillboxPath, SYSTRAY2: peerPath },
  });
}

// A minimal script in a fresh node.exe, `rounds` times, from the spawn
// until its icon of colour `hex` shows, and the parts of that time the
// script itself can see: its "made" line gives the clock when it began,
// after require(), after `new` and, for a library with a ready() to wait
// for, once that resolved. With exitCleanly, a script that exits with
// anything but 0 fails the figure.
async function scriptStart(script, hex, rounds, { exitCleanly = false } = {}) {
  const icon = makeIcon(hex);
  const visible = [];
  const toScript = [];
  const requireTime = [];
  const made = [];
  const ready = [];
  for (let i = 0; i < rounds; i++) {
    const watch = await watchColour(hex);
    const spawned = now();
    const child = nodeChild(script, [icon]);
    const seen = await watch.at();
    const [t0, t1, t2, t3] = (await child.line(/^made /)).split(' ').slice(1).map(BigInt);
    visible.push(ms(spawned, seen.at));
    toScript.push(ms(spawned, t0));
    requireTime.push(ms(t0, t1));
    made.push(ms(t1, t2));
    if (t3 !== undefined) ready.push(ms(t1, t3));
    const watchGone = await watchColour(hex, { gone: true });
    const code = await child.close();
    await watchGone.at();
    if (exitCleanly && code !== 0) throw new Error(`the start-up script exited with ${code}: ${child.stderr()}`);
  }
  return ready.length ? { visible, toScript, requireTime, made, ready } : { visible, toScript, requireTime, made };
}

module.exports = {
  root, quillboxPath, toolPath, floorPath, benchToolPath, peerPath, bench, benchAsync,
  now, ms, sleep, tool, toolAsync, makeIcon, lines, watchColour, waitColourGone, waitFor, trayWindows,
  memory, checkClock, stats, nodeChild, scriptStart,
};
