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

  it('after a real click, is below the panel, centred on the click and inside the screen', async () => {
    const panel = panelRect();
    assert.ok(panel, 'the panel reserves its edge of the screen');
    assert.equal(panel.y, 0, 'the session\'s panel is at the top');
    const screen = desktop.screenSize();
    const before = tray.events.length;
    desktop.click(at.x, at.y, 'left');
    const click = await desktop.waitFor(() => tray.events.slice(before).find((e) => e.event === 'click') || null,
      { timeout: 5000, interval: 10 });
    assert.ok(click, 'the click reached the tray');
    const sizes = [
      { width: 200, height: 100 },
      // Wider than the room left of the icon's right: kept on the screen.
      { width: screen.width - 10, height: 50 },
      // Larger than what the panel leaves: its corner at the work area's.
      { width: screen.width * 2, height: screen.height * 2 },
    ];
    for (const size of sizes) {
      const corner = await inTray(tray, `return tray.anchor(${size.width}, ${size.height});`);
      const centred = click.details.x - Math.floor(size.width / 2);
      const x = Math.max(0, Math.min(centred, screen.width - size.width));
      assert.deepEqual(corner, { x, y: panel.y + panel.height }, `${size.width}x${size.height}`);
    }
  });

  it('is null after destroy()', async () => {
    assert.equal(await inTray(tray, 'tray.destroy(); return tray.anchor(200, 100);'), null);
  });
});
