'use strict';
// Shared helpers for the tests that run in node.exe under Wine: the add-on,
// the desktop helper program, icon files and polling.
const { spawnSync } = require('child_process');
const path = require('path');
const v8 = require('v8');
const vm = require('vm');
const {
  toolPath, tool, toolAsync, makeIcon, trayWindows, sleep,
} = require('../tools/desktop');

const root = path.join(__dirname, '..', '..');
const addonPath = path.join(root, 'build', 'Release', 'quillbox.node');

function loadAddon() {
  return require(addonPath);
}

async function waitFor(predicate, { timeout = 5000, interval = 50 } = {}) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await predicate();
    if (value) return value;
    if (Date.now() > end) return value;
    await sleep(interval);
  }
}

// Where an icon of this colour shows in the taskbar right now, or null.
function iconPosition(hex) {
  const out = tool(['find-color', hex], { allowFailure: true });
  if (!out || out === 'none') return null;
  const [x, y] = out.split(/\s+/).map(Number);
  return { x, y };
}

function waitForIcon(hex, timeout = 5000) {
  return waitFor(() => iconPosition(hex), { timeout });
}

async function waitForIconGone(hex, timeout = 5000) {
  return waitFor(() => iconPosition(hex) === null, { timeout });
}

// Moves the pointer and waits until the desktop reports it there: under Wine
// the move reaches the X server asynchronously, and a menu opened before it
// lands would open at the old place.
function moveCursor(x, y, timeout = 3000) {
  const end = Date.now() + timeout;
  tool(['move', x, y]);
  while (tool(['cursor']) !== `${x} ${y}`) {
    if (Date.now() > end) throw new Error(`the pointer did not reach ${x},${y}`);
    tool(['move', x, y]);
  }
}

function post(hwnd, message, wParam, lParam) {
  tool(['post', hwnd, message, wParam, lParam]);
}

// Runs a script in a child node.exe and returns its exit code and output.
function runNode(script, { args = [], timeout = 60000, env = {} } = {}) {
  const result = spawnSync(process.execPath,
    ['--expose-gc', '-e', script, ...args], {
      encoding: 'utf8', timeout, windowsHide: true,
      env: { ...process.env, QUILLBOX_ADDON: addonPath, ...env },
    });
  return {
    code: result.status, signal: result.signal, error: result.error,
    stdout: result.stdout || '', stderr: result.stderr || '',
  };
}

// The garbage collector, available without a command-line flag.
function getGc() {
  v8.setFlagsFromString('--expose-gc');
  return vm.runInNewContext('gc');
}

module.exports = {
  root, addonPath, toolPath, loadAddon, tool, toolAsync, makeIcon, sleep, waitFor,
  iconPosition, waitForIcon, waitForIconGone, trayWindows, moveCursor, post, runNode,
  getGc,
};
