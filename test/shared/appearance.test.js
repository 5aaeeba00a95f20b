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

describe('the picture', () => {
  const cases = [
    { name: 'a PNG file', hex: 'e15e01', bytes: false, format: 'png' },
    { name: 'a PNG in a Buffer', hex: 'e15e02', bytes: true, format: 'png' },
    { name: 'an ICO file', hex: 'e15e03', bytes: false, format: 'ico' },
    { name: 'an ICO in a Buffer', hex: 'e15e04', bytes: true, format: 'ico' },
  ];
  for (const { name, hex, bytes, format } of cases) {
    test(`from ${name} is drawn in the tray`, async () => {
      const { NodeTray } = s.loadPackage();
      const file = driver.makeIcon(hex, { format });
      const tray = new NodeTray(bytes ? fs.readFileSync(file) : file);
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
