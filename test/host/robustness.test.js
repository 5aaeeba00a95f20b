'use strict';
// Robustness: popup callbacks that throw into the process, many trays
// made and dropped in a row, many alive at once, the shell announcing itself
// again and again, and processes that end while trays, a menu and events are
// still about. None of it may crash or hang the process, leave resources
// behind or break the trays that are still in use.
const { describe, test, before, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('child_process');
const path = require('path');
const s = require('./support.js');

const spy = s.spy();
const { NodeTray } = s.loadAddon();
const { assertTrayWorks } = require('./bad-input.js');

const childHelpers = path.join(__dirname, 'fixtures', 'robustness', 'child.js');

const {
  WM_TRAYICON, WM_LBUTTONDOWN, NIM_ADD, NIM_MODIFY, NIM_DELETE, CRASH,
} = s;

// The icons of this file; "a7e5" marks them as this file's.
const COLOUR = {
  main: 'a7e501', menu: 'a7e502', spare: 'a7e503', load: 'a7e504', callbacks: 'a7e505',
  many: ['a7e510', 'a7e511', 'a7e512', 'a7e513'],
  storm: ['a7e520', 'a7e521', 'a7e522', 'a7e523', 'a7e524'],
  exits: [['a7e530', 'a7e531', 'a7e532'], ['a7e533', 'a7e534', 'a7e535'],
    ['a7e536', 'a7e537', 'a7e538']],
};

// The load cases' counts. Under Wine a tray costs some 35 ms to make and
// remove, so a thousand of each would take the file past two minutes; these
// keep it under, and still put a leak of one thread, window or icon per tray
// hundreds past the bounds below. QB_ROBUST_CYCLES and QB_ROBUST_COLLECTED
// change them for a run.
const CYCLES = Number(process.env.QB_ROBUST_CYCLES || 800);
const COLLECTED = Number(process.env.QB_ROBUST_COLLECTED || 800);
const ALIVE = 100;

// Popups open at the cursor; it is put here first, on the empty desktop.
const ANCHOR = { x: 300, y: 250 };

// Wine's explorer keeps a hidden tooltip window for every icon ever added,
// and each one slows every later window operation on the desktop a little:
// with a few thousand of them a tray takes ten times as long to make. The
// file tidies them away whenever none of its icons is showing.
function tidyShell() {
  s.tool(['close-stale-tooltips']);
}

function visibleMenu() {
  const out = s.tool(['menu-rect'], { allowFailure: true });
  return out && out !== 'none' ? out : null;
}

// Runs a script in a fresh node.exe with this file's child helpers as `h`,
// and returns its exit, its output and the object it reported.
function child(script, { env = {}, timeout = 120000 } = {}) {
  const result = s.runNode(`'use strict';
const h = require(${JSON.stringify(childHelpers)});
${script}`, {
    timeout, env: { ROBUST_SPY: s.spyPath, ...env },
  });
  const line = result.stdout.split(/\r?\n/).find((l) => l.startsWith('RESULT '));
  result.result = line ? JSON.parse(line.slice('RESULT '.length)) : null;
  result.toString = () =>
    `exit ${result.code} (${result.error || 'no spawn error'})\n--- stdout\n${result.stdout}--- stderr\n${result.stderr}`;
  return result;
}

// No icon of this file shows at its start or its end: what earlier files
// left in the shell does not slow this one down, nor this one's later ones.
before(tidyShell);
after(tidyShell);

// ---------------------------------------------------------------------------

describe('bad input', () => {
  let main;
  before(() => {
    main = s.openTray(COLOUR.main);
  });
  after(() => main.tray.destroy());

  const assertMainWorks = () => assertTrayWorks(spy, main);

  // A callback that notes its calls; `calledOnce` waits for the one call.
  function recorder() {
    const calls = [];
    const callback = function (...args) { calls.push({ self: this, args }); };
    callback.calledOnce = async () => {
      assert.ok(await s.waitFor(() => calls.length > 0, { timeout: 15000 }), 'the callback was called');
      // Time for a second, wrong call to show up.
      await s.sleep(100);
      assert.equal(calls.length, 1, 'once');
      assert.equal(calls[0].self, undefined);
      assert.equal(calls[0].args.length, 2);
      assert.equal(calls[0].args[0], undefined);
      return calls[0].args[1];
    };
    return callback;
  }

  const ITEM = () => ({ id: 7, title: 'Robust item' });

  describe('showPopup(…, callback)', () => {
    test('a callback that throws, or a class that cannot be called, throws into the process later; popups go on', () => {
      const run = child(`
const tray = new h.NodeTray(process.env.ROBUST_ICON);
const thrown = { robust: 'from the callback' };
const seen = [];
const steps = [
  () => tray.showPopup([], () => { throw thrown; }),
  () => tray.showPopup([], class NotCallable {}),
  () => tray.showPopup([], (error, outcome) => {
    seen.push('called ' + outcome);
    tray.destroy();
    h.report({ seen });
  }),
];
process.on('uncaughtException', (error) => {
  seen.push(error === thrown ? 'the thrown value' : error instanceof TypeError ? 'TypeError' : 'other ' + error);
  setImmediate(steps.shift());
});
steps.shift()();
`, { env: { ROBUST_ICON: s.makeIcon(COLOUR.callbacks) }, timeout: 60000 });
      assert.equal(run.error, undefined, String(run));
      assert.equal(run.code, 0, String(run));
      assert.doesNotMatch(run.stderr, CRASH, String(run));
      assert.deepEqual(run.result, { seen: ['the thrown value', 'TypeError', 'called 0'] }, String(run));
    });

    // The callback's exception is reported to the process's handler while
    // the add-on's environment still holds it as pending, so every call the
    // handler makes into the add-on fails by throwing that old value again.
    test('an uncaughtException handler can use the tray after a popup callback threw', () => {
      const run = child(`
const tray = new h.NodeTray(process.env.ROBUST_ICON);
const thrown = { robust: 'from the callback' };
process.on('uncaughtException', (error) => {
  let tip;
  try {
    tip = tray.setToolTip('the popup callback failed');
  } catch (again) {
    tip = again === thrown ? "threw the callback's value again" : 'threw ' + again;
  }
  h.report({ handled: error === thrown, tip: tip === undefined ? 'accepted' : tip });
  setImmediate(() => tray.destroy());
});
tray.showPopup([], () => { throw thrown; });
`, { env: { ROBUST_ICON: s.makeIcon(COLOUR.callbacks) }, timeout: 60000 });
      assert.equal(run.error, undefined, String(run));
      assert.equal(run.code, 0, String(run));
      assert.deepEqual(run.result, { handled: true, tip: 'accepted' }, String(run));
    });
  });

  test('after all of that the tray works: tooltip, click, popup, destroy', async () => {
    assertMainWorks();

    const events = [];
    main.tray.emit = (name) => { events.push(name); };
    s.post(main.hwnd, WM_TRAYICON, main.uID, WM_LBUTTONDOWN);
    assert.ok(await s.waitFor(() => events.length > 0, { timeout: 10000 }), 'the posted click arrived');
    await s.sleep(100);
    assert.deepEqual(events, ['click']);

    s.moveCursor(ANCHOR.x, ANCHOR.y);
    const callback = recorder();
    main.tray.showPopup([ITEM()], callback);
    assert.ok(s.tool(['wait-menu', 10000], { allowFailure: true }), 'the menu opened');
    s.tool(['key', 'escape']);
    assert.equal(await callback.calledOnce(), 0);

    assert.ok(s.iconPosition(COLOUR.main), 'the icon shows');
    const seq = spy.lastSeq();
    main.tray.destroy();
    const [remove] = spy.notify(NIM_DELETE, { since: seq });
    assert.equal(remove.result, 1);
    assert.ok(await s.waitForIconGone(COLOUR.main), 'the icon went');
    assert.deepEqual(s.trayWindows(), []);
  });
});

// ---------------------------------------------------------------------------

describe('load', () => {
  before(tidyShell);
  afterEach(tidyShell);
  // A leak of one thread, window, handle or icon per tray ends far outside
  // these bounds; what the process settles at after its first trays is
  // allowed a little slack for the runtime's own caches.
  function assertSettled(t, result, count) {
    const { before, after: end, log } = result;
    t.diagnostic(['threads', 'handles', 'gdi', 'user', 'windows', 'trays']
      .map((key) => `${key} ${before[key]} -> ${end[key]}`).join(', ') +
      `, rss ${((end.rss - before.rss) / (1 << 20)).toFixed(1)} MB more`);
    assert.ok(end.threads <= before.threads + 5, `threads ${before.threads} -> ${end.threads}`);
    assert.ok(end.handles <= before.handles + 50, `handles ${before.handles} -> ${end.handles}`);
    assert.ok(end.windows <= before.windows + 5, `windows ${before.windows} -> ${end.windows}`);
    assert.equal(end.trays, 0, 'no tray window is left');
    // Wine cannot count GDI and USER objects (-1); the icon handles are then
    // followed through the spy's log instead, below.
    if (before.gdi >= 0) assert.ok(end.gdi <= before.gdi + 50, `GDI ${before.gdi} -> ${end.gdi}`);
    if (before.user >= 0) assert.ok(end.user <= before.user + 50, `USER ${before.user} -> ${end.user}`);
    const grown = (end.rss - before.rss) / (1 << 20);
    assert.ok(grown < 30, `memory grew by ${grown.toFixed(1)} MB`);
    // Every tray added its icon and removed it, and freed every icon handle.
    assert.equal(log.added, count, 'icons added');
    assert.equal(log.deleted, count, 'icons removed');
    assert.equal(log.addRefused + log.deleteRefused, 0);
    assert.equal(log.loaded, count);
    assert.equal(log.liveIcons, 0, 'icon handles left undestroyed');
    assert.equal(log.strayDestroys + log.failedDestroys, 0);
    assert.deepEqual(log.addedAfterRemoval, []);
    assert.equal(log.dropped, 0);
  }

  test(`${CYCLES} construct/destroy cycles leave threads, handles, windows and memory where they were`, (t) => {
    const run = child(`
const icon = process.env.ROBUST_ICON;
const count = Number(process.env.ROBUST_COUNT);
(async () => {
  // The first trays bring in what stays for the life of the process.
  for (let i = 0; i < 10; i++) new h.NodeTray(icon).destroy();
  const before = await h.measure();
  h.reset();
  for (let i = 1; i <= count; i++) {
    new h.NodeTray(icon).destroy();
    if (i % 50 === 0) {
      h.fold();
      h.tidyShell();
    }
  }
  const log = h.summary();
  h.report({ before, after: await h.measure(), log });
  h.failIfStillRunning(20000);
})();
`, { env: { ROBUST_ICON: s.makeIcon(COLOUR.load), ROBUST_COUNT: CYCLES }, timeout: 240000 });
    assert.equal(run.error, undefined, String(run));
    assert.equal(run.code, 0, `the process ended by itself; ${run}`);
    assert.equal(run.stderr, '', String(run));
    assert.ok(run.result, String(run));
    assertSettled(t, run.result, CYCLES);
  });

  test(`${COLLECTED} trays dropped and collected in batches leave the same, and the process ends by itself`, (t) => {
    const run = child(`
const icon = process.env.ROBUST_ICON;
const count = Number(process.env.ROBUST_COUNT);
const batch = 10;
function dropBatch() {
  for (let i = 0; i < batch; i++) new h.NodeTray(icon);
}
async function collect() {
  await h.turn();
  global.gc();
  await h.turn();
}
(async () => {
  dropBatch();
  await collect();
  await h.sleep(100);
  const removedBefore = h.summary().deleted;
  const before = await h.measure();
  h.reset();
  for (let made = batch; made <= count; made += batch) {
    dropBatch();
    await collect();
    h.fold();
    if (made % 50 === 0) h.tidyShell();
  }
  // A tray the collector missed once is found by a later collection.
  for (let i = 0; i < 100 && h.summary().deleted < count; i++) {
    global.gc();
    await h.sleep(20);
  }
  const log = h.summary();
  h.report({ before, after: await h.measure(), log, removedBefore });
  h.failIfStillRunning(20000);
})();
`, { env: { ROBUST_ICON: s.makeIcon(COLOUR.load), ROBUST_COUNT: COLLECTED }, timeout: 240000 });
    assert.equal(run.error, undefined, String(run));
    assert.equal(run.code, 0, `the process ended by itself; ${run}`);
    assert.equal(run.stderr, '', String(run));
    assert.ok(run.result, String(run));
    assert.equal(run.result.removedBefore, 10, 'the first batch was collected');
    assertSettled(t, run.result, COLLECTED);
  });

  test(`${ALIVE} trays alive at once each get exactly their own click and all go away`, async () => {
    const files = COLOUR.many.map((hex) => s.makeIcon(hex));
    const seq = spy.lastSeq();
    const trays = [];
    try {
      for (let i = 0; i < ALIVE; i++) {
        const tray = new NodeTray(files[i % files.length]);
        const got = [];
        tray.emit = (name) => { got.push(name); };
        trays.push({ tray, got });
      }
      const adds = spy.notify(NIM_ADD, { since: seq });
      assert.equal(adds.length, ALIVE);
      adds.forEach((add, i) => { trays[i].hwnd = add.hWnd; trays[i].uID = add.uID; });
      assert.equal(new Set(adds.map((a) => a.hWnd)).size, ALIVE, 'a window per tray');
      assert.ok(adds.every((a) => a.result === 1), 'the shell took every icon');
      assert.equal(s.trayWindows().length, ALIVE);
      for (const hex of COLOUR.many) assert.ok(s.iconPosition(hex), `icons of ${hex} show`);

      // One click posted to each tray's window, all in one go.
      s.tool(['burst', 'post', 1,
        ...trays.flatMap((t) => [t.hwnd, WM_TRAYICON, t.uID, WM_LBUTTONDOWN])], { timeout: 60000 });
      const total = () => trays.reduce((sum, t) => sum + t.got.length, 0);
      assert.ok(await s.waitFor(() => total() >= ALIVE, { timeout: 30000 }), `${total()} clicks arrived`);
      await s.sleep(200);
      trays.forEach((t, i) => assert.deepEqual(t.got, ['click'], `tray ${i}`));
    } finally {
      for (const t of trays) t.tray.destroy();
    }
    const removes = spy.notify(NIM_DELETE, { since: seq });
    assert.equal(removes.length, ALIVE);
    assert.ok(removes.every((r) => r.result === 1), 'the shell removed every icon');
    assert.deepEqual(s.trayWindows(), []);
    for (const hex of COLOUR.many) assert.ok(await s.waitForIconGone(hex), `no icon of ${hex} is left`);
  });
});

// ---------------------------------------------------------------------------

describe('faults', () => {
  test('TaskbarCreated over and over while trays come, change and go', async () => {
    const files = COLOUR.storm.map((hex) => s.makeIcon(hex));
    const alt = s.makeIcon(COLOUR.spare);
    const seq = spy.lastSeq();
    const broadcaster = spawn(s.toolPath, ['broadcast-taskbar-created', 40, 10],
      { windowsHide: true, stdio: 'ignore' });
    const finished = new Promise((resolve) => broadcaster.on('exit', resolve));

    // Trays 0-3 are there from the start; 4 comes later. Trays 0, 1 and 4
    // are destroyed along the way; 2 and 3 stay.
    const trays = [];
    const live = new Set();
    const make = (i) => {
      const seqMade = spy.lastSeq();
      trays[i] = { tray: new NodeTray(files[i]), hex: COLOUR.storm[i] };
      const [add] = spy.notify(NIM_ADD, { since: seqMade });
      trays[i].key = `${add.hWnd}/${add.uID}`;
      live.add(i);
    };
    const drop = (i) => { trays[i].tray.destroy(); live.delete(i); };
    try {
      for (let i = 0; i < 4; i++) make(i);
      let done = false;
      finished.then(() => { done = true; });
      for (let round = 0; round < 60 && !(done && round >= 30); round++) {
        if (round === 5) drop(0);
        if (round === 10) make(4);
        if (round === 15) drop(1);
        if (round === 25) drop(4);
        for (const i of live) {
          trays[i].tray.setToolTip(`storm round ${round}`);
          trays[i].tray.setIcon(round % 2 ? alt : files[i]);
        }
        // Turns for the re-adds that the broadcasts queue.
        await s.sleep(25);
      }
      for (const i of live) trays[i].tray.setIcon(files[i]);
      assert.equal(await finished, 0, 'every broadcast went out');
      await s.sleep(500);

      const notify = spy.since(seq, 'Shell_NotifyIconW');
      const keyOf = (r) => `${r.hWnd}/${r.uID}`;
      for (const i of [0, 1, 4]) {
        const removed = notify.find((r) => r.message === NIM_DELETE && keyOf(r) === trays[i].key);
        assert.ok(removed && removed.result === 1, `tray ${i} was removed`);
        const later = notify.filter((r) => r.message === NIM_ADD && keyOf(r) === trays[i].key &&
          r.seq > removed.seq);
        assert.deepEqual(later, [], `tray ${i} was not added again after its removal`);
      }
      for (const i of [2, 3]) {
        const readds = notify.filter((r) => r.message === NIM_ADD && keyOf(r) === trays[i].key);
        assert.ok(readds.length > 1, `the broadcasts reached tray ${i} (${readds.length} adds)`);
        assert.ok(notify.some((r) => r.message === NIM_MODIFY && keyOf(r) === trays[i].key &&
          r.result === 1), `tray ${i} kept taking changes`);
      }
      assert.equal(s.trayWindows().length, 2);
      for (const i of [2, 3]) assert.ok(await s.waitForIcon(trays[i].hex), `tray ${i}'s icon shows`);
      for (const i of [0, 1, 4]) {
        assert.ok(await s.waitForIconGone(trays[i].hex), `tray ${i}'s icon is gone`);
      }
    } finally {
      if (broadcaster.exitCode === null) broadcaster.kill();
      for (const i of live) trays[i].tray.destroy();
    }
    for (const i of [2, 3]) assert.ok(await s.waitForIconGone(trays[i].hex));
  });

  // A process that ends with three trays alive, a menu open on one of them
  // and a burst of clicks queued for all three.
  const ENDINGS = [
    { name: 'process.exit(0) from a timer', code: 0, end: 'process.exit(0);' },
    {
      name: 'an uncaught exception from a timer', code: 1,
      end: "throw new Error('robustness: uncaught at the end');",
      stderr: /robustness: uncaught at the end/,
    },
    {
      name: 'a natural end: the trays are only dropped, and collected', code: 0,
      end: 'trays.length = 0; setInterval(() => global.gc(), 50).unref();',
      outcome: 'outcome 0',
    },
  ];
  ENDINGS.forEach((ending, index) => {
    test(`the process ends with trays, a menu and events about: ${ending.name}`, async () => {
      const colours = COLOUR.exits[index];
      const run = child(`
const trays = JSON.parse(process.env.ROBUST_ICONS).map((file) => new h.NodeTray(file));
let events = 0;
for (const tray of trays) tray.emit = () => { events++; };
const windows = h.trayWindows();
process.on('exit', (code) => {
  h.report({ code, events, windows: windows.length, log: h.summary() });
});
h.moveCursor(${ANCHOR.x}, ${ANCHOR.y});
trays[0].showPopup([{ id: 1, title: 'Open at the end' }], (error, outcome) => {
  require('fs').writeSync(1, 'outcome ' + outcome + '\\n');
});
h.failIfStillRunning(30000);
setTimeout(() => {
  if (!h.tool('wait-menu', 10000)) throw new Error('no menu showed');
  h.tool('burst', 'post', 20, ...windows.flatMap((w) => [w, ${WM_TRAYICON}, 0, ${WM_LBUTTONDOWN}]));
  setTimeout(() => { ${ending.end} }, 0);
}, 0);
`, { env: { ROBUST_ICONS: JSON.stringify(colours.map((hex) => s.makeIcon(hex))) }, timeout: 60000 });
      assert.equal(run.error, undefined, String(run));
      assert.equal(run.code, ending.code, String(run));
      assert.doesNotMatch(run.stdout, /STILL RUNNING/, String(run));
      assert.doesNotMatch(run.stderr, CRASH, String(run));
      if (ending.stderr) assert.match(run.stderr, ending.stderr, String(run));
      else assert.equal(run.stderr, '', String(run));
      if (ending.outcome) assert.match(run.stdout, new RegExp(`^${ending.outcome}$`, 'm'), String(run));
      const { result } = run;
      assert.ok(result, String(run));
      assert.equal(result.code, ending.code);
      assert.equal(result.windows, 3);
      // Every icon was removed by the process itself before it ended, and
      // every icon handle freed.
      assert.equal(result.log.added, 3);
      assert.equal(result.log.deleted, 3, String(run));
      assert.equal(result.log.deleteRefused, 0);
      assert.equal(result.log.liveIcons, 0);
      assert.equal(visibleMenu(), null, 'no menu is left open');
      for (const hex of colours) assert.ok(await s.waitForIconGone(hex), `no icon of ${hex} is left`);
    });
  });

  test('destroy() while the popup menu is open closes it, calls back with 0 and removes the icon', async () => {
    const t = s.openTray(COLOUR.menu);
    let outcome = null;
    try {
      s.moveCursor(ANCHOR.x, ANCHOR.y);
      t.tray.showPopup([{ id: 3, title: 'Destroyed while open' }], (error, result) => { outcome = result; });
      assert.ok(s.tool(['wait-menu', 10000], { allowFailure: true }), 'the menu opened');
      const seq = spy.lastSeq();
      t.tray.destroy();
      const [remove] = spy.notify(NIM_DELETE, { since: seq });
      assert.equal(remove.result, 1);
      assert.ok(await s.waitFor(() => outcome !== null, { timeout: 10000 }), 'the callback was called');
      assert.equal(outcome, 0);
      assert.equal(visibleMenu(), null);
      assert.ok(await s.waitForIconGone(COLOUR.menu));
    } finally {
      t.tray.destroy();
      if (visibleMenu()) s.tool(['key', 'escape']);
    }
  });
});
