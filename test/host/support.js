'use strict';
// The shared vocabulary of the tests that run in node.exe under Wine: the
// add-on, the desktop helper program, icon files and polling, the Windows
// numbers (win32.js), the spy's log and one way to open a tray and learn
// what the tests address it by.
const assert = require('node:assert/strict');
const { spawnSync } = require('child_process');
const path = require('path');
const v8 = require('v8');
const vm = require('vm');
const {
  toolPath, tool, toolAsync, makeIcon, trayWindows, sleep,
} = require('../../dev/desktop');
const win32 = require('./win32');

const root = path.join(__dirname, '..', '..');
const addonPath = path.join(root, 'build', 'Release', 'quillbox.node');
const spyPath = path.join(root, 'build', 'tools', 'spy.node');

// Anything a crashing node.exe or Wine leaves on stderr.
const CRASH = /access violation|unhandled exception|page fault|backtrace|segmentation|fatal error|abort|wine: /i;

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

// The message windows of a process's trays: handle, UI thread and class.
function windowsOf(pid = process.pid) {
  const out = tool(['list-trays', pid]);
  if (!out) return [];
  return out.split(/\r?\n/).map((line) => {
    const [hwnd, , tid, cls] = line.split(/\s+/);
    return { hwnd, tid: Number(tid), cls };
  });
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

// The major version of the Wine the desktop runs on. Wine 8 and Wine 10
// differ in a few things a person would see (balloons, repainting, moves
// under a resting pointer); the cases of those say which one shows what.
let wineMajorCache;
function wineMajor() {
  if (wineMajorCache === undefined) wineMajorCache = Number(tool(['wine-version']).split('.')[0]);
  return wineMajorCache;
}

// Why a case that judges a balloon by what is drawn cannot run here, or
// false where balloons are drawn: Wine 10's explorer draws none on a desktop
// that has a taskbar (it returns before showing one whenever its own tray
// window is hidden, which on that desktop it always is).
function noBalloonsDrawn() {
  return wineMajor() >= 10 && `Wine ${wineMajor()} draws no balloons on a desktop with a taskbar`;
}

// Why a case that follows an icon by its pixels as it slides into a freed
// slot cannot run here, or false: Wine 10 does not repaint a slid icon until
// its picture changes, so its slot shows what was there before.
function noSlidIconRepaint() {
  return wineMajor() >= 10 && `Wine ${wineMajor()} does not repaint an icon that slides into a freed slot`;
}

// A place on the desktop away from the notification area, where a resting
// pointer is under no icon, so that a case leaves no icon under it.
function parkCursor() {
  moveCursor(300, 300);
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

// ---------------------------------------------------------------------------
// The spy: a test add-on that hooks the add-on's calls into user32 and
// shell32 and logs each one with a sequence number, its arguments, its
// result and its thread.

let spyLog = null;

// Installs the spy into the add-on, once per process, and gives its log with
// the filters the tests share. A file that wants every call in the log calls
// this before it makes its first tray. The spy hooks a module that is
// already loaded, so the add-on is loaded first.
function spy() {
  if (spyLog !== null) return spyLog;
  loadAddon();
  const addon = require(spyPath);
  addon.install(addonPath);
  // The sequence number of the latest record, the mark that "since" counts from.
  const lastSeq = () => {
    const records = addon.calls();
    return records.length === 0 ? 0 : records[records.length - 1].seq;
  };
  // The records after a mark, of one function when it is named.
  const since = (seq, fn) => (fn === undefined ? addon.calls() : addon.calls(fn)).filter((r) => r.seq > seq);
  // The Shell_NotifyIconW calls of one request, for one window when given,
  // after a mark when given.
  const notify = (message, { hWnd, since: seq = 0 } = {}) => since(seq, 'Shell_NotifyIconW')
    .filter((r) => r.message === message && (hWnd === undefined || r.hWnd === hWnd));
  spyLog = { ...addon, path: spyPath, lastSeq, since, notify };
  return spyLog;
}

// Makes a tray from a colour (an icon of that colour is made for it) or an
// icon file, and finds what the tests address it by: its message window and
// UI thread, and where the spy is installed the NIM_ADD its construction made,
// with the icon id. Given a test context `t`, the tray goes away with it.
function openTray(icon, { Class = loadAddon().NodeTray, t } = {}) {
  const file = /^[0-9a-f]{6}$/i.test(icon) ? makeIcon(icon) : icon;
  const known = new Set(windowsOf().map((w) => w.hwnd));
  const seq = spyLog === null ? 0 : spyLog.lastSeq();
  const tray = new Class(file);
  if (t) t.after(() => tray.destroy());
  const fresh = windowsOf().filter((w) => !known.has(w.hwnd));
  assert.equal(fresh.length, 1, 'one new message window per tray');
  const opened = { tray, hwnd: fresh[0].hwnd, thread: fresh[0].tid, file };
  if (spyLog !== null) {
    const adds = spyLog.notify(win32.NIM_ADD, { hWnd: opened.hwnd, since: seq });
    assert.equal(adds.length, 1, 'construction added the icon once, for the tray\'s own window');
    const [add] = adds;
    assert.equal(add.result, 1, 'the shell took the icon');
    Object.assign(opened, { add, uID: add.uID });
  }
  return opened;
}

module.exports = {
  ...win32,
  CRASH,
  root, addonPath, spyPath, toolPath, loadAddon, tool, toolAsync, makeIcon, sleep, waitFor,
  iconPosition, waitForIcon, waitForIconGone, trayWindows, windowsOf, moveCursor, parkCursor, wineMajor, noBalloonsDrawn, noSlidIconRepaint, post, runNode,
  getGc, spy, openTray,
};
