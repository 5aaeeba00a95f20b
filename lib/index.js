'use strict';
// The package's entry: the tray class (lib/tray.js, over the native add-on
// that lib/native.js loads) and trayAvailable().
const { NodeTray, moduleFunctions } = require('./tray');

// Asks the desktop without making a tray, so it is the package's and not a
// static of the class, which keeps the members it always had.
function trayAvailable() {
  return moduleFunctions.trayAvailable();
}

module.exports = { NodeTray, trayAvailable };
