'use strict';
// The Linux tests' view of the desktop that test/linux/mini-session.sh
// brings up: the session's environment, the trays' child processes, the
// screen read by colour, the bus read with busctl and clicks by xdotool.
const { execFileSync, spawn } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const readline = require('readline');

const here = __dirname;
const session = path.join(here, 'mini-session.sh');

function startDesktop() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quillbox-linux-'));
  execFileSync('bash', [session, 'start', dir], { stdio: 'inherit' });
  const env = { ...process.env };
  for (const line of fs.readFileSync(path.join(dir, 'env'), 'utf8').split('\n')) {
    const at = line.indexOf('=');
    if (at > 0) env[line.slice(0, at)] = line.slice(at + 1);
  }
  return { dir, env };
}

function stopDesktop(desktop) {
  execFileSync('bash', [session, 'stop', desktop.dir], { stdio: 'inherit' });
  fs.rmSync(desktop.dir, { recursive: true, force: true });
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Polls `probe` until it gives something other than undefined, or fails
// after `ms` with `what` in the message.
async function waitFor(what, probe, ms = 5000) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await probe();
    if (value !== undefined) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

// A tray's process, with its events as a list that fills as they come.
function startTray(desktop, kind, file, env = desktop.env) {
  const child = spawn(process.execPath, [path.join(here, 'tray-child.js'), kind, file], {
    env, stdio: ['pipe', 'pipe', 'inherit'],
  });
  const events = [];
  readline.createInterface({ input: child.stdout }).on('line', (line) => events.push(JSON.parse(line)));
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  return {
    child,
    events,
    exited,
    send(op, ...args) { child.stdin.write(`${JSON.stringify({ op, args })}\n`); },
    next(name, ms) {
      return waitFor(`the tray's '${name}'`, () => events.find((e) => e.event === name), ms);
    },
  };
}

function sh(file, args, env) {
  return execFileSync(file, args, { env, encoding: 'utf8' }).trim();
}

// The items the panel's watcher knows, as "name/path" strings.
function registeredItems(desktop) {
  const out = sh('busctl', ['--user', '--json=short', 'get-property', 'org.kde.StatusNotifierWatcher',
    '/StatusNotifierWatcher', 'org.kde.StatusNotifierWatcher', 'RegisteredStatusNotifierItems'], desktop.env);
  return JSON.parse(out).data;
}

// The bus name of the item a process exported, once the watcher knows it.
function itemOf(desktop, pid) {
  return waitFor(`process ${pid}'s item`, () => {
    const entry = registeredItems(desktop).find((item) => item.includes(`-${pid}-`));
    return entry && entry.split('/')[0];
  });
}

function itemProperty(desktop, service, name) {
  const out = sh('busctl', ['--user', '--json=short', 'get-property', service, '/StatusNotifierItem',
    'org.kde.StatusNotifierItem', name], desktop.env);
  return JSON.parse(out).data;
}

// The pixels of the root window, three bytes each.
function screen(desktop) {
  const rgb = execFileSync('import', ['-window', 'root', '-depth', '8', 'rgb:-'],
    { env: desktop.env, maxBuffer: 64 << 20 });
  const [width, height] = sh('xdotool', ['getdisplaygeometry'], desktop.env).split(' ').map(Number);
  return { rgb, width, height };
}

// Where pixels of exactly `colour` (0xRRGGBB) are on the screen: their
// bounding box, or undefined when there are none.
function findColour(desktop, colour) {
  const { rgb, width } = screen(desktop);
  const [r, g, b] = [colour >> 16, (colour >> 8) & 255, colour & 255];
  let box;
  for (let i = 0; i + 2 < rgb.length; i += 3) {
    if (rgb[i] !== r || rgb[i + 1] !== g || rgb[i + 2] !== b) continue;
    const x = (i / 3) % width;
    const y = Math.floor(i / 3 / width);
    if (!box) box = { left: x, top: y, right: x, bottom: y };
    box.left = Math.min(box.left, x);
    box.right = Math.max(box.right, x);
    box.top = Math.min(box.top, y);
    box.bottom = Math.max(box.bottom, y);
  }
  return box && { ...box, x: (box.left + box.right) >> 1, y: (box.top + box.bottom) >> 1 };
}

function click(desktop, x, y, button) {
  sh('xdotool', ['mousemove', String(x), String(y), 'click', String(button)], desktop.env);
}

// A square picture of one colour, as a PNG or an ICO file made by
// ImageMagick, so that the add-on's decoding is checked against another
// program's encoder.
function picture(desktop, colour, format) {
  const hex = colour.toString(16).padStart(6, '0');
  const file = path.join(desktop.dir, `${hex}.${format}`);
  execFileSync('convert', ['-size', '32x32', `xc:#${hex}`, `${format.toUpperCase()}:${file}`]);
  return file;
}

module.exports = {
  startDesktop, stopDesktop, startTray, waitFor, sleep, registeredItems, itemOf,
  itemProperty, findColour, click, picture,
};

function restartPanel(desktop) {
  execFileSync('bash', [session, 'restart-panel', desktop.dir], { stdio: 'inherit' });
}
module.exports.restartPanel = restartPanel;

// A call on the item from another client of the session bus (busctl), as
// any program there may make: the reply's text, or the error's.
function callItem(desktop, service, args) {
  try {
    // '--' keeps negative numbers from being read as options.
    return { out: execFileSync('busctl', ['--user', 'call', '--', service, ...args],
      { env: desktop.env, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] }).trim() };
  } catch (error) {
    return { error: String(error.stderr).trim() };
  }
}
module.exports.callItem = callItem;
