'use strict';
// Loads the native add-on and gives NodeTray an event-emitter prototype, so
// that the events the add-on raises through `emit` reach `on` listeners.
const fs = require('fs');
const path = require('path');
const { EventEmitter } = require('events');

const NEEDED = 'win32-x64';
const root = path.join(__dirname, '..');
// The published package carries a prebuilt binary; a binary built from
// source in this folder is the fallback, and the only one in a git checkout.
const candidates = [
  path.join(root, 'prebuilds', NEEDED, 'quillbox.node'),
  path.join(root, 'build', 'Release', 'quillbox.node'),
];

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
  const found = `${process.platform}-${process.arch}`;
  if (found !== NEEDED) {
    // The add-on is a Windows DLL, so loading it anywhere else could only
    // fail with a confusing loader message; the paths are still named so
    // that the message reads the same as the one for a missing binary.
    throw failure('QUILLBOX_UNSUPPORTED_PLATFORM',
      `quillbox needs ${NEEDED} (64-bit Windows), but this is ${found}. ` +
      'No binary was tried; on Windows it is looked for at:\n' +
      candidates.map((candidate) => `  ${candidate}`).join('\n'));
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

const { NodeTray } = loadNative();
// Both halves of what `class NodeTray extends EventEmitter` would set up:
// instances get on/once/off, and the class gets the static side that the
// typings promise.
Object.setPrototypeOf(NodeTray.prototype, EventEmitter.prototype);
Object.setPrototypeOf(NodeTray, EventEmitter);

module.exports = { NodeTray };
