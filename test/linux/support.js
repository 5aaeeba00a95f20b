'use strict';
// What the tests on a Linux desktop share: a session of their own brought
// up and torn down by scripts/linux-session.sh, the bus calls they check it
// with, and the test item (build/linux-tools/sni-item) whose log says what
// the panel called.
const { execFileSync, spawn, spawnSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const desktop = require('../../dev/linux-desktop');

const root = path.join(__dirname, '..', '..');
const sessionScript = path.join(root, 'scripts', 'linux-session.sh');
const itemPath = path.join(root, 'build', 'linux-tools', 'sni-item');
const SESSION_VARS = ['DISPLAY', 'DBUS_SESSION_BUS_ADDRESS', 'HOME', 'XDG_CONFIG_HOME', 'XDG_CACHE_HOME',
  'XDG_DATA_HOME', 'XDG_RUNTIME_DIR', 'NO_AT_BRIDGE', 'GTK_A11Y', 'GSETTINGS_BACKEND', 'WAYLAND_DISPLAY',
  'QB_LINUX_HOST', 'QB_LINUX_SESSION_DIR', 'QB_LINUX_POINTER'];

// Starts a session in a folder of its own and puts its variables into this
// process's environment, so that every tool the tests run uses it. Gives the
// folder, the PIDs of its programs and how long the start took.
// A session without a --panel option runs the desktop QB_LINUX_PANEL names
// (xfce when unset), which is how scripts/test.sh runs a file group under
// each host.
function startSession(options = [], { dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quillbox-linux-session-')) } = {}) {
  const env = { ...process.env, QB_LINUX_SESSION_DIR: dir };
  const panel = process.env.QB_LINUX_PANEL;
  const chosen = options.some((o) => o.startsWith('--panel=')) || !panel ? options : [...options, `--panel=${panel}`];
  const started = process.hrtime.bigint();
  const result = spawnSync('bash', [sessionScript, 'start', ...chosen], { env, encoding: 'utf8', timeout: 90000 });
  const ms = Number(process.hrtime.bigint() - started) / 1e6;
  if (result.status !== 0) {
    throw new Error(`the session did not start (${result.status}):\n${result.stderr}`);
  }
  // The file is written for bash; bash reads it and hands the values back.
  const out = execFileSync('bash', ['-c', `source "$1" && printf '%s\\0' ${SESSION_VARS.map((v) => `"$${v}"`).join(' ')}`,
    'env', path.join(dir, 'env')], { encoding: 'utf8' });
  const values = out.split('\0');
  // A variable the session leaves empty is no variable at all: an empty
  // WAYLAND_DISPLAY must not make an X11 session look like a Wayland one.
  SESSION_VARS.forEach((name, i) => {
    if (values[i] === '') delete process.env[name];
    else process.env[name] = values[i];
  });
  const session = { dir, ms, pids: sessionPids(dir), log: result.stderr, host: process.env.QB_LINUX_HOST };
  if (session.host === 'gnome') {
    const watch = require('./gnome-drops').watchDroppedItems(session, busCall);
    desktop.setIconGate(watch.settled);
    session.stopWatching = () => { desktop.setIconGate(null); watch.stop(); };
  }
  return session;
}

function sessionPids(dir) {
  const pids = {};
  const run = path.join(dir, 'run');
  for (const file of fs.existsSync(run) ? fs.readdirSync(run) : []) {
    if (file.endsWith('.pid')) pids[file.slice(0, -4)] = Number(fs.readFileSync(path.join(run, file), 'utf8'));
  }
  return pids;
}

function stopSession(session) {
  if (session.stopWatching) session.stopWatching();
  const started = process.hrtime.bigint();
  const result = spawnSync('bash', [sessionScript, 'stop'], {
    env: { ...process.env, QB_LINUX_SESSION_DIR: session.dir }, encoding: 'utf8', timeout: 90000,
  });
  const ms = Number(process.hrtime.bigint() - started) / 1e6;
  // A session that did not stop cleanly keeps its folder, logs and PIDs, to be looked at.
  if (result.status === 0) fs.rmSync(session.dir, { recursive: true, force: true });
  return { code: result.status, ms, log: result.stderr };
}

// True while the PID names a live process, zombies left out: an ended
// process whose parent has not yet reaped it is gone for every purpose here.
function alive(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2)[0] !== 'Z';
  } catch {
    return false;
  }
}

// The live processes that carry a session's mark in their environment.
function markedPids(dir) {
  const mark = `QB_LINUX_SESSION_MEMBER=${dir}`;
  const found = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    let environ;
    try {
      environ = fs.readFileSync(`/proc/${entry}/environ`, 'latin1');
    } catch {
      continue;
    }
    if (environ.split('\0').includes(mark) && alive(Number(entry))) found.push(Number(entry));
  }
  return found;
}

// A call on the session bus with dbus-send; gives the literal reply.
function busCall(dest, objectPath, method, ...args) {
  return desktop.run('dbus-send', ['--session', '--print-reply=literal', '--reply-timeout=3000',
    `--dest=${dest}`, objectPath, method, ...args]).trim();
}

function nameOwnerPid(name) {
  const out = busCall('org.freedesktop.DBus', '/org/freedesktop/DBus',
    'org.freedesktop.DBus.GetConnectionUnixProcessID', `string:${name}`);
  return Number(out.split(/\s+/).pop());
}

function watcherProperty(name) {
  return busCall('org.kde.StatusNotifierWatcher', '/StatusNotifierWatcher',
    'org.freedesktop.DBus.Properties.Get', 'string:org.kde.StatusNotifierWatcher', `string:${name}`);
}

// Starts the test item with an icon of this colour and waits until it has
// registered with the watcher. Its stdin stays open for as long as the item
// should live: closing it, or this process ending, ends the item.
async function startItem(hex, { menu = false } = {}) {
  const child = spawn(itemPath, [hex, ...(menu ? ['--menu'] : [])], { stdio: ['pipe', 'pipe', 'pipe'] });
  const lines = [];
  let stderr = '';
  let buffered = '';
  child.stdout.setEncoding('utf8').on('data', (chunk) => {
    buffered += chunk;
    const pieces = buffered.split('\n');
    buffered = pieces.pop();
    lines.push(...pieces);
  });
  child.stderr.setEncoding('utf8').on('data', (chunk) => { stderr += chunk; });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  const item = {
    child, lines, exited, colour: hex,
    get stderr() { return stderr; },
    // The log lines after a mark (a count of lines), when given.
    since: (mark = 0) => lines.slice(mark),
    waitLine: (pattern, { from = 0, timeout = 3000 } = {}) => desktop.waitFor(
      () => lines.slice(from).find((line) => pattern.test(line)), { timeout, interval: 10 }),
    stop: async () => {
      child.stdin.end();
      return exited;
    },
  };
  const ready = await item.waitLine(/^ready /, { timeout: 5000 });
  if (!ready) {
    child.kill();
    throw new Error(`the test item did not register: ${stderr}`);
  }
  item.busName = ready.split(' ')[1];
  return item;
}

// Sends a notification with gdbus, as any program of the session could,
// and gives its id.
function notify({ summary, body = '', actions = [], timeout = -1 }) {
  const list = `[${actions.map((a) => `'${a}'`).join(', ')}]`;
  const out = desktop.run('gdbus', ['call', '--session', '--dest', 'org.freedesktop.Notifications',
    '--object-path', '/org/freedesktop/Notifications', '--method', 'org.freedesktop.Notifications.Notify',
    'quillbox', '0', '', summary, body, list, '{}', String(timeout)]);
  return Number(/uint32 (\d+)/.exec(out)[1]);
}

// Asks the daemon to close a notification, as its sender may.
function closeNotification(id) {
  desktop.run('gdbus', ['call', '--session', '--dest', 'org.freedesktop.Notifications',
    '--object-path', '/org/freedesktop/Notifications', '--method', 'org.freedesktop.Notifications.CloseNotification',
    String(id)], { allowFailure: true });
}

// Records the signals of the notification daemon, as "ActionInvoked 3 default"
// or "NotificationClosed 3 2", until stop() is called.
async function watchNotifications() {
  const child = spawn('gdbus', ['monitor', '--session', '--dest', 'org.freedesktop.Notifications'],
    { stdio: ['ignore', 'pipe', 'ignore'] });
  const signals = [];
  let buffered = '';
  let monitoring = false;
  child.stdout.setEncoding('utf8').on('data', (chunk) => {
    buffered += chunk;
    const pieces = buffered.split('\n');
    buffered = pieces.pop();
    for (const line of pieces) {
      if (/is owned by/.test(line)) monitoring = true;
      const m = /\.(ActionInvoked|NotificationClosed) \(uint32 (\d+), (?:uint32 (\d+)|'([^']*)')\)/.exec(line);
      if (m) signals.push(`${m[1]} ${m[2]} ${m[3] ?? m[4]}`);
    }
  });
  // gdbus says who owns the name once its match rules are in place.
  if (!await desktop.waitFor(() => monitoring, { timeout: 5000, interval: 10 })) {
    child.kill();
    throw new Error('gdbus monitor did not start');
  }
  return {
    signals,
    of: (id) => signals.filter((line) => line.split(' ')[1] === String(id)),
    stop: () => child.kill(),
  };
}

// Runs bash code with the session functions sourced, on a session folder.
function sessionShell(dir, code) {
  const result = spawnSync('bash', ['-c', `source "$1"; ${code}`, 'bash', sessionScript], {
    env: { ...process.env, QB_LINUX_SESSION_DIR: dir }, encoding: 'utf8', timeout: 90000,
  });
  return { code: result.status, signal: result.signal, log: result.stderr };
}

module.exports = {
  notify, closeNotification, watchNotifications, sessionScript, sessionShell,
  root, itemPath, startSession, stopSession, sessionPids, alive, markedPids, busCall, nameOwnerPid,
  watcherProperty, startItem, desktop,
};

// --- trays in processes of their own ----------------------------------------
// A tray of the add-on in a child process (test/linux/tray-child.js), made
// from a picture file or from its bytes, so that a test can also end it from
// outside. Its events collect in a list as they come; the child runs on this
// process's environment (the session's, after startSession) unless given one.
const trayChildPath = path.join(__dirname, 'tray-child.js');

function startTray(kind, file, { env = process.env } = {}) {
  const child = spawn(process.execPath, [trayChildPath, kind, file], { env, stdio: ['pipe', 'pipe', 'inherit'] });
  const events = [];
  let buffered = '';
  child.stdout.setEncoding('utf8').on('data', (chunk) => {
    buffered += chunk;
    const pieces = buffered.split('\n');
    buffered = pieces.pop();
    for (const line of pieces) events.push(JSON.parse(line));
  });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  return {
    child, events, exited,
    send(op, ...args) { child.stdin.write(`${JSON.stringify({ op, args })}\n`); },
    // The first event of this name, or null after the timeout (generous, so
    // that a busy machine fails no wait that would have succeeded).
    next: (name, timeout = 20000) => desktop.waitFor(() => events.find((e) => e.event === name) || null, { timeout, interval: 10 }),
    // Destroys the tray, lets the child end and gives its exit.
    end: async () => {
      if (child.exitCode === null && child.signalCode === null) {
        child.stdin.write(`${JSON.stringify({ op: 'destroy', args: [] })}\n`);
        child.stdin.end();
      }
      return exited;
    },
  };
}

// The items the watcher knows, as "name/path" strings.
function registeredItems() {
  const out = desktop.run('busctl', ['--user', '--json=short', 'get-property', 'org.kde.StatusNotifierWatcher',
    '/StatusNotifierWatcher', 'org.kde.StatusNotifierWatcher', 'RegisteredStatusNotifierItems']);
  return JSON.parse(out).data;
}

// The bus name of the item that the process of this PID registered, once the
// watcher lists it (the add-on puts the PID into the name), or null.
// GNOME's watcher lists an item registered again after its extension
// dropped it (test/linux/gnome-drops.js) by its unique name, so there the
// item's own name is looked for on the bus as well.
function itemOf(pid, timeout = 5000) {
  return desktop.waitFor(() => {
    const entry = registeredItems().find((item) => item.includes(`-${pid}-`));
    if (entry) return entry.split('/')[0];
    if (process.env.QB_LINUX_HOST !== 'gnome') return null;
    const names = busCall('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus.ListNames');
    return names.split(/\s+/).find((name) => name.startsWith(`org.kde.StatusNotifierItem-${pid}-`)) || null;
  }, { timeout });
}

// One property of an item, as busctl's JSON gives it.
function itemProperty(service, name) {
  const out = desktop.run('busctl', ['--user', '--json=short', 'get-property', service, '/StatusNotifierItem',
    'org.kde.StatusNotifierItem', name]);
  return JSON.parse(out).data;
}

// A call on an item from another client of the session bus, as any program
// there may make: the reply's text, or the error's.
function callItem(service, args) {
  try {
    // '--' keeps negative numbers from being read as options.
    return { out: desktop.run('busctl', ['--user', 'call', '--', service, ...args]).trim() };
  } catch (error) {
    return { error: String(error.stderr).trim() };
  }
}

// Stops the session's panel and starts a new one, as a user restarting it would.
function restartPanel(session) {
  const result = spawnSync('bash', [sessionScript, 'restart-panel'], {
    env: { ...process.env, QB_LINUX_SESSION_DIR: session.dir }, encoding: 'utf8', timeout: 90000,
  });
  if (result.status !== 0) throw new Error(`the panel did not restart (${result.status}):\n${result.stderr}`);
}

Object.assign(module.exports, {
  trayChildPath, startTray, registeredItems, itemOf, itemProperty, callItem, restartPanel,
});
