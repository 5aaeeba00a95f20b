'use strict';
// setIcon, setToolTip and balloon: the records they hand to the shell, as the
// spy add-on sees them on their way to Shell_NotifyIconW, the icon handles
// they load and free, and what a person then sees on the desktop.
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const s = require('./support.js');
const { value, assertConvertedLike, describeBadInput } = require('./bad-input.js');

const {
  spyPath, toolPath, tool, makeIcon, waitFor, waitForIcon, trayWindows,
  runNode, NIM_ADD, NIM_MODIFY, NIF_ICON, NIF_TIP, NIF_SHOWTIP, NIM_SETVERSION, NIF_INFO, NIIF_INFO, IMAGE_ICON, LR_LOADFROMFILE,
  SMALL_ICON_96DPI,
} = s;

const notAnIcon = path.join(__dirname, 'fixtures', 'shell-updates', 'not-an-icon.ico');

// Installed before the first tray, so that every icon this process loads is
// in the log and the last test can account for all of them.
const spy = s.spy();

const RECORD_SIZE = 976;
const DEFAULT_BALLOON_MS = 5000;

// The functions that load, free or send icons; menus and posted messages are
// other files' business.
const ICON_FUNCTIONS = new Set(['Shell_NotifyIconW', 'Shell_NotifyIconA', 'LoadImageW', 'DestroyIcon']);

// A NIM_MODIFY record with nothing in it but the tray's window and id; each
// request fills in only the fields its one flag is about.
const EMPTY_MODIFY = {
  fn: 'Shell_NotifyIconW', message: NIM_MODIFY, cbSize: RECORD_SIZE,
  uCallbackMessage: 0, hIcon: null, dwState: 0, dwStateMask: 0, uTimeout: 0,
  dwInfoFlags: 0, guidItem: '00000000-0000-0000-0000-000000000000',
  hBalloonIcon: null, szTip: '', szInfo: '', szInfoTitle: '',
};

// Runs one call and returns what it returned or threw, with the icon and
// shell calls it made, in order.
function observe(action) {
  const since = spy.lastSeq();
  let value;
  let error;
  let threw = false;
  try {
    value = action();
  } catch (caught) {
    threw = true;
    error = caught;
  }
  const calls = spy.since(since).filter((r) => ICON_FUNCTIONS.has(r.fn));
  return { value, error, threw, calls };
}

function fns(calls) {
  return calls.map((r) => r.fn);
}

function assertModify(record, add, fields) {
  const expected = { ...EMPTY_MODIFY, hWnd: add.hWnd, uID: add.uID, ...fields };
  const actual = Object.fromEntries(Object.keys(expected).map((key) => [key, record[key]]));
  assert.deepEqual(actual, expected);
  // A field that filled up without its terminator would read as the whole
  // field, so the lengths show that each one ends where its text does.
  for (const field of ['szTip', 'szInfo', 'szInfoTitle'])
    assert.equal(record[`${field}Length`], expected[field].length, `${field}Length`);
}

// The handle of the latest successful load: the icon a tray holds now, as
// long as it is the only tray open and its latest load succeeded.
function currentHandle() {
  const loads = spy.calls('LoadImageW');
  return loads.length ? loads[loads.length - 1].result : null;
}

// Every handle LoadImageW gave out went to DestroyIcon exactly once, and
// nothing else did.
function assertIconsBalanced(records) {
  const loaded = records.filter((r) => r.fn === 'LoadImageW' && r.result !== null).map((r) => r.result);
  const destroyed = records.filter((r) => r.fn === 'DestroyIcon').map((r) => r.hIcon);
  assert.equal(new Set(destroyed).size, destroyed.length, `an icon was destroyed twice: ${destroyed}`);
  assert.deepEqual([...destroyed].sort(), [...loaded].sort());
}

// `count` units of varied text, so that a cut in the wrong place shows.
function units(count) {
  let text = '';
  for (let i = 0; text.length < count; i++) text += String.fromCharCode(0x41 + (i % 26));
  return text;
}

const EMOJI = '\u{1F600}';  // two UTF-16 units

describe('setIcon', () => {
  let t;
  let other;
  let scratch;
  before(() => {
    t = s.openTray('5e11d1');
    other = makeIcon('5e11d2');
    scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'quillbox-shell-'));
  });
  after(() => {
    t.tray.destroy();
    fs.rmSync(scratch, { recursive: true, force: true });
  });

  test('frees the held icon, loads the new file and sends only the icon', () => {
    assert.ok(trayWindows().includes(t.add.hWnd), 'hWnd is the tray\'s own window');
    const held = currentHandle();
    const { value, calls } = observe(() => t.tray.setIcon(other));
    assert.equal(value, undefined);
    assert.deepEqual(fns(calls), ['DestroyIcon', 'LoadImageW', 'Shell_NotifyIconW']);
    const [destroy, load, modify] = calls;
    assert.equal(destroy.hIcon, held);
    assert.equal(destroy.result, 1);
    // The file is loaded at the notification area's size (SM_CXSMICON at
    // the tests' 96 DPI), from which LoadImageW picks the entry that fits.
    assert.deepEqual(
      { hInst: load.hInst, name: load.name, type: load.type, cx: load.cx, cy: load.cy, fuLoad: load.fuLoad },
      { hInst: null, name: other, type: IMAGE_ICON, cx: SMALL_ICON_96DPI, cy: SMALL_ICON_96DPI, fuLoad: LR_LOADFROMFILE });
    assert.notEqual(load.result, null, `LoadImageW failed with error ${load.lastError}`);
    assertModify(modify, t.add, { uFlags: NIF_ICON, hIcon: load.result });
    assert.equal(modify.result, 1);
  });

  test('the same path twice frees the icon and loads the file again each time', () => {
    const first = currentHandle();
    const a = observe(() => t.tray.setIcon(other));
    const b = observe(() => t.tray.setIcon(other));
    const calls = [...a.calls, ...b.calls];
    assert.deepEqual(fns(calls), [
      'DestroyIcon', 'LoadImageW', 'Shell_NotifyIconW',
      'DestroyIcon', 'LoadImageW', 'Shell_NotifyIconW',
    ]);
    assert.equal(calls[0].hIcon, first);
    assert.equal(calls[3].hIcon, calls[1].result, 'the second call frees what the first loaded');
    assert.equal(calls[2].hIcon, calls[1].result);
    assert.equal(calls[5].hIcon, calls[4].result);
    assert.notEqual(calls[4].result, null);
  });

  test('1,000 calls alternating two icons free every icon but the one shown', () => {
    // Wine cannot count a process's GDI and USER objects (GetGuiResources
    // fails there), so the icons are followed one by one through the spy,
    // and the handle count shows anything else that piles up.
    const stats = () => Object.fromEntries(tool(['proc-stats', process.pid]).split(' ')
      .map((pair) => pair.split('=')).map(([key, value]) => [key, Number(value)]));
    const files = [t.file, other];
    const held = currentHandle();
    const before = stats();
    const since = spy.lastSeq();
    for (let i = 0; i < 1000; i++) t.tray.setIcon(files[i % 2]);
    const after = stats();
    const calls = spy.since(since).filter((r) => ICON_FUNCTIONS.has(r.fn));
    const loads = calls.filter((r) => r.fn === 'LoadImageW');
    const destroys = calls.filter((r) => r.fn === 'DestroyIcon');
    const modifies = calls.filter((r) => r.fn === 'Shell_NotifyIconW');
    assert.equal(loads.length, 1000);
    assert.ok(loads.every((r) => r.result !== null), 'every file loaded');
    assert.equal(modifies.filter((r) => r.result === 1).length, 1000, 'the shell took every icon');
    // Each call freed the icon before it: the one held at the start, then
    // every one it loaded itself except the last, which the tray still shows.
    assert.deepEqual(destroys.map((r) => r.hIcon), [held, ...loads.slice(0, -1).map((r) => r.result)]);
    assert.ok(destroys.every((r) => r.result === 1), 'every icon was freed');
    assert.equal(currentHandle(), loads[loads.length - 1].result);
    assert.ok(after.handles <= before.handles + 20, `handles ${before.handles} -> ${after.handles}`);
  });

  test('a path outside ASCII reaches LoadImageW intact and loads', () => {
    const file = path.join(scratch, `ícône 日本 ${EMOJI}.ico`);
    fs.copyFileSync(other, file);
    const { calls } = observe(() => t.tray.setIcon(file));
    const load = calls.find((r) => r.fn === 'LoadImageW');
    assert.equal(load.name, file);
    assert.notEqual(load.result, null, `LoadImageW failed with error ${load.lastError}`);
  });

  describe('a file that cannot be loaded sends no icon and leaves nothing to free', () => {
    for (const [name, file] of [
      ['a missing file', () => path.join(scratch, 'missing.ico')],
      ['a text file named .ico', () => notAnIcon],
      ['an empty path', () => ''],
    ]) {
      test(name, () => {
        t.tray.setIcon(other);
        const held = currentHandle();
        const failed = observe(() => t.tray.setIcon(file()));
        assert.deepEqual(fns(failed.calls), ['DestroyIcon', 'LoadImageW', 'Shell_NotifyIconW']);
        assert.equal(failed.calls[0].hIcon, held);
        assert.equal(failed.calls[1].result, null);
        assertModify(failed.calls[2], t.add, { uFlags: NIF_ICON, hIcon: null });

        const next = observe(() => t.tray.setIcon(other));
        assert.deepEqual(fns(next.calls), ['LoadImageW', 'Shell_NotifyIconW'], 'nothing left to free');
        assertModify(next.calls[1], t.add, { uFlags: NIF_ICON, hIcon: next.calls[0].result });
      });
    }
  });

  describe('the path is the argument converted with ToString', () => {
    for (const [name, args, expected] of [
      ['no argument', [], () => 'undefined'],
      ['a number', [42], () => '42'],
      ['an object with toString', [{ toString: () => other }], () => other],
    ]) {
      test(name, () => {
        const { value, calls } = observe(() => t.tray.setIcon(...args));
        assert.equal(value, undefined);
        const load = calls.find((r) => r.fn === 'LoadImageW');
        assert.equal(load.name, expected());
        const modify = calls.find((r) => r.fn === 'Shell_NotifyIconW');
        assert.equal(modify.hIcon, load.result);
      });
    }
  });
});

describe('setToolTip', () => {
  let t;
  before(() => { t = s.openTray('5e11d3'); });
  after(() => t.tray.destroy());

  test('sends only the tip, with no icon', () => {
    const { value, calls } = observe(() => t.tray.setToolTip('quillbox tip'));
    assert.equal(value, undefined);
    assert.equal(calls.length, 1);
    assertModify(calls[0], t.add, { uFlags: NIF_TIP | NIF_SHOWTIP, szTip: 'quillbox tip' });
    assert.equal(calls[0].result, 1);
  });

  describe('the tip is cut to 127 units and always terminated', () => {
    for (const [name, tip, expected] of [
      ['127 units fit', units(127), units(127)],
      ['128 units lose the last', units(128), units(127)],
      ['300 units keep 127', units(300), units(127)],
      ['a pair ending at unit 127 fits', units(125) + EMOJI, units(125) + EMOJI],
      ['a pair across the cut is left out whole', units(126) + EMOJI, units(126)],
      ['an embedded zero ends the tip', 'shown\0hidden', 'shown'],
      ['an empty tip', '', ''],
    ]) {
      test(name, () => {
        const { calls } = observe(() => t.tray.setToolTip(tip));
        assert.equal(calls.length, 1);
        assertModify(calls[0], t.add, { uFlags: NIF_TIP | NIF_SHOWTIP, szTip: expected });
      });
    }
  });

  describe('the tip is the argument converted with ToString', () => {
    for (const [name, args, expected] of [
      ['no argument', [], 'undefined'],
      ['a number', [42], '42'],
      ['an object with toString', [{ toString: () => 'from toString' }], 'from toString'],
      ['text outside ASCII', [`Grüße 日本 ${EMOJI}`], `Grüße 日本 ${EMOJI}`],
    ]) {
      test(name, () => {
        const { calls } = observe(() => t.tray.setToolTip(...args));
        assert.equal(calls.length, 1);
        assertModify(calls[0], t.add, { uFlags: NIF_TIP | NIF_SHOWTIP, szTip: expected });
      });
    }
  });
});

describe('balloon', () => {
  let t;
  before(() => { t = s.openTray('5e11d4'); });
  after(() => t.tray.destroy());

  test('sends only the balloon and returns true when the shell takes it', () => {
    const { value, calls } = observe(() => t.tray.balloon('Title', 'Some text', 800));
    assert.equal(value, true);
    assert.equal(calls.length, 1);
    assertModify(calls[0], t.add, {
      uFlags: NIF_INFO, dwInfoFlags: NIIF_INFO, szInfoTitle: 'Title', szInfo: 'Some text', uTimeout: 800,
    });
    assert.equal(calls[0].result, 1);
  });

  describe('the title is cut to 63 units and the text to 255', () => {
    for (const [name, title, text, expectedTitle, expectedText] of [
      ['63 and 255 units fit', units(63), units(255), units(63), units(255)],
      ['64 and 256 units lose the last', units(64), units(256), units(63), units(255)],
      ['300 units of text keep 255', 'T', units(300), 'T', units(255)],
      ['pairs ending at the last unit fit', units(61) + EMOJI, units(253) + EMOJI,
        units(61) + EMOJI, units(253) + EMOJI],
      ['pairs across the cut are left out whole', units(62) + EMOJI, units(254) + EMOJI,
        units(62), units(254)],
      ['an embedded zero ends each', 'head\0tail', 'shown\0hidden', 'head', 'shown'],
    ]) {
      test(name, () => {
        const { value, calls } = observe(() => t.tray.balloon(title, text, 800));
        assert.equal(value, true);
        assertModify(calls[0], t.add, {
          uFlags: NIF_INFO, dwInfoFlags: NIIF_INFO, szInfoTitle: expectedTitle, szInfo: expectedText,
          uTimeout: 800,
        });
      });
    }
  });

  describe('the display time is ToNumber then int32, 0 meaning 5000', () => {
    for (const [name, args, expected] of [
      ['missing', [], DEFAULT_BALLOON_MS],
      ['NaN', [NaN], DEFAULT_BALLOON_MS],
      ['"abc"', ['abc'], DEFAULT_BALLOON_MS],
      ['0', [0], DEFAULT_BALLOON_MS],
      ['Infinity', [Infinity], DEFAULT_BALLOON_MS],
      ['-Infinity', [-Infinity], DEFAULT_BALLOON_MS],
      ['800', [800], 800],
      ['"1500"', ['1500'], 1500],
      ['2.9 cut toward zero', [2.9], 2],
      ['-2.9 cut toward zero, sent unsigned', [-2.9], 4294967294],
      ['-1 sent unsigned', [-1], 4294967295],
      ['2**31 wraps to its unsigned pattern', [2 ** 31], 2147483648],
      ['2**32 + 5 keeps the low 32 bits', [2 ** 32 + 5], 5],
      ['an object with valueOf', [{ valueOf: () => 1234 }], 1234],
    ]) {
      test(name, () => {
        const { value, calls } = observe(() => t.tray.balloon('Time', 'Display time', ...args));
        assert.equal(value, true);
        assert.equal(calls.length, 1);
        assert.equal(calls[0].uTimeout, expected);
        assert.equal(calls[0].uFlags, NIF_INFO);
      });
    }
    // Without a third argument the time is read from the text, which is
    // still shown as it stands.
    for (const [name, args, expected] of [
      ['a numeric text and no time', ['1500'], 1500],
      ['a numeric text and an undefined time', ['1500', undefined], 1500],
      ['a text that is no number', ['Display time'], DEFAULT_BALLOON_MS],
      ['a numeric text and a time of 0', ['1500', 0], DEFAULT_BALLOON_MS],
      ['a numeric text and a time of its own', ['1500', 800], 800],
    ]) {
      test(name, () => {
        const { value, calls } = observe(() => t.tray.balloon('Time', ...args));
        assert.equal(value, true);
        assert.equal(calls.length, 1);
        assert.equal(calls[0].szInfo, args[0]);
        assert.equal(calls[0].uTimeout, expected);
        assert.equal(calls[0].uFlags, NIF_INFO);
      });
    }
  });

  describe('title and text outside ASCII reach the shell intact', () => {
    for (const [name, title, text] of [
      ['accents', 'Café', 'Crème brûlée à la carte, naïve façade'],
      ['CJK', '日本語のタイトル', '通知のテキストです'],
      ['emoji', `${EMOJI} party`, `\u{1F389}\u{1F388} and ${EMOJI}`],
    ]) {
      test(name, () => {
        const { value, calls } = observe(() => t.tray.balloon(title, text, 800));
        assert.equal(value, true);
        assert.equal(calls[0].fn, 'Shell_NotifyIconW', 'the wide record');
        assert.equal(calls[0].szInfoTitle, title);
        assert.equal(calls[0].szInfo, text);
      });
    }
  });
});

describe('an argument whose conversion throws touches nothing', () => {
  let t;
  before(() => { t = s.openTray('5e11d5'); });
  after(() => t.tray.destroy());

  // The values are those of the bad-input table, by label.
  for (const [method, position, label] of [
    ['setIcon', 0, 'a Symbol'],
    ['setIcon', 0, 'an object whose toString throws'],
    ['setToolTip', 0, 'a Symbol'],
    ['setToolTip', 0, 'an object whose toString throws'],
    ['balloon', 0, 'a Symbol'],
    ['balloon', 0, 'an object whose toString throws'],
    ['balloon', 1, 'a Symbol'],
    ['balloon', 1, 'an object whose toString throws'],
    ['balloon', 2, 'a Symbol'],
    ['balloon', 2, 'a BigInt'],
    ['balloon', 2, 'an object whose valueOf throws'],
  ]) {
    test(`${method}: argument ${position} is ${label}`, () => {
      // The other arguments note when they are converted: those before the
      // one that throws are, in order, and none after it.
      const converted = [];
      const bad = value(label);
      const args = [0, 1, 2].map((i) => (i === position ? bad : {
        toString() { converted.push(i); return 'fine'; },
        valueOf() { converted.push(i); return 700; },
      }));
      const held = currentHandle();
      const outcome = observe(() => t.tray[method](...args));
      assert.ok(outcome.threw, 'the call threw');
      assertConvertedLike(outcome, method === 'balloon' && position === 2 ? 'number' : 'text', bad);
      assert.deepEqual(outcome.calls, [], 'nothing loaded, freed or sent');
      assert.deepEqual(converted, method === 'balloon' ? [0, 1, 2].slice(0, position) : []);

      // The tray still holds the icon it had: the next setIcon frees that one.
      const next = observe(() => t.tray.setIcon(t.file));
      assert.deepEqual(fns(next.calls), ['DestroyIcon', 'LoadImageW', 'Shell_NotifyIconW']);
      assert.equal(next.calls[0].hIcon, held);
      assert.equal(next.calls[2].hIcon, next.calls[1].result);
      assert.equal(next.calls[2].result, 1);
    });
  }
});

// Every value of the bad-input table at every argument of the three methods.
describeBadInput('5e11d7', [
  {
    call: 'setIcon(path)', kind: 'text', run: (v, main) => main.tray.setIcon(v), result: undefined,
    // Whatever the last path did to the icon, a good one restores it.
    after: (main) => {
      const restore = spy.lastSeq();
      main.tray.setIcon(main.file);
      const [modify] = spy.notify(NIM_MODIFY, { since: restore });
      assert.equal(modify.result, 1);
      assert.notEqual(modify.hIcon, null, 'the good file loaded');
    },
  },
  { call: 'setToolTip(text)', kind: 'text', run: (v, main) => main.tray.setToolTip(v), result: undefined },
  { call: 'balloon(title, …)', kind: 'text', run: (v, main) => main.tray.balloon(v, 'robust text', 1000), result: true },
  { call: 'balloon(…, text, …)', kind: 'text', run: (v, main) => main.tray.balloon('robust', v, 1000), result: true },
  { call: 'balloon(…, ms)', kind: 'number', run: (v, main) => main.tray.balloon('robust', 'text', v), result: true },
]);

describe('requests the shell refuses', () => {
  const env = { SPY: spyPath, TOOL: toolPath, ICON: makeIcon('5e11d6'), BAD: notAnIcon };

  // Runs the script in a child node.exe, whose stderr holds only what the
  // add-on wrote there, and returns its results and spy log.
  function child(body) {
    const script = `
      const { execFileSync } = require('child_process');
      const spy = require(process.env.SPY);
      const { NodeTray } = require(process.env.QUILLBOX_ADDON);
      spy.install(process.env.QUILLBOX_ADDON);
      const shown = (value) => (value === undefined ? 'undefined' : value);
      (async () => {
        ${body}
        console.log('RESULT ' + JSON.stringify({ results: results.map(shown), calls: spy.calls() }));
      })().catch((error) => { console.error(error); process.exitCode = 1; });
    `;
    const run = runNode(script, { env });
    assert.equal(run.code, 0, `child failed: ${run.stderr}`);
    const line = run.stdout.split(/\r?\n/).find((l) => l.startsWith('RESULT '));
    assert.ok(line, `no result from the child: ${run.stdout}`);
    return { stderr: run.stderr.replace(/\r\n/g, '\n'), ...JSON.parse(line.slice('RESULT '.length)) };
  }

  // The version request after the add is checked with the add itself
  // (lifecycle.test.js).
  const notify = (calls) => calls.filter((r) => r.fn === 'Shell_NotifyIconW' && r.message !== NIM_SETVERSION);

  test('with the icon gone from the taskbar: setIcon and setToolTip write err:, balloon returns false quietly', () => {
    // Another process takes the icon away, as a shell that lost its icons
    // would, so the window lives on but every NIM_MODIFY is refused.
    const { stderr, results, calls } = child(`
      const tray = new NodeTray(process.env.ICON);
      const add = spy.calls('Shell_NotifyIconW')[0];
      execFileSync(process.env.TOOL, ['remove-icon', add.hWnd, String(add.uID)]);
      const results = [
        tray.setToolTip('gone'),
        tray.balloon('Gone', 'Nobody sees this', 0),
        tray.setIcon(process.env.ICON),
      ];
      tray.destroy();
    `);
    assert.deepEqual(results, ['undefined', false, 'undefined']);
    const [add, tip, balloon, icon, remove] = notify(calls);
    assert.equal(add.message, NIM_ADD);
    for (const [record, flags] of [[tip, NIF_TIP | NIF_SHOWTIP], [balloon, NIF_INFO], [icon, NIF_ICON]]) {
      assert.equal(record.message, NIM_MODIFY);
      assert.equal(record.uFlags, flags);
      assert.equal(record.hWnd, add.hWnd);
      assert.equal(record.result, 0, 'the shell refused it');
    }
    // destroy()'s NIM_DELETE is refused too, and reports its own line.
    assert.equal(remove.result, 0);
    assert.equal(stderr, [tip, icon, remove].map((r) => `err:${r.lastError}\n`).join(''));
    assertIconsBalanced(calls);
  });

  test('after destroy(): setIcon and setToolTip write err:, balloon returns false without asking the shell, and the late icon is freed when the tray is collected', () => {
    const { stderr, results, calls } = child(`
      let tray = new NodeTray(process.env.ICON);
      tray.destroy();
      const results = [
        tray.setIcon(process.env.ICON),
        tray.setToolTip('too late'),
        tray.balloon('Too late', 'Nobody sees this', 0),
      ];
      tray = null;
      const late = spy.calls('LoadImageW')[1].result;
      for (let i = 0; i < 200 && !spy.calls('DestroyIcon').some((r) => r.hIcon === late); i++) {
        gc();
        await new Promise((resolve) => setTimeout(resolve, 10));
      }
    `);
    assert.deepEqual(results, ['undefined', 'undefined', false]);
    const [add, remove, icon, tip, ...rest] = notify(calls);
    assert.equal(add.message, NIM_ADD);
    assert.equal(remove.result, 1);
    assert.deepEqual(rest, [], 'balloon asked the shell after destroy()');
    assert.equal(icon.uFlags, NIF_ICON);
    assert.equal(tip.uFlags, NIF_TIP | NIF_SHOWTIP);
    assert.equal(tip.szTip, 'too late');
    for (const record of [icon, tip]) {
      assert.equal(record.hWnd, null, 'no window is left to name');
      assert.equal(record.result, 0);
    }
    const late = calls.filter((r) => r.fn === 'LoadImageW')[1];
    assert.notEqual(late.result, null);
    assert.equal(icon.hIcon, late.result);
    assert.equal(stderr, [icon, tip].map((r) => `err:${r.lastError}\n`).join(''));
    assertIconsBalanced(calls);
  });
});

describe('what a person sees', () => {
  // Visible tooltip and balloon windows, with their text.
  function tooltips() {
    const out = tool(['tooltips']);
    return out ? out.split(/\r?\n/).map((line) => {
      const [hwnd, left, top, right, bottom, ...text] = line.split(' ');
      return { hwnd, left: +left, top: +top, right: +right, bottom: +bottom, text: text.join(' ') };
    }) : [];
  }
  const showing = (text) => tooltips().find((w) => w.text === text);

  // What setIcon and setToolTip show is tested on both platforms by
  // test/shared/appearance.test.js.
  test('balloon\'s text shows beside the icon', { skip: s.noBalloonsDrawn() }, async () => {
    const text = `quillbox 5e11 balloon: Grüße 日本 ${EMOJI}`;
    const t = s.openTray('5e11e4');
    try {
      assert.ok(await waitForIcon('5e11e4'), 'the icon shows');
      assert.equal(t.tray.balloon('Shell balloon', text, 0), true);
      const window = await waitFor(() => showing(text), { timeout: 15000, interval: 200 });
      assert.ok(window, `no balloon with the text; visible: ${JSON.stringify(tooltips())}`);
    } finally {
      t.tray.destroy();
    }
    await waitFor(() => !showing(text), { timeout: 5000 });
  });
});

test('every icon handle this process loaded was freed exactly once', () => {
  assert.equal(spy.dropped(), 0, 'the log lost entries');
  const records = spy.calls();
  assert.ok(records.some((r) => r.fn === 'LoadImageW'));
  assertIconsBalanced(records);
});
