'use strict';
// Menus written for other libraries, taken by setMenu() and popup() as they
// are, and icons given as data URLs, on the desktop of each platform: the
// menu is opened with a real right click on the icon and chosen in with
// real input (keys under Wine, a click on the entry drawn on Linux, where
// GNOME's and sway's menus are no X windows and sway's seat has no
// keyboard), and menus and pictures are looked for on the screen. What the
// script hears is its own items, its own ids and the menu's opening and
// closing.
const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const s = require('./support');

const { driver } = s;

s.useDesktop();

// "c0a7" marks the colours of this file's icons.
const STANDING = 'c0a701';
const POPUP = 'c0a702';
const FROM_URL = 'c0a703';
const SET_FROM_URL = 'c0a704';
const ITEM_PICTURE = 'c0a705';
const REFUSING = 'c0a706';
const POPUP_PICTURE = 'c0a707';

const dataUrl = (hex, type = 'image/png') =>
  `data:${type};base64,${fs.readFileSync(driver.makeIcon(hex, { format: 'png' })).toString('base64')}`;

async function rightClick(hex) {
  const at = await driver.waitForIcon(hex);
  assert.ok(at, 'the icon shows');
  const menu = await driver.openMenu(at.x, at.y, { button: 'right', timeout: 10000 });
  assert.ok(menu, 'a menu shows');
  return menu;
}

async function menuGone(menu) {
  assert.ok(await driver.menuGone(menu, { timeout: 10000 }), 'the menu closed');
}

// A template as Electron's Menu.buildFromTemplate takes it, with fields a
// tray has no use for beside those it has; `heard` collects each click's
// arguments.
function electronTemplate(heard) {
  const click = function (...args) { heard.push({ self: this, args }); };
  return [
    { label: 'Show', click, toolTip: 'Shows the window', sublabel: 'now' },
    { type: 'separator' },
    { label: 'Theme', type: 'submenu', submenu: [
      { label: 'Dark', type: 'radio', checked: true, click },
      { label: 'Light', type: 'radio', click },
    ] },
    { label: 'Autostart', type: 'checkbox', checked: false, click },
    { label: 'Quit', id: 'quit', role: 'quit', accelerator: 'CmdOrCtrl+Q', registerAccelerator: false, click },
  ];
}

// A systray2 item list: titles, tooltips, checks the script changes itself
// and items hidden, with no ids; the port changed only the library's calls.
function systrayItems() {
  return [
    { title: 'Hidden', tooltip: 'never shown', hidden: true },
    { title: 'Notify', tooltip: 'Notifications', checked: true, enabled: true },
    { title: 'Exit', tooltip: 'Leaves', checked: false, enabled: true },
  ];
}

describe('the standing menu from a template of another library', () => {
  // `pick` is the entry chosen, by its place among those drawn (separators
  // and hidden items are none); `chosen` gives the script's item that should
  // be heard of, from the items given.
  const cases = [
    { name: 'Electron: the item with a string id', make: electronTemplate, pick: 3,
      chosen: (items) => items[4], clicked: true },
    { name: 'Electron: a checkbox without an id checks itself', make: electronTemplate, pick: 2,
      chosen: (items) => items[3], clicked: true, after: (items) => assert.equal(items[3].checked, true) },
    { name: 'systray2: a checked item keeps the check the script gave it', make: systrayItems, pick: 0,
      chosen: (items) => items[1], clicked: false, after: (items) => assert.equal(items[1].checked, true) },
  ];
  for (const { name, make, pick, chosen, clicked, after } of cases) {
    test(`${name}: "menu-item" hears the script's item, then its click runs, then "menu-close"`, async (t) => {
      const { tray } = await s.shownTray(STANDING, { t });
      const heard = [];
      const items = make(heard);
      const log = s.record(tray);
      tray.setMenu(items);
      const menu = await rightClick(STANDING);
      driver.chooseEntry(menu, pick);
      await s.until('"menu-close"', () => log.some((entry) => entry.name === 'menu-close'));
      await menuGone(menu);
      const menuEvents = log.filter((entry) => entry.name !== 'mouse-enter' && entry.name !== 'mouse-leave');
      assert.deepEqual(menuEvents.map((entry) => entry.name), ['right-click', 'menu-open', 'menu-item', 'menu-close']);
      assert.equal(menuEvents[2].args[0], chosen(items), 'the item heard of is the script\'s own');
      assert.deepEqual(menuEvents[3].args, []);
      if (clicked) {
        assert.equal(heard.length, 1);
        assert.equal(heard[0].self, chosen(items));
        // Electron's click(menuItem, browserWindow, event): no window here,
        // and no key is held.
        assert.equal(heard[0].args[0], chosen(items));
        assert.equal(heard[0].args[1], undefined);
        assert.deepEqual(heard[0].args[2],
          { shiftKey: false, ctrlKey: false, altKey: false, metaKey: false, triggeredByAccelerator: false });
      } else {
        assert.deepEqual(heard, []);
      }
      if (after) after(items);
    });
  }

  // How a user dismisses the menu on each host, and when the script hears of
  // it: Escape where the keyboard reaches the menu, a click on the empty
  // desktop under sway, whose headless seat has no keyboard. xfce4-panel and
  // waybar never say that a menu closed without a choice: there its end is
  // heard when a menu opens next, before that opening's right click.
  const DISMISSALS = {
    windows: { by: 'Escape', heard: 'at once' },
    xfce: { by: 'Escape', heard: 'by the next opening' },
    lxqt: { by: 'Escape', heard: 'at once' },
    gnome: { by: 'Escape', heard: 'at once' },
    plasma: { by: 'Escape', heard: 'at once' },
    sway: { by: 'a click away', heard: 'by the next opening' },
  };
  const dismissal = DISMISSALS[s.host];
  const saysClosed = dismissal.heard === 'at once';
  test(`${dismissal.by} closes the menu: "menu-close" ${dismissal.heard}, with no "menu-item" and no click`, async (t) => {
    const { tray } = await s.shownTray(STANDING, { t });
    const heard = [];
    const log = s.record(tray);
    tray.setMenu(electronTemplate(heard));
    let menu = await rightClick(STANDING);
    driver.dismissMenu(menu);
    await menuGone(menu);
    const order = ['right-click', 'menu-open', 'menu-close'];
    if (!saysClosed) {
      menu = await rightClick(STANDING);
      driver.dismissMenu(menu);
      await menuGone(menu);
      order.push('right-click', 'menu-open');
    }
    await s.until('"menu-close"', () => log.some((entry) => entry.name === 'menu-close'));
    assert.deepEqual(log.map((entry) => entry.name).filter((name) => /^menu|right-click/.test(name)), order);
    assert.deepEqual(heard, []);
  });
});

describe('popup() with items of another library', () => {
  // What popup() resolves for the n-th entry of a template: the id the
  // script gave, or the item itself when it gave none.
  const cases = [
    { name: 'a string id', pick: 3, expect: () => 'quit' },
    { name: 'no id: the item itself', pick: 0, expect: (items) => items[0] },
  ];
  for (const { name, pick, expect } of cases) {
    test(`resolves ${name}`, async (t) => {
      const { tray } = await s.shownTray(POPUP, { t });
      const items = electronTemplate([]);
      // The popup's picture on the screen says its entries, not the
      // standing menu's, are the ones drawn.
      items[0].icon = dataUrl(POPUP_PICTURE);
      // Linux panels open menus only on their own right click, and only for
      // an item with a menu, so the popup is asked for while the listeners
      // of a right click on a tray with a standing menu run, on both
      // platforms alike; the popup takes the standing menu's place. A panel
      // keeps the size it drew the standing menu at, so that menu has the
      // popup's entries, without the picture.
      tray.setMenu(electronTemplate([]));
      let settled;
      tray.once('right-click', () => tray.popup(items).then(
        (value) => { settled = { value }; }, (error) => { settled = { error }; }));
      const menu = await rightClick(POPUP);
      assert.ok(await driver.waitFor(() => driver.findColor(POPUP_PICTURE, menu), { timeout: 10000 }),
        `the popup shows (popup() ${settled ? `settled with ${settled.error || String(settled.value)}` : 'has not settled'})`);
      // The entries are read again as the popup draws them, since a host
      // may first have drawn the standing menu it replaced.
      const popup = await driver.readMenu(menu, { timeout: 10000 });
      assert.ok(popup, 'the popup is drawn steady');
      driver.chooseEntry(popup, pick);
      const { value, error } = await s.until('popup() to settle', () => settled);
      assert.equal(error, undefined);
      assert.equal(value, expect(items));
      await menuGone(popup);
    });
  }
});

describe('icons from data URLs', () => {
  test('the constructor and setIcon take PNG and ICO data URLs, and the desktop draws them', async (t) => {
    const { NodeTray } = s.loadPackage();
    const tray = new NodeTray(dataUrl(FROM_URL));
    // Gone before the next case's icon is looked for, which GNOME Shell would
    // otherwise draw beside this one and then move into its place.
    t.after(async () => {
      tray.destroy();
      assert.ok(await driver.waitForIconGone(SET_FROM_URL, 20000), 'the icon went with its tray');
    });
    assert.ok(await driver.waitForIcon(FROM_URL), 'the PNG data URL is drawn');
    const ico = fs.readFileSync(driver.makeIcon(SET_FROM_URL, { format: 'ico' })).toString('base64');
    tray.setIcon(`data:image/x-icon;base64,${ico}`);
    assert.ok(await driver.waitForIcon(SET_FROM_URL), 'the ICO data URL is drawn');
    assert.ok(await driver.waitForIconGone(FROM_URL), 'the earlier picture went');
  });

  test('a menu item\'s data URL is drawn beside its label', async (t) => {
    const { tray } = await s.shownTray(STANDING, { t });
    tray.setMenu([{ label: 'Pictured', icon: dataUrl(ITEM_PICTURE) }, { label: 'Plain' }]);
    const menu = await rightClick(STANDING);
    const found = await driver.waitFor(() => driver.findColor(ITEM_PICTURE, menu), { timeout: 5000 });
    driver.dismissMenu(menu);
    await menuGone(menu);
    assert.ok(found, 'the picture shows');
    assert.ok(found.x >= menu.x && found.x < menu.x + menu.width &&
      found.y >= menu.y && found.y < menu.y + menu.height, 'inside the menu');
  });

  // Each bad URL is refused with a TypeError saying what is wrong, by every
  // call that takes an icon, and nothing is taken for a path.
  const bad = [
    { name: 'another picture type', url: 'data:image/gif;base64,R0lGODlhAQABAAAAACw=', says: /of type 'image\/gif'/ },
    { name: 'no base64 mark', url: 'data:image/png,%89PNG', says: /is not base64/ },
    { name: 'no comma', url: 'data:image/png;base64', says: /has no comma/ },
    { name: 'characters that are not base64', url: 'data:image/png;base64,iVBOR*w0KGgo=', says: /not base64/ },
    { name: 'no bytes', url: 'data:image/png;base64,', says: /holds no bytes/ },
  ];
  for (const { name, url, says } of bad) {
    test(`${name} is a TypeError from the constructor, setIcon, a menu item and notify`, async (t) => {
      const { NodeTray } = s.loadPackage();
      const refused = (error) => error instanceof TypeError && says.test(error.message);
      assert.throws(() => new NodeTray(url), refused, 'constructor');
      const { tray } = await s.shownTray(REFUSING, { t });
      assert.throws(() => tray.setIcon(url), refused, 'setIcon');
      assert.throws(() => tray.setMenu([{ label: 'a' }, { label: 'b', icon: url }]),
        (error) => refused(error) && /menu item items\[1\]\.icon/.test(error.message), 'a menu item');
      await assert.rejects(tray.notify({ title: 'x', text: 'y', icon: url }), refused, 'notify');
      assert.ok(driver.findColor(REFUSING), 'the icon kept its picture');
    });
  }
});
