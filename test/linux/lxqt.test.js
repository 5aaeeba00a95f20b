'use strict';
// The tray under lxqt-panel, the second host, where it differs from
// xfce4-panel: lxqt calls the plain dbusmenu methods (AboutToShow(0),
// Event(0, "opened"/"closed"), Event(id, "clicked")) where xfce calls the
// group forms, sends the chosen entry's "clicked" only after the menu's
// "closed", and does not hide a Passive item. The panel draws the exported
// menu itself with Qt, and the keyboard chooses in it as in xfce's.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('child_process');
const d = require('./verbs');

if (process.platform !== 'linux') {
  it('runs on Linux only', { skip: true });
  return;
}

let desktop;
let screen;
before(() => {
  desktop = d.startDesktop(['--panel=lxqt']);
  Object.assign(process.env, desktop.env);
  screen = require('../../dev/linux-desktop');
});
after(() => { if (desktop) d.stopDesktop(desktop); });

// A tray whose script is `body` (run with tray and say), shown in the panel.
async function lxqtTray(colour, body = '') {
  const tray = d.startTray(desktop, 'path', d.picture(desktop, colour, 'png'));
  const ready = await tray.next('ready');
  tray.send('script', `
    tray.on('menu-item', (item) => say({ event: 'menu-item', id: item.id, checked: item.checked }));
    ${body}`);
  const service = await d.itemOf(desktop, ready.pid);
  const box = await d.waitFor(`#${colour.toString(16)} on screen`, () => d.findColour(desktop, colour));
  await d.waitFor('the script', () => tray.events.find((e) => e.event === 'done' && e.op === 'script'));
  return { tray, service, box };
}

async function ended(tray) {
  tray.send('destroy');
  tray.child.stdin.end();
  return tray.exited;
}

// The events after the first `from` ones, by name, leaving out the
// command echoes.
function heard(tray, from = 0) {
  return tray.events.slice(from).filter((e) => !['done', 'ready'].includes(e.event)).map((e) => e.event);
}

async function openMenu({ box }) {
  d.click(desktop, box.x, box.y, 3);
  let menu = await screen.waitMenu(10000);
  // lxqt-panel was seen, once in many whole runs, to draw nothing for a
  // right click made just after its last menu closed; such a click is made
  // again once, and said on stderr, so that a run's log shows it.
  if (!menu) {
    process.stderr.write(`lxqt-panel drew no menu after the right click at ${box.x},${box.y}; clicking again\n`);
    d.click(desktop, box.x, box.y, 3);
    menu = await screen.waitMenu(10000);
  }
  assert.ok(menu, 'the panel shows a menu');
  // lxqt fetches the layout again after AboutToShow; the keys wait for it.
  await d.sleep(200);
  return menu;
}

// The labels of the exported menu's shown entries, with their check marks
// and submenus, as the bus gives them to the host.
function entries(service) {
  const out = execFileSync('busctl', ['--user', '--json=short', 'call', '--', service, '/MenuBar',
    'com.canonical.dbusmenu', 'GetLayout', 'iias', '0', '-1', '0'], { env: desktop.env, encoding: 'utf8' });
  const words = (children) => children.map(({ data: [, p, sub] }) => [p, sub])
    .filter(([p]) => p.visible?.data !== false)
    .map(([p, sub]) => {
      const mark = p['toggle-type'] ? (p['toggle-state']?.data ? '[x]' : '[ ]') : '';
      return `${mark}${p.label.data}${sub.length ? `>(${words(sub).join(' ')})` : ''}`;
    });
  return words(JSON.parse(out).data[1][2]);
}

async function menuClosed() {
  assert.ok(await screen.waitFor(() => screen.menuRect() === null, { timeout: 3000 }), 'the menu closed');
}

describe('clicks under lxqt-panel', () => {
  for (const { button, event } of [
    { button: 1, event: 'click' },
    { button: 2, event: 'middle-click' },
  ]) {
    it(`button ${button} raises '${event}' once, at the pointer`, async () => {
      const t = await lxqtTray(0x31a2c4);
      try {
        const from = t.tray.events.length;
        d.click(desktop, t.box.x, t.box.y, button);
        const got = await t.tray.next(event);
        assert.ok(got, `'${event}' was heard`);
        await d.sleep(300);
        assert.deepEqual(heard(t.tray, from), [event]);
        // lxqt passes the pointer's place on the screen, which is inside the icon.
        const { x, y } = got.details;
        assert.ok(x >= t.box.left && x <= t.box.right && y >= t.box.top && y <= t.box.bottom, JSON.stringify(got.details));
      } finally {
        await ended(t.tray);
      }
    });
  }
});

describe('a tray without a menu under lxqt-panel', () => {
  it('still hears "right-click" once and shows nothing; the next click only closes Qt\'s empty menu', async () => {
    const t = await lxqtTray(0x3f8a57);
    try {
      const from = t.tray.events.length;
      d.click(desktop, t.box.x, t.box.y, 3);
      assert.ok(await t.tray.next('right-click'), "'right-click' was heard");
      // Qt opens no window for a menu without a shown entry, or closes it at once.
      await d.sleep(500);
      assert.equal(screen.menuRect(), null);
      assert.deepEqual(heard(t.tray, from), ['right-click']);
      // Not the tray's doing: Qt keeps a menu with no shown entry as its
      // open popup without a window, and the next click goes to closing
      // it. The tray exports a menu all the same, because xfce4-panel draws
      // a menu of its own for an item without one. The click after that
      // reaches the tray.
      d.click(desktop, t.box.x, t.box.y, 1);
      await d.sleep(500);
      assert.deepEqual(heard(t.tray, from), ['right-click']);
      d.click(desktop, t.box.x, t.box.y, 1);
      assert.ok(await t.tray.next('click'), 'the second click is heard');
      assert.deepEqual(heard(t.tray, from), ['right-click', 'click']);
    } finally {
      await ended(t.tray);
    }
  });
});

describe('the standing menu under lxqt-panel', () => {
  it('opens on a right click after "right-click", and Down, Down, Return raises "menu-item" for the second entry', async () => {
    const t = await lxqtTray(0x4a1fd2, `
      tray.setMenu([{ id: 1, title: 'One' }, { id: 2, title: 'Two' }, { id: 3, title: 'Three' }]);`);
    try {
      const from = t.tray.events.length;
      const menu = await openMenu(t);
      assert.ok(menu.height > 40, `three entries are drawn (${JSON.stringify(menu)})`);
      screen.key('down', 'down', 'return');
      assert.deepEqual(await t.tray.next('menu-item'), { event: 'menu-item', id: 2 });
      await menuClosed();
      await d.sleep(200);
      assert.deepEqual(heard(t.tray, from), ['right-click', 'menu-item']);
    } finally {
      await ended(t.tray);
    }
  });

  it('opens a submenu, and a check box chosen in it comes back checked, is exported checked at the next opening and unchecks', async () => {
    const t = await lxqtTray(0x5e2b90, `
      tray.setMenu([{ id: 1, title: 'Top' },
        { title: 'More', items: [{ id: 4, title: 'Plain' }, { id: 5, title: 'Mark', type: 'checkbox' }] }]);`);
    try {
      await openMenu(t);
      // Qt's menus highlight a submenu's first entry when the keyboard
      // opens it, so one Down reaches the second.
      screen.key('down', 'down', 'right');
      await d.sleep(300);
      screen.key('down', 'return');
      assert.deepEqual(await t.tray.next('menu-item'), { event: 'menu-item', id: 5, checked: true });
      await menuClosed();
      // The tray checked the entry in the script's items, which the next
      // opening exports, and choosing it again unchecks it.
      await openMenu(t);
      assert.deepEqual(entries(t.service), ['Top', 'More>(Plain [x]Mark)']);
      screen.key('down', 'down', 'right');
      await d.sleep(300);
      screen.key('down', 'return');
      const again = await d.waitFor('the second choice', () => t.tray.events.filter((e) => e.event === 'menu-item')[1]);
      assert.deepEqual(again, { event: 'menu-item', id: 5, checked: false });
      await menuClosed();
    } finally {
      await ended(t.tray);
    }
  });
});

describe('an Electron template under lxqt-panel', () => {
  // Qt's menu ends by a choice or by Escape; either way the panel's end of
  // the menu reaches the script as "menu-close", after the choice.
  const endings = [
    { name: 'a choice', keys: ['down', 'down', 'return'], events: ['right-click', 'menu-open', 'menu-item', 'menu-close'] },
    { name: 'Escape', keys: ['escape'], events: ['right-click', 'menu-open', 'menu-close'] },
  ];
  for (const { name, keys, events } of endings) {
    it(`is drawn from its labels and submenu; ended by ${name}: ${events.join(', ')}`, async () => {
      const t = await lxqtTray(0x4a1fe0 + keys.length, `
        const template = [
          { label: 'Open', click() {} },
          { label: 'Quit', id: 'quit', role: 'quit' },
          { label: 'More', submenu: [{ label: 'Inner', type: 'checkbox', checked: true }] },
        ];
        tray.removeAllListeners('menu-item');
        tray.on('menu-item', (item) => say({ event: 'menu-item', id: item.id, own: item === template[1] }));
        for (const name of ['menu-open', 'menu-close']) tray.on(name, () => say({ event: name }));
        tray.setMenu(template);`);
      try {
        assert.deepEqual(entries(t.service), ['Open', 'Quit', 'More>([x]Inner)']);
        const from = t.tray.events.length;
        await openMenu(t);
        screen.key(...keys);
        await t.tray.next('menu-close');
        await menuClosed();
        assert.deepEqual(heard(t.tray, from), events);
        if (events.includes('menu-item')) {
          assert.deepEqual(t.tray.events.find((e) => e.event === 'menu-item'), { event: 'menu-item', id: 'quit', own: true });
        }
      } finally {
        await ended(t.tray);
      }
    });
  }
});

describe('a popup asked for by the right click\'s listener under lxqt-panel', () => {
  for (const { name, standing, keys, outcome } of [
    // lxqt says Event(0, "closed") on Escape: the popup resolves 0.
    { name: 'Escape resolves it 0', standing: true, keys: ['escape'], outcome: 0 },
    // lxqt says "closed" before "clicked": the choice must still win.
    { name: 'Down, Down, Return resolves it with the second entry', standing: true, keys: ['down', 'down', 'return'], outcome: 8 },
    { name: 'with no standing menu, Down, Return resolves it with the first entry', standing: false, keys: ['down', 'return'], outcome: 7 },
  ]) {
    it(name, async () => {
      const t = await lxqtTray(0x2d7e61, `
        ${standing ? "tray.setMenu([{ id: 1, title: 'Standing' }]);" : ''}
        tray.on('right-click', () => {
          tray.popup([{ id: 7, title: 'Seven' }, { id: 8, title: 'Eight' }])
            .then((id) => say({ event: 'popup', id }), (e) => say({ event: 'popup', code: e.code }));
        });`);
      try {
        await openMenu(t);
        screen.key(...keys);
        assert.deepEqual(await t.tray.next('popup'), { event: 'popup', id: outcome });
        await menuClosed();
        await d.sleep(200);
        // The popup's choice is no standing menu's.
        assert.equal(t.tray.events.find((e) => e.event === 'menu-item'), undefined);
        if (standing) {
          // The standing menu is back for the next right click.
          const from = t.tray.events.length;
          t.tray.send('script', "tray.removeAllListeners('right-click');");
          await d.waitFor('the listener gone', () => t.tray.events.slice(from).find((e) => e.op === 'script'));
          await openMenu(t);
          screen.key('down', 'return');
          assert.deepEqual(await t.tray.next('menu-item'), { event: 'menu-item', id: 1 });
          await menuClosed();
        }
      } finally {
        await ended(t.tray);
      }
    });
  }
});

describe('setVisible under lxqt-panel', () => {
  it('says Passive and Active on the bus; lxqt keeps drawing the Passive icon', async () => {
    const t = await lxqtTray(0x7b3c15);
    const status = () => d.callItem(desktop, t.service, ['/StatusNotifierItem', 'org.freedesktop.DBus.Properties',
      'Get', 'ss', 'org.kde.StatusNotifierItem', 'Status']).out;
    try {
      t.tray.send('setVisible', false);
      await d.waitFor('Status Passive', () => (/"Passive"/.test(status()) ? true : undefined));
      await d.sleep(500);
      // Not the tray's doing: this host shows Passive items.
      assert.ok(d.findColour(desktop, 0x7b3c15), 'lxqt-panel still draws the Passive item');
      t.tray.send('setVisible', true);
      await d.waitFor('Status Active', () => (/"Active"/.test(status()) ? true : undefined));
      assert.ok(d.findColour(desktop, 0x7b3c15), 'the icon shows');
    } finally {
      await ended(t.tray);
    }
  });
});

describe('the session under lxqt-panel', () => {
  const s = require('./support');
  it('has lxqt-panel itself as the watcher, and after a panel restart the tray is shown and clicked again', async () => {
    const { pids } = desktop.session;
    assert.equal(s.nameOwnerPid('org.kde.StatusNotifierWatcher'), pids.panel);
    const t = await lxqtTray(0x6a4d2f);
    try {
      s.restartPanel(desktop.session);
      const panel = s.sessionPids(desktop.dir).panel;
      assert.notEqual(panel, pids.panel, 'a new panel runs');
      assert.equal(s.nameOwnerPid('org.kde.StatusNotifierWatcher'), panel);
      await d.waitFor('the item registered with the new watcher', () =>
        (s.registeredItems().some((item) => item.startsWith(`${t.service}/`)) ? true : undefined));
      const box = await d.waitFor('the icon drawn by the new panel', () => d.findColour(desktop, 0x6a4d2f));
      d.click(desktop, box.x, box.y, 1);
      assert.ok(await t.tray.next('click'), 'a click after the restart');
    } finally {
      await ended(t.tray);
    }
  });
});
