'use strict';
// The desktops most Linux users have, each in a session of its own: GNOME
// Shell with the AppIndicator extension (X11), KDE Plasma (X11) and sway with
// waybar (Wayland), and the bare panels the other tests run under,
// xfce4-panel and lxqt-panel (with xfce4-notifyd). Real input on each (xdotool on X11, the session's
// virtual pointer under sway), and menus and icons judged by what is drawn:
// a menu is found as the patch of screen that changed when it opened, its
// entries as the rows with text in it (dev/menu-pixels.js).
//
// What a host does not show is in GIVES, one row per host, and the cases
// below expect exactly that; the README's tables for each host say the same.
// QB_LINUX_HOSTS picks the hosts (all five when unset).
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const d = require('./verbs');

if (process.platform !== 'linux') {
  it('runs on Linux only', { skip: true });
  return;
}

// leftClick: what a left click on an icon with a standing menu does.
// tooltips: whether hovering the icon draws its tooltip.
// accelerators: whether an entry's accelerator label is drawn.
// position: what a click's x and y are: the screen's pixels, or the host's
// own numbers (waybar's positions inside its icon widget), which are only
// checked to be numbers.
// hidden: where a hidden icon goes (Plasma keeps it in its tray's popup of
// hidden items, lxqt-panel goes on drawing it).
// body: what a click on a notification's body gives: the default action
// ("clicked"), or under xfce4-notifyd, which draws every action as a
// button, the notification's close ("closed").
// timeout: whether a notification left alone ends with "timeout"; GNOME
// keeps it in its message list once the banner has gone, so notify() stays
// pending there.
const GIVES = {
  xfce: { leftClick: 'click', tooltips: true, accelerators: true, position: 'screen', timeout: true, hidden: 'gone', body: 'closed', popupFrame: 'the old one' },
  lxqt: { leftClick: 'click', tooltips: false, accelerators: true, position: 'screen', timeout: true, hidden: 'drawn', body: 'closed', popupFrame: 'its own' },
  gnome: { leftClick: 'opens the menu', tooltips: false, accelerators: false, position: 'screen', timeout: false, hidden: 'gone', body: 'clicked', popupFrame: 'its own' },
  plasma: { leftClick: 'click', tooltips: true, accelerators: true, position: 'screen', timeout: true, hidden: 'in the expander', body: 'clicked', popupFrame: 'its own' },
  sway: { leftClick: 'click', tooltips: true, accelerators: false, position: 'host', timeout: true, hidden: 'gone', body: 'clicked', popupFrame: 'the old one' },
};
const HOSTS = (process.env.QB_LINUX_HOSTS || Object.keys(GIVES).join(' ')).split(/\s+/).filter(Boolean);

// A user reading the menu before choosing: longer than any closing time a
// host might be guessed to have, so that a menu taken for closed by a timer
// loses the choice.
const READING_MS = 2500;

for (const host of HOSTS) {
  describe(`on ${host}`, () => {
    const gives = GIVES[host];
    let desktop;
    before(() => {
      // The bare panels bring no notification service of their own.
      desktop = d.startDesktop([`--panel=${host}`, ...(host === 'xfce' || host === 'lxqt' ? ['--notifyd'] : [])]);
      d.enterDesktop(desktop);
    });
    after(() => { if (desktop) d.stopDesktop(desktop); });

    // Ends the tray, and closes any menu a failed case left open, which
    // would cover the next case's icon. The case ends once its icon has gone
    // from the panel, so that the next one finds its own icon where it stays.
    async function ended(tray) {
      d.dismissMenu(desktop);
      tray.send('destroy');
      tray.child.stdin.end();
      await tray.exited;
      for (const colour of tray.colours) await d.iconGone(desktop, colour);
    }

    it('draws the standing menu whole on a right click, and a click on its second entry reaches the script', async () => {
      const { tray, box } = await d.shownTray(desktop, 0xd01010, `
        tray.setMenu([{ id: 1, title: 'Open the window' }, { id: 2, title: 'Pause' }, { type: 'separator' },
          { id: 3, title: 'Quit' }]);`);
      try {
        const menu = await d.openMenu(desktop, box);
        assert.equal(menu.entries.length, 3, `three entries drawn: ${JSON.stringify(menu.entries)}`);
        d.chooseEntry(desktop, menu, 1);
        assert.equal((await d.heard(tray, 'menu-item')).id, 2);
        await d.menuGone(desktop, menu);
        // One right click, one "right-click": a host attaching the menu is
        // no click of the user's.
        assert.equal(d.named(tray, 'right-click').length, 1, JSON.stringify(tray.events));
      } finally {
        await ended(tray);
      }
    });

    it('keeps the menu choosable for as long as it is drawn', async () => {
      const { tray, box } = await d.shownTray(desktop, 0xd01020, `
        tray.setMenu([{ id: 1, title: 'Early' }, { id: 2, title: 'Late' }]);`);
      try {
        const menu = await d.openMenu(desktop, box);
        await d.sleep(READING_MS);
        d.chooseEntry(desktop, menu, 1);
        assert.equal((await d.heard(tray, 'menu-item')).id, 2);
      } finally {
        await ended(tray);
      }
    });

    it('draws a changed menu of another shape as it is now', async () => {
      const { tray, box } = await d.shownTray(desktop, 0xd01030, `
        tray.setMenu([{ id: 1, title: 'Alone' }]);`);
      try {
        const first = await d.openMenu(desktop, box);
        assert.equal(first.entries.length, 1);
        d.chooseEntry(desktop, first, 0);
        assert.equal((await d.heard(tray, 'menu-item')).id, 1);
        await d.menuGone(desktop, first);
        tray.events.length = 0;
        tray.send('script', `tray.setMenu([{ id: 7, title: 'Mute', type: 'checkbox', checked: true },
          { id: 8, title: 'Louder' }, { id: 9, title: 'Softer' }]);`);
        await d.waitFor('the new menu set', () => tray.events.find((e) => e.event === 'done'));
        // GNOME slides icons along as others come and go, so the icon is
        // looked for again where it is now.
        const again = await d.waitFor('#d01030 on the screen', () => d.findColour(desktop, 0xd01030), 15000);
        const second = await d.openMenu(desktop, again);
        assert.equal(second.entries.length, 3, `the new entries drawn: ${JSON.stringify(second.entries)}`);
        // The check box in front of "Mute" starts that row's ink further
        // left than the plain entries', where a host that kept the old
        // entry's kind draws none.
        const [mute, louder] = second.entries;
        assert.ok(mute.inkLeft < louder.inkLeft - 4, `a check box drawn: ${JSON.stringify(second.entries)}`);
        d.chooseEntry(desktop, second, 2);
        assert.equal((await d.heard(tray, 'menu-item')).id, 9);
      } finally {
        await ended(tray);
      }
    });

    // xfce4-panel and waybar pop the menu up at the size of the one they
    // had before the item hears of the click, and never resize it: there a
    // tray without a standing menu draws its popup in an empty strip, which
    // test/linux/menu-hosts.test.js holds them to.
    it('draws a popup built in the right-click listener of a tray without a standing menu, and resolves its choice', {
      skip: gives.popupFrame === 'the old one' && 'the host draws the popup in the frame of the empty menu it had',
    }, async () => {
      const { tray, box } = await d.shownTray(desktop, 0xd01040, `
        tray.on('right-click', () => tray.popup([{ id: 41, title: 'Copy' }, { id: 42, title: 'Paste' }])
          .then((id) => say({ event: 'popup', id })));`);
      try {
        const menu = await d.openMenu(desktop, box);
        assert.equal(menu.entries.length, 2, `the popup's entries drawn: ${JSON.stringify(menu.entries)}`);
        d.chooseEntry(desktop, menu, 1);
        assert.equal((await d.heard(tray, 'popup')).id, 42);
      } finally {
        await ended(tray);
      }
    });

    it(`on a left click with a standing menu: ${gives.leftClick}`, async () => {
      const { tray, box } = await d.shownTray(desktop, 0xd01050, `
        tray.on('click', (details) => say({ event: 'click', details }));
        tray.setMenu([{ id: 1, title: 'Something' }]);`);
      try {
        if (gives.leftClick === 'opens the menu') {
          const menu = await d.openMenu(desktop, box, { button: 1 });
          assert.equal(menu.entries.length, 1);
          d.chooseEntry(desktop, menu, 0);
          assert.equal((await d.heard(tray, 'menu-item')).id, 1);
          assert.deepEqual(d.named(tray, 'click'), []);
        } else {
          d.click(desktop, box.x, box.y, 1);
          const { details } = await d.heard(tray, 'click');
          if (gives.position === 'screen') {
            // A point on the icon, in the screen's pixels: Plasma gives the
            // pointer's place as it rounds it, a pixel off the one clicked.
            assert.equal(details.source, 'mouse');
            assert.ok(details.x >= box.left && details.x <= box.right && details.y >= box.top && details.y <= box.bottom,
              `${JSON.stringify(details)} on the icon at ${JSON.stringify(box)}`);
          } else {
            assert.ok(Number.isInteger(details.x) && Number.isInteger(details.y), JSON.stringify(details));
          }
        }
      } finally {
        await ended(tray);
      }
    });

    // A tray whose notify() outcomes and balloon events come back as events.
    async function notifyingTray(colour, options) {
      const shown = await d.shownTray(desktop, colour, `
        for (const name of ['balloon-show', 'balloon-closed']) tray.on(name, () => say({ event: name }));`);
      shown.before = d.screenshotPixels(desktop);
      shown.tray.send('script', `return tray.notify(${JSON.stringify(options)}).then(
        (outcome) => say({ event: 'outcome', outcome }),
        (error) => say({ event: 'rejected', code: error.code, message: error.message }))`);
      return shown;
    }

    it(`draws a notification, and a click on its body resolves notify() with "${gives.body}"`, async () => {
      const { tray, before } = await notifyingTray(0xd01070, { title: 'Quillbox', text: 'Click me' });
      try {
        await d.heard(tray, 'balloon-show');
        const drawn = await d.drawnPatch(desktop, before);
        d.click(desktop, drawn.x + Math.floor(drawn.width / 2), drawn.y + Math.floor(drawn.height / 2), 1);
        assert.equal((await d.heard(tray, 'outcome')).outcome, gives.body);
      } finally {
        await ended(tray);
      }
    });

    it(gives.timeout ? 'ends a notification left alone with "timeout"'
      : 'keeps a notification left alone pending once its banner has gone', async () => {
      const { tray, before } = await notifyingTray(0xd01080, { title: 'Quillbox', text: 'Leave me' });
      try {
        await d.heard(tray, 'balloon-show');
        if (gives.timeout) {
          const outcome = await tray.next('outcome', 60000);
          assert.equal(outcome && outcome.outcome, 'timeout', JSON.stringify(tray.events));
        } else {
          // GNOME keeps a banner up while the user is idle; a user moving
          // the mouse about sends it into the message list.
          const drawn = await d.drawnPatch(desktop, before);
          await d.patchGone(desktop, before, drawn, { ms: 60000, meanwhile: (n) => d.hover(desktop, { x: 600 + (n % 2) * 40, y: 500 }) });
          assert.deepEqual(d.named(tray, 'outcome'), [], 'no outcome while the message list keeps it');
        }
      } finally {
        await ended(tray);
      }
    });

    it(gives.tooltips ? 'draws the tooltip beside a hovered icon' : 'draws no tooltip, and its text reaches the item',
      async () => {
        const text = 'Quillbox is here';
        const { tray, box } = await d.shownTray(desktop, 0xd010a0, `tray.setToolTip(${JSON.stringify(text)});`);
        try {
          const service = await d.itemOf(desktop, tray.child.pid);
          assert.equal(d.itemProperty(service, 'ToolTip')[2], text);
          if (gives.tooltips) {
            const before = d.screenshotPixels(desktop);
            d.hover(desktop, box);
            await d.drawnPatch(desktop, before, { near: box });
          }
        } finally {
          await ended(tray);
        }
      });

    it(gives.hidden === 'drawn' ? 'goes on drawing a hidden icon' : 'takes a hidden icon off the panel and draws it again when shown', async () => {
      const { tray } = await d.shownTray(desktop, 0xd01090, '');
      try {
        tray.events.length = 0;
        tray.send('setVisible', false);
        if (gives.hidden === 'drawn') {
          await d.waitFor('the item passive', async () => (d.itemProperty(await d.itemOf(desktop, tray.child.pid), 'Status')
            === 'Passive' ? true : undefined));
          assert.ok(d.findColour(desktop, 0xd01090), 'lxqt-panel goes on drawing a passive item');
          return;
        }
        await d.waitFor('the icon gone from the panel', () => (d.findColour(desktop, 0xd01090) ? undefined : true));
        // Plasma moves a Passive item into its tray's hidden-items popup,
        // where it is still there to click: the item stays registered.
        if (gives.hidden === 'in the expander') {
          assert.ok(d.registeredItems().some((item) => item.includes(`-${tray.child.pid}-`)), 'still registered');
        }
        tray.send('setVisible', true);
        await d.waitFor('the icon drawn again', () => d.findColour(desktop, 0xd01090));
      } finally {
        await ended(tray);
      }
    });

    it(`${gives.accelerators ? 'draws' : 'does not draw'} accelerator labels`, async () => {
      // Two entries of the same title, one with a label: drawn, the label
      // takes the row's ink far to the right of the title's end.
      const { tray, box } = await d.shownTray(desktop, 0xd01060, `
        tray.setMenu([{ id: 1, title: 'Quit', accelerator: 'Ctrl+Shift+Q' }, { id: 2, title: 'Quit' }]);`);
      try {
        const menu = await d.openMenu(desktop, box);
        const [withLabel, without] = menu.entries;
        assert.ok(withLabel && without, JSON.stringify(menu.entries));
        assert.equal(withLabel.inkRight > without.inkRight + 20, gives.accelerators, JSON.stringify(menu.entries));
        d.chooseEntry(desktop, menu, 1);
        assert.equal((await d.heard(tray, 'menu-item')).id, 2);
      } finally {
        await ended(tray);
      }
    });
  });
}
