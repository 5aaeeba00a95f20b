'use strict';
// Menus with check marks, radio groups, disabled and default entries and
// submenus; popup()'s promise; the standing menu that a right click opens
// and that setMenu updates while it is open. What a menu shows is read back
// from the open menu in this process (the spy's openMenus), and choices are
// made with real keys and clicks sent by traytool.
const { describe, it, before, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const s = require('./support.js');

const spy = s.spy();
// The package's entry, which adds popup() and setMenu() to the class.
const { NodeTray } = require(s.root);
const {
  MF_GRAYED, MF_CHECKED, MFS_HILITE, MFT_RADIOCHECK, MF_DEFAULT, MF_SEPARATOR,
  TPM_RETURNCMD_RIGHTBUTTON, WM_TRAYICON, WM_CONTEXTMENU, NIM_SETFOCUS,
} = s;

// Colours of this file's icons.
const MAIN_COLOUR = '3E6A91';
const OTHER_COLOUR = '3E6A92';
const DOOMED_COLOUR = '3E6A93';

// Menus opened at the cursor open here, on bare desktop clear of the taskbar.
const ANCHOR = { x: 300, y: 250 };

// An open menu's entry as a row of words: its text and what it shows. A
// separator is only that: Wine marks the older form's separators greyed.
function drawn(entry) {
  const marks = [];
  if (entry.fType & MF_SEPARATOR) return [entry.text, 'separator'];
  if (entry.fType & MFT_RADIOCHECK) marks.push('radio');
  if (entry.fState & MF_CHECKED) marks.push('checked');
  if (entry.fState & MF_GRAYED) marks.push('greyed');
  if (entry.fState & MF_DEFAULT) marks.push('default');
  const row = [entry.text, ...marks];
  return entry.items === null ? row : [...row, entry.items.map(drawn)];
}

// The menus open in this process right now, the first opened first.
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

// Rejects when the promise has not settled within the time, so that a test
// that waits for an outcome fails rather than hangs.
function settled(promise, ms = 15000) {
  return Promise.race([promise, s.sleep(ms).then(() => { throw new Error('not settled'); })]);
}

function openAtAnchor(tray, items, options) {
  s.moveCursor(ANCHOR.x, ANCHOR.y);
  return tray.popup(items, options);
}

// A menu of every kind, with a call log for the click functions.
function everyKind(clicks = []) {
  const click = (item) => clicks.push(item);
  return [
    { id: 1, title: 'Plain', click },
    { id: 2, title: 'Watch', type: 'checkbox', checked: false, click },
    { type: 'separator' },
    { id: 3, title: 'Small', type: 'radio', checked: true, click },
    { id: 4, title: 'Large', type: 'radio', click },
    { title: '---' },
    { id: 5, title: 'Off', enabled: false, click },
    { id: 6, title: 'Open', default: true, click },
    {
      title: 'More',
      items: [
        { id: 7, title: 'Inner', click },
        { title: 'Deeper', items: [{ id: 8, title: 'Deepest', type: 'checkbox', checked: true, click }] },
      ],
    },
  ];
}

const EVERY_KIND_DRAWN = [
  ['Plain'], ['Watch'], ['', 'separator'], ['Small', 'radio', 'checked'], ['Large', 'radio'],
  ['', 'separator'], ['Off', 'greyed'], ['Open', 'default'],
  ['More', [['Inner'], ['Deeper', [['Deepest', 'checked']]]]],
];

describe('menus with checks, groups, states and submenus', () => {
  let main;
  before(async () => {
    main = s.openTray(MAIN_COLOUR, { Class: NodeTray });
    assert.ok(await s.waitForIcon(MAIN_COLOUR), 'the tray shows');
  });
  after(() => main?.tray.destroy());
  afterEach(closeMenus);

  it('every kind of item is drawn as asked, submenus included; a dismissal gives the focus back to the icon', async () => {
    const start = spy.lastSeq();
    const chosen = openAtAnchor(main.tray, everyKind());
    const [menu] = await waitForMenus();
    assert.deepEqual(menu.items.map(drawn), EVERY_KIND_DRAWN);
    assert.equal(openMenus().length, 1, 'a submenu opens only when asked');
    s.tool(['key', 'escape']);
    assert.equal(await settled(chosen), 0, 'Escape resolves with 0');
    const focus = await s.waitFor(() => spy.notify(NIM_SETFOCUS, { hWnd: main.hwnd, since: start }));
    assert.equal(focus.length, 1, 'NIM_SETFOCUS once, after the dismissal');
    assert.equal(focus[0].thread, main.thread);
  });

  // Keys from a freshly opened menu, where nothing is highlighted yet: Down
  // highlights the first choosable entry, Up the last.
  const choices = [
    {
      name: 'Return on a checkbox chooses it and toggles its check',
      keys: ['down', 'down', 'return'], expect: 2,
      after: (items) => assert.equal(items[1].checked, true),
    },
    {
      name: 'a radio item becomes the checked one of its group',
      keys: ['down', 'down', 'down', 'down', 'return'], expect: 4,
      after: (items) => assert.deepEqual([items[3].checked, items[4].checked], [false, true]),
    },
    {
      name: 'Right opens a submenu, whose item is chosen with Return',
      keys: ['up', 'right', 'return'], expect: 7,
      after: (items) => assert.equal(items[1].checked, false, 'nothing else toggled'),
    },
    {
      name: 'a submenu of a submenu, through Right twice: its checkbox toggles off',
      keys: ['up', 'right', 'down', 'right', 'return'], expect: 8,
      after: (items) => assert.equal(items[8].items[1].items[0].checked, false),
    },
  ];
  for (const { name, keys, expect, after: check } of choices) {
    it(`${name}; the item's click runs with the item before the promise resolves`, async () => {
      const clicks = [];
      const items = everyKind(clicks);
      const chosen = openAtAnchor(main.tray, items).then((id) => ({ id, clicks: clicks.length }));
      await waitForMenus();
      s.tool(['key', ...keys]);
      const outcome = await settled(chosen);
      assert.deepEqual(outcome, { id: expect, clicks: 1 });
      assert.deepEqual(clicks.map((item) => item.id), [expect]);
      check(items);
    });
  }

  // showPopup keeps its callback's (undefined, outcome) form; a menu with a
  // newer field runs the chosen item's click first, and one of the older
  // form is never read again after it was shown.
  it('showPopup: click runs before the callback in a menu with newer fields; an older menu is not read again', async () => {
    const log = [];
    const rich = [{ id: 61, title: 'Rich', type: 'checkbox', click: (item) => log.push(['click', item.checked]) }];
    const plain = [{ get id() { log.push(['read id']); return 62; }, title: 'Plain' }];
    for (const [items, id] of [[rich, 61], [plain, 62]]) {
      s.moveCursor(ANCHOR.x, ANCHOR.y);
      main.tray.showPopup(items, function (...args) { log.push(['callback', this, ...args]); });
      await waitForMenus();
      s.tool(['key', 'down', 'return']);
      assert.ok(await s.waitFor(() => log.some((entry) => entry[0] === 'callback' && entry[3] === id)));
    }
    assert.deepEqual(log, [
      ['click', true], ['callback', undefined, undefined, 61],
      ['read id'], ['callback', undefined, undefined, 62],
    ]);
  });

  it('a disabled item cannot be chosen, by key or by click', async () => {
    const clicks = [];
    const chosen = openAtAnchor(main.tray, [
      { id: 1, title: 'Disabled', enabled: false, click: () => clicks.push(1) },
      { id: 2, title: 'Also off', enabled: false, click: () => clicks.push(2) },
    ]);
    const [menu] = await waitForMenus();
    const rect = s.tool(['menu-rect']).split(/\s+/).map(Number);
    // The first entry's row, a little below the menu's top edge.
    s.tool(['click', rect[0] + 20, rect[1] + 8, 'left']);
    await s.sleep(500);
    assert.equal(openMenus().length, 1, 'a click on it leaves the menu open');
    assert.equal(openMenus()[0].hwnd, menu.hwnd);
    // Wine closes a menu with nothing choosable on Return, where Windows
    // keeps it open; neither reports an item.
    s.tool(['key', 'down', 'return']);
    await s.sleep(300);
    await closeMenus();
    assert.equal(await settled(chosen), 0);
    assert.deepEqual(clicks, []);
  });

  it('{ x, y } opens the menu at that point of the screen, aligned as the system asks', async () => {
    const start = spy.lastSeq();
    s.moveCursor(ANCHOR.x, ANCHOR.y);
    const chosen = main.tray.popup([{ id: 9, title: 'There' }], { x: 520, y: 180 });
    await waitForMenus();
    const [left, top] = s.tool(['menu-rect']).split(/\s+/).map(Number);
    assert.deepEqual([left, top], [520, 180]);
    s.tool(['key', 'down', 'return']);
    assert.equal(await settled(chosen), 9);
    const [track] = spy.since(start, 'TrackPopupMenu');
    // Wine's SM_MENUDROPALIGNMENT is 0, which asks for TPM_LEFTALIGN (0).
    assert.deepEqual([track.x, track.y, track.uFlags], [520, 180, TPM_RETURNCMD_RIGHTBUTTON]);
    assert.equal(spy.notify(NIM_SETFOCUS, { since: start }).length, 0, 'a choice leaves the focus alone');
  });
});

describe('a menu as deep as a menu may be', () => {
  let main;
  before(async () => {
    main = s.openTray(MAIN_COLOUR, { Class: NodeTray });
    assert.ok(await s.waitForIcon(MAIN_COLOUR), 'the tray shows');
  });
  after(() => main?.tray.destroy());
  afterEach(closeMenus);

  // 16 levels, the top one included; one more is refused (see
  // test/shared/menu-input.test.js), the same limit as on Linux.
  it('opens, and the keys walk through a submenu drawn at every level to its deepest entry', async () => {
    let level = [{ id: 16, title: 'level 16' }];
    for (let n = 15; n >= 1; n--) level = [{ title: `level ${n}`, items: level }];
    const chosen = openAtAnchor(main.tray, level);
    await waitForMenus();
    s.tool(['key', 'down']);
    for (let n = 2; n <= 16; n++) {
      s.tool(['key', 'right']);
      await waitForMenus(n);
    }
    s.tool(['key', 'return']);
    assert.equal(await settled(chosen), 16);
  });
});

describe('what popup() answers', () => {
  let main;
  let other;
  before(async () => {
    main = s.openTray(MAIN_COLOUR, { Class: NodeTray });
    other = s.openTray(OTHER_COLOUR, { Class: NodeTray });
    assert.ok(await s.waitForIcon(MAIN_COLOUR), 'the tray shows');
  });
  after(() => {
    main?.tray.destroy();
    other?.tray.destroy();
  });
  afterEach(closeMenus);

  it('resolves with the chosen id, or 0 for a dismissal', async () => {
    for (const [keys, expect] of [[['down', 'return'], 11], [['escape'], 0]]) {
      const chosen = openAtAnchor(main.tray, [{ id: 11, title: 'Eleven' }]);
      await waitForMenus();
      s.tool(['key', ...keys]);
      assert.equal(await settled(chosen), expect);
    }
  });

  it('another popup in flight rejects with QUILLBOX_POPUP_BUSY, from this tray or another', async () => {
    const first = openAtAnchor(main.tray, [{ id: 1, title: 'First' }]);
    await waitForMenus();
    for (const tray of [main.tray, other.tray]) {
      await assert.rejects(settled(tray.popup([{ id: 2, title: 'Second' }])),
        { name: 'Error', code: 'QUILLBOX_POPUP_BUSY' });
    }
    assert.equal(openMenus().length, 1);
    s.tool(['key', 'escape']);
    assert.equal(await settled(first), 0);
  });

  it('a destroyed tray rejects with QUILLBOX_DESTROYED', async () => {
    const doomed = s.openTray(DOOMED_COLOUR, { Class: NodeTray });
    doomed.tray.destroy();
    await assert.rejects(settled(doomed.tray.popup([{ id: 1, title: 'Gone' }])),
      { name: 'Error', code: 'QUILLBOX_DESTROYED' });
  });

  it('items that throw reject with the very exception, and nothing shows', async () => {
    const failure = new Error('reading failed');
    const start = spy.lastSeq();
    await assert.rejects(main.tray.popup([{ get id() { throw failure; } }]), (error) => error === failure);
    await s.sleep(300);
    assert.deepEqual(spy.since(start, 'TrackPopupMenu'), []);
  });

  // Each tree is refused before anything shows, by popup() and setMenu()
  // alike, with a TypeError that names the item at fault; `plain` rows use
  // only id and title, which showPopup takes as it always has.
  const refused = [
    { name: 'a repeated id', items: [{ id: 1, title: 'a' }, { id: 1, title: 'b' }], path: 'items[1].id', plain: true },
    { name: 'a repeated id in a submenu', items: [{ id: 1, title: 'a' }, { title: 's', items: [{ id: 1, title: 'b' }] }], path: 'items[1].items[0].id' },
    { name: 'id 0', items: [{ id: 0, title: 'zero' }], path: 'items[0].id', plain: true },
    { name: 'a fractional id', items: [{ id: 1.5, title: 'x' }], path: 'items[0].id', plain: true },
    { name: 'a string id given twice', items: [{ id: 'a', title: 'a' }, { title: 's', items: [{ id: 'a', title: 'b' }] }], path: 'items[1].items[0]', plain: true },
    { name: 'a title and a label', items: [{ id: 1, title: 'a', label: 'b' }], path: 'items[0]', plain: true },
    { name: 'items and a submenu', items: [{ label: 's', items: [], submenu: [] }], path: 'items[0]', plain: true },
    { name: 'visible and hidden', items: [{ title: 'x', visible: true, hidden: false }], path: 'items[0]', plain: true },
    { name: 'type submenu without a submenu', items: [{ label: 's', type: 'submenu' }], path: 'items[0]', plain: true },
    { name: 'a submenu that is not an array', items: [{ label: 's', submenu: { label: 't' } }], path: 'items[0].submenu', plain: true },
    { name: 'a bad field in an Electron submenu', items: [{ label: 's', submenu: [{ label: 't', checked: 'yes' }] }], path: 'items[0].submenu[0].checked', plain: true },
    { name: 'an id beyond 32 bits', items: [{ id: 2 ** 31, title: 'x' }], path: 'items[0].id', plain: true },
    { name: 'checked that is not a boolean', items: [{ id: 1, title: 'x', type: 'checkbox', checked: 'yes' }], path: 'items[0].checked' },
    { name: 'enabled that is not a boolean', items: [{ id: 1, title: 'x', enabled: 0 }], path: 'items[0].enabled' },
    { name: 'default that is not a boolean', items: [{ id: 1, title: 'x', default: 1 }], path: 'items[0].default' },
    { name: 'items that is not an array', items: [{ title: 's', items: { length: 0 } }], path: 'items[0].items' },
    { name: 'an unknown type', items: [{ id: 1, title: 'x', type: 'toggle' }], path: 'items[0].type' },
    { name: 'a click that is not a function', items: [{ id: 1, title: 'x', click: 'go' }], path: 'items[0].click' },
    { name: 'a checkbox with a submenu', items: [{ title: 's', type: 'checkbox', items: [] }], path: 'items[0]' },
    { name: 'two defaults at one level', items: [{ id: 1, title: 'a', default: true }, { id: 2, title: 'b', default: true }], path: 'items[1]' },
    { name: 'icon bytes that are no picture', items: [{ id: 1, title: 'x', icon: Buffer.from('not a picture') }], path: 'items[0].icon' },
    { name: 'empty icon bytes', items: [{ id: 1, title: 'x', icon: new Uint8Array(0) }], path: 'items[0].icon' },
    { name: 'bad bytes on one side of an icon pair', items: [{ id: 1, title: 'x', icon: { light: 'a.png', dark: Buffer.from('junk') } }], path: 'items[0].icon' },
    { name: 'an icon pair inside a pair', items: [{ id: 1, title: 'x', icon: { light: { dark: 'a.png' } } }], path: 'items[0].icon' },
    { name: 'an icon that is a number', items: [{ id: 1, title: 'x', icon: 7 }], path: 'items[0].icon' },
    { name: 'bad icon bytes on a hidden item in a submenu', items: [{ title: 's', items: [{ id: 1, title: 'x', visible: false, icon: Buffer.from([1, 2, 3]) }] }], path: 'items[0].items[0].icon' },
    { name: 'an accelerator that is not a string', items: [{ id: 1, title: 'x', accelerator: 81 }], path: 'items[0].accelerator' },
    { name: 'visible that is not a boolean', items: [{ id: 1, title: 'x', visible: 'no' }], path: 'items[0].visible' },
    { name: 'a deep fault', items: [{ title: 'a', items: [{ title: 'b', items: [{ id: 1, title: 'c', checked: 2 }] }] }], path: 'items[0].items[0].items[0].checked' },
  ];
  // The path whole, not the start of a longer one.
  const pathOf = (path) => new RegExp(`menu item ${path.replace(/[[\].]/g, '\\$&')}(?![.[\\w])`);
  for (const { name, items, path, plain } of refused) {
    it(`${name}: refused with a TypeError naming ${path}, by popup(), setMenu()${plain ? '' : ' and showPopup'}`, async () => {
      const start = spy.lastSeq();
      await assert.rejects(main.tray.popup(items), { name: 'TypeError', message: pathOf(path) });
      assert.throws(() => main.tray.setMenu(items), { name: 'TypeError', message: pathOf(path) });
      if (!plain) {
        const heard = [];
        assert.throws(() => main.tray.showPopup(items, (error, outcome) => heard.push(outcome)),
          { name: 'TypeError', message: pathOf(path) });
        assert.ok(await s.waitFor(() => heard.length > 0), 'the callback heard the outcome');
        assert.deepEqual(heard, [-1]);
      }
      await s.sleep(200);
      assert.deepEqual(spy.since(start, 'TrackPopupMenu'), [], 'nothing was shown');
    });
  }

  // Ids that earlier releases refused in popup() and setMenu() are taken: an
  // item without one (the tray numbers it, avoiding the given ids) and a
  // string id. Each menu is chosen in with the keyboard.
  const taken = [
    { name: 'an item without an id', make: () => [{ title: 'no id' }], keys: ['down'], expect: (items) => items[0] },
    { name: 'an item without an id beside id 1 and id 2', make: () => [{ id: 2, title: 'two' }, { title: 'none' }, { id: 1, title: 'one' }],
      keys: ['down', 'down'], expect: (items) => items[1] },
    { name: 'the item beside one without an id keeps its own', make: () => [{ title: 'none' }, { id: 1, title: 'one' }],
      keys: ['down', 'down'], expect: () => 1 },
    { name: 'a string id', make: () => [{ id: '3', title: 'x' }], keys: ['down'], expect: () => '3' },
  ];
  for (const { name, make, keys, expect } of taken) {
    it(`${name}: popup() resolves the item's id, or the item when it has none, and setMenu() takes it`, async () => {
      const items = make();
      const chosen = openAtAnchor(main.tray, items);
      await waitForMenus();
      s.tool(['key', ...keys, 'return']);
      assert.equal(await settled(chosen), expect(items));
      main.tray.setMenu(items);
      main.tray.setMenu(null);
    });
  }

  it('a point with one coordinate, or options that are not an object, are refused', async () => {
    for (const options of [{ x: 10 }, { y: 10 }, { x: '10', y: 10 }, 5]) {
      await assert.rejects(main.tray.popup([{ id: 1, title: 'x' }], options), TypeError, JSON.stringify(options));
    }
  });
});

describe('the standing menu', () => {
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
    main.tray.removeAllListeners();
  });

  function rightClickIcon() {
    s.tool(['click', icon.x, icon.y, 'right']);
  }

  it('a real right click opens it after "right-click"; a choice raises "menu-item" with the item, runs click and toggles the check', async () => {
    const log = [];
    const items = [
      { id: 21, title: 'Pause', type: 'checkbox', checked: false, click: (item) => log.push(['click', item]) },
      { id: 22, title: 'Quit' },
    ];
    main.tray.setMenu(items);
    main.tray.on('right-click', () => log.push(['right-click', openMenus().length]));
    main.tray.on('menu-item', (item) => log.push(['menu-item', item, item.checked]));
    rightClickIcon();
    const [menu] = await waitForMenus();
    assert.deepEqual(menu.items.map(drawn), [['Pause'], ['Quit']]);
    s.tool(['key', 'down', 'return']);
    await s.waitFor(() => log.length >= 3);
    assert.deepEqual(log, [['right-click', 0], ['menu-item', items[0], true], ['click', items[0]]]);

    // The next opening shows the check that the choice set.
    rightClickIcon();
    const [again] = await waitForMenus();
    assert.deepEqual(again.items.map(drawn), [['Pause', 'checked'], ['Quit']]);
  });

  it('setMenu while it is open changes titles, checks and states in place, without closing it', async () => {
    const heard = [];
    main.tray.on('menu-item', (item) => heard.push(item));
    main.tray.setMenu([
      { id: 31, title: 'Progress 0%' },
      { id: 32, title: 'Sync', type: 'checkbox', checked: false },
      { title: 'More', items: [{ id: 33, title: 'Inner' }] },
    ]);
    rightClickIcon();
    const [menu] = await waitForMenus();
    s.tool(['key', 'down', 'down']);
    const update = [
      { id: 31, title: 'Progress 50%', enabled: false },
      { id: 34, title: 'Sync now', type: 'checkbox', checked: true },
      { title: 'Further', items: [{ id: 33, title: 'Inner too', enabled: false }] },
    ];
    main.tray.setMenu(update);
    const changed = await s.waitFor(() => {
      const [open] = openMenus();
      return open && open.items[0].text === 'Progress 50%' ? open : null;
    });
    assert.ok(changed, 'the open menu took the update');
    assert.equal(changed.hwnd, menu.hwnd, 'the same menu window, still open');
    assert.deepEqual(changed.items.map(drawn),
      [['Progress 50%', 'greyed'], ['Sync now', 'checked'], ['Further', [['Inner too', 'greyed']]]]);
    assert.ok(changed.items[1].fState & MFS_HILITE, 'the highlighted entry is still highlighted');

    // Another shape leaves the open menu as it is, until it opens again.
    main.tray.setMenu([{ id: 41, title: 'Only one' }]);
    await s.sleep(500);
    assert.deepEqual(openMenus()[0].items.map((e) => e.text), ['Progress 50%', 'Sync now', 'Further']);
    // Return on the highlighted entry: its id is the updated one, and the
    // item raised is the object of the menu set last that has that id.
    s.tool(['key', 'return']);
    assert.ok(await s.waitFor(() => heard.length === 1), '"menu-item" was raised');
    assert.equal(heard[0], update[1]);
    assert.equal(update[1].checked, false, 'its check toggled off');
    rightClickIcon();
    const [next] = await waitForMenus();
    assert.deepEqual(next.items.map(drawn), [['Only one']]);
  });

  it('without a standing menu a right click opens nothing, and still raises "right-click"', async () => {
    const clicks = [];
    main.tray.on('right-click', () => clicks.push('right-click'));
    main.tray.setMenu([{ id: 1, title: 'Soon gone' }]);
    main.tray.setMenu(null);
    rightClickIcon();
    assert.ok(await s.waitFor(() => clicks.length === 1), '"right-click" was raised');
    await s.sleep(700);
    assert.deepEqual(openMenus(), []);
  });

  it('an Electron template and a systray2 list are drawn as their fields say', async () => {
    const lists = [
      {
        items: [
          { label: 'Show', toolTip: 'unused', sublabel: 'unused' },
          { type: 'separator' },
          { label: 'Theme', type: 'submenu', submenu: [{ label: 'Dark', type: 'radio', checked: true }, { label: 'Light', type: 'radio' }] },
          { label: 'Off', enabled: false, visible: true },
          { label: 'Gone', visible: false },
          { label: 'Quit', id: 'quit', accelerator: 'CmdOrCtrl+Q', role: 'quit' },
        ],
        drawn: [['Show'], ['', 'separator'], ['Theme', [['Dark', 'radio', 'checked'], ['Light', 'radio']]], ['Off', 'greyed'], ['Quit\tCtrl+Q']],
      },
      {
        items: [
          { title: 'Secret', tooltip: 'x', hidden: true },
          { title: 'Notify', tooltip: 'x', checked: true, enabled: true },
          { title: 'Exit', tooltip: 'x', checked: false, enabled: false },
        ],
        drawn: [['Notify', 'checked'], ['Exit', 'greyed']],
      },
    ];
    for (const { items, drawn: expected } of lists) {
      main.tray.setMenu(items);
      rightClickIcon();
      const [menu] = await waitForMenus();
      assert.deepEqual(menu.items.map(drawn), expected);
      await closeMenus();
    }
  });

  // Each way the standing menu ends, and the ways it does not open: what
  // "menu-open" and "menu-close" say beside "right-click" and "menu-item".
  const endings = [
    { name: 'a choice', open: 'right', end: () => s.tool(['key', 'down', 'return']),
      events: ['right-click', 'menu-open', 'menu-item', 'menu-close'] },
    { name: 'Escape', open: 'right', end: () => s.tool(['key', 'escape']),
      events: ['right-click', 'menu-open', 'menu-close'] },
    { name: 'closeContextMenu()', open: 'right', end: () => main.tray.closeContextMenu(),
      events: ['right-click', 'menu-open', 'menu-close'] },
    { name: 'the keyboard\'s context-menu code, then Escape', open: 'keyboard', end: () => s.tool(['key', 'escape']),
      events: ['menu-open', 'menu-close'] },
  ];
  for (const { name, open, end, events } of endings) {
    it(`ended by ${name}: ${events.join(', ')}`, async () => {
      const log = [];
      for (const event of ['right-click', 'menu-open', 'menu-item', 'menu-close']) {
        main.tray.on(event, () => log.push(event));
      }
      main.tray.setMenu([{ label: 'Only' }]);
      if (open === 'right') rightClickIcon();
      else s.post(main.hwnd, WM_TRAYICON, 0, WM_CONTEXTMENU);
      await waitForMenus();
      end();
      assert.ok(await s.waitFor(() => log.includes('menu-close')), '"menu-close" came');
      // Time for a stray second close to show up.
      await s.sleep(300);
      assert.deepEqual(log, events);
    });
  }

  it('no "menu-open" or "menu-close" without a standing menu, or when a popup keeps it from showing', async () => {
    const log = [];
    for (const event of ['right-click', 'menu-open', 'menu-close']) main.tray.on(event, () => log.push(event));
    rightClickIcon();
    assert.ok(await s.waitFor(() => log.length === 1), '"right-click" came');
    main.tray.setMenu([{ label: 'Standing' }]);
    const popup = openAtAnchor(main.tray, [{ id: 1, title: 'Popup' }]);
    await waitForMenus();
    // A real click on the taskbar would close the popup first; the
    // keyboard's code reaches the tray with the popup still open.
    s.post(main.hwnd, WM_TRAYICON, 0, WM_CONTEXTMENU);
    await s.sleep(700);
    assert.equal(openMenus().length, 1, 'only the popup is open');
    s.tool(['key', 'escape']);
    assert.equal(await settled(popup), 0);
    await s.sleep(300);
    assert.deepEqual(log, ['right-click']);
  });

  // Wine's taskbar never sends the keyboard's context-menu code, so the
  // test posts the shell's message as the shell would send it.
  it('the keyboard\'s context-menu code opens it (at the pointer where the shell cannot say where the icon is), and nothing without one', async () => {
    s.moveCursor(ANCHOR.x, ANCHOR.y);
    s.post(main.hwnd, WM_TRAYICON, 0, WM_CONTEXTMENU);
    await s.sleep(700);
    assert.deepEqual(openMenus(), [], 'no standing menu, no menu');
    main.tray.setMenu([{ id: 51, title: 'From the keyboard' }]);
    s.post(main.hwnd, WM_TRAYICON, 0, WM_CONTEXTMENU);
    const [menu] = await waitForMenus();
    assert.deepEqual(menu.items.map(drawn), [['From the keyboard']]);
    const [left, top] = s.tool(['menu-rect']).split(/\s+/).map(Number);
    assert.deepEqual([left, top], [ANCHOR.x, ANCHOR.y]);
  });
});
