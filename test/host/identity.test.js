'use strict';
// Where the icon is and what the shell knows it by: getBounds(), and the
// GUID of `new NodeTray(icon, { guid })`, which every request to the shell
// carries until the shell refuses it. Wine's shell32 answers
// Shell_NotifyIconGetRect with E_NOTIMPL, and its taskbar passes the GUID
// along but tells icons apart by window and id alone, so it never refuses
// a GUID for being used from another program's path; the refusal here is
// the one Wine does make, of an add for an icon it already shows.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const path = require('path');
const s = require('./support.js');

const spy = s.spy();
const { NodeTray } = require(path.join(s.root, 'lib', 'index.js'));
const {
  NIM_ADD, NIM_MODIFY, NIM_DELETE, NIM_SETVERSION, NIF_GUID, NIF_MESSAGE, NIF_ICON, NIF_TIP, NIF_SHOWTIP,
} = s;

const COLOUR = {
  bounds: '4FA31C', guid: '4FA32C', braces: '4FA33C', twin: '4FA34C', refused: '4FA35C',
  beside: '4FA36C', bad: '4FA37C', exit: '4FA38C', anchor: '4FA39C', anchored: '4FA3AC',
};
const GUID = '5d2e8c41-9b7a-4f36-a1c0-e3f4d5b6a798';
const NO_GUID = '00000000-0000-0000-0000-000000000000';

// The Shell_NotifyIconW records of one window since a mark, as the fields a
// row checks.
function requests(hwnd, since) {
  return spy.since(since, 'Shell_NotifyIconW').filter((r) => r.hWnd === hwnd)
    .map((r) => ({ message: r.message, guid: (r.uFlags & NIF_GUID) !== 0, guidItem: r.guidItem, result: r.result }));
}

function openWithGuid(hex, guid, t) {
  return s.openTray(hex, { Class: class extends NodeTray { constructor(file) { super(file, { guid }); } }, t });
}

describe('getBounds()', () => {
  it('is null where the shell cannot say, as Wine\'s cannot, and after destroy()', async (t) => {
    const { tray } = s.openTray(COLOUR.bounds, { t, Class: NodeTray });
    assert.ok(await s.waitForIcon(COLOUR.bounds), 'the icon shows');
    assert.equal(tray.getBounds(), null);
    tray.destroy();
    assert.equal(tray.getBounds(), null);
  });

  it('refuses a receiver that is not a tray', () => {
    for (const receiver of [undefined, {}, Object.create(NodeTray.prototype)]) {
      assert.throws(() => NodeTray.prototype.getBounds.call(receiver), TypeError);
    }
  });
});

// The placement itself is checked natively (test/native/flyout_place_test.cc);
// Wine cannot say where its taskbar draws an icon, so here the corner is
// null, and the arguments are checked before the shell is asked.
describe('anchor(width, height)', () => {
  // What reaches the shell shows that anchor() asks about this tray's own
  // icon, by its GUID as well where it has one; Wine answers E_NOTIMPL.
  const E_NOTIMPL = 0x80004001;
  const asked = (since) => spy.since(since, 'Shell_NotifyIconGetRect')
    .map((r) => ({ hWnd: r.hWnd, uID: r.uID, guidItem: r.guidItem, result: r.result, rect: r.rect }));

  it('is null where the shell cannot say where the icon is, as Wine\'s cannot, and after destroy()', async (t) => {
    const rows = [
      { label: 'plain', open: () => s.openTray(COLOUR.anchor, { t, Class: NodeTray }), guidItem: NO_GUID },
      { label: 'with a GUID', open: () => openWithGuid(COLOUR.anchored, GUID, t), guidItem: GUID },
    ];
    for (const { label, open, guidItem } of rows) {
      const { tray, hwnd, uID } = open();
      const since = spy.lastSeq();
      assert.equal(tray.anchor(300, 200), null, label);
      assert.deepEqual(asked(since), [{ hWnd: hwnd, uID, guidItem, result: E_NOTIMPL, rect: null }], label);
      tray.destroy();
      const after = spy.lastSeq();
      assert.equal(tray.anchor(300, 200), null, label);
      assert.deepEqual(asked(after), [], `${label}: a destroyed tray asks nothing`);
      // A destroyed tray still checks what it is given.
      assert.throws(() => tray.anchor(-1, 200), RangeError, label);
    }
  });

  it('refuses sizes that are not whole positive numbers of pixels, before asking the shell', (t) => {
    const { tray } = s.openTray(COLOUR.anchor, { t, Class: NodeTray });
    const since = spy.lastSeq();
    const cases = [
      { name: 'a string', args: ['300', 200], error: TypeError },
      { name: 'no height', args: [300], error: TypeError },
      { name: 'null', args: [null, 200], error: TypeError },
      { name: 'a bigint', args: [300n, 200], error: TypeError },
      { name: 'a Number object', args: [Object(300), 200], error: TypeError },
      { name: 'NaN', args: [NaN, 200], error: RangeError },
      { name: 'negative', args: [300, -5], error: RangeError },
      { name: 'zero', args: [0, 200], error: RangeError },
      { name: 'a fraction', args: [300, 0.5], error: RangeError },
      { name: 'Infinity', args: [Infinity, 200], error: RangeError },
      { name: 'past 32 bits', args: [300, 2 ** 31], error: RangeError },
    ];
    for (const { name, args, error } of cases) {
      assert.throws(() => tray.anchor(...args), error, name);
    }
    assert.deepEqual(asked(since), []);
    assert.equal(tray.anchor(2 ** 31 - 1, 1), null, 'the largest size is taken');
    assert.equal(asked(since).length, 1, 'the largest size asks the shell');
    for (const receiver of [undefined, {}, Object.create(NodeTray.prototype)]) {
      assert.throws(() => NodeTray.prototype.anchor.call(receiver, 300, 200), TypeError);
    }
  });
});

describe('a GUID for the icon', () => {
  it('rides on every request for the icon, through its removal', async (t) => {
    const rows = [
      { label: 'plain form', colour: COLOUR.guid, guid: GUID },
      { label: 'braces, upper case', colour: COLOUR.braces, guid: `{${GUID.toUpperCase()}}` },
    ];
    for (const { label, colour, guid } of rows) {
      const since = spy.lastSeq();
      const { tray, hwnd, add } = openWithGuid(colour, guid, t);
      assert.equal(add.uFlags, NIF_MESSAGE | NIF_ICON | NIF_SHOWTIP | NIF_GUID, label);
      assert.ok(await s.waitForIcon(colour), `${label}: the icon shows`);
      tray.setToolTip('known by its GUID');
      tray.setIcon(s.makeIcon(colour));
      tray.destroy();
      assert.ok(await s.waitForIconGone(colour), `${label}: the icon is gone`);
      const request = (message) => ({ message, guid: true, guidItem: GUID, result: 1 });
      assert.deepEqual(requests(hwnd, since),
        [request(NIM_ADD), request(NIM_SETVERSION), request(NIM_MODIFY), request(NIM_MODIFY), request(NIM_DELETE)],
        label);
    }
  });

  it('two live trays may share one, as Wine\'s shell allows', async (t) => {
    const first = openWithGuid(COLOUR.guid, GUID, t);
    const second = openWithGuid(COLOUR.twin, GUID, t);
    assert.equal(second.add.result, 1);
    assert.ok(await s.waitForIcon(COLOUR.guid));
    assert.ok(await s.waitForIcon(COLOUR.twin));
    // The later one goes, so that the other keeps its slot: Wine 10 does
    // not repaint an icon that slides into a freed slot.
    second.tray.destroy();
    assert.ok(await s.waitForIconGone(COLOUR.twin));
    assert.ok(s.iconPosition(COLOUR.guid), 'removing one leaves the other');
  });

  it('once refused, gives way to the plain id for the rest of the tray\'s life, and says so', () => {
    // The child's tray is added again while Wine still shows it, which
    // Wine refuses; a tray without a GUID beside it shows what a plain
    // tray does with the same broadcast.
    const result = s.runNode(`
const { execFileSync } = require('child_process');
const spy = require(process.env.SPY);
const { NodeTray } = require(process.env.PACKAGE);
spy.install(process.env.QUILLBOX_ADDON);
const tool = (...args) => execFileSync(process.env.TOOL, args.map(String), { encoding: 'utf8' }).trim();
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const guid = new NodeTray(process.argv[1], { guid: process.env.GUID });
const plain = new NodeTray(process.argv[2]);
(async () => {
  await sleep(300);
  tool('broadcast-taskbar-created');
  await sleep(1500);
  let shown = false;
  try { shown = tool('find-color', process.env.COLOUR) !== 'none'; } catch (error) {}
  console.log('shown ' + shown);
  guid.setToolTip('after the refusal');
  guid.destroy();
  plain.destroy();
  const records = spy.calls('Shell_NotifyIconW').map((r) => ({
    message: r.message, uID: r.uID, flags: r.uFlags, guidItem: r.guidItem, result: r.result }));
  console.log(JSON.stringify(records));
})();
`, { args: [s.makeIcon(COLOUR.refused), s.makeIcon(COLOUR.beside)], env: {
      SPY: s.spyPath, PACKAGE: path.join(s.root, 'lib', 'index.js'), TOOL: s.toolPath, GUID,
      COLOUR: COLOUR.refused,
    } });
    assert.equal(result.code, 0, result.stderr);
    const [shown, last] = result.stdout.trim().split(/\r?\n/);
    assert.equal(shown, 'shown true', 'the icon shows after the refusal');
    const records = JSON.parse(last);
    const adds = records.filter((r) => r.message === NIM_ADD);
    const [guidId, plainId] = [adds[0].uID, adds[1].uID];
    const guided = (r) => ({ ...r, guidItem: r.guidItem === GUID ? 'the GUID' : r.guidItem });
    assert.deepEqual(records.filter((r) => r.uID === guidId).map(guided), [
      { message: NIM_ADD, uID: guidId, flags: NIF_MESSAGE | NIF_ICON | NIF_SHOWTIP | NIF_GUID, guidItem: 'the GUID', result: 1 },
      { message: NIM_SETVERSION, uID: guidId, flags: NIF_GUID, guidItem: 'the GUID', result: 1 },
      { message: NIM_ADD, uID: guidId, flags: NIF_MESSAGE | NIF_ICON | NIF_SHOWTIP | NIF_GUID, guidItem: 'the GUID', result: 0 },
      // Wine shows the icon still, as it was never gone; it goes before the
      // plain add, which the shell then takes.
      { message: NIM_DELETE, uID: guidId, flags: NIF_GUID, guidItem: 'the GUID', result: 1 },
      { message: NIM_ADD, uID: guidId, flags: NIF_MESSAGE | NIF_ICON | NIF_SHOWTIP, guidItem: NO_GUID, result: 1 },
      { message: NIM_SETVERSION, uID: guidId, flags: 0, guidItem: NO_GUID, result: 1 },
      { message: NIM_MODIFY, uID: guidId, flags: NIF_TIP | NIF_SHOWTIP, guidItem: NO_GUID, result: 1 },
      { message: NIM_DELETE, uID: guidId, flags: 0, guidItem: NO_GUID, result: 1 },
    ]);
    // A tray without a GUID makes one add again, refused as well, and says
    // nothing.
    assert.deepEqual(records.filter((r) => r.uID === plainId).map((r) => [r.message, r.result]),
      [[NIM_ADD, 1], [NIM_SETVERSION, 1], [NIM_ADD, 0], [NIM_DELETE, 1]]);
    const lines = result.stderr.split(/\r?\n/).filter(Boolean);
    assert.equal(lines.length, 1, result.stderr);
    assert.match(lines[0], new RegExp(`^quillbox: the shell refused the icon's GUID ${GUID} \\(error 0x[0-9a-f]{8}\\); the icon goes on under its plain id`));
  });

  it('names the icon the process removes as it exits', () => {
    const result = s.runNode(`
const spy = require(process.env.SPY);
const { NodeTray } = require(process.env.PACKAGE);
spy.install(process.env.QUILLBOX_ADDON);
new NodeTray(process.argv[1], { guid: process.env.GUID });
// Runs after the module's own exit listener, which was added when it loaded.
process.on('exit', () => {
  const removed = spy.calls('Shell_NotifyIconW').filter((r) => r.message === ${NIM_DELETE});
  console.log(JSON.stringify(removed.map((r) => [r.uFlags, r.guidItem, r.result])));
});
process.exit(0);
`, { args: [s.makeIcon(COLOUR.exit)], env: { SPY: s.spyPath, PACKAGE: path.join(s.root, 'lib', 'index.js'), GUID } });
    assert.equal(result.code, 0, result.stderr);
    assert.deepEqual(JSON.parse(result.stdout.trim()), [[NIF_GUID, GUID, 1]]);
  });

  it('a bad guid or options value is a TypeError, and makes no tray', () => {
    const file = s.makeIcon(COLOUR.bad);
    const options = [
      ['null', null], ['a string', GUID], ['a number', 1], ['true', true], ['a function', () => {}],
      ['a GUID as a number', { guid: 42 }], ['a GUID as a String object', { guid: new String(GUID) }],
      ['null as the GUID', { guid: null }], ['an empty GUID', { guid: '' }],
      ['one brace', { guid: `{${GUID}` }], ['the other brace', { guid: `${GUID}}` }],
      ['parentheses', { guid: `(${GUID})` }], ['no hyphens', { guid: GUID.replace(/-/g, '') }],
      ['hyphens in other places', { guid: '5d2e8c4-19b7a-4f36-a1c0-e3f4d5b6a798' }],
      ['a digit short', { guid: GUID.slice(0, -1) }], ['a digit over', { guid: `${GUID}0` }],
      ['not hexadecimal', { guid: GUID.replace('d', 'g') }], ['spaces around', { guid: ` ${GUID} ` }],
    ];
    const before = s.windowsOf().length;
    for (const [label, value] of options) {
      assert.throws(() => new NodeTray(file, value), TypeError, label);
    }
    const throwing = { get guid() { throw new RangeError('from the getter'); } };
    assert.throws(() => new NodeTray(file, throwing), RangeError);
    assert.equal(s.windowsOf().length, before, 'no tray window was made');
    // Other fields are left alone, and undefined leaves the GUID out.
    for (const value of [undefined, {}, { guid: undefined, other: 1 }, []]) {
      const since = spy.lastSeq();
      const tray = new NodeTray(file, value);
      tray.destroy();
      const [add] = spy.notify(NIM_ADD, { since });
      assert.equal(add.uFlags & NIF_GUID, 0);
    }
  });
});
