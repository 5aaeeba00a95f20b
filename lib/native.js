'use strict';
// Finds and loads the native add-on built for this platform, or says which
// paths were tried and why none would do.
const fs = require('fs');
const path = require('path');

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

module.exports = loadNative();
