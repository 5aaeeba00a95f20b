'use strict';
// Loads the native add-on and gives NodeTray an event-emitter prototype, so
// that the events the add-on raises through `emit` reach `on` listeners,
// and the two menu methods that are built on showPopup: popup(), which
// answers with a promise, and setMenu(), the standing context menu.
const fs = require('fs');
const path = require('path');
const { EventEmitter } = require('events');
const { decodeDataUrl } = require('./data_url');
const { convertMenu } = require('./menu_template');

// The platforms with a binary, each with the folders it is looked for in:
// the published package carries a prebuilt binary; a binary built from
// source in this folder is the fallback, and the only one in a git checkout.
const root = path.join(__dirname, '..');
const BUILT = {
  'win32-x64': path.join('build', 'Release'),
  'linux-x64': path.join('build-linux', 'Release'),
};
function candidatesFor(platform) {
  return [
    path.join(root, 'prebuilds', platform, 'quillbox.node'),
    path.join(root, BUILT[platform], 'quillbox.node'),
  ];
}
const found = `${process.platform}-${process.arch}`;
const candidates = BUILT[found] ? candidatesFor(found) : [];

function failure(code, message) {
  const error = new Error(message);
  error.code = code;
  return error;
}

// Node's load errors name the file again on further lines (and a missing
// module lists the whole require stack), so the first line is the reason.
function reason(error) {
  const message = error instanceof Error ? error.message : String(error);
  return message.split(/\r?\n/)[0].trim();
}

function loadNative() {
  const windows = candidatesFor('win32-x64');
  if (!BUILT[found]) {
    // Loading a binary of another platform could only fail with a confusing
    // loader message; the paths are still named so that the message reads
    // the same as the one for a missing binary.
    throw failure('QUILLBOX_UNSUPPORTED_PLATFORM',
      `quillbox needs win32-x64 (64-bit Windows) or linux-x64 (64-bit Linux), but this is ${found}. ` +
      'No binary was tried; on Windows it is looked for at:\n' +
      windows.map((candidate) => `  ${candidate}`).join('\n'));
  }
  if (found === 'linux-x64' && !candidates.some((candidate) => fs.existsSync(candidate))) {
    // A package packed without the Linux binary supports Windows alone, and
    // says so as it did before there was a Linux add-on.
    throw failure('QUILLBOX_UNSUPPORTED_PLATFORM',
      `quillbox needs win32-x64 (64-bit Windows) here, but this is ${found}, and ` +
      'this copy holds no linux-x64 binary:\n' +
      candidates.map((candidate) => `  ${candidate}: not found`).join('\n') +
      '\nOn Windows it is looked for at:\n' +
      windows.map((candidate) => `  ${candidate}`).join('\n') +
      '\nBuild the Linux add-on with scripts/build-linux.sh (see README.md).');
  }
  const tried = [];
  for (const candidate of candidates) {
    if (!fs.existsSync(candidate)) {
      tried.push(`  ${candidate}: not found`);
      continue;
    }
    let native;
    try {
      native = require(candidate);
    } catch (error) {
      tried.push(`  ${candidate}: ${reason(error)}`);
      continue;
    }
    if (typeof native.NodeTray === 'function') return native;
    tried.push(`  ${candidate}: loaded, but it has no NodeTray class`);
  }
  throw failure('QUILLBOX_LOAD_FAILED',
    `quillbox could not load its native add-on for ${found}. Paths tried:\n` +
    `${tried.join('\n')}\n` +
    'Reinstall the package, or build the add-on from source (see README.md).');
}

const native = loadNative();
const { NodeTray } = native;
// The methods the add-on gained after its class took its shape; the add-on
// keeps them on its exports' prototype, each called with a tray as `this`.
const extras = Object.getPrototypeOf(native);
// Both halves of what `class NodeTray extends EventEmitter` would set up:
// instances get on/once/off, and the class gets the static side that the
// typings promise.
Object.setPrototypeOf(NodeTray.prototype, EventEmitter.prototype);
Object.setPrototypeOf(NodeTray, EventEmitter);
// Every icon the add-on reads, wherever it is taken, may be a data URL,
// which it hands here to be decoded.
extras.setDataUrlDecoder(decodeDataUrl);

// The placement options that popup() passes on; anything else the caller's
// object holds stays out of the call.
function placement(options) {
  if (options === undefined) return {};
  if (options === null || typeof options !== 'object') {
    throw new TypeError('quillbox: a popup\'s options must be an object');
  }
  return { x: options.x, y: options.y };
}

function notifyRefusal({ reason, code }) {
  if (reason === 'destroyed') {
    return failure('QUILLBOX_DESTROYED', 'quillbox: the tray was destroyed; it shows no notifications');
  }
  if (reason === 'hidden') {
    return failure('QUILLBOX_HIDDEN', 'quillbox: the tray is hidden; it shows no notifications');
  }
  const error = failure('QUILLBOX_NOTIFY_REFUSED',
    `quillbox: the shell refused the notification (system error ${code})`);
  error.systemCode = code;
  return error;
}

const methods = {
  popup(items, options) {
    return new Promise((resolve, reject) => {
      const menu = convertMenu(items);
      // The third and fourth arguments, asked for with tellEnded, say
      // whether the tray had ended when no menu could be shown, and whether
      // the desktop opens no menus at this time (a Linux panel opens them
      // only on its own right click): nothing was chosen then.
      menu.read(() => this.showPopup(menu.items, (error, outcome, trayEnded, notNow) => {
        if (outcome !== -1) resolve(outcome === 0 ? 0 : menu.outcome(outcome));
        else if (notNow && !trayEnded) resolve(0);
        else if (trayEnded) {
          reject(failure('QUILLBOX_DESTROYED', 'quillbox: the tray was destroyed; it shows no menus'));
        } else {
          reject(failure('QUILLBOX_POPUP_BUSY', 'quillbox: another popup menu is open in this process'));
        }
      }, { ...placement(options), checkIds: true, tellEnded: true }));
    });
  },

  setMenu(items) {
    if (items === null) {
      this.showPopup(null, undefined, { standingMenu: true });
      return;
    }
    const menu = convertMenu(items);
    menu.read(() => this.showPopup(menu.items, undefined, { standingMenu: true }));
  },

  setTitle: extras.setTitle,
  showWindow: extras.showWindow,
  hideWindow: extras.hideWindow,

  setVisible: extras.setVisible,
  getBounds: extras.getBounds,
  anchor: extras.anchor,
  ref: extras.ref,
  unref: extras.unref,
  hasRef: extras.hasRef,
  closeContextMenu: extras.closeContextMenu,
  removeBalloon: extras.removeBalloon,
  focus: extras.focus,

  notify(options) {
    return new Promise((resolve, reject) => {
      // The native side calls back only for a notification the shell took;
      // otherwise it says at once why there is none.
      const refusal = extras.showNotification.call(this, options, resolve);
      if (refusal !== undefined) reject(notifyRefusal(refusal));
    });
  },
};

// The desktop is told whether anyone listens for right clicks (see
// ListenForRightClicks in the add-on), after every change to the listeners.
const told = new WeakMap();
function tellRightClickListeners(tray) {
  const listening = EventEmitter.prototype.listenerCount.call(tray, 'right-click') > 0;
  if (told.get(tray) === listening) return;
  told.set(tray, listening);
  extras.listenForRightClicks.call(tray, listening);
}
for (const name of ['on', 'addListener', 'prependListener', 'once', 'prependOnceListener',
  'off', 'removeListener', 'removeAllListeners']) {
  const base = EventEmitter.prototype[name];
  methods[name] = function (...args) {
    const result = base.apply(this, args);
    tellRightClickListeners(this);
    return result;
  };
}

for (const [name, value] of Object.entries(methods)) {
  Object.defineProperty(NodeTray.prototype, name, {
    value, writable: true, enumerable: false, configurable: true,
  });
}

Object.defineProperty(NodeTray.prototype, 'visible', {
  get() { return extras.visible.call(this); },
  enumerable: false, configurable: true,
});

// Asks the desktop without making a tray, so it is the package's and not a
// static of the class, which keeps the members it always had.
function trayAvailable() {
  return extras.trayAvailable();
}

module.exports = { NodeTray, trayAvailable };
