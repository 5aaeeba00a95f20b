'use strict';
// Driving the virtual desktop from node.exe: traytool, the helper program
// that does what JavaScript cannot do from inside Wine (list a process's
// tray windows, find icons by colour, post messages, write icon files).
// Shared by the tests, the scripts they run in child processes and the
// benchmarks; it needs nothing but Node's own modules.
const { execFile, execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const toolPath = path.join(__dirname, '..', 'build', 'tools', 'traytool.exe');

// Under load Wine now and then fails to start a program at all (spawn
// reports UNKNOWN and no exit status). Nothing of it ran then, so starting it
// again is safe; a program that ran and failed is never run twice.
const START_ATTEMPTS = 3;
const notStarted = (error) => error && error.code === 'UNKNOWN' &&
  (error.status === null || error.status === undefined);

// Runs traytool and returns its output, trimmed. A non-zero exit throws,
// or gives null when `allowFailure` is set; a timeout always throws.
function tool(args, { allowFailure = false, timeout = 20000 } = {}) {
  for (let attempt = 1; ; attempt += 1) {
    try {
      return execFileSync(toolPath, args.map(String), {
        encoding: 'utf8', timeout, windowsHide: true,
      }).trim();
    } catch (error) {
      if (notStarted(error) && attempt < START_ATTEMPTS) {
        Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 100);
        continue;
      }
      if (allowFailure && error.status !== null && error.status !== undefined) return null;
      throw error;
    }
  }
}

// The same without blocking the JavaScript thread, so that the add-on's
// events are delivered while traytool runs, as when a real click arrives.
function toolAsync(args, { timeout = 20000 } = {}, attempt = 1) {
  return new Promise((resolve, reject) => {
    execFile(toolPath, args.map(String), { encoding: 'utf8', timeout, windowsHide: true },
      (error, stdout, stderr) => {
        if (!error) resolve(stdout.trim());
        else if (notStarted(error) && attempt < START_ATTEMPTS) {
          setTimeout(() => toolAsync(args, { timeout }, attempt + 1).then(resolve, reject), 100);
        } else reject(Object.assign(error, { stderr }));
      });
  });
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

// Writes a one-colour icon file and returns its path; a colour of its own
// lets a test or benchmark find its icon in the taskbar.
function makeIcon(hex) {
  const file = path.join(iconFolder(), `${hex}.ico`);
  if (!fs.existsSync(file)) tool(['make-icon', file, hex]);
  return file;
}

// The message windows of the trays of a process, as hex handles.
function trayWindows(pid = process.pid) {
  const out = tool(['list-trays', pid]);
  return out ? out.split(/\r?\n/).map((line) => line.split(/\s+/)[0]) : [];
}

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

module.exports = { toolPath, tool, toolAsync, makeIcon, trayWindows, sleep };
