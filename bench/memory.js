'use strict';
// Memory: the working set and private bytes of every process that one
// icon takes (node.exe and, for systray2, the helper programs it starts),
// next to node.exe with the library loaded and no icon and a bare node.exe,
// and the cost of each icon beyond the first at 10 and 100 icons, also for
// the bare Win32 floor (floor.exe hold: a thread and window per icon).
//
// Each case runs in a fresh node.exe, which sets itself up, collects its
// garbage, says "ready" and waits; it is measured from outside, after a
// pause that lets the icons' own threads and processes settle.
const { floorPath, memory, nodeChild, lines, makeIcon, sleep, tool } = require('./lib');

const QUILLBOX_COLOUR = 'B3E599';
const PEER_COLOUR = 'B3E5AA';

const SCRIPT = `
const [library, countText, icon] = process.argv.slice(1);
const count = Number(countText);
const trays = [];
async function main() {
  if (library === 'quillbox') {
    const { NodeTray } = require(process.env.QUILLBOX);
    for (let i = 0; i < count; i++) trays.push(new NodeTray(icon));
  } else if (library === 'systray2') {
    const SysTray = require(process.env.SYSTRAY2).default;
    for (let i = 0; i < count; i++) {
      const tray = new SysTray({
        menu: { icon, title: 'bench', tooltip: 'bench',
          items: [{ title: 'First', tooltip: 'First', checked: false, enabled: true }] },
        debug: false, copyDir: false,
      });
      trays.push(tray);
      // One at a time: of ten helpers started together under Wine, some
      // never report ready.
      await tray.ready();
    }
  }
  gc();
  console.log('ready ' + process.pid);
}
process.stdin.on('end', () => {
  for (const tray of trays) {
    if (library === 'quillbox') tray.destroy(); else tray.kill(false);
  }
});
process.stdin.resume();
main().catch((error) => { console.error(error); process.exit(1); });
`;

async function measure(library, count, settle) {
  const icon = makeIcon(library === 'systray2' ? PEER_COLOUR : QUILLBOX_COLOUR);
  // The floor is a plain C program holding the icons; node.exe is not in it.
  const child = library === 'floor'
    ? lines(floorPath, ['hold', count, icon], { stdio: ['pipe', 'pipe', 'pipe'] })
    : nodeChild(SCRIPT, [library, count, icon]);
  let figures;
  try {
    const ready = (await child.line(/^ready /, 60000)).split(' ')[1];
    const pid = library === 'floor' ? child.child.pid : ready;
    await sleep(settle);
    figures = memory(pid);
  } catch (error) {
    await child.close(30000);
    throw error;
  }
  const code = await child.close(30000);
  if (code !== 0) throw new Error(`the ${library} memory case (${count}) exited with ${code}: ${child.stderr()}`);
  return figures;
}

// Medians over `rounds` fresh processes for every case; figures in bytes.
async function run(rounds, { peer }) {
  const cases = [
    ['bare', 'none', 0],
    ['quillbox loaded', 'quillbox', 0],
    ['quillbox 1', 'quillbox', 1],
    ['quillbox 10', 'quillbox', 10],
    ['quillbox 100', 'quillbox', 100],
    ['floor 1', 'floor', 1],
    ['floor 10', 'floor', 10],
    ['floor 100', 'floor', 100],
  ];
  if (peer) {
    cases.push(['systray2 loaded', 'systray2', 0], ['systray2 1', 'systray2', 1],
      ['systray2 10', 'systray2', 10]);
  }
  const results = {};
  for (const [name, library, count] of cases) {
    const samples = [];
    // A hundred icons take seconds to make and the figures hardly move
    // between rounds, so those cases get fewer of them.
    const times = count >= 100 ? Math.min(rounds, 2) : rounds;
    for (let i = 0; i < times; i++) {
      samples.push(await measure(library, count, library === 'systray2' ? 1500 : 1000));
    }
    results[name] = samples;
    // Many icons leave many of the shell's tooltip windows behind.
    if (count >= 10) tool(['close-stale-tooltips'], { allowFailure: true, timeout: 60000 });
  }
  return results;
}

module.exports = { run };
