'use strict';
// The Linux tests' verbs in the form the menu and notification tests use:
// a desktop is { dir, env }, colours are numbers, buttons are X's numbers,
// and a wait fails with what it waited for instead of giving a falsy value.
// Built on support.js and the desktop driver, which do the work.
//
// The menu verbs (openMenu, chooseEntry, menuGone) are the desktop driver's,
// which reads the menu off the screen, so that a test says what a user does
// on any host (xfce, lxqt, GNOME, Plasma, sway) and the driver picks the
// input and the screenshot tool of that host.
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const s = require('./support');
const pixels = require('../../dev/menu-pixels');

const screen = s.desktop;
const hex = (colour) => colour.toString(16).padStart(6, '0');
const BUTTONS = { 1: 'left', 2: 'middle', 3: 'right' };

function startDesktop(options = []) {
  const session = s.startSession(options);
  return { session, dir: session.dir, host: session.host, env: { ...process.env } };
}

// Makes the desktop's session this process's own, for the desktop driver
// that reads the environment once it is loaded: its display and bus, and
// none of the Wayland names a session under X11 does not set.
function enterDesktop(desktop) {
  Object.assign(process.env, desktop.env);
  for (const name of ['WAYLAND_DISPLAY', 'QB_LINUX_POINTER']) if (!desktop.env[name]) delete process.env[name];
}

// The trays' child processes, so that a test that failed half-way leaves
// none running: the test file would wait for them before it ends.
const children = new Set();

function startTray(desktop, kind, file) {
  const tray = s.startTray(kind, file, { env: desktop.env });
  children.add(tray.child);
  tray.exited.then(() => children.delete(tray.child));
  return tray;
}

// A tray in a child process whose script is `body`, shown on the panel;
// its choices and popups' outcomes come back as events, in order.
async function shownTray(desktop, colour, body) {
  const tray = startTray(desktop, 'path', screen.makeIcon(hex(colour), { format: 'png' }));
  await tray.next('ready');
  tray.send('script', `
    tray.on('menu-item', (item) => say({ event: 'menu-item', id: item.id }));
    ${body}`);
  await waitFor('the script', () => tray.events.find((e) => e.event === 'done' && e.op === 'script'));
  // The icons this tray draws, which a case's end waits to see go.
  tray.colours = [colour];
  const box = await waitFor(`#${colour.toString(16)} on the screen`, () => findColour(desktop, colour), 15000);
  return { tray, box };
}

// The events of this name a tray has had so far.
const named = (tray, name) => tray.events.filter((e) => e.event === name);

// The first event of this name, failing with every event the tray had.
async function heard(tray, name) {
  const event = await tray.next(name, 10000);
  assert.ok(event, `no "${name}" came; the tray had: ${JSON.stringify(tray.events)}`);
  return event;
}

function stopDesktop(desktop) {
  for (const child of children) child.kill('SIGKILL');
  const stopped = s.stopSession(desktop.session);
  if (stopped.code !== 0) throw new Error(`the session did not stop:\n${stopped.log}`);
}

// Polls `probe` until it gives something other than undefined, or fails
// after `ms` with `what` in the message. A failed wait leaves a picture of
// the screen in build/test-shots, named in the message, to look at. The
// default is generous: a wait that succeeds ends as soon as it can, and a
// busy machine must not fail one.
async function waitFor(what, probe, ms = 20000) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await probe();
    if (value !== undefined) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}${failureShot(what)}`);
    await screen.sleep(50);
  }
}

function failureShot(what) {
  try {
    const folder = path.join(s.root, 'build', 'test-shots');
    fs.mkdirSync(folder, { recursive: true });
    const name = `${process.env.QB_LINUX_HOST || 'xfce'}-${Date.now()}-${what.replace(/[^a-z0-9]+/gi, '-').slice(0, 60)}.png`;
    return ` (the screen: ${screen.saveScreenshot(path.join(folder, name))})`;
  } catch {
    return '';
  }
}

// Where pixels of exactly `colour` are on the screen, or undefined; while
// the host may still drop an icon it has just drawn, undefined too.
function findColour(desktop, colour) {
  const found = screen.iconsSettled() ? screen.findColor(hex(colour)) : null;
  if (!found) return undefined;
  const { x, y, width, height } = found.box;
  return { left: x, top: y, right: x + width - 1, bottom: y + height - 1, x: found.x, y: found.y };
}

// Waits until no pixel of `colour` is drawn. An ended tray's icon can stay
// on the panel a while (GNOME's extension keeps an item half a second after
// its bus name went), and an icon drawn meanwhile beside it slides into its
// place when it goes: a case that looked for its icon then would click where
// the icon was.
async function iconGone(desktop, colour, ms = 20000) {
  return waitFor(`#${hex(colour)} gone from the screen`, () => (screen.findColor(hex(colour)) ? undefined : true), ms);
}

// Clicks the icon in `box` with `button` and waits until a menu is drawn
// and has stopped changing (menus fade or slide in on some hosts). Gives
// the menu: its rectangle, its body, its entries and the screen before it
// opened, for menuGone.
async function openMenu(desktop, box, { button = 3, ms = 10000, heardBy = null } = {}) {
  const what = `a menu drawn after the ${BUTTONS[button]} click`;
  const from = heardBy ? named(heardBy, 'right-click').length : 0;
  let menu = await screen.openMenu(box.x, box.y, { button: BUTTONS[button], timeout: ms });
  // Plasma's tray applet, just started, was seen to let the first right
  // click on its first icon pass: something was drawn beside the pointer,
  // but the tray heard neither the opening nor the choice. A tray that
  // heard no opening is clicked again once, after what was drawn has gone;
  // said on stderr, so that a run's log shows it.
  if (menu && heardBy && !(await waitFor('the opening heard', () => named(heardBy, 'right-click').length > from || undefined, 5000)
    .catch(() => false))) {
    process.stderr.write(`the ${BUTTONS[button]} click at ${box.x},${box.y} drew something, but the tray heard no opening; clicking again\n`);
    screen.dismissMenu();
    await screen.menuGone(menu);
    menu = await screen.openMenu(box.x, box.y, { button: BUTTONS[button], timeout: ms });
  }
  if (!menu) throw new Error(`timed out waiting for ${what}${failureShot(what)}`);
  return menu;
}

// Clicks the entry at this index (0 for the first one drawn) of an open menu.
function chooseEntry(desktop, menu, index) {
  screen.chooseEntry(menu, index);
}

// Waits until the menu is no longer drawn.
async function menuGone(desktop, menu, ms = 10000) {
  const what = 'the menu to close';
  if (!(await screen.menuGone(menu, { timeout: ms }))) throw new Error(`timed out waiting for ${what}${failureShot(what)}`);
  return true;
}

// Closes whatever menu is open as a user would (dev/linux-desktop.js says how
// on each host).
function dismissMenu(desktop) {
  screen.dismissMenu();
}

// The patch of screen that changed since `before` once it is drawn whole
// and steady (a notification's banner sliding in), at least as big as a
// menu; for things other than menus, such as notifications.
// With `near` ({ x, y }), only a patch beside that point counts.
function drawnPatch(desktop, before, { ms = 20000, near = null } = {}) {
  let last = null;
  return waitFor('something drawn', () => {
    const shot = screen.screenshot();
    const rect = near ? pixels.patchNear(before, shot, near.x, near.y, pixels.MIN_MENU) : pixels.changedPatch(before, shot);
    const big = rect && rect.width >= pixels.MIN_MENU.width && rect.height >= pixels.MIN_MENU.height;
    const steady = big && last && ['x', 'y', 'width', 'height'].every((k) => last.rect[k] === rect[k])
      && pixels.sameShare(last.shot, shot, rect) === 1;
    last = big ? { rect, shot } : null;
    return steady ? rect : undefined;
  }, ms);
}

// Waits until a patch looks as it did before it was drawn; `meanwhile(n)`,
// when given, runs before each look (the n-th), for input a host waits on.
function patchGone(desktop, before, rect, { ms = 20000, meanwhile = null } = {}) {
  let n = 0;
  return waitFor('the patch to go', () => {
    if (meanwhile) meanwhile(n++);
    return pixels.sameShare(before, screen.screenshot(), rect) > 0.95 ? true : undefined;
  }, ms);
}

module.exports = {
  drawnPatch,
  patchGone,
  screenshotPixels: () => screen.screenshot(),
  hover: (desktop, box) => screen.move(box.x, box.y),
  openMenu,
  dismissMenu,
  chooseEntry,
  menuGone,
  screenshot: (desktop, file) => screen.saveScreenshot(file),
  startDesktop,
  enterDesktop,
  stopDesktop,
  waitFor,
  findColour,
  iconGone,
  sleep: screen.sleep,
  startTray,
  shownTray,
  named,
  heard,
  picture: (desktop, colour, format) => screen.makeIcon(hex(colour), { format }),
  click: (desktop, x, y, button) => screen.click(x, y, BUTTONS[button]),
  move: (desktop, x, y) => screen.move(x, y),
  itemOf: (desktop, pid) => waitFor(`process ${pid}'s item`, async () => (await s.itemOf(pid, 0)) || undefined),
  callItem: (desktop, service, args) => s.callItem(service, args),
  registeredItems: () => s.registeredItems(),
  itemProperty: (service, name) => s.itemProperty(service, name),
};
