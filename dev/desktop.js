'use strict';
// Driving the virtual desktop from node.exe: traytool, the helper program
// that does what JavaScript cannot do from inside Wine (list a process's
// tray windows, find icons by colour, post messages, write icon files).
// Shared by the tests, the scripts they run in child processes and the
// benchmarks; it needs nothing but Node's own modules.
const { execFile, execFileSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');
const { sleep, waitFor, iconWaits, iconFolder } = require('./waiting');

const toolPath = path.join(__dirname, '..', 'build', 'tools', 'traytool.exe');

// Under load Wine now and then fails to start a program at all (spawn
// reports UNKNOWN and no exit status). Nothing of it ran then, so starting it
// again is safe; a program that ran and failed is never run twice.
const START_ATTEMPTS = 3;
const notStarted = (error) => error && error.code === 'UNKNOWN' &&
  (error.status === null || error.status === undefined);

// Runs traytool and returns its output, trimmed. A non-zero exit throws,
// or gives null when `allowFailure` is set; a timeout always throws.
function tool(args, { allowFailure = false, timeout = 20000 } = {}) {
  for (let attempt = 1; ; attempt += 1) {
    try {
      return execFileSync(toolPath, args.map(String), {
        encoding: 'utf8', timeout, windowsHide: true,
      }).trim();
    } catch (error) {
      if (notStarted(error) && attempt < START_ATTEMPTS) {
        Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 100);
        continue;
      }
      if (allowFailure && error.status !== null && error.status !== undefined) return null;
      throw error;
    }
  }
}

// The same without blocking the JavaScript thread, so that the add-on's
// events are delivered while traytool runs, as when a real click arrives.
function toolAsync(args, { timeout = 20000 } = {}, attempt = 1) {
  return new Promise((resolve, reject) => {
    execFile(toolPath, args.map(String), { encoding: 'utf8', timeout, windowsHide: true },
      (error, stdout, stderr) => {
        if (!error) resolve(stdout.trim());
        else if (notStarted(error) && attempt < START_ATTEMPTS) {
          setTimeout(() => toolAsync(args, { timeout }, attempt + 1).then(resolve, reject), 100);
        } else reject(Object.assign(error, { stderr }));
      });
  });
}

// A PNG of one opaque colour, written here because traytool writes ICO
// files only: eight-bit RGBA rows, each with filter byte 0, deflated by zlib.
const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const byte of bytes) c = CRC_TABLE[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function pngChunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'latin1');
  const tail = Buffer.alloc(4);
  tail.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, tail]);
}
function solidPng(hex, size) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header.set([8, 6, 0, 0, 0], 8);
  const rgba = Buffer.from(`${hex}ff`, 'hex');
  const row = Buffer.concat([Buffer.from([0]), ...Array(size).fill(rgba)]);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    pngChunk('IHDR', header),
    pngChunk('IDAT', zlib.deflateSync(Buffer.concat(Array(size).fill(row)))),
    pngChunk('IEND', Buffer.alloc(0)),
  ]);
}

// Writes a one-colour icon file (.ico by traytool, or .png) and returns its
// path; a colour of its own lets a test or benchmark find its icon in the
// taskbar. A 16-pixel ICO, the taskbar's size at 96 DPI, unless told.
function makeIcon(hex, { size = 16, format = 'ico' } = {}) {
  if (!/^[0-9a-f]{6}$/i.test(hex)) throw new RangeError(`colour must be RRGGBB, got ${hex}`);
  if (format !== 'ico' && format !== 'png') throw new RangeError(`unknown icon format ${format}`);
  const file = path.join(iconFolder(), size === 16 && format === 'ico' ? `${hex}.ico` : `${hex}-${size}.${format}`);
  if (fs.existsSync(file)) return file;
  if (format === 'png') fs.writeFileSync(file, solidPng(hex, size));
  else tool(['make-icon', file, hex, size]);
  return file;
}

// The message windows of the trays of a process, as hex handles.
function trayWindows(pid = process.pid) {
  const out = tool(['list-trays', pid]);
  return out ? out.split(/\r?\n/).map((line) => line.split(/\s+/)[0]) : [];
}

// The verbs a test shared with Linux uses (dev/linux-desktop.js has the
// same names, arguments and results), over traytool's commands.

// Where pixels of exactly this colour are in the taskbar: their centre, or null.
// On the taskbar, or within `area` ({ x, y, width, height }) as on Linux,
// such as an open menu.
function findColor(hex, area = null) {
  const region = area ? [area.x, area.y, area.width, area.height] : [];
  const out = tool(['find-color', hex, ...region], { allowFailure: true });
  if (!out || out === 'none') return null;
  const [x, y] = out.split(/\s+/).map(Number);
  return { x, y };
}

const { waitForIcon, waitForIconGone } = iconWaits(findColor);

function click(x, y, button = 'left') {
  tool(['click', x, y, button]);
}

function move(x, y) {
  tool(['move', x, y]);
}

function cursor() {
  const [x, y] = tool(['cursor']).split(/\s+/).map(Number);
  return { x, y };
}

function key(...names) {
  tool(['key', ...names]);
}

const rect = (out) => {
  if (!out || out === 'none') return null;
  const [left, top, right, bottom] = out.split(/\s+/).map(Number);
  return { x: left, y: top, width: right - left, height: bottom - top };
};

function menuRect() {
  return rect(tool(['menu-rect'], { allowFailure: true }));
}

// Waits without blocking the JavaScript thread, so that the add-on's
// events are delivered meanwhile.
async function waitMenu(ms = 5000) {
  try {
    return rect(await toolAsync(['wait-menu', ms], { timeout: ms + 20000 }));
  } catch (error) {
    if (error.code === 1) return null;
    throw error;
  }
}

// The menu verbs both drivers share (dev/linux-desktop.js reads its menus
// off the screen and chooses with the pointer): here the shell's menu is a
// window traytool finds and the keys reach it, as they reach every menu
// TrackPopupMenu shows.
async function openMenu(x, y, { button = 'right', timeout = 10000 } = {}) {
  click(x, y, button);
  return waitMenu(timeout);
}

function readMenu(menu, { timeout = 10000 } = {}) {
  return waitMenu(timeout);
}

// Down once per entry up to this index (0 for the first one; separators are
// passed over) and Return choose it.
function chooseEntry(menu, index) {
  key(...Array(index + 1).fill('down'), 'return');
}

function dismissMenu() {
  key('escape');
}

function menuGone(menu, { timeout = 10000 } = {}) {
  return waitFor(() => menuRect() === null, { timeout });
}

function findWindow(title) {
  const out = tool(['find-window', title], { allowFailure: true });
  return !out || out === 'none' ? null : out;
}

// SW_SHOWMINIMIZED (2) is the show command of a minimized window.
function windowState(title) {
  const id = findWindow(title);
  if (id === null) return null;
  const out = tool(['window-state', title], { allowFailure: true });
  if (!out || out === 'none') return null;
  const visible = /visible=1/.test(out);
  const minimized = /showCmd=2\b/.test(out);
  return { id, visible: visible && !minimized, minimized };
}

// The texts of the tooltip windows showing now.
function toolTips() {
  const out = tool(['tooltips']);
  return out ? out.split(/\r?\n/).map((line) => line.split(' ').slice(5).join(' ')) : [];
}

// Rests the pointer on the icon of this colour until the taskbar shows a
// tooltip with exactly this text, and gives whether it did; for '' whether
// no tooltip showed while the pointer rested there. The pointer is nudged now
// and then, since the shell starts its tip timer on pointer movement, and
// it is parked away from the taskbar before and after.
async function waitToolTip(hex, text, { timeout = 15000 } = {}) {
  const at = findColor(hex);
  if (!at) return false;
  const park = () => tool(['move', 400, 300]);
  park();
  await sleep(200);
  let nudge = 0;
  const rest = () => tool(['move', at.x + (nudge++ % 2), at.y]);
  try {
    if (text === '') {
      const shown = await waitFor(() => { rest(); return toolTips().some(Boolean); }, { timeout: 3000, interval: 700 });
      return !shown;
    }
    return await waitFor(() => { rest(); return toolTips().includes(text); }, { timeout, interval: 700 });
  } finally {
    park();
  }
}

module.exports = {
  toolPath, tool, toolAsync, makeIcon, trayWindows, sleep,
  waitFor, findColor, waitForIcon, waitForIconGone, click, move, cursor, key, menuRect, waitMenu,
  openMenu, readMenu, chooseEntry, dismissMenu, menuGone, findWindow, windowState, toolTips, waitToolTip,
};
