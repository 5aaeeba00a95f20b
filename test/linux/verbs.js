'use strict';
// The Linux tests' verbs in the form the menu and notification tests use:
// a desktop is { dir, env }, colours are numbers, buttons are X's numbers,
// and a wait fails with what it waited for instead of giving a falsy value.
// Built on support.js and the desktop driver, which do the work.
//
// The menu verbs (openMenu, chooseEntry, menuGone) read the menu off the
// screen, so that a test says what a user does on any host (xfce, lxqt,
// GNOME, Plasma, sway) and the desktop driver picks the input and the
// screenshot tool of that host.
const fs = require('fs');
const path = require('path');
const s = require('./support');
const pixels = require('./menu-pixels');

const screen = s.desktop;
const hex = (colour) => colour.toString(16).padStart(6, '0');
const BUTTONS = { 1: 'left', 2: 'middle', 3: 'right' };

function startDesktop(options = []) {
  const session = s.startSession(options);
  return { session, dir: session.dir, host: session.host, env: { ...process.env } };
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

// The smallest patch taken for a menu: a tooltip or a highlighted icon is
// smaller than any menu of one entry.
const MIN_MENU = { width: 60, height: 20 };

// Clicks the icon in `box` with `button` and waits until a menu is drawn
// and has stopped changing (menus fade or slide in on some hosts). Gives
// the menu: its rectangle, its body, its entries and the screen before it
// opened, for menuGone.
async function openMenu(desktop, box, { button = 3, ms = 10000 } = {}) {
  const before = screen.screenshot();
  screen.click(box.x, box.y, BUTTONS[button]);
  let last = null;
  return waitFor(`a menu drawn after the ${BUTTONS[button]} click`, () => {
    const shot = screen.screenshot();
    const rect = pixels.patchNear(before, shot, box.x, box.y, MIN_MENU);
    const big = Boolean(rect);
    // Steady: the same patch, drawn the same, twice running, since GNOME
    // fades its menus in and a half-drawn menu has faint entries.
    const steady = big && last && ['x', 'y', 'width', 'height'].every((k) => last.rect[k] === rect[k])
      && pixels.sameShare(last.shot, shot, rect) === 1;
    last = big ? { rect, shot } : null;
    if (!steady) return undefined;
    const body = pixels.menuBody(shot, rect, before);
    return { rect, body, entries: pixels.menuEntries(shot, body), before, shot };
  }, ms);
}

// Clicks the entry at this index (0 for the first one drawn) of an open menu.
function chooseEntry(desktop, menu, index) {
  const entry = menu.entries[index];
  if (!entry) throw new RangeError(`the menu shows ${menu.entries.length} entries, not ${index + 1}`);
  screen.click(menu.body.x + Math.max(entry.inkLeft, 12), entry.y, 'left');
}

// Waits until the menu is no longer drawn: its body's background colour no
// longer fills its place (what was there before may itself have changed,
// an icon drawn as hovered, a tooltip gone).
function menuGone(desktop, menu, ms = 10000) {
  return waitFor('the menu to close', () => (pixels.colourShare(screen.screenshot(), menu.body, menu.body.background) < 0.3
    ? true : undefined), ms);
}

// Closes whatever menu is open as a user would: Escape on X11, where the
// menu has the keyboard; under sway, where the headless seat has no
// keyboard, a click on the empty desktop. Either way the pointer ends in the
// middle of the screen, away from the panel, since Plasma draws a hovered
// icon lighter and the next tray's icon may take the same place.
function dismissMenu(desktop) {
  const { width, height } = screen.screenSize();
  if (screen.wayland()) {
    screen.click(Math.floor(width / 2), Math.floor(height / 2), 'left');
  } else {
    screen.key('escape');
    screen.move(Math.floor(width / 2), Math.floor(height / 2));
  }
}

// The patch of screen that changed since `before` once it is drawn whole
// and steady (a notification's banner sliding in), at least as big as a
// menu; for things other than menus, such as notifications.
// With `near` ({ x, y }), only a patch beside that point counts.
function drawnPatch(desktop, before, { ms = 20000, near = null } = {}) {
  let last = null;
  return waitFor('something drawn', () => {
    const shot = screen.screenshot();
    const rect = near ? pixels.patchNear(before, shot, near.x, near.y, MIN_MENU) : pixels.changedPatch(before, shot);
    const big = rect && rect.width >= MIN_MENU.width && rect.height >= MIN_MENU.height;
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
  stopDesktop,
  waitFor,
  findColour,
  sleep: screen.sleep,
  startTray,
  picture: (desktop, colour, format) => screen.makeIcon(hex(colour), { format }),
  click: (desktop, x, y, button) => screen.click(x, y, BUTTONS[button]),
  move: (desktop, x, y) => screen.move(x, y),
  itemOf: (desktop, pid) => waitFor(`process ${pid}'s item`, async () => (await s.itemOf(pid, 0)) || undefined),
  callItem: (desktop, service, args) => s.callItem(service, args),
  registeredItems: () => s.registeredItems(),
  itemProperty: (service, name) => s.itemProperty(service, name),
};
