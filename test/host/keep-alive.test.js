'use strict';
// How long a tray keeps its process alive (ref, unref, hasRef), and whether
// the desktop has a notification area at all (trayAvailable). A process
// that ends by itself is watched from outside, in a fresh node.exe; the
// taskbar's pixels show that its icon went with it.
const { describe, test, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const s = require('./support.js');
const { WM_TRAYICON, WM_LBUTTONDOWN } = require('./win32.js');

// Through the package's entry, which puts the methods on the class.
const quillbox = require(s.root);
const { NodeTray } = quillbox;

// One colour per icon; "c4a" marks them as this file's.
const COLOUR = {
  values: 'c4a001', unref: 'c4a002', ref: 'c4a003', events: 'c4a004', first: 'c4a005', second: 'c4a006',
};

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'quillbox-keep-alive-'));
after(() => fs.rmSync(scratch, { recursive: true, force: true }));

// What every child script starts with: the package, the desktop's helper,
// a way to report, and a wait until an icon of a colour shows.
const PRELUDE = `
  const fs = require('fs');
  const { NodeTray } = require(${JSON.stringify(s.root)});
  const desktop = require(${JSON.stringify(path.join(s.root, 'dev', 'desktop'))});
  const started = Date.now();
  // Written straight to the handle: a console.log still on its way when the
  // process ends by itself can be lost.
  const report = (result) => fs.writeSync(1, 'RESULT ' + JSON.stringify({ ...result, ms: Date.now() - started }) + '\\n');
  const shows = (hex) => {
    const end = Date.now() + 5000;
    for (;;) {
      const out = desktop.tool(['find-color', hex], { allowFailure: true });
      if (out && out !== 'none') return true;
      if (Date.now() > end) return false;
    }
  };
`;

// Runs the script in a fresh node.exe and gives its RESULT lines. A child
// that does not end by itself is killed at the timeout, which the tests
// see as `error`.
function child(body, { timeout = 30000 } = {}) {
  const result = s.runNode(PRELUDE + body, { timeout });
  result.results = result.stdout.split(/\r?\n/).filter((l) => l.startsWith('RESULT '))
    .map((l) => JSON.parse(l.slice('RESULT '.length)));
  result.toString = () => `exit ${result.code} ${result.signal}\n--- stdout\n${result.stdout}--- stderr\n${result.stderr}`;
  return result;
}

function assertEndedByItself(result) {
  assert.equal(result.error, undefined, `the child ended by itself:\n${result}`);
  assert.equal(result.code, 0, String(result));
  assert.doesNotMatch(result.stderr, s.CRASH, String(result));
}

describe('tray.unref() and tray.ref()', () => {
  test('hasRef is true by default and follows unref/ref; both return the tray; a destroyed tray says false and ignores them', (t) => {
    const { tray } = s.openTray(COLOUR.values, { Class: NodeTray, t });
    const seen = [tray.hasRef()];
    assert.equal(tray.unref(), tray);
    seen.push(tray.hasRef());
    assert.equal(tray.unref(), tray);
    seen.push(tray.hasRef());
    assert.equal(tray.ref(), tray);
    seen.push(tray.hasRef());
    assert.equal(tray.ref(), tray);
    seen.push(tray.hasRef());
    tray.destroy();
    seen.push(tray.hasRef());
    assert.equal(tray.ref(), tray);
    seen.push(tray.hasRef());
    assert.equal(tray.unref(), tray);
    assert.deepEqual(seen, [true, false, false, true, true, false, false]);
    assert.throws(() => NodeTray.prototype.unref.call({}), TypeError);
  });

  test('unref() lets the process end by itself with its tray alive, and the icon goes with it', async () => {
    const result = child(`
      globalThis.tray = new NodeTray(${JSON.stringify(s.makeIcon(COLOUR.unref))});
      const shown = shows(${JSON.stringify(COLOUR.unref)});
      tray.unref();
      report({ shown, hasRef: tray.hasRef() });`);
    assertEndedByItself(result);
    assert.deepEqual(result.results.map(({ shown, hasRef }) => ({ shown, hasRef })), [{ shown: true, hasRef: false }]);
    assert.ok(await s.waitForIconGone(COLOUR.unref), 'the icon left the taskbar');
  });

  test('ref() after unref() keeps the process running until destroy()', async () => {
    const result = child(`
      globalThis.tray = new NodeTray(${JSON.stringify(s.makeIcon(COLOUR.ref))});
      const shown = shows(${JSON.stringify(COLOUR.ref)});
      tray.unref().ref();
      // This timer does not hold the loop: only the tray can have kept the
      // process alive until it fires.
      setTimeout(() => { report({ shown, destroying: true }); tray.destroy(); }, 1500).unref();`);
    assertEndedByItself(result);
    assert.equal(result.results.length, 1, String(result));
    assert.equal(result.results[0].shown, true);
    assert.ok(result.results[0].ms >= 1500, String(result));
    assert.ok(await s.waitForIconGone(COLOUR.ref), 'the icon left the taskbar');
  });

  test('events still arrive while unref\'d if something else keeps the loop alive', async () => {
    const result = child(`
      globalThis.tray = new NodeTray(${JSON.stringify(s.makeIcon(COLOUR.events))});
      tray.unref();
      const keeper = setInterval(() => {}, 1000);
      tray.on('click', () => { report({ clicked: true }); clearInterval(keeper); });
      const hwnd = desktop.tool(['list-trays', process.pid]).split(/\\r?\\n/)[0].split(/\\s+/)[0];
      desktop.tool(['post', hwnd, ${WM_TRAYICON}, 2, ${WM_LBUTTONDOWN}]);`);
    assertEndedByItself(result);
    assert.deepEqual(result.results.map(({ clicked }) => clicked), [true]);
  });

  test('counts each tray on its own: the process ends only when every tray has let go', async () => {
    const result = child(`
      globalThis.trays = [new NodeTray(${JSON.stringify(s.makeIcon(COLOUR.first))}),
        new NodeTray(${JSON.stringify(s.makeIcon(COLOUR.second))})];
      const shown = shows(${JSON.stringify(COLOUR.first)}) && shows(${JSON.stringify(COLOUR.second)});
      // The first lets go and then ends: neither may let go of the other's hold.
      trays[0].unref();
      trays[0].destroy();
      setTimeout(() => { report({ shown, hasRef: trays.map((t) => t.hasRef()) }); trays[1].unref(); }, 1500).unref();`);
    assertEndedByItself(result);
    assert.equal(result.results.length, 1, String(result));
    assert.deepEqual([result.results[0].shown, result.results[0].hasRef], [true, [false, true]]);
    assert.ok(result.results[0].ms >= 1500, String(result));
    assert.ok(await s.waitForIconGone(COLOUR.first), 'the first icon left the taskbar');
    assert.ok(await s.waitForIconGone(COLOUR.second), 'the second icon left the taskbar');
  });
});

describe('trayAvailable()', () => {
  test('is available with an empty reason on the shell\'s desktop, and makes no tray', () => {
    const before = s.trayWindows();
    assert.deepEqual(quillbox.trayAvailable(), { available: true, reason: '' });
    assert.deepEqual(Object.keys(quillbox.trayAvailable()), ['available', 'reason']);
    assert.deepEqual(s.trayWindows(), before);
    assert.equal('trayAvailable' in NodeTray, false);
  });

  test('says there is no taskbar on a Wine desktop without the shell', async () => {
    // Wine draws a taskbar only on the desktop named "shell"; explorer puts
    // the child on a desktop of another name.
    const out = path.join(scratch, 'bare.json');
    const script = path.join(scratch, 'bare.js');
    fs.writeFileSync(script, `
      const quillbox = require(${JSON.stringify(s.root)});
      require('fs').writeFileSync(${JSON.stringify(out)}, JSON.stringify(quillbox.trayAvailable()));`);
    const explorer = path.join(process.env.SystemRoot || 'C:\\windows', 'explorer.exe');
    // The bare desktop is as large as the screen: a smaller one left the
    // pointer confined to its size on the shell's desktop under Wine 10, out
    // of reach of the notification area for every case after it.
    const [width, height] = s.tool(['pointer-reach']).split(' ').slice(-2);
    const run = spawnSync(explorer, [`/desktop=quillbox-bare,${width}x${height}`, process.execPath, script],
      { timeout: 60000, windowsHide: true });
    assert.equal(run.error, undefined);
    assert.ok(await s.waitFor(() => fs.existsSync(out), { timeout: 20000 }), 'the child answered');
    const answer = JSON.parse(fs.readFileSync(out, 'utf8'));
    assert.equal(answer.available, false);
    assert.match(answer.reason, /Shell_TrayWnd/);
  });
});
