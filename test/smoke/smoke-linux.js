'use strict';
// The shortest run through the Linux add-on on a real panel: loading, a
// tray whose icon the panel draws, a real click on that icon reaching the
// `click` listener, the icon gone again after destroy(), and a process that
// ends by itself once the tray is gone. The version matrix runs it in every
// Linux node, and the package test runs it from a folder where quillbox was
// installed by npm. It needs a desktop session (scripts/linux-session.sh)
// in its environment.
//
//   node smoke-linux.js [module]      module defaults to "quillbox"
//
// QUILLBOX_LINUX_DESKTOP names the desktop driver (dev/linux-desktop.js of
// this checkout by default), for a copy of this script run elsewhere.
const fs = require('fs');
const path = require('path');

// Only a hang is caught here; every wait below ends as soon as it can.
const STEP_TIMEOUT = 15000;
// The blue of the package's own icon, which fills most of its inside.
const ICON_COLOUR = '2b6cb0';

const target = process.argv[2] || 'quillbox';
const desktop = require(path.resolve(process.env.QUILLBOX_LINUX_DESKTOP ||
  path.join(__dirname, '..', '..', 'dev', 'linux-desktop.js')));

function step(text) {
  console.log(`smoke: ${text}`);
}

function within(promise, what) {
  let timer;
  const timeout = new Promise((resolve, reject) => {
    timer = setTimeout(() => reject(new Error(`no ${what} within ${STEP_TIMEOUT} ms`)), STEP_TIMEOUT);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

function iconPath() {
  const packageDir = path.dirname(require.resolve(`${target}/package.json`));
  const icon = path.join(packageDir, 'examples', 'quillbox.ico');
  if (!fs.existsSync(icon)) throw new Error(`no icon at ${icon}`);
  return icon;
}

async function main() {
  step(`${process.version} ${process.platform}-${process.arch} as ${path.basename(process.execPath)}`);
  if (await desktop.findColor(ICON_COLOUR)) throw new Error('the icon\'s colour is on the screen before any tray');
  const { NodeTray } = require(target);
  step(`loaded ${require.resolve(target)}`);
  const tray = new NodeTray(iconPath());
  // A tray that nothing but its own listeners refers to may be collected
  // while the script waits for them, so the global object holds it.
  globalThis.smokeTray = tray;
  try {
    const icon = await desktop.waitForIcon(ICON_COLOUR, STEP_TIMEOUT);
    if (!icon) throw new Error(`the icon did not show within ${STEP_TIMEOUT} ms`);
    step(`the panel draws the icon at ${icon.x},${icon.y}`);

    const clicked = new Promise((resolve) => tray.once('click', resolve));
    desktop.click(icon.x, icon.y);
    const details = await within(clicked, 'click event');
    step(`a click on the icon reached the "click" listener (${JSON.stringify(details)})`);
  } finally {
    tray.destroy();
    delete globalThis.smokeTray;
  }
  if (!await desktop.waitForIconGone(ICON_COLOUR, STEP_TIMEOUT)) throw new Error('the icon stayed after destroy()');
  step('destroyed, and the icon is gone; the process now has to end by itself');
  process.on('exit', (code) => step(`exit ${code}`));
}

main().catch((error) => {
  console.error(`smoke: FAILED: ${error.stack || error}`);
  process.exit(1);
});
