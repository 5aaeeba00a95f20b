'use strict';
// What a person sees of a tray: its picture from a file or from bytes, a
// picture changed with setIcon, bytes that are no picture, and the tooltip.
// The pictures are written by the driver (ImageMagick on Linux, traytool and
// a PNG writer of its own under Wine), so that the add-on's decoding is
// checked against another program's encoder.
const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const s = require('./support');

const { driver } = s;

s.useDesktop();

// "e15e" marks the colours of this file's icons.
const EMOJI = '\u{1F600}';

// A file's bytes as a Buffer, or copied into shared memory and shown
// through a Uint8Array or a DataView.
function pictureBytes(file, how) {
  const bytes = fs.readFileSync(file);
  if (how === true) return bytes;
  const shared = new Uint8Array(new SharedArrayBuffer(bytes.length + 3), 3);
  shared.set(bytes);
  return how === 'shared' ? shared : new DataView(shared.buffer, 3, bytes.length);
}

// A PNG that is all header: IHDR claims a picture of `width` x `height`
// pixels, and no pixels follow. A decoder handed it would allocate the
// whole picture first.
function pngClaiming(width, height) {
  const chunk = (type, data) => {
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    return Buffer.concat([length, Buffer.from(type), data, Buffer.alloc(4)]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 6, 0, 0, 0], 8);
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header), chunk('IEND', Buffer.alloc(0))]);
}

describe('the picture', () => {
  const cases = [
    { name: 'a PNG file', hex: 'e15e01', bytes: false, format: 'png' },
    { name: 'a PNG in a Buffer', hex: 'e15e02', bytes: true, format: 'png' },
    { name: 'an ICO file', hex: 'e15e03', bytes: false, format: 'ico' },
    { name: 'an ICO in a Buffer', hex: 'e15e04', bytes: true, format: 'ico' },
    // Pictures larger than any tray size are scaled down to the tray's.
    { name: 'a 2048-pixel PNG file', hex: 'e15e05', bytes: false, format: 'png', size: 2048 },
    { name: 'a 3000-pixel PNG in a Buffer', hex: 'e15e06', bytes: true, format: 'png', size: 3000 },
    // Bytes in shared memory are copied like any others.
    { name: 'a PNG in a Uint8Array over a SharedArrayBuffer', hex: 'e15e07', bytes: 'shared', format: 'png' },
    { name: 'an ICO in a DataView over a SharedArrayBuffer', hex: 'e15e08', bytes: 'shared view', format: 'ico' },
  ];
  for (const { name, hex, bytes, format, size } of cases) {
    test(`from ${name} is drawn in the tray`, async () => {
      const { NodeTray } = s.loadPackage();
      const file = driver.makeIcon(hex, { format, size });
      const tray = new NodeTray(bytes ? pictureBytes(file, bytes) : file);
      try {
        const at = await driver.waitForIcon(hex);
        assert.ok(at, 'the picture shows');
        // The Linux driver also gives the picture's bounds, which lie in the
        // host's panel and have an icon's size there.
        if (at.box) {
          const panel = s.linuxPanel();
          assert.ok(at.box.y >= panel.top && at.box.y + at.box.height <= panel.bottom, JSON.stringify(at.box));
          assert.ok(at.box.width >= 16 && at.box.width <= 24, JSON.stringify(at.box));
        }
      } finally {
        tray.destroy();
      }
      assert.ok(await driver.waitForIconGone(hex));
    });
  }

  test('setIcon replaces the old colour with the new one in the icon\'s place, from a file and from bytes', async (t) => {
    const { tray, at: first } = await s.shownTray('e15e11', { t });
    let before = { hex: 'e15e11', at: first };
    for (const { hex, source, format } of [
      { hex: 'e15e12', source: (file) => file },
      { hex: 'e15e13', source: (file) => fs.readFileSync(file) },
      { hex: 'e15e14', source: (file) => fs.readFileSync(file), format: 'png' },
    ]) {
      assert.equal(tray.setIcon(source(driver.makeIcon(hex, { format }))), undefined);
      const now = await driver.waitForIcon(hex, 10000);
      assert.ok(now, `${hex} shows`);
      assert.ok(await driver.waitForIconGone(before.hex, 10000), `${before.hex} is gone`);
      assert.ok(Math.abs(now.x - before.at.x) <= 3 && Math.abs(now.y - before.at.y) <= 3,
        `${hex} at ${now.x},${now.y}, ${before.hex} was at ${before.at.x},${before.at.y}`);
      before = { hex, at: now };
    }
  });
});

describe('bytes that are no picture', () => {
  // The reasons both platforms give alike; the decoders' own reasons differ.
  const BAD = [
    ['empty bytes', () => Buffer.alloc(0), /^quillbox: the icon's bytes are empty$/],
    ['text', () => Buffer.from('this is not an icon'), /^quillbox: the icon's bytes are neither an ICO nor a PNG image$/],
    ['a PNG whose header claims 8192 x 8192 pixels', () => pngClaiming(8192, 8192),
      /^quillbox: the picture is 8192 x 8192 pixels, more than the 64 MB \(4 bytes a pixel, such as 4096 x 4096\) a picture may take decoded$/],
  ];
  for (const [name, source, message] of BAD) {
    test(`${name}: new throws the reason; setIcon throws it and the picture stays`, async (t) => {
      const { NodeTray } = s.loadPackage();
      assert.throws(() => new NodeTray(source()), (error) => error.constructor === Error && message.test(error.message));
      const { tray } = await s.shownTray('e15e21', { t });
      assert.throws(() => tray.setIcon(source()), (error) => error.constructor === Error && message.test(error.message));
      await driver.sleep(300);
      assert.ok(driver.findColor('e15e21'), 'the picture went');
      tray.setIcon(driver.makeIcon('e15e22'));
      assert.ok(await driver.waitForIcon('e15e22'), 'the tray takes a good picture afterwards');
    });
  }
});

describe('setToolTip', () => {
  test('the text reaches the desktop, changed and cleared', async (t) => {
    const { tray } = await s.shownTray('e15e31', { t });
    for (const text of ['first tip', `zweite Zeile – ünïcödé ✓ 日本 ${EMOJI}`, '']) {
      assert.equal(tray.setToolTip(text), undefined);
      assert.ok(await driver.waitToolTip('e15e31', text), `the tooltip "${text}"`);
    }
  });
});
