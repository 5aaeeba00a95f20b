'use strict';
// How a menu begins and ends, on every host: xfce4-panel and lxqt-panel,
// GNOME Shell with the AppIndicator extension, KDE Plasma, and sway with
// waybar. Hosts differ in what they tell an item: GNOME attaches a menu with
// the same call a real opening makes, xfce and waybar never say that a menu
// closed without a choice, and under Wayland no program learns where the
// pointer is. Each case runs with real input on each host, and the menus are
// judged by what is drawn (dev/menu-pixels.js): the entries counted on
// the screen, an entry clicked where it is drawn.
//
// What a host tells is in TELLS, one row per host; the README's "On Linux"
// section says the same. QB_LINUX_MENU_HOSTS picks the hosts (all five when
// unset).
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const d = require('./verbs');

if (process.platform !== 'linux') {
  it('runs on Linux only', { skip: true });
  return;
}

// dismissal: what ends a popup the user dismissed with Escape: the host's
// own "closed" at once, or, from a host that never says so, the next opening
// of a menu.
// placed: whether anchor() can place a window beside the icon after a click
// (not under Wayland, where no position on the screen is known).
// frame: what a popup of another size than the menu the host had is drawn in:
// a frame of its own, or (xfce4-panel, waybar) the frame of the menu it had:
// GTK's menu is popped up and sized on the click, before the host asks the
// item (an AboutToShowGroup that expects no reply), and keeps its size while
// it is open.
const TELLS = {
  xfce: { dismissal: 'the next opening', placed: true, frame: 'the old one' },
  lxqt: { dismissal: 'closed', placed: true, frame: 'its own' },
  gnome: { dismissal: 'closed', placed: true, frame: 'its own' },
  plasma: { dismissal: 'closed', placed: true, frame: 'its own' },
  sway: { dismissal: 'the next opening', placed: false, frame: 'the old one' },
};
// What a host's log says when it got an item wrong as it set it up: GNOME's
// extension, watching the well-known name an item registered with, emptied
// what it had read of the item and failed to read it again, then dropped
// the item or kept its icon without a menu.
const SET_UP_WRONG = { gnome: /Argument two may not be null/ };

const HOSTS = (process.env.QB_LINUX_MENU_HOSTS || Object.keys(TELLS).join(' ')).split(/\s+/).filter(Boolean);

for (const host of HOSTS) {
  describe(`menus on ${host}`, () => {
    const tells = TELLS[host];
    let desktop;
    let screen;
    before(() => {
      desktop = d.startDesktop([`--panel=${host}`]);
      d.enterDesktop(desktop);
      screen = require('../../dev/linux-desktop');
    });
    after(() => { if (desktop) d.stopDesktop(desktop); });

    // An icon looked for where it is now, and taken once it is found at the
    // same place twice running: another icon drawn or taken away moves it
    // (GNOME slides the others over when one goes), and a host that dropped
    // an icon draws it anew.
    function iconOf(colour) {
      let last = null;
      return d.waitFor(`#${colour.toString(16)} at rest on the screen`, () => {
        const now = d.findColour(desktop, colour);
        const still = now && last && now.x === last.x && now.y === last.y;
        last = now || null;
        return still ? now : undefined;
      }, 15000);
    }

    // The case ends once the tray's icons have gone from the panel, so that
    // the next one finds its own icon where it stays.
    async function ended(tray) {
      tray.send('destroy');
      tray.child.stdin.end();
      await tray.exited;
      for (const colour of tray.colours) await d.iconGone(desktop, colour);
    }

    // Dismisses the open menu as a user does on every host: a click away
    // from it and from the panel, in the middle of the screen.
    async function dismiss(menu) {
      const { width, height } = screen.screenSize();
      d.click(desktop, Math.floor(width / 2), Math.floor(height / 2), 1);
      await d.menuGone(desktop, menu);
    }

    it('hears "right-click" once per opening by the user, not when the host attaches the menu', async () => {
      // GNOME attaches the menu when the item registers, before it is drawn.
      const { tray, box } = await d.shownTray(desktop, 0xd02010, `
        tray.setMenu([{ id: 1, title: 'Only when asked' }]);`);
      try {
        const menu = await d.openMenu(desktop, box, { heardBy: tray });
        assert.equal(menu.entries.length, 1, JSON.stringify({ rect: menu.rect, body: menu.body, entries: menu.entries }));
        d.chooseEntry(desktop, menu, 0);
        assert.equal((await d.heard(tray, 'menu-item')).id, 1);
        // GNOME Shell still closing the menu of an item that goes away
        // keeps it as its open menu, and the next icon's click only ends it.
        await d.menuGone(desktop, menu);
        assert.equal(d.named(tray, 'right-click').length, 1, JSON.stringify(tray.events));
      } finally {
        await ended(tray);
      }
    });

    // The standing menu the host had when the popup was built, of another
    // shape than the popup: a smaller one, whose frame cannot hold the
    // popup, and a larger one, whose frame can.
    const STANDING = [
      { size: 'smaller', items: [{ id: 1, title: 'Standing' }], fits: false },
      {
        size: 'larger',
        items: [{ id: 1, title: 'A standing menu of four entries' }, { id: 2, title: 'Its second entry' },
          { id: 3, title: 'And a third one' }, { id: 4, title: 'And a fourth' }],
        fits: true,
      },
    ];
    for (const standingMenu of STANDING) {
      const whole = tells.frame === 'its own' || standingMenu.fits;
      it(`draws a popup built in the right-click listener after a ${standingMenu.size} standing menu ${tells.frame === 'its own' ? 'in a frame of its own' : "in the standing menu's frame"}, ${whole ? 'whole, and resolves its choice' : 'cut'}`, async () => {
        // The first opening shows the standing menu and measures its frame;
        // the listener builds the popup from the second opening on.
        const { tray } = await d.shownTray(desktop, 0xd02020, `
          tray.setMenu(${JSON.stringify(standingMenu.items)});
          tray.on('right-click', () => {
            if (!tray.popNow) return;
            tray.popup([{ id: 41, title: 'Copy the whole selection' },
              { id: 42, title: 'Paste it somewhere else' }, { id: 43, title: 'Select everything there is' }])
              .then((id) => say({ event: 'popup', id }));
          });`);
        try {
          const standing = await d.openMenu(desktop, await iconOf(0xd02020));
          assert.equal(standing.entries.length, standingMenu.items.length,
            `the standing menu drawn: ${JSON.stringify(standing.entries)}`);
          await dismiss(standing);
          tray.send('script', 'tray.popNow = true;');
          await d.waitFor('the listener armed', () => tray.events.filter((e) => e.event === 'done' && e.op === 'script')[1]);
          const menu = await d.openMenu(desktop, await iconOf(0xd02020));
          const size = (m) => ({ width: m.rect.width, height: m.rect.height });
          if (tells.frame === 'its own') {
            assert.notDeepEqual(size(menu), size(standing), "the popup was drawn in the standing menu's frame");
          } else {
            // The host sized the menu when it popped it up, before the item
            // heard of the click, and keeps that size while it is open.
            assert.deepEqual(size(menu), size(standing), 'the host gave the popup a frame of its own');
          }
          if (whole) {
            assert.equal(menu.entries.length, 3, `the popup's entries drawn: ${JSON.stringify(menu.entries)}`);
            d.chooseEntry(desktop, menu, 2);
            assert.equal((await d.heard(tray, 'popup')).id, 43);
          } else {
            assert.ok(menu.entries.length < 3, `the host drew the popup whole: ${JSON.stringify(menu.entries)}`);
            await dismiss(menu);
          }
          assert.deepEqual(d.named(tray, 'menu-item'), []);
        } finally {
          await ended(tray);
        }
      });
    }

    it(`ends a dismissed popup with 0 by ${tells.dismissal === 'closed' ? "the host's word" : 'the next opening'}, and another tray's menu opens and is chosen meanwhile`, async () => {
      // Two trays of one process; the standing menu gives xfce the frame it
      // draws the popup in.
      const picture = d.picture(desktop, 0xd02040, 'png');
      const first = await d.shownTray(desktop, 0xd02030, `
        tray.setMenu([{ id: 1, title: 'A standing menu of the first tray' }, { id: 2, title: 'With two long entries' }]);
        tray.on('right-click', () => tray.popup([{ id: 51, title: 'First popup' }, { id: 52, title: 'Its second entry' }])
          .then((id) => say({ event: 'popup', id })));
        const other = new tray.constructor(${JSON.stringify(picture)});
        other.setMenu([{ id: 61, title: 'The other tray' }, { id: 62, title: 'Its second entry' }]);
        other.on('menu-item', (item) => say({ event: 'other-menu-item', id: item.id }));
        // The process ends with the first tray.
        other.unref();`);
      first.tray.colours.push(0xd02040);
      try {
        await iconOf(0xd02040);
        const popup = await d.openMenu(desktop, await iconOf(0xd02030));
        if (tells.frame === 'its own') assert.equal(popup.entries.length, 2, JSON.stringify(popup.entries));
        await dismiss(popup);
        if (tells.dismissal === 'closed') assert.deepEqual(await d.heard(first.tray, 'popup'), { event: 'popup', id: 0 });
        else assert.deepEqual(d.named(first.tray, 'popup'), []);
        const menu = await d.openMenu(desktop, await iconOf(0xd02040));
        assert.equal(menu.entries.length, 2, JSON.stringify(menu.entries));
        assert.deepEqual(await d.heard(first.tray, 'popup'), { event: 'popup', id: 0 });
        d.chooseEntry(desktop, menu, 1);
        assert.equal((await d.heard(first.tray, 'other-menu-item')).id, 62);
      } finally {
        await ended(first.tray);
      }
    });

    it('keeps the icon and the menu of every tray of a process as it sets them up', async () => {
      const others = [0xd020a0, 0xd020b0, 0xd020c0];
      const pictures = others.map((colour) => d.picture(desktop, colour, 'png'));
      const { tray } = await d.shownTray(desktop, 0xd02090, `
        tray.setMenu([{ id: 1, title: 'Tray 1' }]);
        ${JSON.stringify(pictures)}.forEach((picture, i) => {
          const other = new tray.constructor(picture);
          other.setMenu([{ id: i + 2, title: 'Tray ' + (i + 2) }]);
          other.on('menu-item', (item) => say({ event: 'menu-item', id: item.id }));
          // The process ends with the first tray.
          other.unref();
        });`);
      tray.colours.push(...others);
      try {
        for (const [i, colour] of [0xd02090, ...others].entries()) {
          const menu = await d.openMenu(desktop, await iconOf(colour));
          assert.equal(menu.entries.length, 1, `#${colour.toString(16)}'s menu: ${JSON.stringify(menu.entries)}`);
          d.chooseEntry(desktop, menu, 0);
          const chosen = await d.waitFor(`the choice in tray ${i + 1}`, () => d.named(tray, 'menu-item')[i]);
          assert.equal(chosen.id, i + 1);
          await d.menuGone(desktop, menu);
        }
        // By now the host has had every item for longer than it takes to
        // set one up, and says whether it got any wrong.
        if (SET_UP_WRONG[host]) {
          const log = fs.readFileSync(path.join(desktop.dir, 'panel.log'), 'utf8');
          assert.deepEqual(log.split('\n').filter((line) => SET_UP_WRONG[host].test(line)), []);
        }
      } finally {
        await ended(tray);
      }
    });

    it(`${tells.placed ? 'places' : 'cannot place'} a window beside the icon after a right click`, async () => {
      const { tray, box } = await d.shownTray(desktop, 0xd02050, `
        tray.on('right-click', (details) => say({ event: 'anchored', details, anchor: tray.anchor(200, 100) }));
        tray.setMenu([{ id: 1, title: 'Anchored' }]);`);
      try {
        const menu = await d.openMenu(desktop, box);
        const { details, anchor } = await d.heard(tray, 'anchored');
        if (tells.placed) {
          assert.ok(anchor && Number.isInteger(anchor.x) && Number.isInteger(anchor.y), JSON.stringify(anchor));
          assert.deepEqual(details, { x: box.x, y: box.y, source: 'mouse' });
        } else {
          assert.equal(anchor, null);
          // Xwayland's pointer is not the user's: no position is made up.
          assert.deepEqual(details, { x: 0, y: 0, source: 'mouse' });
        }
        d.chooseEntry(desktop, menu, 0);
        assert.equal((await d.heard(tray, 'menu-item')).id, 1);
      } finally {
        await ended(tray);
      }
    });
  });
}
