'use strict';
// Icons from what users have: .ico and .png files, ICO and PNG bytes, and
// light/dark pairs; the picture that fits the notification area at 96 and
// 144 DPI, the theme it follows, bytes that are not an icon, and the icons
// and bitmaps that 1,000 changes leave behind. Colours are looked for on
// the screen and in the icon handed to the shell, as the spy records it.
const { describe, test, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const s = require('./support.js');

const {
  tool, waitFor, waitForIcon, waitForIconGone, iconPosition, windowsOf, runNode,
  NIM_ADD, NIM_MODIFY, NIF_ICON, SMALL_ICON_96DPI, SMALL_ICON_144DPI,
} = s;

// Installed before the first tray, so that every icon this file makes is in
// the log.
const spy = s.spy();

// The fixtures, made by fixtures/icons/make.sh; each picture has a colour of
// its own.
const fixtures = path.join(__dirname, 'fixtures', 'icons');
const file = (name) => path.join(fixtures, name);
const bytes = (name) => fs.readFileSync(file(name));
const COLOUR = {
  s16: 'b4143c', s24: '143cb4', s32: '3cb414', s256: 'a08c14',
  pngOnly: '6e1e8c', plain: '8c14a0', light: 'dc8c1e', dark: '1e8cdc',
};

// ---------------------------------------------------------------------------
// The registry values the tray reads, set through Windows' own reg.exe and
// put back as they were afterwards.

const PERSONALIZE = 'HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize';
const DESKTOP = 'HKCU\\Control Panel\\Desktop';

function readDword(key, name) {
  try {
    const out = execFileSync('reg.exe', ['query', key, '/v', name], { encoding: 'utf8', windowsHide: true });
    const match = out.match(/REG_DWORD\s+0x([0-9a-f]+)/i);
    return match ? parseInt(match[1], 16) : null;
  } catch {
    return null;
  }
}

// Writes the DWORD, or deletes the value for null.
function writeDword(key, name, value) {
  const args = value === null
    ? ['delete', key, '/v', name, '/f']
    : ['add', key, '/v', name, '/t', 'REG_DWORD', '/d', String(value), '/f'];
  try {
    execFileSync('reg.exe', args, { encoding: 'utf8', windowsHide: true, stdio: 'ignore' });
  } catch (error) {
    // Deleting a value that is not there is what was asked.
    if (value !== null) throw error;
  }
}

function keepDword(key, name) {
  const was = readDword(key, name);
  return () => writeDword(key, name, was);
}

// The taskbar's theme as the user would change it: the value, then the
// broadcast Windows sends with it.
function setTheme(theme, { broadcast = true } = {}) {
  writeDword(PERSONALIZE, 'SystemUsesLightTheme', { light: 1, dark: 0, missing: null }[theme]);
  if (broadcast) tool(['broadcast-setting', 'ImmersiveColorSet']);
}

// ---------------------------------------------------------------------------
// What the shell was handed

// The icon of the latest request that carried one for this window.
function handed(hwnd) {
  const records = spy.calls('Shell_NotifyIconW')
    .filter((r) => r.hWnd === hwnd && (r.message === NIM_ADD || (r.message === NIM_MODIFY && r.uFlags & NIF_ICON)));
  const last = records[records.length - 1];
  return last && last.hIcon ? spy.iconInfo(last.hIcon) : null;
}

async function assertShows(hex, hwnd, size = SMALL_ICON_96DPI) {
  assert.deepEqual(handed(hwnd), { width: size, height: size, colour: hex }, 'the icon handed to the shell');
  assert.ok(await waitForIcon(hex), `no icon of colour ${hex} on the screen`);
}

// ---------------------------------------------------------------------------

// Every kind of source, with the picture it shows at 96 DPI.
const SOURCES = [
  ['an .ico file: its 16-pixel picture of 16, 24 and 32', () => file('sizes.ico'), COLOUR.s16],
  ['an .ico file whose 256-pixel picture comes first', () => file('big-first.ico'), COLOUR.s16],
  ['an .ico file holding a PNG-compressed picture only', () => file('png-only.ico'), COLOUR.pngOnly],
  ['a .png file, scaled down', () => file('plain.png'), COLOUR.plain],
  ['ICO bytes in a Buffer', () => bytes('sizes.ico'), COLOUR.s16],
  ['ICO bytes whose 256-pixel picture comes first', () => bytes('big-first.ico'), COLOUR.s16],
  ['ICO bytes holding a PNG-compressed picture only', () => bytes('png-only.ico'), COLOUR.pngOnly],
  ['PNG bytes in a Buffer', () => bytes('plain.png'), COLOUR.plain],
  ['PNG bytes in a Uint8Array', () => new Uint8Array(bytes('plain.png')), COLOUR.plain],
  ['ICO bytes in the middle of a larger buffer', () => {
    const icon = bytes('sizes.ico');
    return Buffer.concat([Buffer.from('junk before'), icon, Buffer.from('junk after')]).subarray(11, 11 + icon.length);
  }, COLOUR.s16],
];

describe('icons from files and bytes at 96 DPI', () => {
  describe('new NodeTray(icon) shows the picture that fits', () => {
    for (const [name, source, hex] of SOURCES) {
      test(name, async (t) => {
        const { hwnd } = s.openTray(source(), { t });
        await assertShows(hex, hwnd);
      });
    }
  });

  test('setIcon(icon) changes to each of them in turn, and the one before goes', async (t) => {
    const { tray, hwnd } = s.openTray(file('plain.png'), { t });
    let before = COLOUR.plain;
    // Each row after one of another colour, so that the change shows.
    const rows = SOURCES.filter((_, i) => i % 2 === 0).concat(SOURCES.filter((_, i) => i % 2 === 1));
    for (const [name, source, hex] of rows) {
      if (hex === before) continue;
      assert.equal(tray.setIcon(source()), undefined, name);
      await assertShows(hex, hwnd);
      assert.ok(await waitForIconGone(before), `${name}: ${before} still shown`);
      before = hex;
    }
  });

  test('a path is converted with String(), and a missing file gives an icon without a picture', (t) => {
    const missing = { toString: () => file('missing.png') };
    const { tray, hwnd, add } = s.openTray(missing, { t });
    assert.equal(add.hIcon, null);
    tray.setIcon(file('sizes.ico'));
    assert.equal(handed(hwnd).colour, COLOUR.s16);
    tray.setIcon(missing);
    const records = spy.notify(NIM_MODIFY, { hWnd: hwnd });
    assert.equal(records[records.length - 1].hIcon, null);
  });

  test('a .png file that does not decode gives an icon without a picture, not an error', (t) => {
    const broken = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'quillbox-icons-')), 'broken.png');
    t.after(() => fs.rmSync(path.dirname(broken), { recursive: true, force: true }));
    fs.writeFileSync(broken, bytes('plain.png').subarray(0, 100));
    const { tray, hwnd, add } = s.openTray(broken, { t });
    assert.equal(add.hIcon, null);
    tray.setIcon(file('plain.png'));
    assert.equal(handed(hwnd).colour, COLOUR.plain);
    assert.equal(tray.setIcon(broken), undefined);
    const records = spy.notify(NIM_MODIFY, { hWnd: hwnd });
    assert.equal(records[records.length - 1].hIcon, null);
  });
});

describe('the picture for the display\'s DPI', () => {
  // A new node.exe reads Wine's LogPixels when it starts (HKCU\Control
  // Panel\Desktop; Wine 8 falls back to HKEY_CURRENT_CONFIG\Software\Fonts),
  // so the trays of a child started after the change are at 144 DPI. The
  // desktop itself keeps its 16-pixel slots and draws the 24-pixel icon
  // scaled into them, which still shows its colour.
  let restore;
  before(() => {
    restore = keepDword(DESKTOP, 'LogPixels');
    writeDword(DESKTOP, 'LogPixels', 144);
  });
  after(() => restore());

  test('a child at 144 DPI makes 24-pixel icons from the picture that fits', () => {
    const run = runNode(`
      const path = require('path');
      const fs = require('fs');
      const s = require(${JSON.stringify(path.join(__dirname, 'support.js'))});
      const spy = s.spy();
      const fixtures = ${JSON.stringify(fixtures)};
      const sources = {
        icoFile: path.join(fixtures, 'sizes.ico'),
        icoBytes: fs.readFileSync(path.join(fixtures, 'sizes.ico')),
        pngFile: path.join(fixtures, 'plain.png'),
        pngBytes: fs.readFileSync(path.join(fixtures, 'plain.png')),
      };
      const seen = {};
      for (const [name, source] of Object.entries(sources)) {
        const since = spy.lastSeq();
        const { tray, add } = s.openTray(source);
        const [load] = spy.since(since, 'LoadImageW');
        seen[name] = { handed: spy.iconInfo(add.hIcon), loadedAt: load ? load.cx : null };
        tray.destroy();
      }
      const { tray } = s.openTray(sources.pngFile);
      tray.setIcon(sources.icoBytes);
      const modify = spy.notify(1).pop();
      seen.setIcon = spy.iconInfo(modify.hIcon);
      // Scaled into the desktop's 16-pixel slot, the colour still shows.
      seen.onScreen = s.iconPosition(${JSON.stringify(COLOUR.s24)}) !== null;
      tray.destroy();
      process.stdout.write(JSON.stringify(seen));
    `);
    assert.equal(run.code, 0, run.stderr);
    const seen = JSON.parse(run.stdout);
    const at144 = (colour) => ({ width: SMALL_ICON_144DPI, height: SMALL_ICON_144DPI, colour });
    assert.deepEqual(seen.icoFile.handed, at144(COLOUR.s24));
    assert.equal(seen.icoFile.loadedAt, SMALL_ICON_144DPI, 'LoadImageW asked for the 144-DPI size');
    assert.deepEqual(seen.icoBytes.handed, at144(COLOUR.s24));
    assert.deepEqual(seen.pngFile.handed, at144(COLOUR.plain));
    assert.deepEqual(seen.pngBytes.handed, at144(COLOUR.plain));
    assert.deepEqual(seen.setIcon, at144(COLOUR.s24));
    assert.equal(seen.onScreen, true, 'the 24-pixel picture on the screen');
  });
});

describe('a { light, dark } pair follows the taskbar\'s theme', () => {
  let restore;
  before(() => {
    restore = keepDword(PERSONALIZE, 'SystemUsesLightTheme');
  });
  // Every test starts on a dark taskbar, also after one that failed midway.
  beforeEach(() => setTheme('dark', { broadcast: false }));
  after(() => restore());

  test('switches on the ImmersiveColorSet broadcast, and a missing value means dark', async (t) => {
    const { hwnd } = s.openTray({ light: file('light.png'), dark: bytes('dark.png') }, { t });
    await assertShows(COLOUR.dark, hwnd);
    for (const [theme, hex, gone] of [
      ['light', COLOUR.light, COLOUR.dark],
      ['missing', COLOUR.dark, COLOUR.light],
      ['light', COLOUR.light, COLOUR.dark],
      ['dark', COLOUR.dark, COLOUR.light],
    ]) {
      setTheme(theme);
      assert.ok(await waitForIconGone(gone), `${theme}: ${gone} still shown`);
      await assertShows(hex, hwnd);
    }
  });

  test('chooses again when the icon is added after TaskbarCreated, not before', async (t) => {
    const { hwnd } = s.openTray({ light: bytes('light.png'), dark: file('dark.png') }, { t });
    await assertShows(COLOUR.dark, hwnd);
    const since = spy.lastSeq();
    setTheme('light', { broadcast: false });
    tool(['broadcast-taskbar-created']);
    const again = await waitFor(() => spy.notify(NIM_ADD, { hWnd: hwnd, since })[0]);
    assert.ok(again, 'no NIM_ADD after TaskbarCreated');
    // Wine's shell did not really restart, so it refuses the second NIM_ADD
    // and keeps what it shows; the icon handed to it is the light one.
    assert.equal(spy.iconInfo(again.hIcon).colour, COLOUR.light);
    setTheme('dark');
  });

  // A running process keeps its DPI under Wine, which therefore never
  // sends WM_DPICHANGED; posted as Windows would send them, these messages
  // make the tray choose again, which shows as the theme written without
  // its broadcast being taken up.
  describe('chooses again on the messages that say the display changed', () => {
    for (const [name, message, wParam, lParam] of [
      ['WM_DPICHANGED', 0x2e0, 0x00600060, 0],
      ['WM_DISPLAYCHANGE', 0x7e, 24, 0x03000400],
    ]) {
      test(name, async (t) => {
        const { hwnd } = s.openTray({ light: bytes('light.png'), dark: bytes('dark.png') }, { t });
        await assertShows(COLOUR.dark, hwnd);
        setTheme('light', { broadcast: false });
        s.post(hwnd, message, wParam, lParam);
        assert.ok(await waitFor(() => handed(hwnd).colour === COLOUR.light), 'the tray did not choose again');
        await assertShows(COLOUR.light, hwnd);
        setTheme('dark');
      });
    }
  });

  describe('a pair with one side shows that side in either theme', () => {
    for (const [name, pair, hex] of [
      ['light only', () => ({ light: bytes('light.png') }), COLOUR.light],
      ['dark only, light undefined', () => ({ light: undefined, dark: file('dark.png') }), COLOUR.dark],
      ['light only, dark null', () => ({ light: file('sizes.ico'), dark: null }), COLOUR.s16],
    ]) {
      test(name, async (t) => {
        const { hwnd } = s.openTray(pair(), { t });
        await assertShows(hex, hwnd);
        setTheme('light');
        await waitFor(() => false, { timeout: 300 });
        await assertShows(hex, hwnd);
        setTheme('dark');
      });
    }
  });

  test('a single picture sends nothing to the shell when the theme changes', async (t) => {
    const { hwnd } = s.openTray(bytes('plain.png'), { t });
    const since = spy.lastSeq();
    setTheme('light');
    setTheme('dark');
    // A pair made afterwards hears the same broadcasts, so once it has
    // switched, the single picture's would have come.
    const { hwnd: pairHwnd } = s.openTray({ light: bytes('light.png'), dark: bytes('dark.png') }, { t });
    setTheme('light');
    assert.ok(await waitFor(() => handed(pairHwnd).colour === COLOUR.light), 'the pair did not switch');
    assert.deepEqual(spy.since(since, 'Shell_NotifyIconW').filter((r) => r.hWnd === hwnd), []);
    setTheme('dark');
  });
});

describe('bytes that are not an icon', () => {
  const png = bytes('plain.png');
  const ico = bytes('sizes.ico');
  const BAD = [
    ['empty bytes', () => Buffer.alloc(0), /^quillbox: the icon's bytes are empty$/],
    ['text', () => Buffer.from('this is not an icon'), /^quillbox: the icon's bytes are neither an ICO nor a PNG image$/],
    ['a PNG cut short in its image data', () => png.subarray(0, 100), /^quillbox: the PNG image could not be (read|decoded) \(HRESULT 0x[0-9a-f]{8}\)$/],
    ['a PNG signature alone', () => png.subarray(0, 8), /^quillbox: the PNG image could not be read \(HRESULT 0x[0-9a-f]{8}\)$/],
    ['an ICO header cut short', () => ico.subarray(0, 5), /^quillbox: the ICO header is cut short$/],
    ['an ICO directory cut short', () => ico.subarray(0, 30), /^quillbox: the ICO directory is cut short$/],
    ['an ICO whose pictures lie outside its bytes', () => ico.subarray(0, 200), /^quillbox: picture 1 of the ICO image lies outside its bytes$/],
    ['an ICO of no pictures', () => Buffer.from([0, 0, 1, 0, 0, 0]), /^quillbox: the ICO image lists no pictures$/],
    // The taskbar is dark here, so the light side is the one not shown.
    ['a pair whose other side is not an icon', () => ({ light: Buffer.from('nope'), dark: png }), /^quillbox: the icon's bytes are neither an ICO nor a PNG image$/],
  ];

  let restore;
  before(() => {
    restore = keepDword(PERSONALIZE, 'SystemUsesLightTheme');
    writeDword(PERSONALIZE, 'SystemUsesLightTheme', 0);
  });
  after(() => restore());

  describe('new NodeTray(bytes) throws the reason and leaves no tray behind', () => {
    const { NodeTray } = s.loadAddon();
    for (const [name, source, message] of BAD) {
      test(name, () => {
        const since = spy.lastSeq();
        const windows = windowsOf().length;
        assert.throws(() => new NodeTray(source()), (error) => error.constructor === Error && message.test(error.message));
        assert.equal(windowsOf().length, windows, 'a tray window was left');
        assert.deepEqual(spy.since(since, 'Shell_NotifyIconW'), [], 'the shell heard of it');
      });
    }
  });

  describe('setIcon(bytes) throws the reason and keeps the picture shown', () => {
    let t;
    before(() => { t = s.openTray(bytes('sizes.ico')); });
    after(() => t.tray.destroy());
    for (const [name, source, message] of BAD) {
      test(name, async () => {
        const since = spy.lastSeq();
        assert.throws(() => t.tray.setIcon(source()), (error) => error.constructor === Error && message.test(error.message));
        const calls = spy.since(since).filter((r) => r.fn === 'Shell_NotifyIconW' || r.fn === 'DestroyIcon');
        assert.deepEqual(calls, [], 'the picture was let go or something was sent');
        await assertShows(COLOUR.s16, t.hwnd);
      });
    }
  });

  describe('a pair without a picture is a TypeError', () => {
    const { NodeTray } = s.loadAddon();
    for (const [name, pair, message] of [
      ['neither side', { light: undefined, dark: null }, /needs a light or a dark picture/],
      ['a pair inside a pair', { light: { light: 'x.ico' } }, /light side must be a path or bytes/],
    ]) {
      test(name, () => {
        const windows = windowsOf().length;
        assert.throws(() => new NodeTray(pair), (error) => error instanceof TypeError && message.test(error.message));
        assert.equal(windowsOf().length, windows);
      });
    }
  });
});

test('1,000 changes between files and bytes free every icon and bitmap they made', (t) => {
  // Wine cannot count a process's GDI and USER objects (GetGuiResources
  // fails there), so every icon and bitmap the add-on makes is followed
  // through the spy; the handle count shows anything else that piles up.
  const { tray, add } = s.openTray(bytes('sizes.ico'), { t });
  const stats = () => Object.fromEntries(tool(['proc-stats', process.pid]).split(' ')
    .map((pair) => pair.split('=')).map(([key, value]) => [key, Number(value)]));
  const sources = [bytes('plain.png'), file('sizes.ico'), bytes('big-first.ico'), file('plain.png'),
    { light: bytes('light.png'), dark: bytes('dark.png') }];
  const before = stats();
  const since = spy.lastSeq();
  for (let i = 0; i < 1000; i++) tray.setIcon(sources[i % sources.length]);
  const after = stats();
  const calls = spy.since(since);
  const made = (fns) => calls.filter((r) => fns.includes(r.fn) && r.result !== null).map((r) => r.result);
  const freed = (fn, field) => calls.filter((r) => r.fn === fn && r.result === 1).map((r) => r[field]);
  const icons = made(['LoadImageW', 'CreateIconFromResourceEx', 'CreateIconIndirect']);
  const bitmaps = made(['CreateDIBSection', 'CreateBitmap']);
  assert.ok(icons.length >= 1000, `${icons.length} icons made`);
  // Handle values are reused once freed, so each is followed in order.
  const live = new Set([add.hIcon]);
  const liveBitmaps = new Set();
  for (const r of calls) {
    if (['LoadImageW', 'CreateIconFromResourceEx', 'CreateIconIndirect'].includes(r.fn) && r.result) live.add(r.result);
    if (r.fn === 'DestroyIcon') assert.ok(live.delete(r.hIcon), `DestroyIcon of an icon not made: ${r.hIcon}`);
    if (['CreateDIBSection', 'CreateBitmap'].includes(r.fn) && r.result) liveBitmaps.add(r.result);
    if (r.fn === 'DeleteObject') liveBitmaps.delete(r.hObject);
  }
  const shown = spy.since(since, 'Shell_NotifyIconW').pop().hIcon;
  assert.deepEqual([...live], [shown], 'icons left besides the one shown');
  assert.deepEqual([...liveBitmaps], [], 'bitmaps left');
  assert.equal(freed('DeleteObject', 'hObject').length, bitmaps.length);
  assert.ok(after.handles <= before.handles + 20, `handles ${before.handles} -> ${after.handles}`);
});
