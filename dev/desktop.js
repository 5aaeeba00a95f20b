'use strict';
// Driving the virtual desktop from node.exe: traytool, the helper program
// that does what JavaScript cannot do from inside Wine (list a process's
// tray windows, find icons by colour, post messages, write icon files).
// Shared by the tests, the scripts they run in child processes and the
// benchmarks; it needs nothing but Node's own modules.
const { execFile, execFileSync } = require('child_process');
const fs = require('fs');
const path = require('path');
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

// Writes a one-colour icon file and returns its path; a colour of its own
// lets a test or benchmark find its icon in the taskbar.
function makeIcon(hex) {
  const file = path.join(iconFolder(), `${hex}.ico`);
  if (!fs.existsSync(file)) tool(['make-icon', file, hex]);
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
function findColor(hex) {
  const out = tool(['find-color', hex], { allowFailure: true });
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

module.exports = {
  toolPath, tool, toolAsync, makeIcon, trayWindows, sleep,
  waitFor, findColor, waitForIcon, waitForIconGone, click, move, cursor, key, menuRect, waitMenu,
  findWindow, windowState,
};
