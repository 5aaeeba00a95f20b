'use strict';
// The shortest run through the package that touches every layer: loading,
// a tray's window, an event from that window reaching `on` listeners, a
// popup menu shown and closed, and a process that ends by itself once the
// tray is gone. The version matrix runs it in every node.exe, and the
// package test runs it from a folder where quillbox was installed by npm.
//
//   node smoke.js [module]      module defaults to "quillbox"
//
// QUILLBOX_TRAYTOOL names the desktop helper program; without it the one
// built in this checkout is used.
const { execFileSync } = require('child_process');
const fs = require('fs');
const path = require('path');

const WM_TRAYICON = 0x464;
const WM_LBUTTONDOWN = 0x201;
// Only a hang is caught here; every wait below ends as soon as it can.
const STEP_TIMEOUT = 30000;

const target = process.argv[2] || 'quillbox';
// Resolved, so that a Linux path given by a script on the Wine side becomes
// the drive path that Windows can start a program from.
const toolPath = path.resolve(process.env.QUILLBOX_TRAYTOOL ||
  path.join(__dirname, '..', '..', 'build', 'tools', 'traytool.exe'));

function step(text) {
  console.log(`smoke: ${text}`);
}

function tool(...args) {
  return execFileSync(toolPath, args.map(String), {
    encoding: 'utf8', timeout: 15000, windowsHide: true,
  }).trim();
}

function menuIsOpen() {
  try {
    tool('menu-rect');
    return true;
  } catch {
    return false;
  }
}

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

function within(promise, what) {
  let timer;
  const timeout = new Promise((resolve, reject) => {
    timer = setTimeout(() => reject(new Error(`no ${what} within ${STEP_TIMEOUT} ms`)), STEP_TIMEOUT);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

// The package's own icon, found the way a user's script would find a file
// of an installed package.
function iconPath() {
  const packageDir = path.dirname(require.resolve(`${target}/package.json`));
  const icon = path.join(packageDir, 'examples', 'quillbox.ico');
  if (!fs.existsSync(icon)) throw new Error(`no icon at ${icon}`);
  return icon;
}

async function main() {
  step(`${process.version} ${process.platform}-${process.arch} as ${path.basename(process.execPath)}`);
  const { NodeTray } = require(target);
  step(`loaded ${require.resolve(target)}`);
  const tray = new NodeTray(iconPath());
  // A tray that nothing but its own listeners refers to may be collected
  // while the script waits for them, so the global object holds it.
  globalThis.smokeTray = tray;
  try {
    const windows = tool('list-trays', process.pid).split(/\r?\n/).filter(Boolean);
    if (windows.length !== 1) throw new Error(`expected one tray window, found ${windows.length}`);
    const hwnd = windows[0].split(/\s+/)[0];
    step(`constructed, window ${hwnd}`);

    const clicked = new Promise((resolve) => tray.once('click', resolve));
    tool('post', hwnd, WM_TRAYICON, 0, WM_LBUTTONDOWN);
    await within(clicked, 'click event');
    step('a posted click reached the "click" listener');

    let outcome;
    tray.showPopup([{ id: 7, title: 'Seven' }, { title: '---' }, { id: 8, title: 'Eight' }],
      (error, result) => { outcome = result; });
    try {
      tool('wait-menu', 10000);
    } catch (error) {
      throw new Error(`the popup menu did not show (${error.message.trim()})`);
    }
    // A key that reaches the menu before it takes input is lost, so Escape
    // is pressed again for as long as the menu stays open.
    const end = Date.now() + STEP_TIMEOUT;
    tool('key', 'escape');
    while (outcome === undefined) {
      if (Date.now() > end) throw new Error(`no popup callback within ${STEP_TIMEOUT} ms`);
      await sleep(200);
      if (outcome === undefined && menuIsOpen()) tool('key', 'escape');
    }
    if (outcome !== 0) throw new Error(`the popup closed by Escape reported ${outcome}, not 0`);
    step('the popup showed, and Escape closed it with outcome 0');
  } finally {
    tray.destroy();
    delete globalThis.smokeTray;
  }
  step('destroyed; the process now has to end by itself');
  process.on('exit', (code) => step(`exit ${code}`));
}

main().catch((error) => {
  console.error(`smoke: FAILED: ${error.stack || error}`);
  process.exit(1);
});
