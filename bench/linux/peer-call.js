'use strict';
// What one costly call from another program on the bus costs the tray: a
// peer's GetGroupProperties of every node of a 500-item menu with 200,000
// property names, answered while the JavaScript thread keeps calling
// setToolTip(). Prints how long the peer waited for its answer and the
// longest any one setToolTip() took meanwhile, in milliseconds. Runs in a
// session of its own (scripts/linux-session.sh), on the built add-on.
//
//   node bench/linux/peer-call.js [names] [items]
const path = require('path');
const { execFile } = require('child_process');
const linux = require('../../test/linux/support');
const driver = require('../../dev/driver');

const root = path.join(__dirname, '..', '..');
const probePath = path.join(root, 'build', 'linux-tools', 'bus-probe');
const names = Number(process.argv[2] || 200000);
const items = Number(process.argv[3] || 500);

async function main() {
  const { NodeTray } = require(root);
  const tray = new NodeTray(driver.makeIcon('4080c0', { format: 'png' }));
  tray.setMenu(Array.from({ length: items }, (_, i) => ({ id: i + 1, title: `item ${i}`, enabled: i % 2 === 0 })));
  const item = await driver.waitFor(() => linux.registeredItems().find((entry) => entry.includes(`-${process.pid}-`)), { timeout: 10000 });
  const service = item.split('/')[0];
  const started = process.hrtime.bigint();
  let answered = null;
  execFile(probePath, ['call', service, '/MenuBar', 'com.canonical.dbusmenu', 'GetGroupProperties', 'aias', '', `*${names}:name-`],
    { maxBuffer: 64 << 20 }, (error, stdout) => {
      answered = { ms: Number(process.hrtime.bigint() - started) / 1e6, ok: !error && /^reply/.test(stdout) };
    });
  let longest = 0;
  let calls = 0;
  while (answered === null) {
    const before = process.hrtime.bigint();
    tray.setToolTip(`tooltip ${calls++}`);
    longest = Math.max(longest, Number(process.hrtime.bigint() - before) / 1e6);
    await new Promise((resolve) => setTimeout(resolve, 5));
  }
  tray.destroy();
  console.log(`peer-call: GetGroupProperties of ${items} items with ${names} names answered in ${answered.ms.toFixed(0)} ms (${answered.ok ? 'reply' : 'error'}); ` +
    `${calls} setToolTip() calls meanwhile, the longest ${longest.toFixed(1)} ms`);
}

const session = linux.startSession();
main().catch((error) => { console.error(error); process.exitCode = 1; }).finally(() => linux.stopSession(session));
