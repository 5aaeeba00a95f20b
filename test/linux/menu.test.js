'use strict';
// Menus on a real panel: xfce4-panel draws the tray's exported dbusmenu on a
// right click, the keyboard chooses in it (Down, Down, Return is what the
// panel's menus take reliably), and the script hears the choice as it would
// on Windows. What the panel cannot show is read off the bus: the layout
// the menu object gives and the signals it sends.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync, spawn } = require('child_process');
const path = require('path');
const d = require('./verbs');

if (process.platform !== 'linux') {
  it('runs on Linux only', { skip: true });
  return;
}

let desktop;
let screen;
before(() => {
  desktop = d.startDesktop();
  // The shared desktop helpers (keys, the open menu's window) use this
  // process's environment.
  Object.assign(process.env, desktop.env);
  screen = require('../../dev/linux-desktop');
});
after(() => { if (desktop) d.stopDesktop(desktop); });

const MENU = ['/MenuBar', 'com.canonical.dbusmenu'];

// A tray whose script is `body` (run with tray and say), shown in the panel.
async function menuTray(colour, body) {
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

// Right-clicks the icon and waits for the panel's menu window.
async function openMenu({ box }) {
  d.click(desktop, box.x, box.y, 3);
  const menu = await screen.waitMenu(5000);
  assert.ok(menu, 'the panel shows a menu');
  // The layout the panel asks for again after the listeners ran.
  await d.sleep(150);
  return menu;
}

async function menuClosed() {
  assert.ok(await screen.waitFor(() => screen.menuRect() === null, { timeout: 3000 }), 'the menu closed');
}

// The exported menu as the bus gives it: [id, {properties}, [children]].
function layout(service, parent = 0, depth = -1) {
  const out = execFileSync('busctl', ['--user', '--json=short', 'call', '--', service, ...MENU,
    'GetLayout', 'iias', String(parent), String(depth), '0'], { env: desktop.env, encoding: 'utf8' });
  const [, root] = JSON.parse(out).data;
  const plain = ([id, properties, children]) => [id,
    Object.fromEntries(Object.entries(properties).map(([k, v]) => [k, v.data])),
    children.map((child) => plain(child.data))];
  return plain(root);
}

// The labels of a layout's shown entries, with their check marks, as words.
function labels(node) {
  return node[2].filter(([, p]) => p.visible !== false).map(([, p, children]) => {
    if (p.type === 'separator') return '---';
    const mark = p['toggle-type'] ? (p['toggle-state'] ? '[x]' : '[ ]') : '';
    const sub = children.length ? `>(${labels([0, {}, children]).join(' ')})` : '';
    return `${mark}${p.label}${p.enabled === false ? '(off)' : ''}${sub}`;
  });
}

// Records the menu object's signals, as "LayoutUpdated" or
// "ItemsPropertiesUpdated", until stop().
async function watchSignals(service) {
  const child = spawn('gdbus', ['monitor', '--session', '--dest', service, '--object-path', '/MenuBar'],
    { env: desktop.env, stdio: ['ignore', 'pipe', 'ignore'] });
  const signals = [];
  let buffered = '';
  let ready = false;
  child.stdout.setEncoding('utf8').on('data', (chunk) => {
    buffered += chunk;
    const pieces = buffered.split('\n');
    buffered = pieces.pop();
    for (const line of pieces) {
      if (/is owned by/.test(line)) ready = true;
      const m = /com\.canonical\.dbusmenu\.(\w+) \((.*)\)$/.exec(line);
      if (m) signals.push({ name: m[1], args: m[2] });
    }
  });
  await d.waitFor('gdbus monitor', () => (ready ? true : undefined));
  return { signals, stop: () => child.kill() };
}

describe('the standing menu', () => {
  it('opens on a right click after "right-click", and Down, Down, Return raises "menu-item" for the second entry', async () => {
    const t = await menuTray(0xc02040, `
      tray.setMenu([{ id: 1, title: '&Open' }, { id: 2, title: 'snake_case' }, { id: 3, title: 'Quit' }]);`);
    try {
      assert.deepEqual(labels(layout(t.service)), ['_Open', 'snake__case', 'Quit']);
      await openMenu(t);
      screen.key('down', 'down', 'return');
      const chosen = await t.tray.next('menu-item');
      assert.equal(chosen.id, 2);
      await menuClosed();
      const events = t.tray.events.filter((e) => /click|menu-item/.test(e.event)).map((e) => e.event);
      assert.deepEqual(events, ['right-click', 'menu-item']);
    } finally {
      await ended(t.tray);
    }
  });

  it('shows check marks, radio groups, separators, disabled entries and submenus, and a choice in a submenu updates the items', async () => {
    const t = await menuTray(0xc04020, `
      tray.setMenu([
        { id: 1, title: 'Mute', type: 'checkbox', checked: true },
        { id: 9, title: 'Off', enabled: false },
        { type: 'separator' },
        { title: 'Size', items: [
          { id: 11, title: 'Small', type: 'radio', checked: true },
          { id: 12, title: 'Large', type: 'radio' },
        ] },
      ]);`);
    try {
      assert.deepEqual(labels(layout(t.service)), ['[x]Mute', 'Off(off)', '---', 'Size>([x]Small [ ]Large)']);
      // The submenu's node says how it is shown, and its entries are radios.
      const size = layout(t.service)[2][3];
      assert.equal(size[1]['children-display'], 'submenu');
      assert.deepEqual(size[2].map(([, p]) => p['toggle-type']), ['radio', 'radio']);
      await openMenu(t);
      // The disabled entry and the separator are skipped by the keyboard.
      screen.key('down', 'down', 'right', 'down', 'return');
      const chosen = await t.tray.next('menu-item');
      assert.deepEqual({ id: chosen.id, checked: chosen.checked }, { id: 12, checked: true });
      await menuClosed();
      // The choice moved the radio group's check in the script's items,
      // which the next opening exports.
      await openMenu(t);
      assert.deepEqual(labels(layout(t.service)), ['[x]Mute', 'Off(off)', '---', 'Size>([ ]Small [x]Large)']);
      screen.key('escape');
      await menuClosed();
    } finally {
      await ended(t.tray);
    }
  });

  // Menus written for other libraries, as the panel gets them: what each
  // field became on the bus, and a real choice in the drawn menu.
  const foreign = [
    { name: 'an Electron template', colour: 0xc0a740, items: `[
        { label: 'Show', toolTip: 'unused', click() {} },
        { type: 'separator' },
        { label: 'Theme', type: 'submenu', submenu: [
          { label: 'Dark', type: 'radio', checked: true }, { label: 'Light', type: 'radio' }] },
        { label: 'Quit', id: 'quit', accelerator: 'CmdOrCtrl+Q', role: 'quit' },
      ]`,
      labels: ['Show', '---', 'Theme>([x]Dark [ ]Light)', 'Quit'], keys: ['down', 'down', 'down'],
      chosen: { label: 'Quit', id: 'quit' }, shortcut: ['Quit', [['Control', 'q']]] },
    { name: 'a systray2 item list', colour: 0xc0a750, items: `[
        { title: 'Secret', tooltip: 'hidden', hidden: true },
        { title: 'Notify', tooltip: 'Notifications', checked: true, enabled: true },
        { title: 'Paused', tooltip: 'off', checked: false, enabled: false },
        { title: 'Exit', tooltip: 'Leaves', checked: false },
      ]`,
      labels: ['[x]Notify', '[ ]Paused(off)', '[ ]Exit'], keys: ['down', 'down'],
      chosen: { title: 'Exit', checked: false } },
  ];
  for (const { name, colour, items, labels: drawn, keys, chosen, shortcut } of foreign) {
    it(`takes ${name} as it is, and a choice raises "menu-item" with the script's item, then "menu-close"`, async () => {
      const t = await menuTray(colour, `
        const items = ${items};
        tray.removeAllListeners('menu-item');
        tray.on('menu-item', (item) => say({ event: 'menu-item', own: items.includes(item), label: item.label, title: item.title, id: item.id, checked: item.checked }));
        tray.on('menu-open', () => say({ event: 'menu-open' }));
        tray.on('menu-close', () => say({ event: 'menu-close' }));
        tray.setMenu(items);`);
      try {
        const exported = layout(t.service);
        assert.deepEqual(labels(exported), drawn);
        if (shortcut) {
          const [label, keysOf] = shortcut;
          assert.deepEqual(exported[2].find(([, p]) => p.label === label)[1].shortcut, keysOf);
        }
        await openMenu(t);
        screen.key(...keys, 'return');
        const heard = await t.tray.next('menu-item');
        // The fields the script's item has; JSON leaves out the others.
        assert.deepEqual(heard, { event: 'menu-item', own: true, ...chosen });
        await t.tray.next('menu-close');
        await menuClosed();
        const order = t.tray.events.filter((e) => /^menu|right-click/.test(e.event)).map((e) => e.event);
        assert.deepEqual(order, ['right-click', 'menu-open', 'menu-item', 'menu-close']);
      } finally {
        await ended(t.tray);
      }
    });
  }

  it('removed by the right click\'s listener leaves the open menu with nothing to choose', async () => {
    const t = await menuTray(0xc08040, `
      tray.setMenu([{ id: 1, title: 'Gone soon' }]);
      tray.on('right-click', () => tray.setMenu(null));`);
    try {
      assert.deepEqual(labels(layout(t.service)), ['Gone soon']);
      await openMenu(t);
      assert.deepEqual(labels(layout(t.service)), []);
      screen.key('down', 'return', 'escape');
      await menuClosed();
      await d.sleep(300);
      assert.ok(!t.tray.events.some((e) => e.event === 'menu-item'), JSON.stringify(t.tray.events));
    } finally {
      await ended(t.tray);
    }
  });

  it('takes a setMenu of the same shape while open in place, and one of another shape from the next opening', async () => {
    const t = await menuTray(0xc06040, `
      tray.setMenu([{ id: 1, title: 'One', type: 'checkbox' }, { id: 2, title: 'Two' }]);
      tray.on('right-click', () => setTimeout(() => {
        tray.setMenu([{ id: 1, title: 'One', type: 'checkbox', checked: true }, { id: 2, title: 'Two again' }]);
        say({ event: 'updated' });
      }, 300));`);
    const watch = await watchSignals(t.service);
    try {
      await openMenu(t);
      await t.tray.next('updated');
      await d.waitFor('the properties signal', () => watch.signals.find((s) => s.name === 'ItemsPropertiesUpdated'));
      assert.deepEqual(labels(layout(t.service)), ['[x]One', 'Two again']);
      assert.ok(screen.menuRect(), 'the menu stayed open');
      // A menu of another shape waits for the next opening.
      t.tray.send('script', `tray.setMenu([{ id: 5, title: 'Five' }]);`);
      await d.sleep(200);
      assert.deepEqual(labels(layout(t.service)), ['[x]One', 'Two again']);
      screen.key('down', 'down', 'return');
      const chosen = await t.tray.next('menu-item');
      assert.equal(chosen.id, 2);
      await menuClosed();
      await d.waitFor('the next shape', () => (labels(layout(t.service))[0] === 'Five' ? true : undefined));
    } finally {
      watch.stop();
      await ended(t.tray);
    }
  });
});

describe('a menu as deep as a menu may be', () => {
  // 16 levels, the top one included, each entry with a picture: the
  // layout then nests as deep as the bus is ever asked to carry, and the
  // tray keeps its place on it. A submenu more would be refused.
  it('is exported whole, opens, and the keys walk down to its deepest entry', async () => {
    const picture = d.picture(desktop, 0x2050d0, 'png');
    const t = await menuTray(0xd05020, `
      tray.on('close', () => say({ event: 'close' }));
      let level = [{ id: 16, title: 'level 16', icon: ${JSON.stringify(picture)} }];
      for (let n = 15; n >= 1; n--) level = [{ title: 'level ' + n, icon: ${JSON.stringify(picture)}, items: level }];
      tray.setMenu(level);`);
    try {
      let node = layout(t.service);
      for (let n = 1; n <= 16; n++) {
        assert.equal(node[2].length, 1, `level ${n} has its entry`);
        node = node[2][0];
        assert.equal(node[1].label, `level ${n}`);
      }
      await openMenu(t);
      // Right opens the selected entry's submenu and selects its first
      // entry, so the deepest one is reached only through every submenu
      // drawn on the way.
      screen.key('down', ...Array(15).fill('right'), 'return');
      assert.equal((await t.tray.next('menu-item')).id, 16);
      await menuClosed();
      assert.equal(t.tray.events.some((e) => e.event === 'close'), false, 'the tray kept its place on the bus');
    } finally {
      await ended(t.tray);
    }
  });
});

describe('windows that come and go while a menu is open', () => {
  // The open menu is watched by looking at the screen's windows from the
  // tray's connection thread, while the listener's own calls look at
  // windows from its thread as the menu opens, and x-window --churn
  // destroys windows between any two requests of either. The first look at
  // the screen for a menu happens once in a process, so each round is a
  // process of its own. An X error that reached Xlib's own handler would
  // end the process.
  it('a listener that opens a popup and then looks for windows meanwhile never ends the process', async () => {
    const title = `qb churn ${process.pid}`;
    // Three of them, so that hardly a look at the screen finds every window
    // still there.
    const churns = [1, 2, 3].map(() => spawn(path.join(__dirname, '..', '..', 'build', 'linux-tools', 'x-window'),
      [title, '--churn'], { env: desktop.env, stdio: ['pipe', 'pipe', 'inherit'] }));
    let churning = 0;
    for (const churn of churns) churn.stdout.once('data', () => { churning += 1; });
    try {
      await d.waitFor('the windows to churn', () => (churning === churns.length ? true : undefined));
      for (const colour of [0x40d0a0, 0x40d0a1, 0x40d0a2]) {
        const t = await menuTray(colour, `
          tray.on('right-click', () => {
            tray.popup([{ id: 1, title: 'one' }]).then((outcome) => say({ event: 'outcome', outcome }));
            for (let i = 0; i < 300; i++) tray.isWindowVisible(${JSON.stringify(title)});
          });`);
        try {
          await openMenu(t);
          // The menu stays open a while, with windows going all the time,
          // while the connection's thread looks at the screen every 50 ms.
          // The wait only gives the fault its chances: a slow machine makes
          // fewer looks, never a failure.
          await d.sleep(3000);
          assert.equal(t.tray.child.exitCode, null, 'the tray\'s process still runs');
          // A choice ends the menu on every host; a dismissal would be
          // heard only at the next opening on this one.
          screen.key('down', 'return');
          await menuClosed();
          assert.equal((await t.tray.next('outcome')).outcome, 1);
          assert.deepEqual(await ended(t.tray), { code: 0, signal: null });
        } finally {
          await ended(t.tray);
        }
      }
    } finally {
      for (const churn of churns) churn.stdin.end();
    }
  });
});

describe('a popup asked for by the right click\'s listener', () => {
  // xfce never says that its menu closed without a choice: a popup
  // dismissed with Escape resolves 0 at the latest when the next menu opens,
  // before that opening's "right-click".
  const cases = [
    { name: 'Down, Down, Return resolves it with the second id', keys: ['down', 'down', 'return'], outcome: 8 },
    { name: 'Escape resolves it with 0 by the next opening', keys: ['escape'], outcome: 0, reopen: true },
  ];
  for (const { name, keys, outcome, reopen } of cases) {
    it(`replaces the standing menu while it is open; ${name}, and the standing menu comes back`, async () => {
      const t = await menuTray(0xa0c040 + outcome, `
        tray.setMenu([{ id: 1, title: 'Standing' }]);
        let popups = 0;
        tray.on('right-click', () => {
          if (popups++) return;
          tray.popup([{ id: 7, title: 'Seven' }, { id: 8, title: 'Eight' }])
            .then((id) => say({ event: 'popup', id }), (e) => say({ event: 'popup', code: e.code }));
        });`);
      try {
        assert.deepEqual(labels(layout(t.service)), ['Standing']);
        await openMenu(t);
        assert.deepEqual(labels(layout(t.service)), ['Seven', 'Eight']);
        screen.key(...keys);
        if (reopen) {
          await menuClosed();
          await openMenu(t);
        }
        const popup = await t.tray.next('popup');
        assert.deepEqual(popup, { event: 'popup', id: outcome });
        const order = t.tray.events.filter((e) => /click|popup/.test(e.event)).map((e) => e.event);
        assert.deepEqual(order, reopen ? ['right-click', 'popup', 'right-click'] : ['right-click', 'popup']);
        if (reopen) screen.key('escape');
        await menuClosed();
        assert.deepEqual(labels(layout(t.service)), ['Standing']);
        // The standing menu was refused for the popup in flight, as on Windows.
        assert.ok(!t.tray.events.some((e) => e.event === 'menu-item'));
      } finally {
        await ended(t.tray);
      }
    });
  }

  it('from a listener that keeps the script busy past the panel\'s wait still reaches the open menu', async () => {
    const t = await menuTray(0xa0c0f0, `
      tray.on('right-click', () => {
        const end = Date.now() + 500;
        while (Date.now() < end);
        tray.popup([{ id: 4, title: 'Late' }, { id: 5, title: 'Later' }]).then((id) => say({ event: 'popup', id }));
      });`);
    try {
      await openMenu(t);
      await d.waitFor('the late layout', () => (labels(layout(t.service)).length === 2 ? true : undefined));
      await d.sleep(200);
      screen.key('down', 'down', 'return');
      assert.deepEqual(await t.tray.next('popup'), { event: 'popup', id: 5 });
    } finally {
      await ended(t.tray);
    }
  });
});

describe('closeContextMenu()', () => {
  it('ends the open popup as a dismissal: it resolves 0, and a choice in the menu the panel still draws counts for nothing', async () => {
    const t = await menuTray(0x40c0a0, `
      tray.on('right-click', () => {
        tray.popup([{ id: 7, title: 'Seven', click: () => say({ event: 'click' }) }])
          .then((id) => say({ event: 'popup', id }));
        setTimeout(() => tray.closeContextMenu(), 300);
      });`);
    try {
      await openMenu(t);
      assert.deepEqual(await t.tray.next('popup'), { event: 'popup', id: 0 });
      screen.key('down', 'return');
      await d.sleep(300);
      // The panel may still hold its menu open, emptied: Escape closes it.
      if (screen.menuRect() !== null) screen.key('escape');
      await menuClosed();
      await d.sleep(300);
      assert.ok(!t.tray.events.some((e) => e.event === 'click' || e.event === 'menu-item'),
        JSON.stringify(t.tray.events));
    } finally {
      await ended(t.tray);
    }
  });
});

describe('a popup at any other time', () => {
  it('cannot be shown, as the panel opens menus only on its own right click: popup() resolves 0, showPopup calls back -1', async () => {
    const t = await menuTray(0x40a0c0, `
      tray.popup([{ id: 1, title: 'Now' }]).then((id) => say({ event: 'popup', id }), (e) => say({ event: 'popup', code: e.code }));
      tray.showPopup([{ id: 1, title: 'Now' }], (error, outcome) => say({ event: 'show-popup', outcome }));`);
    try {
      assert.deepEqual(await t.tray.next('popup'), { event: 'popup', id: 0 });
      assert.deepEqual(await t.tray.next('show-popup'), { event: 'show-popup', outcome: -1 });
      assert.deepEqual(labels(layout(t.service)), []);
    } finally {
      await ended(t.tray);
    }
  });
});

describe('calls on the menu object from other programs', () => {
  const call = (method, ...args) => [...MENU, method, ...args];
  const noItem = /the menu has no item/;
  const badArgs = /Invalid arguments/;
  // The menu: One (1), Two (2), and a submenu Sub (3) holding Deep (4).
  const cases = [
    { name: 'GetLayout of everything', args: call('GetLayout', 'iias', '0', '-1', '0'), out: /^u\(ia\{sv\}av\) \d+ 0 /, shows: /"Deep"/ },
    { name: 'GetLayout at depth 0', args: call('GetLayout', 'iias', '0', '0', '0'), out: /^u\(ia\{sv\}av\) \d+ 0 1 "children-display" s "submenu" 0$/ },
    { name: 'GetLayout at depth 1 stops above the submenu', args: call('GetLayout', 'iias', '0', '1', '0'), out: /"Sub"/, hides: /"Deep"/ },
    { name: 'GetLayout at a depth below -1', args: call('GetLayout', 'iias', '0', '-7', '0'), shows: /"Deep"/ },
    { name: 'GetLayout at the largest depth', args: call('GetLayout', 'iias', '3', '2147483647', '1', 'label'), shows: /"Deep"/ },
    { name: 'GetLayout of an unknown id', args: call('GetLayout', 'iias', '99', '-1', '0'), error: noItem },
    { name: 'GetLayout of a negative id', args: call('GetLayout', 'iias', '-2', '-1', '0'), error: noItem },
    { name: 'GetLayout with a string for the id', args: call('GetLayout', 'sias', 'x', '-1', '0'), error: badArgs },
    { name: 'GetLayout with no arguments', args: call('GetLayout'), error: badArgs },
    { name: 'GetGroupProperties skips unknown ids', args: call('GetGroupProperties', 'aias', '3', '99', '1', '-4', '1', 'label'), out: /^a\(ia\{sv\}\) 1 1 1 "label" s "One"$/ },
    { name: 'GetGroupProperties of no ids is every item', args: call('GetGroupProperties', 'aias', '0', '0'), out: /^a\(ia\{sv\}\) 5 / },
    { name: 'GetProperty', args: call('GetProperty', 'is', '2', 'label'), out: /^v s "Two"$/ },
    { name: 'GetProperty of a property the item lacks', args: call('GetProperty', 'is', '2', 'toggle-state'), error: /has no property/ },
    { name: 'GetProperty of an unknown item', args: call('GetProperty', 'is', '42', 'label'), error: noItem },
    { name: 'Event of an unknown item', args: call('Event', 'isvu', '99', 'clicked', 'i', '0', '0'), error: noItem },
    { name: 'Event with another signature', args: call('Event', 'is', '1', 'clicked'), error: badArgs },
    { name: 'Event of an unknown kind', args: call('Event', 'isvu', '1', 'exploded', 's', 'x', '0'), out: /^$/ },
    // No menu is open: a choice of nobody's menu changes nothing.
    { name: 'a clicked Event while no menu is open', args: call('Event', 'isvu', '1', 'clicked', 'i', '0', '0'), out: /^$/ },
    { name: 'EventGroup of unknown items only', args: call('EventGroup', 'a(isvu)', '2', '99', 'clicked', 'i', '0', '0', '98', 'opened', 'i', '0', '0'), error: noItem },
    { name: 'EventGroup names its unknown items', args: call('EventGroup', 'a(isvu)', '2', '1', 'hovered', 'i', '0', '0', '99', 'hovered', 'i', '0', '0'), out: /^ai 1 99$/ },
    { name: 'EventGroup of no events', args: call('EventGroup', 'a(isvu)', '0'), out: /^ai 0$/ },
    { name: 'AboutToShow of an unknown item', args: call('AboutToShow', 'i', '7'), error: noItem },
    { name: 'AboutToShow of a submenu', args: call('AboutToShow', 'i', '3'), out: /^b false$/ },
    { name: 'AboutToShowGroup names its unknown items', args: call('AboutToShowGroup', 'ai', '2', '3', '77'), out: /^aiai 0 1 77$/ },
    // The root asked for by another program is a right click whose
    // standing menu no panel shows; it is taken as closed later.
    { name: 'AboutToShow of the root', args: call('AboutToShow', 'i', '0'), out: /^b (true|false)$/, event: 'right-click' },
    { name: 'the Version property', args: ['/MenuBar', 'org.freedesktop.DBus.Properties', 'Get', 'ss', 'com.canonical.dbusmenu', 'Version'], out: /^v u 3$/ },
    { name: 'an unknown method', args: call('Explode'), error: /Unknown method/ },
  ];

  it('are answered or refused as D-Bus says, and the menu still works afterwards', async () => {
    const t = await menuTray(0x30a0a0, `
      tray.setMenu([{ id: 1, title: 'One' }, { id: 2, title: 'Two' }, { title: 'Sub', items: [{ id: 4, title: 'Deep' }] }]);`);
    try {
      for (const { name, args, out, error, shows, hides, event } of cases) {
        const before = t.tray.events.length;
        const result = d.callItem(desktop, t.service, args);
        if (error) {
          assert.match(result.error ?? '', error, name);
        } else {
          assert.equal(result.error, undefined, `${name}: ${result.error}`);
          if (out) assert.match(result.out, out, name);
          if (shows) assert.match(result.out, shows, name);
          if (hides) assert.doesNotMatch(result.out, hides, name);
        }
        if (event) await t.tray.next(event);
        await d.sleep(20);
        const heard = t.tray.events.slice(before).filter((e) => /click|menu-item/.test(e.event)).map((e) => e.event);
        assert.deepEqual(heard, event ? [event] : [], name);
      }
      // The standing menu the last right click handed over is let go, and a
      // real right click opens and chooses as before.
      await d.sleep(2000);
      await openMenu(t);
      screen.key('down', 'return');
      assert.equal((await t.tray.next('menu-item')).id, 1);
      await menuClosed();
      t.tray.send('destroy');
      await t.tray.next('done');
      await d.sleep(100);
      assert.match(d.callItem(desktop, t.service, call('GetLayout', 'iias', '0', '-1', '0')).error ?? '',
        /not provided|ServiceUnknown|was not provided|Unknown object|Could not activate/);
    } finally {
      await ended(t.tray);
    }
  });
});

// A host may report a choice in the standing menu it drew while the right
// click's listeners still run; the panel's own click is posted here as the
// panel sends it (Event(id, "clicked")), since the keys cannot reach the
// menu while the listener holds the script. The listener waits until the
// event has been answered, then lets the standing menu be handed over.
describe('a choice reported while the right click\'s listener replaces the standing menu', () => {
  const cases = [
    { name: 'of the same shape names the entry clicked', replacement: "[{ id: 1, title: 'Open now' }, { id: 2, title: 'Quit' }]", chosen: [1] },
    { name: 'of another shape is dropped, never taken for the entry now in its place', replacement: "[{ id: 9, title: 'Delete everything' }, { id: 1, title: 'Open' }, { id: 2, title: 'Quit' }]", chosen: [] },
  ];
  for (const { name, replacement, chosen } of cases) {
    it(name, async () => {
      const flag = `${desktop.dir}/clicked-${chosen.length}`;
      const t = await menuTray(0x30c0e0 + chosen.length, `
        tray.setMenu([{ id: 1, title: 'Open' }, { id: 2, title: 'Quit' }]);
        const fs = process.mainModule.require('fs');
        tray.on('right-click', () => {
          tray.setMenu(${replacement});
          say({ event: 'replaced' });
          while (!fs.existsSync(${JSON.stringify(flag)}));
        });`);
      try {
        const node = layout(t.service)[2][0][0];
        d.click(desktop, t.box.x, t.box.y, 3);
        await t.tray.next('replaced');
        d.callItem(desktop, t.service, [...MENU, 'Event', 'isvu', String(node), 'clicked', 'i', '0', '0']);
        require('fs').writeFileSync(flag, '');
        assert.ok(await screen.waitMenu(5000), 'the panel shows a menu');
        screen.key('escape');
        await menuClosed();
        // The standing menu that follows the listener gives no other choice.
        t.tray.send('script', 'say({ event: "settled" })');
        await t.tray.next('settled');
        assert.deepEqual(t.tray.events.filter((e) => e.event === 'menu-item').map((e) => e.id), chosen);
      } finally {
        await ended(t.tray);
      }
    });
  }
});

describe('a script busy in its right-click listener', () => {
  it('keeps the host waiting for the menu\'s answer a short while only', async () => {
    const t = await menuTray(0x3080c0, `
      tray.on('right-click', () => { const end = Date.now() + 1500; while (Date.now() < end); say({ event: 'listened' }); });`);
    try {
      const started = Date.now();
      const result = d.callItem(desktop, t.service, [...MENU, 'AboutToShow', 'i', '0']);
      const waited = Date.now() - started;
      assert.equal(result.out, 'b false');
      // busctl's own start is part of the time; the hold is 200 ms.
      assert.ok(waited < 1000, `the answer took ${waited} ms`);
      await t.tray.next('listened', 5000);
    } finally {
      await ended(t.tray);
    }
  });
});

// The entry fields beyond the title: what the panel is given for them is read
// off the bus, and what it draws of them is looked for in the open menu.
describe('hidden entries, accelerators and pictures', () => {
  const PNG = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
  const isPng = (bytes) => Array.isArray(bytes) && PNG.every((b, i) => bytes[i] === b);
  // How many pixels in the area differ clearly from its commonest colour,
  // the menu's background there.
  const inkIn = (area) => {
    const shot = screen.screenshot();
    const colours = [];
    for (let y = area.y; y < area.y + area.height; y += 1) {
      for (let x = area.x; x < area.x + area.width; x += 1) {
        const i = (y * shot.width + x) * 3;
        colours.push([shot.pixels[i], shot.pixels[i + 1], shot.pixels[i + 2]]);
      }
    }
    const counts = new Map();
    for (const c of colours) counts.set(c.join(), (counts.get(c.join()) || 0) + 1);
    const background = [...counts].sort((p, q) => q[1] - p[1])[0][0].split(',').map(Number);
    return colours.filter((c) => c.reduce((sum, v, k) => sum + Math.abs(v - background[k]), 0) > 60).length;
  };

  it('exports a hidden entry and the separator it strands as not visible, and the keys walk the shown ones', async () => {
    const t = await menuTray(0xc0a020, `
      tray.setMenu([{ id: 1, title: 'One' }, { id: 2, title: 'Hidden', visible: false }, { id: 3, title: 'Two' },
        { type: 'separator' }, { id: 4, title: 'Gone', visible: false }]);`);
    try {
      const [, , nodes] = layout(t.service);
      // Every entry keeps its node, so ids do not move when one is hidden.
      assert.deepEqual(nodes.map(([id, p]) => [id, p.visible]),
        [[1, true], [2, false], [3, true], [4, false], [5, false]]);
      assert.deepEqual(labels(layout(t.service)), ['One', 'Two']);
      await openMenu(t);
      screen.key('down', 'down', 'return');
      const chosen = await t.tray.next('menu-item');
      assert.equal(chosen.id, 3);
      await menuClosed();
    } finally {
      await ended(t.tray);
    }
  });

  it('sends an accelerator as the shortcut and a picture as PNG bytes the panel draws beside the label', async () => {
    const png = d.picture(desktop, 0x20c0a0, 'png');
    const ico = d.picture(desktop, 0xa020c0, 'ico');
    const t = await menuTray(0xc020a0, `
      tray.setMenu([{ id: 1, title: 'Quit', accelerator: 'Ctrl+Q', icon: ${JSON.stringify(png)} },
        { id: 2, title: 'From an ICO', icon: ${JSON.stringify(ico)} },
        { id: 3, title: 'Plain', accelerator: 'not keys', icon: '/nowhere/at-all.png' }]);`);
    try {
      const [, , [quit, fromIco, plain]] = layout(t.service);
      assert.deepEqual(quit[1].shortcut, [['Control', 'q']]);
      assert.ok(isPng(quit[1]['icon-data']), 'a PNG file is sent as PNG bytes');
      assert.ok(isPng(fromIco[1]['icon-data']), 'an ICO file is sent as PNG bytes');
      assert.equal(fromIco[1].shortcut, undefined);
      assert.deepEqual(Object.keys(plain[1]).sort(), ['enabled', 'label', 'visible']);
      const menu = await openMenu(t);
      for (const [name, colour] of [['PNG', '20c0a0'], ['ICO', 'a020c0']]) {
        const seen = await screen.waitFor(() => screen.findColor(colour, menu), { timeout: 3000 });
        assert.ok(seen, `the ${name} picture shows in the menu`);
        // Beside the label: at the menu's start, in the entry's row.
        assert.ok(seen.x < menu.x + menu.width / 3, `the ${name} picture is at the start of its entry`);
      }
      const quitAt = screen.findColor('20c0a0', menu);
      const icoAt = screen.findColor('a020c0', menu);
      assert.ok(quitAt.y < icoAt.y, 'each picture is on its own entry, in order');
      // The panel draws the shortcut in its own words at the entry's end:
      // there is text in the last third of the Quit row, where its short
      // label does not reach.
      assert.ok(inkIn({ x: menu.x + Math.floor((menu.width * 2) / 3), y: quitAt.box.y,
        width: Math.floor(menu.width / 3) - 4, height: quitAt.box.height }) > 10, 'the shortcut is drawn');
      screen.key('escape');
      await menuClosed();
    } finally {
      await ended(t.tray);
    }
  });
});

describe('the end of a tray with its menu open', () => {
  it('answers the held call, resolves the open popup and leaves a process that exits cleanly', async () => {
    const t = await menuTray(0x3040a0, `
      tray.on('right-click', () => {
        tray.popup([{ id: 1, title: 'Going' }]).then((id) => say({ event: 'popup', id }), (e) => say({ event: 'popup', code: e.code }));
        // The listener returns only after the tray ended, with the host's
        // call still waiting for its answer.
        tray.destroy();
        say({ event: 'destroyed' });
      });`);
    try {
      d.click(desktop, t.box.x, t.box.y, 3);
      await t.tray.next('destroyed');
      const popup = await t.tray.next('popup');
      assert.ok(popup.id === 0 || popup.code === 'QUILLBOX_DESTROYED', JSON.stringify(popup));
      t.tray.child.stdin.end();
      assert.deepEqual(await t.tray.exited, { code: 0, signal: null });
      screen.key('escape');
    } finally {
      t.tray.child.kill();
    }
  });
});
