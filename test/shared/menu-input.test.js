'use strict';
// Menus the reader refuses before anything is shown, on either platform,
// and bytes it copies as it would any others: a menu that contains itself,
// one nested deeper than a menu may be, the id that stands for "no menu",
// and pictures in shared memory. setMenu, popup and showPopup read menus
// alike.
const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const s = require('./support');

const { driver } = s;

s.useDesktop();

// "3e40" marks the colours of this file's icons.

// A menu of `levels` levels, the top one included, one entry each.
function nested(levels) {
  let level = [{ id: 1, title: 'deepest' }];
  for (let n = levels - 1; n >= 1; n--) level = [{ title: `level ${n}`, items: level }];
  return level;
}

function selfContaining() {
  const item = { title: 'loop', items: [] };
  item.items.push(item);
  return [item];
}

// The same faults in Electron's spelling, which setMenu and popup take.
function templateContainingItself() {
  const item = { label: 'loop', submenu: [] };
  item.submenu.push(item);
  return [item];
}

function templateNested(levels) {
  let level = [{ label: 'deepest' }];
  for (let n = levels - 1; n >= 1; n--) level = [{ label: `level ${n}`, submenu: level }];
  return level;
}

function containingItsTopLevel() {
  const top = [{ id: 1, title: 'first' }];
  top.push({ title: 'back to the top', items: top });
  return top;
}

describe('menus the reader refuses', () => {
  // The path whole, not the start of a longer one.
  const pathOf = (path) => new RegExp(`menu item ${path.replace(/[[\].]/g, '\\$&')}(?![.[\\w])`);
  const refused = [
    { name: 'an item that is its own submenu', items: selfContaining, path: 'items[0].items[0]', why: /contains itself/ },
    { name: 'a submenu whose items are the top level', items: containingItsTopLevel, path: 'items[1]', why: /contains itself/ },
    { name: 'a menu of 17 levels', items: () => nested(17), path: `items[0]${'.items[0]'.repeat(15)}`, named: 'the entry of level 16', why: /deeper than the 16 levels/ },
    { name: 'a menu nested 100,000 levels deep', items: () => nested(100000), path: `items[0]${'.items[0]'.repeat(15)}`, named: 'the entry of level 16', why: /deeper than the 16 levels/ },
    { name: 'a template whose item is its own submenu', items: templateContainingItself, path: 'items[0].submenu[0]', why: /contains itself/, template: true },
    { name: 'a template nested 100,000 levels deep', items: () => templateNested(100000), path: `items[0]${'.submenu[0]'.repeat(15)}`, named: 'the entry of level 16', why: /deeper than the 16 levels/, template: true },
    // A plain menu of ids and titles, which showPopup takes unchecked.
    { name: 'id -1', items: () => [{ id: -1, title: 'minus one' }], path: 'items[0].id', why: /must not be -1/, plain: true },
    { name: 'id -1 in a submenu', items: () => [{ title: 's', items: [{ id: -1, title: 'minus one' }] }], path: 'items[0].items[0].id', why: /must not be -1/ },
  ];
  for (const { name, items, path, named = path, why, plain, template } of refused) {
    const checkedByShowPopup = !plain && !template;
    test(`${name}: a TypeError naming ${named} from setMenu, popup${checkedByShowPopup ? ' and showPopup' : ''}, and the standing menu stays`, async (t) => {
      const { tray } = await s.shownTray('3e4001', { t });
      tray.setMenu([{ id: 7, title: 'standing' }]);
      const refusal = (error) => error instanceof TypeError && pathOf(path).test(error.message) && why.test(error.message);
      assert.throws(() => tray.setMenu(items()), refusal);
      await assert.rejects(tray.popup(items()), refusal);
      if (checkedByShowPopup) {
        const heard = [];
        assert.throws(() => tray.showPopup(items(), (error, outcome) => heard.push(outcome)), refusal);
        assert.ok(await driver.waitFor(() => heard.length > 0, { timeout: 5000 }), 'the callback heard the outcome');
        assert.deepEqual(heard, [-1]);
      }
      // The refused menu left the standing one as it was: the same items
      // are taken again as an update of nothing.
      assert.equal(tray.setMenu([{ id: 7, title: 'standing' }]), undefined);
    });
  }

  test('a menu of 16 levels is taken by setMenu', async (t) => {
    const { tray } = await s.shownTray('3e4002', { t });
    assert.equal(tray.setMenu(nested(16)), undefined);
  });
});

describe('pictures in shared memory', () => {
  test("a menu item's icon and notify()'s icon over a SharedArrayBuffer are read, not refused", async (t) => {
    const { tray } = await s.shownTray('3e4003', { t });
    const bytes = fs.readFileSync(driver.makeIcon('3e4004', { format: 'png' }));
    const shared = new Uint8Array(new SharedArrayBuffer(bytes.length));
    shared.set(bytes);
    assert.equal(tray.setMenu([{ id: 1, title: 'pictured', icon: shared }]), undefined);
    tray.setMenu(null);
    // A picture that could not be read refuses the request before it is
    // sent; one that was sent ends with the tray, whatever the desktop's
    // notifications would have made of it.
    const request = tray.notify({ title: 'shared', text: 'picture', icon: shared });
    tray.destroy();
    const outcome = await request.catch((error) => error);
    assert.ok(!(outcome instanceof Error) || !/Invalid argument|picture|icon/i.test(outcome.message), String(outcome?.message));
  });
});
