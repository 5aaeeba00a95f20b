'use strict';
// The JavaScript entry, lib/index.js: what `require('quillbox')` gives a
// script, and how it finds the binary. The finding is tried on copies of the
// entry in folders laid out like an installed package, each with its own
// mix of binaries, in a fresh node.exe per layout so that every load starts
// from an empty module cache.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { EventEmitter, once } = require('events');
const fs = require('fs');
const os = require('os');
const path = require('path');
const s = require('./support.js');

const { WM_TRAYICON, WM_LBUTTONDOWN } = s;
// "9acb" marks this file's icons.
const CLICK_COLOUR = '9ACB01';

const entryPath = path.join(s.root, 'lib', 'index.js');

describe('require("quillbox")', () => {
  let NodeTray;
  before(() => {
    ({ NodeTray } = require('quillbox'));
  });

  it('resolves to lib/index.js and gives a NodeTray class', () => {
    assert.equal(require.resolve('quillbox'), entryPath);
    assert.equal(typeof NodeTray, 'function');
  });

  // Held here, not only in the test's own frame: a tray that nothing but
  // its listeners and the pending wait refer to may be collected, and a
  // collected tray is removed.
  let tray;
  it('gives trays that are event emitters: a click on the tray\'s window reaches on("click")', async (t) => {
    const opened = s.openTray(CLICK_COLOUR, { Class: NodeTray, t });
    tray = opened.tray;
    try {
      assert.ok(tray instanceof EventEmitter);
      assert.ok(tray instanceof NodeTray);

      const clicks = [];
      tray.on('click', function () { clicks.push(this); });
      const clicked = once(tray, 'click');
      s.post(opened.hwnd, WM_TRAYICON, 0, WM_LBUTTONDOWN);
      await clicked;
      assert.deepEqual(clicks, [tray], 'the listener ran once, on the tray');
    } finally {
      tray.destroy();
    }
  });

  it('is the same class for an ES module import', async () => {
    const namespace = await import('quillbox');
    assert.equal(namespace.NodeTray, NodeTray);
  });
});

describe('finding the binary', () => {
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'quillbox-package-'));
  after(() => fs.rmSync(scratch, { recursive: true, force: true }));

  const PREBUILD = ['prebuilds', 'win32-x64', 'quillbox.node'];
  const FALLBACK = ['build', 'Release', 'quillbox.node'];

  // Files a layout can hold in either place: the real add-on, a file that
  // is no DLL, and a real add-on that is not quillbox.
  const FILES = {
    addon: (to) => fs.copyFileSync(s.addonPath, to),
    junk: (to) => fs.writeFileSync(to, 'this is not a DLL\n'),
    other: (to) => fs.copyFileSync(s.spyPath, to),
  };

  // Lays out a package folder with a copy of the entry and the given files,
  // requires the entry in a child node.exe and reports what happened.
  function load(name, layout) {
    const dir = path.join(scratch, name);
    // The entry with the files it requires, as the package ships lib/.
    fs.cpSync(path.dirname(entryPath), path.join(dir, 'lib'), { recursive: true });
    for (const [where, file] of Object.entries(layout)) {
      const to = path.join(dir, ...(where === 'prebuild' ? PREBUILD : FALLBACK));
      fs.mkdirSync(path.dirname(to), { recursive: true });
      FILES[file](to);
    }
    const result = s.runNode(`
      let report;
      try {
        const { NodeTray } = require(process.argv[1]);
        report = {
          type: typeof NodeTray,
          from: Object.keys(require.cache).filter((key) =>
            key.endsWith('.node') && typeof require.cache[key].exports.NodeTray === 'function' &&
              NodeTray.prototype instanceof require.cache[key].exports.NodeTray),
        };
      } catch (error) {
        report = { message: error.message, code: error.code };
      }
      console.log(JSON.stringify(report));
    `, { args: [path.join(dir, 'lib', 'index.js')] });
    assert.equal(result.code, 0, result.stderr);
    return {
      report: JSON.parse(result.stdout.trim().split(/\r?\n/).pop()),
      prebuild: path.join(dir, ...PREBUILD),
      fallback: path.join(dir, ...FALLBACK),
    };
  }

  // The line of the message that names a path, with the reason after it.
  function reasonFor(message, file) {
    const line = message.split('\n').find((text) => text.trim().startsWith(`${file}: `));
    assert.ok(line, `the message names ${file}:\n${message}`);
    return line.trim().slice(file.length + 2);
  }

  describe('loads the first binary that is quillbox', () => {
    const cases = [
      { name: 'prebuild only', layout: { prebuild: 'addon' }, from: 'prebuild' },
      { name: 'fallback only', layout: { fallback: 'addon' }, from: 'fallback' },
      { name: 'the prebuild wins over the fallback', layout: { prebuild: 'addon', fallback: 'addon' }, from: 'prebuild' },
      { name: 'a prebuild that is no DLL', layout: { prebuild: 'junk', fallback: 'addon' }, from: 'fallback' },
      { name: 'a prebuild that is another add-on', layout: { prebuild: 'other', fallback: 'addon' }, from: 'fallback' },
    ];
    for (const { name, layout, from } of cases) {
      it(name, () => {
        const result = load(name.replace(/\W+/g, '-'), layout);
        assert.equal(result.report.type, 'function', JSON.stringify(result.report));
        assert.deepEqual(result.report.from, [result[from]]);
      });
    }
  });

  describe('names the platform and every path with its reason when none loads', () => {
    const cases = [
      { name: 'no binary at all', layout: {}, prebuild: /^not found$/, fallback: /^not found$/ },
      {
        name: 'a prebuild that is no DLL',
        layout: { prebuild: 'junk' },
        prebuild: /^(?!not found).+/,
        fallback: /^not found$/,
      },
      {
        name: 'another add-on in both places',
        layout: { prebuild: 'other', fallback: 'other' },
        prebuild: /^loaded, but it has no NodeTray class$/,
        fallback: /^loaded, but it has no NodeTray class$/,
      },
    ];
    for (const { name, layout, prebuild, fallback } of cases) {
      it(name, () => {
        const result = load(`fail-${name.replace(/\W+/g, '-')}`, layout);
        const { message, code } = result.report;
        assert.equal(code, 'QUILLBOX_LOAD_FAILED', JSON.stringify(result.report));
        assert.match(message, /win32-x64/);
        assert.match(reasonFor(message, result.prebuild), prebuild);
        assert.match(reasonFor(message, result.fallback), fallback);
      });
    }
  });
});
