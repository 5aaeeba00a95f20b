'use strict';
// A small tray application: an icon with a tooltip, a menu with a separator
// and Quit on right-click, a balloon at start, and a left-click that shows or
// hides a window of your choice (by its title; Notepad's by default).
const path = require('path');
const { NodeTray } = require('quillbox');

const windowTitle = process.argv[2] || 'Untitled - Notepad';
const tray = new NodeTray(path.join(__dirname, 'quillbox.ico'));
tray.setToolTip('quillbox example');
tray.balloon('quillbox', 'Right-click the icon for the menu.', 4000);

const items = [
  { id: 1, title: 'Show or hide the window' },
  { id: 2, title: 'Say hello' },
  { title: '---' },
  { id: 9, title: '&Quit' },
];

tray.on('click', () => {
  const visible = tray.toggleWindow(windowTitle);
  console.log(`"${windowTitle}" is ${visible ? 'visible' : 'hidden'}`);
});

tray.on('balloon-click', () => console.log('balloon clicked'));

tray.on('right-click', () => {
  tray.showPopup(items, (error, id) => {
    if (id === 1) tray.toggleWindow(windowTitle);
    if (id === 2) tray.balloon('Hello', 'from quillbox', 3000);
    if (id === 9) tray.destroy();
  });
});

// The tray keeps the process alive until it is destroyed.
process.on('SIGINT', () => tray.destroy());
if (process.env.QUILLBOX_EXAMPLE_SECONDS) {
  setTimeout(() => tray.destroy(), Number(process.env.QUILLBOX_EXAMPLE_SECONDS) * 1000);
}
console.log('tray ready');
