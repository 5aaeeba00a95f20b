'use strict';
// What both desktop drivers (dev/desktop.js under Wine, dev/linux-desktop.js
// on X11) do alike: polling, waiting for an icon's colour to come or go, and
// a folder for the icon files they write. Node's own modules only, so that it
// loads in node.exe and in Linux node.
const fs = require('fs');
const os = require('os');
const path = require('path');

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// Polls the predicate until it gives something truthy, and gives that; after
// the timeout, the last falsy value, so that callers assert on it.
async function waitFor(predicate, { timeout = 5000, interval = 50 } = {}) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await predicate();
    if (value) return value;
    if (Date.now() > end) return value;
    await sleep(interval);
  }
}

// waitForIcon and waitForIconGone over a driver's findColor.
function iconWaits(findColor) {
  return {
    waitForIcon: (hex, timeout = 5000) => waitFor(() => findColor(hex), { timeout }),
    waitForIconGone: (hex, timeout = 5000) => waitFor(() => findColor(hex) === null, { timeout }),
  };
}

// Icon files live in a folder of this process's own, removed when it exits.
let iconDir = null;
function iconFolder() {
  if (iconDir === null) {
    iconDir = fs.mkdtempSync(path.join(os.tmpdir(), 'quillbox-icons-'));
    process.on('exit', () => fs.rmSync(iconDir, { recursive: true, force: true }));
  }
  return iconDir;
}

module.exports = { sleep, waitFor, iconWaits, iconFolder };
