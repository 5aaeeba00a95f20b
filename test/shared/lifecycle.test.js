'use strict';
// The life of a tray as any desktop shows it: the icon comes with new and
// goes with destroy(), with the collector, and with the end of its process
// however it ends; and a live tray holds its process as a server would.
const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const s = require('./support');

const { driver } = s;

s.useDesktop();

// "1f3c" marks the colours of this file's icons.
const COLOUR = {
  shown: '1f3c01', twice: '1f3c02', dropped: '1f3c03', kept: '1f3c04', ending: '1f3c10', looping: '1f3c20',
};

describe('new and destroy()', () => {
  test('the icon shows once new has returned and goes with destroy(); a second destroy() does nothing', async () => {
    const { NodeTray } = s.loadPackage();
    const tray = new NodeTray(driver.makeIcon(COLOUR.shown));
    try {
      assert.ok(await driver.waitForIcon(COLOUR.shown), 'the icon shows');
    } finally {
      assert.equal(tray.destroy(), undefined);
    }
    assert.ok(await driver.waitForIconGone(COLOUR.shown), 'the icon stayed after destroy()');
    assert.equal(tray.destroy(), undefined);
    // Another tray of the same picture still shows: nothing of the first is left to get in its way.
    const again = new NodeTray(driver.makeIcon(COLOUR.shown));
    try {
      assert.ok(await driver.waitForIcon(COLOUR.shown), 'a new tray of the same picture shows');
    } finally {
      again.destroy();
    }
    assert.ok(await driver.waitForIconGone(COLOUR.shown));
  });

  test('a tray nobody holds is collected and takes its icon along; a held one stays', async () => {
    const gc = s.getGc();
    const { NodeTray } = s.loadPackage();
    let collected = false;
    const registry = new FinalizationRegistry(() => { collected = true; });
    const kept = new NodeTray(driver.makeIcon(COLOUR.kept));
    try {
      // Made in a function of its own, so that no frame of this one holds it,
      // and held by `holder` alone until its icon shows: the screenshots the
      // wait takes start collections of their own, which must not take the
      // tray before it is drawn (GNOME Shell may take a while to draw it).
      const holder = {};
      (() => {
        holder.tray = new NodeTray(driver.makeIcon(COLOUR.dropped));
        registry.register(holder.tray, 'dropped');
      })();
      assert.ok(await driver.waitForIcon(COLOUR.dropped), 'the dropped tray showed first');
      holder.tray = null;
      assert.ok(await driver.waitFor(() => { gc(); return collected; }, { timeout: 10000 }), 'the tray was not collected');
      assert.ok(await driver.waitForIconGone(COLOUR.dropped), 'the collected tray kept its icon');
      for (let i = 0; i < 3; i++) gc();
      assert.ok(driver.findColor(COLOUR.kept), 'the held tray lost its icon');
    } finally {
      kept.destroy();
    }
  });
});

describe('the end of the process', () => {
  // However the process ends, its icon goes from the desktop.
  const cases = [
    { name: 'destroy() and a natural end', end: 'destroy', exit: { code: 0, signal: null } },
    { name: 'process.exit(3)', end: 'exit', exit: { code: 3, signal: null } },
    { name: 'an uncaught exception', end: 'throw', exit: { code: 1, signal: null } },
    { name: 'SIGKILL', signal: 'SIGKILL', exit: { code: null, signal: 'SIGKILL' } },
    { name: 'SIGINT', signal: 'SIGINT', exit: { code: null, signal: 'SIGINT' } },
  ];
  for (const [i, { name, end, signal, exit }] of cases.entries()) {
    test(`${name} takes the icon along`, async () => {
      const hex = `${COLOUR.ending.slice(0, 4)}1${i}`;
      const child = s.startChild(`
        const tray = new NodeTray(process.argv[1]);
        process.stdin.on('data', () => {
          if (process.argv[2] === 'destroy') { tray.destroy(); process.stdin.destroy(); }
          if (process.argv[2] === 'exit') process.exit(3);
          if (process.argv[2] === 'throw') throw new Error('the script failed');
        });
        say({ event: 'ready' });
      `, { args: [driver.makeIcon(hex), end || 'none'] });
      try {
        await child.next('ready');
        assert.ok(await driver.waitForIcon(hex), 'the icon shows');
        if (signal) child.child.kill(signal);
        else child.child.stdin.write('end\n');
        assert.deepEqual(await child.exited, exit, child.stderr);
        assert.ok(await driver.waitForIconGone(hex), 'the icon outlived its process');
      } finally {
        if (child.child.exitCode === null && child.child.signalCode === null) child.child.kill();
      }
    });
  }

  for (const { label, script, says } of [
    {
      label: 'a script whose only tray is destroyed ends by itself',
      script: `
        const tray = new NodeTray(icon);
        tray.destroy();
        console.log('end of script');`,
      says: ['end of script'],
    },
    {
      // Unreferenced timers: only the trays can keep this script alive.
      label: 'a live tray keeps the script running until it is destroyed',
      script: `
        const first = new NodeTray(icon);
        const second = new NodeTray(icon);
        setTimeout(() => {
          first.destroy();
          first.destroy();
          console.log('first destroyed');
        }, 200).unref();
        setTimeout(() => {
          console.log('second still running');
          second.destroy();
        }, 1000).unref();`,
      says: ['first destroyed', 'second still running'],
    },
  ]) {
    test(label, () => {
      const run = s.runChild(`
        const icon = process.argv[1];
        ${script}
      `, { args: [driver.makeIcon(COLOUR.looping)], timeout: 30000 });
      assert.equal(run.code, 0, String(run));
      assert.deepEqual(run.stdout.split(/\r?\n/).filter(Boolean), says);
      assert.equal(run.stderr, '');
    });
  }
});
