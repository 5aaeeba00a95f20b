'use strict';
// What a menu entry shows besides its title: a picture (bytes or a file,
// drawn as a premultiplied 32-bit bitmap at the menu's small-icon size),
// an accelerator label after a tab, and entries left out when hidden,
// together with the separators they would strand. The open menu is read
// back in this process with the spy's openMenus (GetMenuItemInfoW with
// MIIM_BITMAP, the bitmap's pixels read from its DIB section); the bitmaps
// the add-on makes and frees are followed through the spy's log, since Wine
// cannot count a process's GDI objects.
const { describe, it, before, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');
const s = require('./support.js');

const spy = s.spy();
const { NodeTray } = require(s.root);
const { MF_SEPARATOR, MF_GRAYED, SMALL_ICON_96DPI } = s;

const MAIN_COLOUR = '3E6A94';
const ANCHOR = { x: 300, y: 250 };

const fixtures = path.join(__dirname, 'fixtures', 'icons');
const file = (name) => path.join(fixtures, name);
const bytes = (name) => fs.readFileSync(file(name));

// A square RGBA PNG whose pixels `pixelAt(x, y)` gives as [r, g, b, a].
function png(size, pixelAt) {
  const stride = size * 4 + 1;
  const raw = Buffer.alloc(size * stride);
  for (let y = 0; y < size; y++) {
    for (let x = 0; x < size; x++) raw.set(pixelAt(x, y), y * stride + 1 + x * 4);
  }
  const chunk = (type, data) => {
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(zlib.crc32(body));
    return Buffer.concat([length, body, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header.set([8, 6, 0, 0, 0], 8);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header), chunk('IDAT', zlib.deflateSync(raw)), chunk('IEND', Buffer.alloc(0)),
  ]);
}

// Half-transparent blue inside a border of transparent red: premultiplied,
// the inside becomes half as bright and the border all zeros, where
// straight alpha would keep the red.
const HALF_BLUE = png(16, (x, y) => (x === 0 || y === 0 || x === 15 || y === 15
  ? [0xff, 0, 0, 0] : [0x40, 0x80, 0xc0, 0x80]));
const HALF_BLUE_PREMULTIPLIED = '20406080';
// The fixtures' colours (fixtures/icons/make.sh), fully opaque.
const SIZES_16 = 'b4143cff';
const PLAIN = '8c14a0ff';

function openMenus() {
  return spy.openMenus();
}

async function waitForMenus(count = 1) {
  const menus = await s.waitFor(() => {
    const open = openMenus();
    return open.length >= count ? open : null;
  }, { timeout: 10000 });
  assert.ok(menus, `${count} menu(s) open`);
  return menus;
}

async function closeMenus() {
  await s.waitFor(() => {
    if (openMenus().length === 0) return true;
    s.tool(['key', 'escape']);
    return false;
  }, { timeout: 5000, interval: 100 });
}

function settled(promise, ms = 15000) {
  return Promise.race([promise, s.sleep(ms).then(() => { throw new Error('not settled'); })]);
}

function openAtAnchor(tray, items) {
  s.moveCursor(ANCHOR.x, ANCHOR.y);
  return tray.popup(items);
}

// An entry as its text, or "-" for a separator, a submenu's entries after it.
function drawn(entry) {
  if (entry.fType & MF_SEPARATOR) return '-';
  return entry.items === null ? entry.text : [entry.text, entry.items.map(drawn)];
}

// What the test asks of a bitmap: its form, two of its pixels, and the
// header CreateDIBSection was asked for (GetObjectW reports every DIB
// section's height positive; a negative one asks for top-down rows).
function picture(bitmap) {
  if (bitmap === null) return null;
  const { width, height, bitsPixel, dib, centre, corner } = bitmap;
  const made = spy.calls('CreateDIBSection').filter((r) => r.result === bitmap.handle).pop();
  const asked = made ? [made.biWidth, made.biHeight, made.biBitCount] : null;
  return { width, height, bitsPixel, dib, centre, corner, asked };
}

function drawnAt(size, centre, corner = centre) {
  return { width: size, height: size, bitsPixel: 32, dib: 1, centre, corner, asked: [size, -size, 32] };
}

// The bitmaps the add-on made since `seq` and has not freed. Handle values
// are reused once freed, so the log is followed in order.
function liveBitmaps(seq) {
  const live = new Set();
  for (const r of spy.since(seq)) {
    if (r.fn === 'CreateDIBSection' && r.result) live.add(r.result);
    if (r.fn === 'DeleteObject' && r.result === 1) live.delete(r.hObject);
  }
  return live;
}

// Every bitmap an open menu shows, submenus included.
function shownBitmaps(entries) {
  return entries.flatMap((e) => [...(e.bitmap && e.bitmap.handle ? [e.bitmap.handle] : []),
    ...(e.items ? shownBitmaps(e.items) : [])]);
}

describe('menu entries with pictures, accelerators and hidden entries', () => {
  let main;
  let icon;
  before(async () => {
    main = s.openTray(MAIN_COLOUR, { Class: NodeTray });
    icon = await s.waitForIcon(MAIN_COLOUR);
    assert.ok(icon, 'the tray shows');
  });
  after(() => main?.tray.destroy());
  afterEach(async () => {
    await closeMenus();
    main.tray.setMenu(null);
  });

  it('pictures from bytes and files are premultiplied top-down 32-bit bitmaps at the small-icon size, in submenus too; freed when the menu closes', async () => {
    const seq = spy.lastSeq();
    const chosen = openAtAnchor(main.tray, [
      { id: 1, title: 'PNG bytes', icon: HALF_BLUE },
      { id: 2, title: 'ICO bytes', icon: bytes('sizes.ico') },
      { id: 3, title: 'PNG file', icon: file('plain.png') },
      { id: 4, title: 'Missing file', icon: file('not-there.png') },
      { id: 5, title: 'No picture' },
      { title: 'More', icon: { light: file('sizes.ico') }, items: [{ id: 6, title: 'Inner', icon: HALF_BLUE }] },
    ]);
    const [menu] = await waitForMenus();
    const size = SMALL_ICON_96DPI;
    assert.deepEqual(menu.items.map((e) => [e.text, picture(e.bitmap)]), [
      ['PNG bytes', drawnAt(size, HALF_BLUE_PREMULTIPLIED, '00000000')],
      ['ICO bytes', drawnAt(size, SIZES_16)],
      ['PNG file', drawnAt(size, PLAIN)],
      ['Missing file', null],
      ['No picture', null],
      ['More', drawnAt(size, SIZES_16)],
    ]);
    assert.deepEqual(picture(menu.items[5].items[0].bitmap), drawnAt(size, HALF_BLUE_PREMULTIPLIED, '00000000'));
    assert.deepEqual([...liveBitmaps(seq)].sort(), shownBitmaps(menu.items).sort(),
      'the bitmaps alive are the ones the menu shows');
    s.tool(['key', 'escape']);
    assert.equal(await settled(chosen), 0);
    assert.deepEqual([...liveBitmaps(seq)], [], 'no bitmap outlives the menu');
  });

  it('an accelerator follows the title after a tab; an item of the older form keeps its text', async () => {
    const chosen = openAtAnchor(main.tray, [
      { id: 1, title: 'Quit', accelerator: 'Ctrl+Q' },
      { id: 2, title: 'Plain' },
      { id: 3, title: 'Empty label', accelerator: '' },
      { title: 'More', items: [{ id: 4, title: 'Über', accelerator: 'Shift+Ä' }] },
    ]);
    const [menu] = await waitForMenus();
    assert.deepEqual(menu.items.map(drawn), ['Quit\tCtrl+Q', 'Plain', 'Empty label', ['More', ['Über\tShift+Ä']]]);
    s.tool(['key', 'down', 'return']);
    assert.equal(await settled(chosen), 1, 'the label binds nothing: the entry is chosen as any other');
  });

  it('hidden items are left out, with the separators they strand; the entries shown keep their ids', async () => {
    const chosen = openAtAnchor(main.tray, [
      { id: 1, title: 'Hidden first', visible: false },
      { type: 'separator' },
      { id: 2, title: 'Open' },
      { type: 'separator' },
      { id: 3, title: 'Hidden between', visible: false },
      { type: 'separator' },
      { id: 4, title: 'Shown', visible: true },
      { title: 'More', items: [{ id: 5, title: 'Hidden inner', visible: false }, { type: 'separator' }, { id: 6, title: 'Inner' }] },
      { title: 'Hidden submenu', visible: false, items: [{ id: 7, title: 'Never' }] },
      { type: 'separator' },
      { id: 8, title: 'Hidden last', visible: false },
    ]);
    const [menu] = await waitForMenus();
    assert.deepEqual(menu.items.map(drawn), ['Open', '-', 'Shown', ['More', ['Inner']]]);
    assert.deepEqual(menu.items.filter((e) => !(e.fType & MF_SEPARATOR)).map((e) => e.id), [2, 4, 0]);
    s.tool(['key', 'down', 'down', 'return']);
    assert.equal(await settled(chosen), 4);
  });

  it('a menu with nothing hidden keeps separators at its edges, as menus always did', async () => {
    openAtAnchor(main.tray, [{ type: 'separator' }, { id: 1, title: 'Only', accelerator: 'F1' }, { type: 'separator' }]);
    const [menu] = await waitForMenus();
    assert.deepEqual(menu.items.map(drawn), ['-', 'Only\tF1', '-']);
  });

  it('setMenu while the standing menu is open changes pictures and accelerators in place, frees the bitmaps it replaces, and leaves none once closed', async () => {
    const seq = spy.lastSeq();
    const items = (round) => [
      { id: 1, title: `Round ${round}`, icon: round % 2 ? HALF_BLUE : bytes('sizes.ico'), accelerator: `Ctrl+${round}` },
      // Loses its picture on odd rounds, gets one back on even ones.
      { id: 2, title: 'Sometimes', icon: round % 2 ? undefined : file('plain.png') },
      { title: 'More', items: [{ id: 3, title: 'Inner', icon: HALF_BLUE }] },
    ];
    main.tray.setMenu(items(0));
    s.tool(['click', icon.x, icon.y, 'right']);
    const [menu] = await waitForMenus();
    assert.deepEqual(menu.items.map((e) => [e.text, e.bitmap && e.bitmap.centre]),
      [['Round 0\tCtrl+0', SIZES_16], ['Sometimes', PLAIN], ['More', null]]);
    const ROUNDS = 30;
    for (let round = 1; round <= ROUNDS; round++) {
      main.tray.setMenu(items(round));
      const expected = {
        hwnd: menu.hwnd,
        texts: [`Round ${round}\tCtrl+${round}`, 'Sometimes', 'More'],
        centres: round % 2 ? [HALF_BLUE_PREMULTIPLIED, null, null] : [SIZES_16, PLAIN, null],
        inner: HALF_BLUE_PREMULTIPLIED,
        liveAreShown: true,
      };
      // The UI thread changes the entries one by one, so the menu is read
      // until the whole update has reached it.
      let seen;
      await s.waitFor(() => {
        const [open] = openMenus();
        if (!open) return false;
        const live = [...liveBitmaps(seq)].sort();
        seen = {
          hwnd: open.hwnd,
          texts: open.items.map((e) => e.text),
          centres: open.items.map((e) => e.bitmap && e.bitmap.centre),
          inner: open.items[2].items[0].bitmap && open.items[2].items[0].bitmap.centre,
          liveAreShown: JSON.stringify(live) === JSON.stringify(shownBitmaps(open.items).sort()),
        };
        return JSON.stringify(seen) === JSON.stringify(expected);
      });
      assert.deepEqual(seen, expected, `round ${round}: the same open menu, updated, with only the bitmaps it shows alive`);
    }
    // Hiding an entry is another shape: the open menu stays as it is.
    main.tray.setMenu(items(ROUNDS + 1).map((item, index) => (index === 1 ? { ...item, visible: false } : item)));
    await s.sleep(500);
    assert.deepEqual(openMenus()[0].items.map(drawn), [`Round ${ROUNDS}\tCtrl+${ROUNDS}`, 'Sometimes', ['More', ['Inner']]]);
    await closeMenus();
    assert.ok(await s.waitFor(() => liveBitmaps(seq).size === 0), 'no bitmap outlives the menu');
    // The next opening draws the hidden entry's absence.
    s.tool(['click', icon.x, icon.y, 'right']);
    const [next] = await waitForMenus();
    assert.deepEqual(next.items.map(drawn), [`Round ${ROUNDS + 1}\tCtrl+${ROUNDS + 1}`, ['More', ['Inner']]]);
    assert.equal(next.items[1].fState & MF_GRAYED, 0);
  });
});

describe('the pictures for the display\'s DPI', () => {
  // As in icons.test.js: a node.exe started after LogPixels changed runs at
  // that DPI, where SM_CXSMICON is 24.
  const DESKTOP = 'HKCU\\Control Panel\\Desktop';
  const { execFileSync } = require('node:child_process');
  const reg = (...args) => {
    try {
      return execFileSync('reg.exe', args, { encoding: 'utf8', windowsHide: true, stdio: ['ignore', 'pipe', 'ignore'] });
    } catch {
      return null;
    }
  };
  let was;
  before(() => {
    const out = reg('query', DESKTOP, '/v', 'LogPixels');
    const match = out && out.match(/REG_DWORD\s+0x([0-9a-f]+)/i);
    was = match ? parseInt(match[1], 16) : null;
    reg('add', DESKTOP, '/v', 'LogPixels', '/t', 'REG_DWORD', '/d', '144', '/f');
  });
  after(() => {
    if (was === null) reg('delete', DESKTOP, '/v', 'LogPixels', '/f');
    else reg('add', DESKTOP, '/v', 'LogPixels', '/t', 'REG_DWORD', '/d', String(was), '/f');
  });

  it('a menu at 144 DPI draws 24-pixel pictures, from the ICO entry that fits', () => {
    const run = s.runNode(`
      const s = require(${JSON.stringify(path.join(__dirname, 'support.js'))});
      const spy = s.spy();
      const { NodeTray } = require(s.root);
      const { tray } = s.openTray('3E6A95', { Class: NodeTray });
      s.moveCursor(${ANCHOR.x}, ${ANCHOR.y});
      const chosen = tray.popup([
        { id: 1, title: 'ICO', icon: require('fs').readFileSync(${JSON.stringify(file('sizes.ico'))}) },
        { id: 2, title: 'PNG', icon: ${JSON.stringify(file('plain.png'))} },
      ]);
      (async () => {
        const menus = await s.waitFor(() => { const open = spy.openMenus(); return open.length ? open : null; }, { timeout: 10000 });
        const seen = menus ? menus[0].items.map((e) => e.bitmap && [e.bitmap.width, e.bitmap.height, e.bitmap.centre]) : null;
        s.tool(['key', 'escape']);
        await chosen;
        tray.destroy();
        process.stdout.write(JSON.stringify(seen));
      })();
    `);
    assert.equal(run.code, 0, run.stderr);
    // sizes.ico holds 16-, 24- and 32-pixel pictures; 143cb4 is the 24's.
    assert.deepEqual(JSON.parse(run.stdout), [[24, 24, '143cb4ff'], [24, 24, PLAIN]]);
  });
});
