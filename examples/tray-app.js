'use strict';
// A small tray application: an icon with a tooltip, a standing menu on
// right-click (with a default item, a checkbox, a submenu of radio items, a
// separator and Quit), a balloon at start, a notification with the app's
// icon that says how it ended, hiding the icon for a while, a left-click
// that shows or hides a window of your choice (by its title; Notepad's by
// default), and a middle click that says hello.
const path = require('path');
const { NodeTray, trayAvailable } = require('quillbox');

// A desktop with nowhere to show icons is said so at once, rather than
// with an icon nobody sees.
const area = trayAvailable();
if (!area.available) {
  console.error(`no notification area here: ${area.reason}`);
  process.exit(1);
}

const windowTitle = process.argv[2] || 'Untitled - Notepad';
const iconPath = path.join(__dirname, 'quillbox.ico');
// With clickDelay a double click does not toggle the window twice: 'click'
// waits for the double-click time and is dropped when a double click follows.
const tray = new NodeTray(iconPath, { clickDelay: true });
tray.setToolTip('quillbox example');
tray.balloon('quillbox', 'Right-click the icon for the menu.', 4000);

// The menu's checkbox and radio items keep their own `checked` up to date
// when they are chosen, so the settings are read straight from them.
const balloons = { id: 3, title: 'Show &balloons', type: 'checkbox', checked: true };
const short = { id: 11, title: '&Short', type: 'radio', checked: true };
const long = { id: 12, title: '&Long', type: 'radio', checked: false };

tray.setMenu([
  { id: 1, title: 'Show or hide the window', default: true },
  { id: 2, title: 'Say &hello', click: () => hello() },
  balloons,
  { title: 'Balloon &time', items: [short, long] },
  { id: 4, title: '&Notify', icon: iconPath, click: () => notifyNow() },
  { id: 5, title: 'Hide the icon for &5 seconds', click: () => hideForAWhile() },
  { type: 'separator' },
  // The accelerator is a label only: the menu shows it, and binds no key.
  { id: 9, title: '&Quit', accelerator: 'Ctrl+Q', click: () => tray.destroy() },
]);

function hello() {
  if (balloons.checked) tray.balloon('Hello', 'from quillbox', long.checked ? 10000 : 3000);
  else console.log('hello (balloons are off)');
}

async function notifyNow() {
  try {
    const outcome = await tray.notify({
      title: 'quillbox', text: 'Click me, or let me go.', icon: iconPath, sound: false,
    });
    console.log(`the notification ended: ${outcome}`);
  } catch (error) {
    console.log(`no notification: ${error.code}`);
  }
}

function hideForAWhile() {
  tray.setVisible(false);
  setTimeout(() => tray.setVisible(true), 5000);
}

tray.on('menu-item', (item) => {
  console.log(`chose "${item.title.replace(/&/g, '')}"${item.type === 'checkbox' ? `, now ${item.checked ? 'on' : 'off'}` : ''}`);
  if (item.id === 1) tray.toggleWindow(windowTitle);
});

tray.on('click', () => {
  const visible = tray.toggleWindow(windowTitle);
  console.log(`"${windowTitle}" is ${visible ? 'visible' : 'hidden'}`);
});

// A middle click says hello at once; every pointer event's details say where
// the pointer was.
tray.on('middle-click', ({ x, y }) => {
  console.log(`middle click at ${x},${y}`);
  hello();
});

tray.on('double-click', () => console.log('double click'));
tray.on('balloon-click', () => console.log('balloon clicked'));

// The tray keeps the process alive until it is destroyed.
process.on('SIGINT', () => tray.destroy());
if (process.env.QUILLBOX_EXAMPLE_SECONDS) {
  // A limit for unattended runs; it does not keep the process alive once
  // Quit has destroyed the tray.
  setTimeout(() => tray.destroy(), Number(process.env.QUILLBOX_EXAMPLE_SECONDS) * 1000).unref();
}
console.log('tray ready');
