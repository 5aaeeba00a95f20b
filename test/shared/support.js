'use strict';
// What the tests that run on both platforms share: the package as a user
// loads it, the desktop driver of this platform (dev/driver.js), the
// desktop itself, and trays in processes of their own.
//
// Under Wine the desktop is the session scripts/test.sh started before
// node.exe; on Linux each file brings up a session of its own with
// scripts/linux-session.sh, as the Linux tests do.
const { before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawn, spawnSync } = require('child_process');
const path = require('path');
const v8 = require('v8');
const vm = require('vm');
const driver = require('../../dev/driver');

const root = path.join(__dirname, '..', '..');
const isLinux = process.platform === 'linux';
// The host the tests run under, for the tables of what a host shows: the
// Linux session starts later, so it is known by the name it is asked for by
// (xfce when none is).
const host = isLinux ? process.env.QB_LINUX_PANEL || 'xfce' : 'windows';

// The package's entry, with its EventEmitter prototype, as a user gets it.
function loadPackage() {
  return require(root);
}

// Brings the desktop up for this file (on Linux) and takes it down after.
// The session's variables go into this process's environment, so that the
// trays made here and every child and tool started later use it.
function useDesktop() {
  if (!isLinux) return;
  const linux = require('../linux/support');
  let session = null;
  before(() => { session = linux.startSession(); });
  after(() => {
    if (!session) return;
    const stopped = linux.stopSession(session);
    assert.equal(stopped.code, 0, stopped.log);
  });
}

// Polls until the probe gives something and gives that; fails the test with
// `what` in the message when nothing came in time.
async function until(what, probe, timeout = 5000) {
  const value = await driver.waitFor(probe, { timeout });
  assert.ok(value, `timed out waiting for ${what}`);
  return value;
}

// Makes a tray from a colour (an icon of that colour is made for it) and
// waits until the desktop shows it; gives the tray and where it shows. With
// a test context `t`, the tray is destroyed when the test ends, and the test
// ends once its icon has gone: the next case's tray may have the same colour,
// and GNOME Shell takes a while to remove an icon, so that case could find
// and click this one's.
async function shownTray(hex, { t, format } = {}) {
  const { NodeTray } = loadPackage();
  const tray = new NodeTray(driver.makeIcon(hex, { format }));
  if (t) {
    t.after(async () => {
      tray.destroy();
      assert.ok(await driver.waitForIconGone(hex, 20000), `#${hex} went from the screen with its tray`);
    });
  }
  const at = await driver.waitForIcon(hex, 15000);
  assert.ok(at, `timed out waiting for #${hex} on the screen`);
  return { tray, at };
}

// Records every emit call of a tray: its name, its arguments and whether it
// was called on the tray. The record sees events that nobody listens to.
function record(tray) {
  const log = [];
  tray.emit = function (name, ...args) {
    // The pointer's way to a click reports moves over the icon, which have
    // tests of their own.
    if (name === 'mouse-move') return;
    log.push({ name, args, self: this === tray });
  };
  return log;
}

// What a child script starts with: the package, and say(), which hands a
// message to the test as a line of JSON.
function childScript(body) {
  return `'use strict';
const { NodeTray } = require(${JSON.stringify(root)});
const say = (message) => process.stdout.write(JSON.stringify(message) + '\\n');
${body}
`;
}

// Runs a script in a fresh node (node.exe under Wine) until it ends by
// itself, and gives its exit and output.
function runChild(body, { args = [], timeout = 60000 } = {}) {
  const result = spawnSync(process.execPath, ['--expose-gc', '-e', childScript(body), ...args.map(String)], {
    encoding: 'utf8', timeout, windowsHide: true,
  });
  return {
    code: result.status, signal: result.signal, error: result.error,
    stdout: result.stdout || '', stderr: result.stderr || '',
    toString() { return `exit ${result.status} ${result.signal}\n--- stdout\n${result.stdout}--- stderr\n${result.stderr}`; },
  };
}

// Starts a script in a fresh node and gives it while it runs: the messages
// it said, the first message with a field `event` of some name, its exit.
function startChild(body, { args = [] } = {}) {
  const child = spawn(process.execPath, ['-e', childScript(body), ...args.map(String)], {
    stdio: ['pipe', 'pipe', 'pipe'], windowsHide: true,
  });
  const messages = [];
  let stderr = '';
  let buffered = '';
  child.stdout.setEncoding('utf8').on('data', (chunk) => {
    buffered += chunk;
    const lines = buffered.split(/\r?\n/);
    buffered = lines.pop();
    for (const line of lines) messages.push(JSON.parse(line));
  });
  child.stderr.setEncoding('utf8').on('data', (chunk) => { stderr += chunk; });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  return {
    child, messages, exited,
    get stderr() { return stderr; },
    next: (event, timeout = 15000) => until(`the child's "${event}"`,
      () => messages.find((m) => m.event === event), timeout),
  };
}

// Where the Linux host's panel is, as rows of the screen: a bar 32 px tall
// at the top on xfce, lxqt, GNOME and sway (waybar), Plasma's 44 px at the
// bottom.
function linuxPanel() {
  if (process.env.QB_LINUX_HOST === 'plasma') {
    const { height } = driver.screenSize();
    return { top: height - 44, bottom: height };
  }
  return { top: 0, bottom: 32 };
}

// Whether a click's details are the screen's pixels: waybar (sway) gives
// positions inside its icon widget, which are passed on as they came.
function screenPositions() {
  return !(isLinux && process.env.QB_LINUX_HOST === 'sway');
}

// A child's exit, or a failure that says so once a generous time has passed
// without it: a click that never reached the child must fail its test, not
// hold the whole run.
async function ended(child, timeout = 60000) {
  // The timer is unreferenced, so that it keeps no finished file waiting.
  const late = new Promise((resolve) => setTimeout(resolve, timeout, null).unref());
  const exit = await Promise.race([child.exited, late]);
  assert.ok(exit, `the child did not end within ${timeout / 1000} s; it said ${JSON.stringify(child.messages)}`);
  return exit;
}

// The garbage collector, available without a command-line flag.
function getGc() {
  v8.setFlagsFromString('--expose-gc');
  return vm.runInNewContext('gc');
}

module.exports = {
  driver, root, isLinux, host, loadPackage, useDesktop, until, shownTray, record, childScript, runChild,
  startChild, ended, getGc, linuxPanel, screenPositions,
};
