'use strict';
// Runs every benchmark in this node.exe (under Wine, on the session's
// desktop), then prints the figures as Markdown tables and writes them, with
// the raw samples, to build/bench/. scripts/bench.sh starts it.
//
// Benchmarks print figures and never judge them: nothing here fails on a
// slow machine. A failure means a step did not happen at all (an icon that
// never showed, a callback that never ran).
const fs = require('fs');
const path = require('path');
const { root, checkClock, stats, tool } = require('./lib');
const quillbox = require('./quillbox');
const peer = require('./peer');
const memory = require('./memory');
const menu = require('./menu');
const clicks = require('./clicks');
const construct = require('./construct');

// QB_BENCH_SCALE=0.3 or so gives a quick run with fewer samples.
const scale = Number(process.env.QB_BENCH_SCALE || 1);
const count = (n, least = 3) => Math.max(least, Math.round(n * scale));
const outDir = path.join(root, 'build', 'bench');
// Posted clicks per burst for the event rate; the burst inside one floor
// process stays under Windows' quota of posted messages per thread.
const BURST = count(100000, 10000);
const IN_PROCESS_BURST = 1000;

function log(message) {
  console.log(`bench: ${message}`);
}

async function step(name, fn) {
  const started = Date.now();
  log(`${name}...`);
  const result = await fn();
  log(`${name} done in ${((Date.now() - started) / 1000).toFixed(1)} s`);
  return result;
}

const fixed = (value, digits) => (Number.isFinite(value) ? value.toFixed(digits) : '-');
function digitsFor(value) {
  const size = Math.abs(value);
  if (size >= 100) return 0;
  if (size >= 10) return 1;
  if (size >= 1) return 2;
  return 3;
}
const num = (value) => fixed(value, digitsFor(value));

function cell(summary, unit) {
  if (!summary || summary.n === 0) return 'n/a';
  if (summary.n === 1) return `${num(summary.median)} ${unit}`;
  return `${num(summary.median)} ${unit} (${num(summary.p25)}–${num(summary.p75)})`;
}

function ratio(ours, theirs) {
  if (!ours || !theirs || !ours.n || !theirs.n || !ours.median) return '-';
  return `${num(theirs.median / ours.median)}×`;
}

function table(header, rows) {
  const lines = [`| ${header.join(' | ')} |`, `|${header.map(() => ' --- ').join('|')}|`];
  for (const row of rows) lines.push(`| ${row.join(' | ')} |`);
  return lines.join('\n');
}

function details(entries) {
  return entries.filter(([, summary]) => summary && summary.n).map(([name, summary, unit]) =>
    `- ${name}: median ${num(summary.median)} ${unit}, IQR ${num(summary.p25)}–${num(summary.p75)}, ` +
    `p99 ${num(summary.p99)}, min ${num(summary.min)}, max ${num(summary.max)}, n=${summary.n}`).join('\n');
}

const MB = 1024 * 1024;

// Memory per case: medians over the rounds, in MB, with the processes that
// were counted.
function memorySummary(samples) {
  if (!samples) return null;
  return {
    ws: stats(samples.map((sample) => sample.ws / MB)),
    private: stats(samples.map((sample) => sample.private / MB)),
    processes: samples[0].processes.map((entry) => entry.exe),
  };
}

// The cost of each icon beyond the first, from the medians of the two cases.
function perExtra(many, one, extra) {
  if (!many || !one) return null;
  const of = (key) => stats([(many[key].median - one[key].median) / extra]);
  return { ws: of('ws'), private: of('private') };
}

// What a process gained over a run, as "+1.2 MB working set, +0 handles, ...".
function holdingsChange(before, after) {
  const signed = (value, text) => `${value >= 0 ? '+' : ''}${text}`;
  const parts = [
    signed(after.ws - before.ws, `${num((after.ws - before.ws) / MB)} MB working set`),
    signed(after.private - before.private, `${num((after.private - before.private) / MB)} MB private`),
  ];
  for (const key of ['handles', 'gdi', 'user', 'threads', 'windows']) {
    if (before[key] >= 0 && after[key] >= 0) parts.push(signed(after[key] - before[key], `${after[key] - before[key]} ${key}`));
  }
  return parts.join(', ');
}

function describeProcesses(list) {
  const counts = {};
  for (const exe of list) counts[exe] = (counts[exe] || 0) + 1;
  return Object.entries(counts).map(([exe, n]) => (n > 1 ? `${n}× ${exe}` : exe)).join(' + ');
}

async function main() {
  fs.mkdirSync(outDir, { recursive: true });
  const started = Date.now();
  const clock = checkClock(10);
  log(`clock check: ${clock.ok} of ${clock.rounds} benchtool readings fell between node's readings before and after`);
  if (clock.ok !== clock.rounds) throw new Error('benchtool and node.exe do not share one clock; the cross-process figures would be meaningless');
  const havePeer = peer.available();
  if (!havePeer) log('systray2 is not installed in build/bench/peer; its column stays empty');

  const raw = {};
  raw.qStart = await step('quillbox start-up in a warm process, beside the floor', () => quillbox.start(count(15)));
  // The floor right after, on the desktop as it is at that moment.
  raw.floorIcons = await step('bare Win32 icons', () => quillbox.floorIcons(count(15), count(7)));
  raw.qProcess = await step('quillbox start-up in a fresh process', () => quillbox.processStart(count(7)));
  raw.bare = await step('bare node.exe start-up', () => quillbox.bareProcessStart(count(7)));
  if (havePeer) {
    raw.pStart = await step('systray2 start-up in a warm process', () => peer.start(count(15)));
    raw.pProcess = await step('systray2 start-up in a fresh process', () => peer.processStart(count(7)));
  }
  raw.clicks = await step('clicks of quillbox and the two floors, interleaved', () =>
    clicks.run({ rounds: count(5, 2), perRound: count(200, 50), burst: BURST, bursts: count(3, 1) }));
  raw.threads = await step('bare Win32 thread hop', () => quillbox.floorThreads(count(1000, 100), IN_PROCESS_BURST));
  raw.menu = await step('menus of quillbox, the floor and systray2', () => menu.run(count(30), { peer: havePeer }));
  raw.memory = await step('memory', () => memory.run(count(3, 2), { peer: havePeer }));
  raw.construct = await step('new and destroy() beside the floor, alternating rounds', () =>
    construct.run({ rounds: count(6, 2), perRound: count(10, 5) }));
  raw.cycles = await step('quillbox construct+destroy cycles', () => quillbox.cycles(count(1000, 100)));

  const S = (list) => (list ? stats(list) : null);
  const q = raw.qStart;
  const p = raw.pStart || {};
  const qp = raw.qProcess;
  const pp = raw.pProcess || {};
  const mem = Object.fromEntries(Object.entries(raw.memory).map(([name, samples]) => [name, memorySummary(samples)]));

  const sections = [];
  const qf = q.floor;
  // The floor of each row where there is one: the same steps by hand in
  // floor.exe, timed alongside (see the construct and menu sections).
  const startRows = [
    ['`new` → icon visible (warm process; floor: floor.exe show, alternating rounds)', S(q.visible), S(p.visible), S(qf.visible), 'ms'],
    ['`new` → the library has the icon up (quillbox: `new` returned; systray2: ready() resolved)', S(q.made), S(p.ready), S(qf.made), 'ms'],
    ['`new` call itself', S(q.made), S(p.made), S(qf.made), 'ms'],
    ['process spawn → icon visible (minimal script, fresh node.exe)', S(qp.visible), S(pp.visible), null, 'ms'],
    ['first `new` of a process → returned (systray2: → ready())', S(qp.made), S(pp.ready), S(raw.floorIcons.first), 'ms'],
    ['`require()` of the library', S(qp.requireTime), S(pp.requireTime), null, 'ms'],
    ['process spawn → script runs (both scripts; floor: bare node.exe)', S(qp.toScript), S(pp.toScript), S(raw.bare.toScript), 'ms'],
    ['destroy() / kill() → icon gone', S(q.gone), S(p.gone), S(qf.gone), 'ms'],
    ['menu item chosen (Return) → callback (floor: TrackPopupMenu returned)', S(raw.menu.quillbox), S(raw.menu.systray2), S(raw.menu.floor), 'ms'],
  ];
  sections.push('### Start-up and menu: quillbox, systray2 and the bare Win32 floor\n\n' + table(
    ['measure', 'quillbox median (IQR)', 'systray2 median (IQR)', 'bare Win32 floor median (IQR)',
      'ratio systray2/quillbox', 'ratio quillbox/floor'],
    startRows.map(([name, ours, theirs, floorStats, unit]) => [name, cell(ours, unit), cell(theirs, unit),
      cell(floorStats, unit), ratio(ours, theirs),
      ours && floorStats && floorStats.median ? `${num(ours.median / floorStats.median)}×` : '-'])) +
    '\n\nThe process-spawn and `require()` rows have no floor: a C program has neither node.exe nor a library ' +
    'to load; the bare node.exe start is the part of process spawn that no library changes.');

  const m = raw.menu;
  const times = (ours, floorStats) => (ours && ours.n && floorStats && floorStats.median
    ? `${num(ours.median / floorStats.median)}×` : '-');
  const menuRow = [S(m.quillbox), S(m.systray2), S(m.floor)];
  // Differences within a round, whose three choices were made moments
  // apart, leave out most of the desktop's drift between rounds.
  const beyond = (list) => list.map((value, i) => value - m.floor[i]);
  sections.push('### Menu choice: quillbox, systray2 and the bare Win32 floor\n\n' + table(
    ['measure', 'quillbox median (IQR)', 'systray2 median (IQR)', 'bare Win32 floor median (IQR)',
      'ratio quillbox/floor', 'ratio systray2/floor'],
    [[`menu item chosen (Return) → callback (floor: TrackPopupMenu returned), ${m.quillbox.length} rounds each`,
      ...menuRow.map((summary) => cell(summary, 'ms')), times(menuRow[0], menuRow[2]), times(menuRow[1], menuRow[2])]]) +
    `\n\nThe rounds of the three were interleaved. Round by round, quillbox took ${cell(S(beyond(m.quillbox)), 'ms')} ` +
    `more than the floor's choice of the same round` +
    (m.systray2 ? `, systray2 ${cell(S(beyond(m.systray2)), 'ms')}` : '') +
    `. The floor's line, read by this node.exe over a pipe: ${cell(S(m.floorRead), 'ms')}.`);

  const c = raw.clicks;
  const overFloor = (ours, floorStats, inverse) => (ours && ours.n && floorStats && floorStats.median
    ? `${num(inverse ? floorStats.median / ours.median : ours.median / floorStats.median)}×` : '-');
  const clickRows = [
    [`posted click (another process) → listener (floors: their wait returned / window procedure), ${c.latency.quillbox.length} clicks each`,
      S(c.latency.quillbox), S(c.latency.hop), S(c.latency.window), 'ms', false],
    [`events per second, bursts of ${BURST} posted clicks, none lost`, S(c.rate.quillbox), S(c.rate.hop), S(c.rate.window), '/s', true],
  ];
  const p99 = (summary) => (summary && summary.n ? `${num(summary.p99)} ms` : 'n/a');
  const clickTable = table(
    ['measure', 'quillbox median (IQR)', 'hop floor median (IQR)', 'window floor median (IQR)',
      'ratio quillbox/hop floor', 'ratio quillbox/window floor'],
    clickRows.map(([name, ours, hop, win, unit, inverse]) => [name, cell(ours, unit), cell(hop, unit), cell(win, unit),
      overFloor(ours, hop, inverse), overFloor(ours, win, inverse)])) +
    '\n\nFor the event rate the ratios are the floor\'s rate over quillbox\'s, so that above 1 is slower here too.' +
    `\n\n99th percentile of the click latency: quillbox ${p99(S(c.latency.quillbox))}, ` +
    `hop floor ${p99(S(c.latency.hop))}, window floor ${p99(S(c.latency.window))}.`;
  sections.push('### Click-to-listener and event rate: quillbox and the bare Win32 floors\n\n' + clickTable +
    '\n\nThe window floor (floor.exe window) is a window procedure in another process that reads the clock; ' +
    'the hop floor (floor.exe hop) is that window procedure waking a second thread that waits on an I/O ' +
    'completion port as node\'s loop does, timed to that wait\'s return. ' +
    `The rounds of the three were interleaved (${c.rounds || 'several'} rounds). ` +
    'The same message to another thread of one process (floor.exe threads): ' +
    `${cell(S(raw.threads.inProcess), 'ms')} per message, ${cell(S(raw.threads.inProcessRate), '/s')} in a burst of ${IN_PROCESS_BURST}.` +
    `\nA click also reaches the shell first in real use; a real click on the icon adds the shell's own handling, which is the same for every library.`);

  const fi = raw.floorIcons;
  const cr = raw.construct;
  // The floor's cycles among the 1000 that came after quillbox's cycle
  // `from` and up to its cycle `to`.
  const floorWithin = (from, to) => raw.cycles.floorCycle.filter((_, i) => raw.cycles.floorAt[i] > from &&
    raw.cycles.floorAt[i] <= to);
  const buildRows = [
    ['first `new` of a process', S(qp.made), S(fi.first), 'ms'],
    [`\`new\` (warm process), ${cr.made.quillbox.length} each in alternating rounds`, S(cr.made.quillbox), S(cr.made.floor), 'ms'],
    ['destroy(), in those rounds', S(cr.destroyed.quillbox), S(cr.destroyed.floor), 'ms'],
    ['new + destroy(), in those rounds', S(cr.cycle.quillbox), S(cr.cycle.floor), 'ms'],
    [`new + destroy(), one cycle of ${raw.cycles.cycle.length} back to back (floor: ${raw.cycles.floorCycle.length} cycles among them)`,
      S(raw.cycles.cycle), S(raw.cycles.floorCycle), 'ms'],
    ['the same, first 100 cycles', S(raw.cycles.cycle.slice(0, 100)), S(floorWithin(0, 100)), 'ms'],
    ['the same, last 100 cycles', S(raw.cycles.cycle.slice(-100)),
      S(floorWithin(raw.cycles.cycle.length - 100, raw.cycles.cycle.length)), 'ms'],
    [`destroy() alone, in those ${raw.cycles.cycle.length} cycles`, S(raw.cycles.destroy), null, 'ms'],
  ];
  sections.push('### Construct and destroy: quillbox and the bare Win32 floor\n\n' + table(
    ['measure', 'quillbox median (IQR)', 'bare Win32 floor median (IQR)', 'ratio quillbox/floor'],
    buildRows.map(([name, ours, floorStats, unit]) => [name, cell(ours, unit), cell(floorStats, unit),
      ours && floorStats && floorStats.median ? `${num(ours.median / floorStats.median)}×` : '-'])) +
    `\n\n${raw.cycles.cycle.length} cycles took ${num(raw.cycles.total / 1000)} s in all. ` +
    `After them (and a garbage collection) the process held ${holdingsChange(raw.cycles.before, raw.cycles.after)} ` +
    'compared with before them. ' +
    'The floor (floor.exe icons) starts a thread, makes its hidden window, loads the icon and adds it, ' +
    'then removes it and joins the thread, with nothing else. Its first-`new` row ran right after ' +
    "quillbox's start-up figures; the next three rows alternate rounds of quillbox and the floor, " +
    "the shell's leftover tooltips cleared before each; among the long run of cycles the floor's ran " +
    'every 20 of quillbox\'s, the leftovers cleared every 100.');

  const memCell = (summary) => (summary ? `${num(summary.ws.median)} MB / ${num(summary.private.median)} MB` : 'n/a');
  const memRow = (name, ours, theirs, floorStats) => [name, memCell(ours), memCell(theirs),
    ours && theirs ? `${ratio(ours.ws, theirs.ws)} / ${ratio(ours.private, theirs.private)}` : '-',
    memCell(floorStats)];
  const memRows = [
    memRow('bare node.exe, no library', mem.bare, mem.bare, null),
    memRow('node.exe with the library loaded, no icon', mem['quillbox loaded'], mem['systray2 loaded'], null),
    memRow('one icon: all processes involved', mem['quillbox 1'], mem['systray2 1'], mem['floor 1']),
    memRow('one icon: above the library loaded',
      mem['quillbox loaded'] && perExtra(mem['quillbox 1'], mem['quillbox loaded'], 1),
      mem['systray2 loaded'] && perExtra(mem['systray2 1'], mem['systray2 loaded'], 1), null),
    memRow('per additional icon, at 10 icons', perExtra(mem['quillbox 10'], mem['quillbox 1'], 9),
      perExtra(mem['systray2 10'], mem['systray2 1'], 9), perExtra(mem['floor 10'], mem['floor 1'], 9)),
    memRow('per additional icon, at 100 icons', perExtra(mem['quillbox 100'], mem['quillbox 1'], 99), null,
      perExtra(mem['floor 100'], mem['floor 1'], 99)),
  ];
  sections.push('### Memory: working set / private bytes (Wine reports resident anonymous memory as private)\n\n' +
    table(['measure', 'quillbox', 'systray2', 'ratio systray2/quillbox', 'bare Win32 floor'], memRows) +
    '\n\nProcesses counted: ' + Object.entries(mem).map(([name, summary]) =>
      `${name}: ${describeProcesses(summary.processes)}`).join('; ') + '.');

  sections.push('### Spread (all samples)\n\n' + details([
    ['quillbox `new` → icon visible', S(q.visible), 'ms'],
    ['systray2 `new` → icon visible', S(p.visible), 'ms'],
    ['systray2 `new` → ready()', S(p.ready), 'ms'],
    ['quillbox `new`', S(q.made), 'ms'],
    ['systray2 `new`', S(p.made), 'ms'],
    ['quillbox spawn → icon visible', S(qp.visible), 'ms'],
    ['systray2 spawn → icon visible', S(pp.visible), 'ms'],
    ['bare node.exe spawn → script runs', S(raw.bare.toScript), 'ms'],
    ['quillbox destroy() → icon gone', S(q.gone), 'ms'],
    ['quillbox destroy() call', S(q.destroyCall), 'ms'],
    ['floor new → icon visible (floor.exe show)', S(qf.visible), 'ms'],
    ['floor icon removed → gone (floor.exe show)', S(qf.gone), 'ms'],
    ['systray2 kill() → icon gone', S(p.gone), 'ms'],
    ['quillbox menu → callback', S(raw.menu.quillbox), 'ms'],
    ['systray2 menu → callback', S(raw.menu.systray2), 'ms'],
    ['floor menu → TrackPopupMenu returned', S(raw.menu.floor), 'ms'],
    ['floor menu → its line read by node', S(raw.menu.floorRead), 'ms'],
    ['quillbox click → listener', S(c.latency.quillbox), 'ms'],
    ['hop floor click → the waiting thread', S(c.latency.hop), 'ms'],
    ['window floor click → window procedure', S(c.latency.window), 'ms'],
    ['floor message → another thread', S(raw.threads.inProcess), 'ms'],
    ['quillbox events per second', S(c.rate.quillbox), '/s'],
    ['hop floor events per second', S(c.rate.hop), '/s'],
    ['window floor events per second', S(c.rate.window), '/s'],
    ['quillbox new + destroy()', S(raw.cycles.cycle), 'ms'],
    ['quillbox destroy()', S(raw.cycles.destroy), 'ms'],
    ['quillbox new + destroy(), first 100 cycles', S(raw.cycles.cycle.slice(0, 100)), 'ms'],
    ['quillbox new + destroy(), last 100 cycles', S(raw.cycles.cycle.slice(-100)), 'ms'],
    ['floor first new', S(fi.first), 'ms'],
    ['quillbox new, alternating rounds', S(cr.made.quillbox), 'ms'],
    ['floor new, alternating rounds', S(cr.made.floor), 'ms'],
    ['quillbox destroy(), alternating rounds', S(cr.destroyed.quillbox), 'ms'],
    ['floor destroy, alternating rounds', S(cr.destroyed.floor), 'ms'],
    ['floor new + destroy, between the quillbox cycles', S(raw.cycles.floorCycle), 'ms'],
  ]));

  const seconds = (Date.now() - started) / 1000;
  const report = sections.join('\n\n') + `\n\nWhole run: ${seconds.toFixed(0)} s; clock check ${clock.ok}/${clock.rounds}.\n`;
  fs.writeFileSync(path.join(outDir, 'results.md'), report);
  fs.writeFileSync(path.join(outDir, 'results.json'), JSON.stringify(raw, (key, value) =>
    (typeof value === 'bigint' ? value.toString() : value), 2));
  console.log('\n' + report);
  tool(['close-stale-tooltips'], { allowFailure: true, timeout: 60000 });
}

main().then(() => process.exit(0), (error) => {
  console.error(`bench: failed: ${error && error.stack ? error.stack : error}`);
  process.exit(1);
});
