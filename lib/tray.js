'use strict';
// NodeTray as scripts get it. The add-on's class holds every native method
// (src/tray_class.cc) and is given an event-emitter prototype, so that the
// events the add-on raises through `emit` reach `on` listeners; this class
// over it holds the methods built in JavaScript: popup(), which answers
// with a promise, setMenu(), the standing context menu, notify(), and the
// listener methods, which tell the desktop whether anyone listens for
// right clicks.
const { EventEmitter } = require('events');
const native = require('./native');
const { decodeDataUrl } = require('./data_url');
const { convertMenu } = require('./menu_template');

// Both halves of what `class extends EventEmitter` would set up: instances
// get on/once/off, and the class gets the static side that the typings
// promise.
Object.setPrototypeOf(native.NodeTray.prototype, EventEmitter.prototype);
Object.setPrototypeOf(native.NodeTray, EventEmitter);
// The add-on's functions that belong to no tray; it keeps them on its
// exports' prototype.
const moduleFunctions = Object.getPrototypeOf(native);
// Every icon the add-on reads, wherever it is taken, may be a data URL,
// which it hands here to be decoded.
moduleFunctions.setDataUrlDecoder(decodeDataUrl);
// Called with the tray as `this`, so that a receiver that is no tray is
// refused by the add-on, whatever the object holds.
const { showNotification, listenForRightClicks } = native.NodeTray.prototype;

function failure(code, message) {
  const error = new Error(message);
  error.code = code;
  return error;
}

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

// The desktop is told whether anyone listens for right clicks (see
// ListenForRightClicks in the add-on), after every change to the listeners.
const told = new WeakMap();
function tellRightClickListeners(tray) {
  const listening = EventEmitter.prototype.listenerCount.call(tray, 'right-click') > 0;
  if (told.get(tray) === listening) return;
  told.set(tray, listening);
  listenForRightClicks.call(tray, listening);
}
function afterListeners(tray, result) {
  tellRightClickListeners(tray);
  return result;
}

class NodeTray extends native.NodeTray {
  // A promise of the chosen id (0 for none), for a menu in any template form.
  popup(items, options) {
    return new Promise((resolve, reject) => {
      const menu = convertMenu(items);
      // The third and fourth arguments say whether the tray had ended when
      // no menu could be shown, and whether the desktop opens no menus at
      // this time (a Linux panel opens them only on its own right click):
      // nothing was chosen then.
      menu.read(() => this.popupMenu(menu.items, (error, outcome, trayEnded, notNow) => {
        if (outcome !== -1) resolve(outcome === 0 ? 0 : menu.outcome(outcome));
        else if (notNow && !trayEnded) resolve(0);
        else if (trayEnded) {
          reject(failure('QUILLBOX_DESTROYED', 'quillbox: the tray was destroyed; it shows no menus'));
        } else {
          reject(failure('QUILLBOX_POPUP_BUSY', 'quillbox: another popup menu is open in this process'));
        }
      }, placement(options)));
    });
  }

  // The standing context menu, in any template form, or null for none.
  setMenu(items) {
    if (items === null) {
      this.setStandingMenu(null);
      return;
    }
    const menu = convertMenu(items);
    menu.read(() => this.setStandingMenu(menu.items));
  }

  // A promise of how the notification ended, or of the error that kept it away.
  notify(options) {
    return new Promise((resolve, reject) => {
      // The native side calls back only for a notification the shell took;
      // otherwise it says at once why there is none.
      const refusal = showNotification.call(this, options, resolve);
      if (refusal !== undefined) reject(notifyRefusal(refusal));
    });
  }

  // The listener methods below are EventEmitter's, each followed by telling
  // the desktop whether anyone now listens for right clicks.
  on(...args) { return afterListeners(this, super.on(...args)); }

  addListener(...args) { return afterListeners(this, super.addListener(...args)); }

  prependListener(...args) { return afterListeners(this, super.prependListener(...args)); }

  once(...args) { return afterListeners(this, super.once(...args)); }

  prependOnceListener(...args) { return afterListeners(this, super.prependOnceListener(...args)); }

  off(...args) { return afterListeners(this, super.off(...args)); }

  removeListener(...args) { return afterListeners(this, super.removeListener(...args)); }

  removeAllListeners(...args) { return afterListeners(this, super.removeAllListeners(...args)); }
}

module.exports = { NodeTray, moduleFunctions };
