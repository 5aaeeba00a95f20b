'use strict';
// Shared helpers for the tests that run in node.exe under Wine: the add-on,
// the desktop helper program, icon files and polling.
const { execFile, execFileSync, spawnSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const v8 = require('v8');
const vm = require('vm');

const root = path.join(__dirname, '..', '..');
const addonPath = path.join(root, 'build', 'Release', 'quillbox.node');
const toolPath = path.join(root, 'build', 'tools', 'traytool.exe');
const iconDir = fs.mkdtempSync(path.join(os.tmpdir(), 'quillbox-icons-'));

function loadAddon() {
  return require(addonPath);
}

// Runs the desktop helper program and returns its output, trimmed. Throws
// when it exits non-zero, unless `allowFailure` is set.
function tool(args, { allowFailure = false, timeout = 15000 } = {}) {
  try {
    return execFileSync(toolPath, args.map(String), {
      encoding: 'utf8', timeout, windowsHide: true,
    }).trim();
  } catch (error) {
    if (allowFailure && error.status !== null) return null;
    throw error;
  }
}

// The same without blocking the JavaScript thread, so the add-on's events
// are delivered while the helper runs.
function toolAsync(args, { timeout = 15000 } = {}) {
  return new Promise((resolve, reject) => {
    execFile(toolPath, args.map(String), { encoding: 'utf8', timeout, windowsHide: true },
      (error, stdout, stderr) => (error ? reject(Object.assign(error, { stderr })) : resolve(stdout.trim())));
  });
}

// Writes a one-colour icon file and returns its path; a colour of its own
// lets a test find its icon in the taskbar.
function makeIcon(hex) {
  const file = path.join(iconDir, `${hex}.ico`);
  if (!fs.existsSync(file)) tool(['make-icon', file, hex]);
  return file;
}

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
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

// The message windows of the trays of a process, as hex handles.
function trayWindows(pid = process.pid) {
  const out = tool(['list-trays', pid]);
  return out ? out.split(/\r?\n/).map((line) => line.split(/\s+/)[0]) : [];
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
