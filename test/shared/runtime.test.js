'use strict';
// What a script sees of the package in the runtime it runs under (Node of
// any version, Bun, Deno), from the package installed the way a user gets
// it: loaded by require and by an ESM named import, a tray that shows, a
// real click, a menu choice made with the desktop's keys, a notification's
// outcome, destroy() and the process ending by itself. The runtime is
// QB_RUNTIME ("bun", "deno", or a path to a node), this file's own node
// when it is unset; scripts/test-runtimes.sh runs the file under each.
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawn } = require('child_process');
const s = require('./support');

const { driver } = s;

s.useDesktop();

// "7e57" marks the colours of this file's icons.
const COLOUR = { require: '7e5701', import: '7e5702', kept: '7e5703', dropped: '7e5704' };
const CHOICE = 7;

// How each runtime starts a script, and what it cannot do. Only Node gives
// a callback from the loop the AsyncLocalStorage stores of the context it
// belongs to: Bun's and Deno's napi_make_callback leave the stores of
// whatever ran last.
// With `collecting`, the script can start the collector itself: as gc() in
// Node and Deno, as Bun.gc() in Bun.
const RUNTIMES = {
  node: {
    command: (script, { collecting } = {}) => [runtimePath('node'), [...(collecting ? ['--expose-gc'] : []), script]],
    carriesStores: true,
  },
  bun: { command: (script) => [runtimePath('bun'), [script]], carriesStores: false },
  deno: {
    command: (script, { collecting } = {}) =>
      [runtimePath('deno'), ['run', '-A', ...(collecting ? ['--v8-flags=--expose-gc'] : []), script]],
    carriesStores: false,
  },
};
const chosen = process.env.QB_RUNTIME || process.execPath;
const kind = Object.keys(RUNTIMES).find((name) => path.basename(chosen).replace(/\.exe$/, '') === name) || 'node';
function runtimePath(name) {
  return kind === name && chosen !== name ? chosen : (kind === 'node' ? chosen : name);
}

// The package as npm installs it: a folder of its own in node_modules (Deno
// finds an ESM module's named exports of a CommonJS package there, not
// through a link), with the binary built for this platform.
function installPackage(dir) {
  // Deno resolves a bare import through the project's package.json.
  fs.writeFileSync(path.join(dir, 'package.json'), JSON.stringify({
    name: 'runtime-check', private: true, dependencies: { quillbox: require(path.join(s.root, 'package.json')).version },
  }));
  const target = path.join(dir, 'node_modules', 'quillbox');
  for (const entry of ['lib', 'package.json', 'index.d.ts']) {
    fs.cpSync(path.join(s.root, entry), path.join(target, entry), { recursive: true });
  }
  const built = s.isLinux ? 'build-linux' : 'build';
  fs.mkdirSync(path.join(target, built, 'Release'), { recursive: true });
  fs.copyFileSync(path.join(s.root, built, 'Release', 'quillbox.node'),
    path.join(target, built, 'Release', 'quillbox.node'));
}

// The script, with the package loaded one way or the other: it makes a tray
// in a store, tells of a click, and on a right click shows a menu in another
// store; the choice sends
// a notification, which it takes away itself, since not every shell shows
// one; its outcome destroys the tray, and then nothing holds the process.
function scriptFor(loading) {
  const head = loading === 'import'
    ? "import { NodeTray } from 'quillbox';\nimport { AsyncLocalStorage } from 'node:async_hooks';\n"
    : "'use strict';\nconst { NodeTray } = require('quillbox');\nconst { AsyncLocalStorage } = require('node:async_hooks');\n";
  return `${head}
const say = (message) => process.stdout.write(JSON.stringify(message) + '\\n');
const store = new AsyncLocalStorage();
const tray = store.run('tray', () => new NodeTray(process.argv[process.argv.length - 1]));
tray.on('click', (details) => say({ event: 'click', details, store: store.getStore() }));
// A menu shows on every desktop when it is asked for in a right click's listener.
tray.on('right-click', () => {
  store.run('popup', () => tray.showPopup([{ id: ${CHOICE}, title: 'Choose' }], (error, id) => {
    say({ event: 'chosen', id, store: store.getStore() });
    tray.notify({ title: 'Runtime', text: 'taken away' }).then((outcome) => {
      say({ event: 'outcome', outcome });
      tray.destroy();
      say({ event: 'destroyed' });
    });
    tray.removeBalloon();
  }));
});
// A script holds its tray for as long as it wants the icon: one nobody
// holds is collected with its icon, and Bun's collector runs while the
// script waits, where a top-level const of a CommonJS script holds nothing.
globalThis.heldTray = tray;
store.enterWith('elsewhere');
say({ event: 'ready' });
`;
}

// A script that makes a tray of the package's class, then on a line on its
// standard input one of its own class, a subclass of the package's, and
// tells what it sees of their classes; on the next line it lets go of the
// subclass's tray and starts the collector until that tray has been
// collected; on the last it destroys the other one and ends. The second
// tray waits for the first to be drawn: xfce4-panel sometimes draws neither
// of two items that register within the same millisecond (it lists both,
// reads both, and logs pixman's "Invalid rectangle passed").
const SUBCLASS_SCRIPT = `'use strict';
const { NodeTray } = require('quillbox');
const say = (message) => process.stdout.write(JSON.stringify(message) + '\\n');
const collect = typeof Bun === 'undefined' ? globalThis.gc : () => Bun.gc(true);
class Badge extends NodeTray {
  constructor(icon) {
    super(icon);
    this.badge = 'mine';
  }
}
const [keptIcon, droppedIcon] = process.argv.slice(-2);
const kept = new NodeTray(keptIcon);
let collected = false;
const registry = new FinalizationRegistry(() => { collected = true; });
const holder = {};
// Made in a function of its own, so that no frame of this one holds it.
function makeBadge() {
  const badge = new Badge(droppedIcon);
  holder.tray = badge;
  registry.register(badge, 'dropped');
  say({
    event: 'made',
    plain: Object.getPrototypeOf(kept) === NodeTray.prototype,
    subclass: Object.getPrototypeOf(badge) === Badge.prototype && badge instanceof NodeTray && badge.badge === 'mine',
    methods: ['popup', 'setMenu', 'notify', 'setVisible', 'destroy', 'on'].filter((name) => typeof badge[name] !== 'function'),
    visible: badge.visible,
  });
}
say({ event: 'ready' });
let lines = 0;
process.stdin.setEncoding('utf8').on('data', (chunk) => {
  for (let i = chunk.split('\\n').length - 1; i > 0; i--) {
    lines += 1;
    if (lines === 1) {
      makeBadge();
    } else if (lines === 2) {
      holder.tray = null;
      const timer = setInterval(() => {
        collect();
        if (!collected) return;
        clearInterval(timer);
        say({ event: 'collected', visible: kept.visible });
      }, 50);
    } else if (lines === 3) {
      kept.destroy();
      process.stdin.destroy();
      say({ event: 'ended' });
    }
  }
});
`;

function start(dir, loading, icon, { script: text = scriptFor(loading), icons = [icon], stdin = 'ignore' } = {}) {
  const script = path.join(dir, loading === 'import' ? 'tray.mjs' : 'tray.cjs');
  fs.writeFileSync(script, text);
  const [program, args] = RUNTIMES[kind].command(script, { collecting: stdin === 'pipe' });
  const child = spawn(program, [...args, ...icons], { cwd: dir, stdio: [stdin, 'pipe', 'pipe'], windowsHide: true,
    env: { ...process.env, NO_COLOR: '1' } });
  const messages = [];
  let stderr = '';
  let buffered = '';
  child.stdout.setEncoding('utf8').on('data', (chunk) => {
    buffered += chunk;
    const lines = buffered.split(/\r?\n/);
    buffered = lines.pop();
    for (const line of lines) if (line.startsWith('{')) messages.push(JSON.parse(line));
  });
  child.stderr.setEncoding('utf8').on('data', (chunk) => { stderr += chunk; });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  return {
    child, messages, exited,
    get stderr() { return stderr; },
    next: (event) => s.until(`the ${kind} script's "${event}"`, () => messages.find((m) => m.event === event), 30000)
      .catch((error) => { error.message += `\n--- its stderr\n${stderr}`; throw error; }),
  };
}

// The runtimes are compared on one desktop of each platform (Wine, and
// xfce4-panel on Linux); what the other Linux hosts do differently has
// cases of its own, so this file does nothing when the shared tests run
// again under them.
const otherHost = process.platform === 'linux' && (process.env.QB_LINUX_PANEL || 'xfce') !== 'xfce';

describe(`the package under ${kind} (${chosen})`, { skip: otherHost && 'the runtimes are compared under xfce4-panel' }, () => {
  let dir;
  before(() => {
    dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quillbox-runtime-'));
    installPackage(dir);
  });
  after(() => fs.rmSync(dir, { recursive: true, force: true }));

  for (const loading of ['require', 'import']) {
    test(`loaded by ${loading}: a tray, a real click, a menu choice, a notification's outcome, and the end`, async () => {
      const run = start(dir, loading, driver.makeIcon(COLOUR[loading]));
      try {
        await run.next('ready');
        const at = await driver.waitForIcon(COLOUR[loading]);
        assert.ok(at, 'the icon shows');
        driver.click(at.x, at.y, 'left');
        const click = await run.next('click');
        assert.deepEqual(click.details, { x: at.x, y: at.y, source: 'mouse' });
        // After the double-click time, so that the next press is a click of its own.
        await driver.sleep(700);
        driver.click(at.x, at.y, 'right');
        assert.ok(await driver.waitMenu(), 'the menu shows');
        driver.key('down', 'return');
        const chosenItem = await run.next('chosen');
        assert.equal(chosenItem.id, CHOICE);
        assert.deepEqual((await run.next('outcome')).outcome, 'removed');
        assert.deepEqual(await run.exited, { code: 0, signal: null }, run.stderr);
        assert.ok(await driver.waitForIconGone(COLOUR[loading]), 'the icon went with destroy()');
        if (RUNTIMES[kind].carriesStores) {
          assert.deepEqual([click.store, chosenItem.store], ['tray', 'popup']);
        } else {
          // Documented: the stores do not follow the callbacks here.
          assert.notDeepEqual([click.store, chosenItem.store], ['tray', 'popup']);
        }
        assert.equal(run.stderr.replace(/\r/g, ''), '', 'nothing on stderr');
      } finally {
        if (run.child.exitCode === null && run.child.signalCode === null) run.child.kill();
      }
    });
  }

  test('a subclass of the package\'s class: its trays come from both, and one nobody holds is collected with its icon', async () => {
    const run = start(dir, 'require', null, {
      script: SUBCLASS_SCRIPT, icons: [driver.makeIcon(COLOUR.kept), driver.makeIcon(COLOUR.dropped)], stdin: 'pipe',
    });
    try {
      await run.next('ready');
      assert.ok(await driver.waitForIcon(COLOUR.kept), 'the held tray shows');
      run.child.stdin.write('make\n');
      const made = await run.next('made');
      assert.deepEqual(made, { event: 'made', plain: true, subclass: true, methods: [], visible: true });
      assert.ok(await driver.waitForIcon(COLOUR.dropped), 'the subclass\'s tray shows');
      run.child.stdin.write('drop\n');
      assert.deepEqual(await run.next('collected'), { event: 'collected', visible: true });
      assert.ok(await driver.waitForIconGone(COLOUR.dropped), 'the collected tray kept its icon');
      assert.ok(driver.findColor(COLOUR.kept), 'the held tray lost its icon');
      run.child.stdin.write('end\n');
      await run.next('ended');
      assert.deepEqual(await run.exited, { code: 0, signal: null }, run.stderr);
      assert.ok(await driver.waitForIconGone(COLOUR.kept), 'the icon went with destroy()');
      assert.equal(run.stderr.replace(/\r/g, ''), '', 'nothing on stderr');
    } finally {
      if (run.child.exitCode === null && run.child.signalCode === null) run.child.kill();
    }
  });
});
