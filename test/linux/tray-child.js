'use strict';
// A tray in a process of its own, driven by the Linux tests: it makes one
// NodeTray from argv, prints each event as a line of JSON, and takes
// commands as lines of JSON on stdin, so that a test can also kill it.
//
//   node tray-child.js path FILE | bytes FILE
//
// QB_TRAY_OPTIONS, when set, is the JSON of the constructor's options.
//
// Commands: {op: 'busy', args: [ms]}, {op: 'script', args: [body]}, or the
// name of a tray method with its arguments.
const fs = require('fs');
const readline = require('readline');
const { NodeTray } = require('../..');

const [kind, file] = process.argv.slice(2);
const say = (message) => process.stdout.write(`${JSON.stringify(message)}\n`);

let tray;
try {
  const options = process.env.QB_TRAY_OPTIONS ? JSON.parse(process.env.QB_TRAY_OPTIONS) : undefined;
  tray = new NodeTray(kind === 'bytes' ? fs.readFileSync(file) : file, options);
} catch (error) {
  say({ event: 'error', code: error.code, message: error.message });
  process.exit(0);
}
for (const name of ['click', 'middle-click', 'right-click']) {
  tray.on(name, (details) => say({ event: name, details }));
}
say({ event: 'ready', pid: process.pid });

const commands = readline.createInterface({ input: process.stdin });
commands.on('line', (line) => {
  const { op, args = [] } = JSON.parse(line);
  if (op === 'busy') {
    // Keeps the JavaScript thread from the loop for args[0] ms.
    say({ event: 'busy' });
    const end = Date.now() + args[0];
    while (Date.now() < end);
  } else if (op === 'script') {
    // Runs the body args[0] with the tray and say(), for a test that needs
    // listeners or calls of its own; it may return a promise.
    Promise.resolve(new Function('tray', 'say', args[0])(tray, say))
      .catch((error) => say({ event: 'script-error', code: error.code, message: error.message }));
  } else {
    tray[op](...args);
  }
  say({ event: 'done', op });
  // After destroy() nothing holds the process but stdin.
  if (op === 'destroy') commands.close();
});
