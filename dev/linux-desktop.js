'use strict';
// Driving a Linux desktop (the session of scripts/linux-session.sh) from
// Linux node: find an icon by its colour on the screen, click it, press
// keys, read whether a menu or a notification is open, read a window's
// state by its title. On X11 the X tools do the work; in a Wayland session
// (sway) the screen is read with grim and the pointer is the session's own
// virtual pointer (test/tools/linux/wl-pointer.c), while windows and keys
// stay X's, which is all Xwayland offers a client that is not Wayland's.
// The verbs carry the names of traytool's commands on the Windows side
// (dev/desktop.js: find-color, click, move, cursor, key, menu-rect,
// wait-menu, window-state, find-window), so that a test shared by both
// platforms can say the same thing on either. It uses the X tools the
// session needs anyway (xdotool, xwininfo, xprop, ImageMagick) and
// nothing but Node's own modules; every program runs on process.env.DISPLAY.
const { execFileSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const { sleep, waitFor, iconWaits, iconFolder } = require('./waiting');
const pixels = require('./menu-pixels');

function run(program, args, { allowFailure = false, timeout = 10000, encoding = 'utf8' } = {}) {
  try {
    return execFileSync(program, args.map(String), {
      encoding, timeout, maxBuffer: 64 * 1024 * 1024, stdio: ['ignore', 'pipe', 'pipe'],
    });
  } catch (error) {
    if (allowFailure && error.status !== null && error.status !== undefined) return null;
    throw error;
  }
}

// --- the screen -------------------------------------------------------------

// True in the session of a Wayland compositor, where the screen and the
// pointer are the compositor's and not the X server's.
function wayland() {
  return Boolean(process.env.WAYLAND_DISPLAY) && Boolean(process.env.QB_LINUX_POINTER);
}

// The root window's size, asked once per display of a session: one process
// may run several sessions in turn, which can get the same display number
// with another screen size.
const screens = new Map();
function screenSize() {
  if (wayland()) return waylandShot().size;
  const display = `${process.env.DISPLAY} ${process.env.QB_LINUX_SESSION_DIR || ''}`;
  if (!screens.has(display)) {
    const info = run('xwininfo', ['-root']);
    const width = Number(/Width: (\d+)/.exec(info)[1]);
    const height = Number(/Height: (\d+)/.exec(info)[1]);
    screens.set(display, { width, height });
  }
  return screens.get(display);
}

// A picture of the whole screen as 8-bit RGB triples, row by row. import
// reads the root window with XGetImage, which on Xvfb holds what every
// window drew, the panel's tray included; it takes about 50 ms.
function screenshot() {
  if (wayland()) return waylandShot().shot;
  const { width, height } = screenSize();
  const pixels = run('import', ['-window', 'root', '-depth', '8', 'rgb:-'], { encoding: 'buffer' });
  if (pixels.length !== width * height * 3) {
    throw new Error(`a screenshot of ${pixels.length} bytes for a ${width}x${height} screen`);
  }
  return { width, height, pixels };
}

// The compositor's whole output as grim gives it, a binary PPM (P6).
function waylandShot() {
  const ppm = run('grim', ['-t', 'ppm', '-'], { encoding: 'buffer' });
  const header = /^P6\s+(\d+)\s+(\d+)\s+255\s/.exec(ppm.subarray(0, 32).toString('latin1'));
  if (!header) throw new Error('grim gave no PPM picture');
  const width = Number(header[1]);
  const height = Number(header[2]);
  const pixels = ppm.subarray(header[0].length);
  if (pixels.length !== width * height * 3) {
    throw new Error(`a screenshot of ${pixels.length} bytes for a ${width}x${height} output`);
  }
  return { size: { width, height }, shot: { width, height, pixels } };
}

// Saves a picture of the screen as a PNG file.
function saveScreenshot(file) {
  if (wayland()) run('grim', ['-t', 'png', file]);
  else run('import', ['-window', 'root', file]);
  return file;
}

// Where the pixels of exactly this colour are, as the centre of their
// bounding box and the box itself, or null when none shows. An icon of one
// solid colour keeps that colour exactly in its inside however the panel
// scales it, while a near colour would also match the scaled edges. GNOME
// Shell alone draws every tray icon a little dimmed (ff00aa as f000a0, each
// channel times 0.94), so there the colour is looked for as it draws it.
function findColor(hex, area = null) {
  if (process.env.QB_LINUX_HOST === 'gnome') {
    return findExactColor(hex, area) || findExactColor(hex, area, GNOME_ICON_DIMMING);
  }
  return findExactColor(hex, area);
}

const GNOME_ICON_DIMMING = 240 / 255;

// Matches the colour times `factor`, each channel rounded as GNOME's blend
// rounds it (seen for every test colour: e15e02 is drawn as d45802), and
// exactly, since the tests' colours differ by one in a channel.
function findExactColor(hex, area, factor = 1) {
  const shot = screenshot();
  const rgb = Number.parseInt(hex, 16);
  const [r0, g0, b0] = [rgb >> 16, (rgb >> 8) & 0xff, rgb & 0xff].map((c) => Math.round(c * factor));
  const near = (value, want) => value === want;
  const { x: x0 = 0, y: y0 = 0, width: w = shot.width, height: h = shot.height } = area || {};
  let left = Infinity; let top = Infinity; let right = -1; let bottom = -1;
  for (let y = Math.max(0, y0); y < Math.min(shot.height, y0 + h); y += 1) {
    let i = (y * shot.width + Math.max(0, x0)) * 3;
    for (let x = Math.max(0, x0); x < Math.min(shot.width, x0 + w); x += 1, i += 3) {
      if (near(shot.pixels[i], r0) && near(shot.pixels[i + 1], g0) && near(shot.pixels[i + 2], b0)) {
        if (x < left) left = x;
        if (x > right) right = x;
        if (y < top) top = y;
        bottom = y;
      }
    }
  }
  if (right < 0) return null;
  return {
    x: Math.floor((left + right) / 2),
    y: Math.floor((top + bottom) / 2),
    box: { x: left, y: top, width: right - left + 1, height: bottom - top + 1 },
  };
}

// A wait for an icon to show can be held back by a gate, while the session
// knows an icon could still go again by a fault of its host (GNOME's
// extension dropping an item as it sets it up: test/linux/gnome-drops.js).
let iconGate = null;
function setIconGate(gate) {
  iconGate = gate;
}

function iconsSettled() {
  return !iconGate || iconGate();
}

const { waitForIconGone } = iconWaits(findColor);
// Waits until the icon is drawn and drawn the same twice running, since
// Plasma grows a new icon into its place. Generous by default: a host that
// repairs or draws late is not a failure. Plasma draws a hovered icon
// lighter, so there the pointer is first taken off the icons.
async function waitForIcon(hex, timeout = 20000) {
  if (process.env.QB_LINUX_HOST === 'plasma') pointerOffPanel();
  let last = null;
  return waitFor(() => {
    const found = iconsSettled() ? findColor(hex) : null;
    const same = found && last && ['x', 'y', 'width', 'height'].every((k) => found.box[k] === last.box[k]);
    last = found;
    return same ? found : null;
  }, { timeout });
}

// Plasma's panel is along the bottom of the screen.
function pointerOffPanel() {
  const { width, height } = screenSize();
  const at = cursor();
  if (at.y >= height - 60) move(Math.floor(width / 2), Math.floor(height / 2));
}

// --- icon files -------------------------------------------------------------

// Writes a one-colour icon file (.ico, 32-bit, as on Windows, or .png) and
// returns its path; a colour of its own lets a test find its icon on the
// screen. ImageMagick writes it, the same way traytool's make-icon does on
// the Windows side.
function makeIcon(hex, { size = 32, format = 'ico' } = {}) {
  if (!/^[0-9a-f]{6}$/i.test(hex)) throw new RangeError(`colour must be RRGGBB, got ${hex}`);
  const file = path.join(iconFolder(), `${hex}-${size}.${format}`);
  if (!fs.existsSync(file)) {
    const target = format === 'png' ? `PNG32:${file}` : `ICO:${file}`;
    run('convert', ['-size', `${size}x${size}`, `xc:#${hex}`, '-alpha', 'on', target]);
  }
  return file;
}

// --- the pointer and the keyboard ------------------------------------------

const BUTTONS = { left: ['1'], middle: ['2'], right: ['3'], double: ['--repeat', '2', '1'] };

// The virtual pointer of a Wayland session takes one command a line from
// its FIFO and notes each one handled in the file beside it, which is
// waited on here so that a click has reached the compositor when this
// returns, as xdotool's has. Where it last went is remembered for cursor().
const waylandPointer = { x: 0, y: 0 };
function pointerCommand(...words) {
  const fifo = process.env.QB_LINUX_POINTER;
  const done = fifo.replace(/\.in$/, '.done');
  const before = fs.readFileSync(done, 'utf8').split('\n').length;
  fs.writeFileSync(fifo, `${words.join(' ')}\n`);
  const end = Date.now() + 10000;
  const nap = new Int32Array(new SharedArrayBuffer(4));
  for (;;) {
    const lines = fs.readFileSync(done, 'utf8').split('\n');
    if (lines.length > before) {
      if (lines[before - 1] !== 'done') throw new Error(`the virtual pointer refused "${words.join(' ')}"`);
      break;
    }
    if (Date.now() > end) throw new Error(`the virtual pointer did not answer "${words.join(' ')}"`);
    Atomics.wait(nap, 0, 0, 5);
  }
  [waylandPointer.x, waylandPointer.y] = [Number(words[1]), Number(words[2])];
}

// The xdotool words that bring the pointer to a point and wait until it is
// there. A --sync move to where the pointer already is waits for a motion
// that never comes, so none is asked for then.
//
// A pointer that is already there is moved off by a pixel and back first:
// GNOME Shell only sends a press to the actor it last saw the pointer enter,
// so a click on an icon drawn under a pointer that has not moved since (the
// next test's icon in the last one's place) would go to nothing.
function moveWords(x, y) {
  const at = cursor();
  return at.x === x && at.y === y ? ['mousemove', '--sync', x > 0 ? x - 1 : x + 1, y, 'mousemove', '--sync', x, y]
    : ['mousemove', '--sync', x, y];
}

// Moves the pointer there and clicks, in one xdotool call, so that nothing
// can move the pointer between the two.
function click(x, y, button = 'left') {
  const args = BUTTONS[button];
  if (!args) throw new RangeError(`unknown button ${button}`);
  if (wayland()) {
    if (button === 'double') {
      pointerCommand('click', x, y, 'left');
      pointerCommand('click', x, y, 'left');
    } else {
      pointerCommand('click', x, y, button);
    }
    return;
  }
  run('xdotool', [...moveWords(x, y), 'click', ...args]);
}

// The wheel, as X buttons 4 to 7; Linux only for now (traytool has no wheel).
const WHEEL = { up: '4', down: '5', left: '6', right: '7' };

function scroll(x, y, direction) {
  if (!WHEEL[direction]) throw new RangeError(`unknown wheel direction ${direction}`);
  if (wayland()) {
    pointerCommand('scroll', x, y, direction);
    return;
  }
  run('xdotool', [...moveWords(x, y), 'click', WHEEL[direction]]);
}

function move(x, y) {
  if (wayland()) {
    pointerCommand('move', x, y);
    return;
  }
  const words = moveWords(x, y);
  if (words.length) run('xdotool', words);
}

function cursor() {
  if (wayland()) return { ...waylandPointer };
  const out = run('xdotool', ['getmouselocation', '--shell']);
  return { x: Number(/^X=(\d+)/m.exec(out)[1]), y: Number(/^Y=(\d+)/m.exec(out)[1]) };
}

// The key names of traytool's key command, as X keysyms; any other name is
// passed on as a keysym of its own.
const KEYS = {
  down: 'Down', up: 'Up', left: 'Left', right: 'Right', return: 'Return',
  escape: 'Escape', tab: 'Tab', space: 'space',
};

function key(...names) {
  run('xdotool', ['key', '--delay', '30', ...names.map((name) => KEYS[name] || name)]);
}

// --- windows ----------------------------------------------------------------

// The top-level windows that are viewable now, with their geometry.
function viewableWindows() {
  const tree = run('xwininfo', ['-root', '-children']);
  const windows = [];
  for (const line of tree.split('\n')) {
    const m = /^\s+(0x[0-9a-f]+) .*\s(\d+)x(\d+)\+(-?\d+)\+(-?\d+)\s+\+(-?\d+)\+(-?\d+)\s*$/.exec(line);
    if (!m) continue;
    const info = run('xwininfo', ['-id', m[1]], { allowFailure: true });
    if (!info || !/Map State: IsViewable/.test(info)) continue;
    windows.push({
      id: m[1], x: Number(m[6]), y: Number(m[7]), width: Number(m[2]), height: Number(m[3]),
    });
  }
  return windows;
}

function property(id, name) {
  return run('xprop', ['-id', id, name], { allowFailure: true }) || '';
}

// The open menu's rectangle on the screen, or null. GTK's menus (the
// panel draws the item's menu itself) are override-redirect windows typed
// as popup or drop-down menus, which is how they are told from the panel.
function menuRect() {
  for (const w of viewableWindows()) {
    if (/_NET_WM_WINDOW_TYPE_(POPUP|DROPDOWN)_MENU/.test(property(w.id, '_NET_WM_WINDOW_TYPE'))) {
      return { x: w.x, y: w.y, width: w.width, height: w.height };
    }
  }
  return null;
}

function waitMenu(ms = 5000) {
  return waitFor(() => menuRect(), { timeout: ms });
}

// --- menus read off the screen ------------------------------------------------

// menuRect and waitMenu see GTK's and Qt's X windows only. GNOME Shell draws
// its menus inside the compositor and sway's are Wayland popups, so the
// verbs below read a menu by what is drawn (dev/menu-pixels.js) and choose in
// it with the pointer, which reaches every host: under sway waybar never
// binds a keyboard on the headless seat. A menu they give is its rectangle
// (x, y, width, height) with what was read of it: its body, its entries top
// to bottom, the screen before it opened and the point it opened from.

// Clicks (x, y) with `button` and waits until a menu is drawn beside that
// point and has stopped changing; the menu, or null when none came.
// GNOME Shell draws an item's icon before its extension has read the
// item's menu, and a click meanwhile opens nothing (and tells the item
// nothing). There a click after which nothing at all was drawn near the
// icon is made once more; a menu still fading in is waited for instead.
const GNOME_RETRY_MS = 4000;

async function openMenu(x, y, { button = 'right', timeout = 10000 } = {}) {
  const before = screenshot();
  click(x, y, button);
  if (process.env.QB_LINUX_HOST !== 'gnome') return readMenu({ before, at: { x, y } }, { timeout });
  const menu = await readMenu({ before, at: { x, y } }, { timeout: GNOME_RETRY_MS });
  if (menu || pixels.patchNear(before, screenshot(), x, y, pixels.MIN_MENU)) {
    return menu || readMenu({ before, at: { x, y } }, { timeout });
  }
  // Said on stderr, as a repaired item is (test/linux/gnome-drops.js), so
  // that a run's log shows how often the host needed a second click.
  process.stderr.write(`GNOME Shell drew no menu after the click at ${x},${y}; clicking again\n`);
  click(x, y, button);
  return readMenu({ before, at: { x, y } }, { timeout });
}

// Reads the menu opened from `menu.at` again once it is drawn steady: the
// same patch, drawn the same, twice running, since GNOME fades its menus in
// and a half-drawn menu has faint entries, and a menu whose entries changed
// while it was open is drawn anew.
function readMenu({ before, at }, { timeout = 10000 } = {}) {
  let last = null;
  return waitFor(() => {
    const shot = screenshot();
    const rect = pixels.patchNear(before, shot, at.x, at.y, pixels.MIN_MENU);
    const steady = rect && last && ['x', 'y', 'width', 'height'].every((k) => last.rect[k] === rect[k])
      && pixels.sameShare(last.shot, shot, rect) === 1;
    last = rect ? { rect, shot } : null;
    if (!steady) return null;
    const body = pixels.menuBody(shot, rect, before);
    return { ...rect, rect, body, entries: pixels.menuEntries(shot, body), before, shot, at };
  }, { timeout });
}

// Clicks the entry at this index (0 for the first one drawn; separators are
// no entries) of an open menu, a little inside its text's start.
function chooseEntry(menu, index) {
  const entry = menu.entries[index];
  if (!entry) throw new RangeError(`the menu shows ${menu.entries.length} entries, not ${index + 1}`);
  click(menu.body.x + Math.max(entry.inkLeft, 12), entry.y, 'left');
}

// Closes whatever menu is open as a user would: Escape on X11, where the
// menu has the keyboard; under sway, where the headless seat has no
// keyboard, a click on the empty desktop. Either way the pointer ends in the
// middle of the screen, away from the panel, since Plasma draws a hovered
// icon lighter and the next tray's icon may take the same place.
function dismissMenu() {
  const { width, height } = screenSize();
  if (wayland()) {
    click(Math.floor(width / 2), Math.floor(height / 2), 'left');
  } else {
    key('escape');
    move(Math.floor(width / 2), Math.floor(height / 2));
  }
}

// Waits until the menu is no longer drawn, and gives whether it went: its
// body's background colour no longer fills its place (what was there before
// may itself have changed, an icon drawn as hovered, a tooltip gone).
function menuGone(menu, { timeout = 10000 } = {}) {
  return waitFor(() => pixels.colourShare(screenshot(), menu.body, menu.body.background) < 0.3, { timeout });
}

// The notification windows on the screen, as rectangles. Notification
// daemons type their windows as notifications (EWMH), which tells them from
// every other window without knowing the daemon; the Windows side's
// counterpart is traytool's list of balloon windows.
function notifications() {
  return viewableWindows()
    .filter((w) => /_NET_WM_WINDOW_TYPE_NOTIFICATION/.test(property(w.id, '_NET_WM_WINDOW_TYPE')));
}

// The buttons at the bottom of a notification window, left to right, read
// from the screen, since where a daemon puts them depends on its layout and
// on the text. Below the text a notification is plain background except for
// the row of buttons, so that row is the lowest band of rows holding other
// colours, and each button is a run of columns in it. The window's edge
// (its border and shadow) is left out.
function notificationButtons(w) {
  const shot = screenshot();
  const EDGE = 3;
  const MIN_BUTTON_HEIGHT = 8;
  const at = (x, y) => {
    const i = (y * shot.width + x) * 3;
    return (shot.pixels[i] << 16) | (shot.pixels[i + 1] << 8) | shot.pixels[i + 2];
  };
  const background = at(w.x + EDGE, w.y + EDGE);
  const x0 = w.x + EDGE; const x1 = w.x + w.width - EDGE;
  const rowBusy = (y) => {
    for (let x = x0; x < x1; x += 1) if (at(x, y) !== background) return true;
    return false;
  };
  // Thin bands (the shading along the window's lower edge) are no buttons.
  let top = w.y + w.height - EDGE;
  let bottom;
  do {
    bottom = top - 1;
    while (bottom > w.y + EDGE && !rowBusy(bottom)) bottom -= 1;
    top = bottom;
    while (top > w.y + EDGE && rowBusy(top - 1)) top -= 1;
  } while (bottom > w.y + EDGE && bottom - top + 1 < MIN_BUTTON_HEIGHT);
  if (bottom <= w.y + EDGE) return [];
  const buttons = [];
  let start = -1;
  for (let x = x0; x <= x1; x += 1) {
    let busy = false;
    for (let y = top; x < x1 && y <= bottom && !busy; y += 1) busy = at(x, y) !== background;
    if (busy && start < 0) start = x;
    if (!busy && start >= 0) {
      buttons.push({ x: Math.floor((start + x - 1) / 2), y: Math.floor((top + bottom) / 2),
        box: { x: start, y: top, width: x - start, height: bottom - top + 1 } });
      start = -1;
    }
  }
  return buttons;
}

// The X window whose title is exactly this, or null. The search covers
// unmapped windows too, which a window manager leaves out of its list.
function findWindow(title) {
  const pattern = `^${title.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`;
  const out = run('xdotool', ['search', '--name', pattern], { allowFailure: true });
  const ids = out ? out.trim().split('\n').filter(Boolean) : [];
  return ids.length === 0 ? null : `0x${Number(ids[0]).toString(16)}`;
}

// A window's state by its title, in the terms of the add-on's window
// helpers: visible when mapped and not iconified, minimized when the window
// manager iconified it (WM_STATE Iconic or _NET_WM_STATE_HIDDEN). Null when
// no window has that title.
function windowState(title) {
  const id = findWindow(title);
  if (id === null) return null;
  const info = run('xwininfo', ['-id', id], { allowFailure: true }) || '';
  const wmState = property(id, 'WM_STATE');
  const netState = property(id, '_NET_WM_STATE');
  const minimized = /window state: Iconic/.test(wmState) || /_NET_WM_STATE_HIDDEN/.test(netState);
  const mapped = /Map State: IsViewable/.test(info);
  return { id, visible: mapped && !minimized, minimized };
}

// --- what an item holds ------------------------------------------------------

// What the panel shows of an item's tooltip cannot be read off the screen as
// text, so the tooltip is read where the panel reads it: the ToolTip
// property of the item on the session bus. The item is the one whose 16-pixel
// picture has this colour at its centre.
function busProperty(service, name) {
  const out = run('busctl', ['--user', '--json=short', 'get-property', service, '/StatusNotifierItem',
    'org.kde.StatusNotifierItem', name], { allowFailure: true });
  return out === null ? null : JSON.parse(out).data;
}

// A watcher lists an item as its bus name, or its name and object path:
// KDE's watchers join the two with a slash, GNOME's with an at sign (an item
// registered by its unique name, as test/linux/gnome-drops.js does, is
// ":1.26@/StatusNotifierItem" there). A bus name holds neither sign.
function itemService(entry) {
  return entry.split(/[@/]/)[0];
}

function itemOfColor(hex) {
  const out = run('busctl', ['--user', '--json=short', 'get-property', 'org.kde.StatusNotifierWatcher',
    '/StatusNotifierWatcher', 'org.kde.StatusNotifierWatcher', 'RegisteredStatusNotifierItems']);
  const want = [0xff, ...Buffer.from(hex, 'hex')];
  for (const entry of JSON.parse(out).data) {
    const service = itemService(entry);
    const [small] = busProperty(service, 'IconPixmap') || [];
    if (!small) continue;
    const [width, height, bytes] = small;
    const centre = ((height >> 1) * width + (width >> 1)) * 4;
    if (want.every((byte, i) => bytes[centre + i] === byte)) return service;
  }
  return null;
}

// Whether the tooltip of the item showing this colour comes to have exactly
// this title.
async function waitToolTip(hex, text, { timeout = 20000 } = {}) {
  return Boolean(await waitFor(() => {
    const service = itemOfColor(hex);
    const tip = service && busProperty(service, 'ToolTip');
    return Boolean(tip) && tip[2] === text;
  }, { timeout }));
}

module.exports = {
  run, sleep, waitFor, screenSize, screenshot, saveScreenshot, wayland, findColor, setIconGate, iconsSettled, waitForIcon, waitForIconGone, makeIcon,
  click, scroll, move, cursor, key, menuRect, waitMenu, openMenu, readMenu, chooseEntry, dismissMenu, menuGone,
  notifications, notificationButtons, findWindow, windowState,
  itemOfColor, waitToolTip,
};
