'use strict';
// anchor() on a real panel: xfce4-panel at the top of the screen under Xvfb,
// a real xdotool click on the icon, and the corner the add-on gives for a
// window of the script's size, checked against the panel's own window.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const s = require('./support');

const { desktop } = s;

if (process.platform !== 'linux') {
  it('runs on Linux only', { skip: true });
  return;
}

let session;
before(() => { session = s.startSession(); });
after(() => {
  if (!session) return;
  const stopped = s.stopSession(session);
  assert.equal(stopped.code, 0, stopped.log);
});

// Runs `body` in the tray's process and gives what it said.
async function inTray(tray, body) {
  const before = tray.events.length;
  tray.send('script', `say({ event: 'result', value: (() => { ${body} })() });`);
  const found = await desktop.waitFor(
    () => tray.events.slice(before).find((e) => e.event === 'result' || e.event === 'script-error') || null,
    { timeout: 5000, interval: 10 });
  assert.ok(found, 'the tray answered');
  assert.notEqual(found.event, 'script-error', found.message);
  return found.value;
}

// The panel's window: the viewable window that reserves room at an edge of
// the screen, with its geometry as xwininfo gives it.
function panelRect() {
  const tree = desktop.run('xwininfo', ['-root', '-children']);
  for (const id of tree.match(/0x[0-9a-f]+/g).slice(1)) {
    const strut = desktop.run('xprop', ['-id', id, '_NET_WM_STRUT_PARTIAL'], { allowFailure: true });
    if (!/= \d/.test(strut)) continue;
    const info = desktop.run('xwininfo', ['-id', id]);
    if (!/Map State: IsViewable/.test(info)) continue;
    const n = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(info)[1]);
    return { x: n('Absolute upper-left X'), y: n('Absolute upper-left Y'), width: n('Width'), height: n('Height') };
  }
  return null;
}

describe('anchor(width, height)', () => {
  let tray;
  let at;
  before(async () => {
    tray = s.startTray('path', desktop.makeIcon('3c9d5e', { format: 'png' }));
    assert.ok(await tray.next('ready'), 'the tray started');
    at = await desktop.waitFor(() => desktop.findColor('3c9d5e'), { timeout: 5000 });
    assert.ok(at, 'the icon is on screen');
  });
  after(() => tray?.end());

  it('is null before the icon was clicked: nothing has said where it is', async () => {
    assert.equal(await inTray(tray, 'return tray.anchor(200, 100);'), null);
  });

  it('refuses sizes that are not whole positive numbers of pixels', async () => {
    const outcomes = await inTray(tray, `
      const cases = [['a string', '200', 100], ['no height', 200], ['null', null, 100], ['an object', {}, 100],
        ['a bigint', 200n, 100], ['NaN', NaN, 100], ['negative', -1, 100], ['zero', 200, 0], ['a fraction', 200.5, 100],
        ['Infinity', 200, Infinity], ['past 32 bits', 2 ** 31, 100]];
      return cases.map(([name, ...args]) => {
        try { return [name, 'returned ' + JSON.stringify(tray.anchor(...args))]; }
        catch (error) { return [name, error.constructor.name]; }
      });`);
    assert.deepEqual(Object.fromEntries(outcomes), {
      'a string': 'TypeError', 'no height': 'TypeError', null: 'TypeError', 'an object': 'TypeError',
      'a bigint': 'TypeError', NaN: 'RangeError', negative: 'RangeError', zero: 'RangeError',
      'a fraction': 'RangeError', Infinity: 'RangeError', 'past 32 bits': 'RangeError',
    });
  });

  // The panel is moved by its own settings, as a user would move it; each
  // row then clicks the icon where the panel now draws it. `expected` gives
  // the corner from the panel's window, the click and the screen.
  const clamp = (value, low, high) => Math.max(low, Math.min(value, high));
  const edges = [
    {
      edge: 'top', position: 'p=6;x=0;y=0', mode: 0,
      isThere: (panel) => panel.y === 0 && panel.width > panel.height,
      expected: (panel, click, screen, w) => ({
        x: clamp(click.x - Math.ceil(w / 2), 0, screen.width - w), y: panel.y + panel.height,
      }),
    },
    {
      edge: 'bottom', position: 'p=8;x=0;y=0', mode: 0,
      isThere: (panel, screen) => panel.y + panel.height === screen.height && panel.width > panel.height,
      expected: (panel, click, screen, w, h) => ({
        x: clamp(click.x - Math.ceil(w / 2), 0, screen.width - w), y: Math.max(0, panel.y - h),
      }),
    },
    {
      edge: 'right', position: 'p=1;x=0;y=0', mode: 1,
      isThere: (panel, screen) => panel.x + panel.width === screen.width && panel.height > panel.width,
      expected: (panel, click, screen, w, h) => ({
        x: Math.max(0, panel.x - w), y: clamp(click.y - Math.ceil(h / 2), 0, screen.height - h),
      }),
    },
  ];
  for (const { edge, position, mode, isThere, expected } of edges) {
    it(`after a real click on a panel at the ${edge}, is beside the panel, centred on the click and inside the screen`, async () => {
      const screen = desktop.screenSize();
      desktop.run('xfconf-query', ['-c', 'xfce4-panel', '-p', '/panels/panel-1/mode', '-n', '-t', 'uint', '-s', String(mode)]);
      desktop.run('xfconf-query', ['-c', 'xfce4-panel', '-p', '/panels/panel-1/position', '-s', position]);
      const panel = await desktop.waitFor(() => {
        const rect = panelRect();
        return rect && isThere(rect, screen) ? rect : null;
      }, { timeout: 5000 });
      assert.ok(panel, `the panel reserves the ${edge} of the screen`);
      const icon = await desktop.waitFor(() => {
        const found = desktop.findColor('3c9d5e');
        return found && found.x >= panel.x && found.x < panel.x + panel.width &&
          found.y >= panel.y && found.y < panel.y + panel.height ? found : null;
      }, { timeout: 5000 });
      assert.ok(icon, 'the icon is drawn in the moved panel');
      // Time for the panel to settle where it draws its plugins.
      await desktop.sleep(300);
      const before = tray.events.length;
      desktop.click(icon.x, icon.y, 'left');
      const click = await desktop.waitFor(() => tray.events.slice(before).find((e) => e.event === 'click') || null,
        { timeout: 5000, interval: 10 });
      assert.ok(click, 'the click reached the tray');
      const sizes = [
        [200, 100],
        // Odd sizes: the extra pixel goes to the left of and above the click.
        [201, 101],
        // Longer along the panel than the room beside the click: kept on the screen.
        [screen.width - 10, 50],
        [50, screen.height - 10],
        // Larger than what the panel leaves: the work area's corner.
        [screen.width * 2, screen.height * 2],
      ];
      for (const [w, h] of sizes) {
        const corner = await inTray(tray, `return tray.anchor(${w}, ${h});`);
        assert.deepEqual(corner, expected(panel, click.details, screen, w, h), `${w}x${h}`);
      }
    });
  }

  it('is null after destroy()', async () => {
    assert.equal(await inTray(tray, 'tray.destroy(); return tray.anchor(200, 100);'), null);
  });
});
