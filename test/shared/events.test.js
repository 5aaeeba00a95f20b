'use strict';
// Real clicks on the icon and the events they raise, with their details, a
// listener that throws, and a tray destroyed by its own listener. The clicks
// go through the desktop's own input (xdotool on Linux, traytool under Wine)
// to the panel or taskbar, which tells the tray.
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const s = require('./support');

const { driver } = s;

s.useDesktop();

// "c1c7" marks the colours of this file's icons.
const REAL_COLOURS = ['c1c701', 'c1c702'];
const DESTROYING = 'c1c711';
const THROWING = 'c1c721';

// What left clicks on the icon of a tray without a menu give on each host,
// and so which click is the plain one the listener cases use. GNOME
// Shell's AppIndicator extension opens an item's menu on a left click, but
// a tray without a menu shows one there (an empty entry) only while the
// script listens for right clicks, which these trays do not. Its first left
// click is then a click; once the item has answered Activate, the extension
// activates it on a double click only, so a second single left click gives
// nothing and the listener cases use the middle click there. Every other
// host, and Windows, gives "click" for every left click.
const LEFT_CLICKS = {
  windows: 'click', xfce: 'click', lxqt: 'click', gnome: 'the first click', plasma: 'click', sway: 'click',
};
const PLAIN = LEFT_CLICKS[s.host] === 'click' ? { button: 'left', event: 'click' } : { button: 'middle', event: 'middle-click' };
const OTHER = PLAIN.event === 'click' ? 'middle-click' : 'click';

describe('real clicks on the icon', () => {
  // Two icons, clicked in turn, so that a position left over from the
  // other icon's click, or from before the first, shows as wrong.
  let trays;
  let logs;
  before(() => {
    const { NodeTray } = s.loadPackage();
    trays = REAL_COLOURS.map((hex) => new NodeTray(driver.makeIcon(hex)));
    logs = trays.map(s.record);
  });
  // The icons go before the next case's tray shows, which a host would
  // otherwise draw beside them and move into their place as they go, away
  // from where that case found it (GNOME Shell takes a while).
  after(async () => {
    trays.forEach((tray) => tray.destroy());
    for (const hex of REAL_COLOURS) assert.ok(await driver.waitForIconGone(hex, 20000), `#${hex} went with its tray`);
  });

  // Each click is aimed at another pixel of the icon, so that coordinates
  // passed on from somewhere else than this click could not match.
  const left = ['click'];
  const cases = [
    { button: 'left', events: left, icon: 1, dx: -2, dy: 1 },
    { button: 'middle', events: ['middle-click'], icon: 1, dx: 2, dy: -1 },
    { button: 'middle', events: ['middle-click'], icon: 0, dx: 1, dy: 2 },
    { button: 'left', events: left, icon: 0, dx: 0, dy: 0 },
  ];
  for (const { button, events, icon, dx, dy } of cases) {
    test(`a ${button} click on icon ${icon} gives ${events.join(', ')} once, with the pointer's position`, async () => {
      for (const entries of logs) entries.length = 0;
      const log = logs[icon];
      const at = await driver.waitForIcon(REAL_COLOURS[icon]);
      assert.ok(at, 'the icon shows');
      const x = at.x + dx;
      const y = at.y + dy;
      driver.click(x, y, button);
      await driver.waitFor(() => log.length >= events.length, { timeout: 15000 });
      // Time for a late duplicate or a stray event to show up.
      await driver.sleep(700);
      const clicks = log;
      assert.deepEqual(clicks.map((entry) => entry.name), events);
      assert.deepEqual(logs[1 - icon], [], 'the other icon heard nothing');
      for (const { name, args, self } of clicks) {
        assert.ok(self, `"${name}" was emitted on the tray`);
        assert.equal(args.length, 1, `"${name}" has one details argument`);
        if (s.screenPositions()) {
          assert.deepEqual(args[0], { x, y, source: 'mouse' }, `"${name}" at the click, from the mouse`);
        } else {
          const { x: hostX, y: hostY, ...rest } = args[0];
          assert.ok(Number.isInteger(hostX) && Number.isInteger(hostY), JSON.stringify(args[0]));
          assert.deepEqual(rest, { source: 'mouse' });
        }
      }
    });
  }
});

describe('a listener that throws', () => {
  test(`is reported on stderr with the event's name, and the next ${PLAIN.event} still arrives`, async () => {
    const child = s.startChild(`
      const tray = new NodeTray(process.argv[1]);
      let clicks = 0;
      tray.on('${PLAIN.event}', () => {
        clicks += 1;
        say({ event: 'click', clicks });
        if (clicks === 1) throw new Error('the listener failed');
        tray.destroy();
      });
      process.on('uncaughtException', (error) => say({ event: 'uncaught', message: error.message }));
      say({ event: 'ready' });
    `, { args: [driver.makeIcon(THROWING)] });
    try {
      await child.next('ready');
      const at = await driver.waitForIcon(THROWING);
      assert.ok(at, 'the icon shows');
      driver.click(at.x, at.y, PLAIN.button);
      await s.until('the report on stderr', () => /listener threw/.test(child.stderr));
      // A second click after the double-click time, so that it is one click again.
      await driver.sleep(700);
      driver.click(at.x, at.y, PLAIN.button);
      assert.deepEqual(await s.ended(child), { code: 0, signal: null }, child.stderr);
      assert.deepEqual(child.messages.map((m) => m.clicks ?? m.event), ['ready', 1, 2]);
      assert.match(child.stderr, new RegExp(`^quillbox: the "${PLAIN.event}" listener threw: Error: the listener failed\\r?\\n\\s+at `));
      assert.equal(child.stderr.match(/^quillbox: /gm).length, 1, child.stderr);
      // Gone before the next case's icon is looked for, as above.
      assert.ok(await driver.waitForIconGone(THROWING, 20000), 'the icon went with the tray');
    } finally {
      if (child.child.exitCode === null && child.child.signalCode === null) child.child.kill();
    }
  });
});

describe('destroy() from a listener', () => {
  test(`a "${PLAIN.event}" listener that destroys the tray removes the icon, and the process ends by itself`, async () => {
    const child = s.startChild(`
      const tray = new NodeTray(process.argv[1]);
      tray.on('${PLAIN.event}', function (details) {
        say({ event: '${PLAIN.event}', details, self: this === tray });
        this.destroy();
        say({ event: 'destroyed' });
      });
      tray.on('${OTHER}', () => say({ event: '${OTHER}' }));
      say({ event: 'ready' });
    `, { args: [driver.makeIcon(DESTROYING)] });
    try {
      await child.next('ready');
      assert.ok(await driver.waitForIcon(DESTROYING), 'the icon shows');
      // Long enough for a process that nothing holds to have ended.
      await driver.sleep(1000);
      assert.equal(child.child.exitCode, null, 'the tray keeps its process running');
      // Found again, where it is now.
      const at = await driver.waitForIcon(DESTROYING);
      assert.ok(at, 'the icon still shows');
      driver.click(at.x, at.y, PLAIN.button);
      assert.deepEqual(await s.ended(child), { code: 0, signal: null }, child.stderr);
      // Where the host gives its own positions, they are what came.
      const details = s.screenPositions() ? { x: at.x, y: at.y, source: 'mouse' } : child.messages[1]?.details;
      assert.deepEqual(child.messages, [
        { event: 'ready' },
        { event: PLAIN.event, details, self: true },
        { event: 'destroyed' },
      ]);
      assert.equal(details.source, 'mouse');
      assert.equal(child.stderr, '');
      assert.ok(await driver.waitForIconGone(DESTROYING), 'the icon stayed');
    } finally {
      if (child.child.exitCode === null && child.child.signalCode === null) child.child.kill();
    }
  });
});
