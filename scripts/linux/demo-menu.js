'use strict';
// Takes the picture of the example's menu on the desktop this process's
// environment names (one session of scripts/linux-session.sh): starts the
// example (examples/tray-app.js), finds its icon by its blue, opens its
// menu with a real right click, saves the screen to the file given, then
// quits the example through the menu's last entry, as a user would, and
// waits for it to end.
//
//   node scripts/linux/demo-menu.js OUT.png
const { spawn } = require('child_process');
const path = require('path');
const d = require('../../test/linux/verbs');
const s = require('../../test/linux/support');
const screen = require('../../dev/linux-desktop');

const [file] = process.argv.slice(2);
const desktop = { host: process.env.QB_LINUX_HOST };

(async () => {
  // Under GNOME, the repair of items the extension drops (see
  // test/linux/gnome-drops.js) listens before the example registers.
  if (desktop.host === 'gnome') {
    const watch = require('../../test/linux/gnome-drops').watchDroppedItems(
      { dir: process.env.QB_LINUX_SESSION_DIR }, s.busCall);
    screen.setIconGate(watch.settled);
    await d.sleep(300);
  }
  const app = spawn(process.execPath, [path.join(s.root, 'examples', 'tray-app.js')], {
    env: { ...process.env, QUILLBOX_EXAMPLE_SECONDS: '60' }, stdio: ['ignore', 'ignore', 'inherit'],
  });
  const ended = new Promise((resolve) => app.on('exit', resolve));
  const box = await d.waitFor("the example's icon", () => d.findColour(desktop, 0x2b6cb0), 30000);
  // Plasma places a submenu off the screen's edge the first time one opens;
  // a first opening, closed again, leaves the picture's menu as it should be.
  if (desktop.host === 'plasma') {
    await d.openMenu(desktop, box);
    d.dismissMenu(desktop);
    await d.sleep(500);
  }
  const menu = await d.openMenu(desktop, box);
  d.screenshot(desktop, file);
  console.log(`demo: ${file} (${menu.entries.length} entries drawn)`);
  d.chooseEntry(desktop, menu, menu.entries.length - 1);
  const code = await Promise.race([ended, d.sleep(15000).then(() => 'running')]);
  if (code !== 0) {
    app.kill();
    throw new Error(`the example's Quit did not end it (${code})`);
  }
  process.exit(0);
})().catch((error) => {
  console.error(`demo: ${error.message}`);
  process.exit(1);
});
