'use strict';
// The window helpers on X11, in a session without a window manager and in
// one under openbox. The windows are real X clients (x-window, one process
// each), and what the add-on did to them is read back by their window ids
// with xwininfo and xprop, so the add-on's answers are checked against what
// the X server and the window manager say rather than against each other.
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawn, spawnSync } = require('child_process');
const path = require('path');
const { startSession, stopSession, root, desktop } = require('./support.js');


if (process.platform !== 'linux') {
  test('runs on Linux only', { skip: true });
  return;
}

const { NodeTray } = require('../..');
const xWindowPath = path.join(root, 'build', 'linux-tools', 'x-window');

// A short random part makes every title of a run its own, so no window of
// another program can answer for it.
function unique(text) {
  return `${text} ${process.pid}-${Math.random().toString(36).slice(2, 8)}`;
}

// Starts an x-window and resolves with its id once it is ready; the window
// goes away with the test that opened it.
function openWindow(t, title, ...flags) {
  const child = spawn(xWindowPath, [title, ...flags], { stdio: ['pipe', 'pipe', 'pipe'] });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  t.after(async () => {
    child.stdin.end();
    const timer = setTimeout(() => child.kill(), 5000);
    await exited;
    clearTimeout(timer);
  });
  return new Promise((resolve, reject) => {
    let out = '';
    let err = '';
    const timer = setTimeout(() => reject(new Error(`x-window "${title}" never got ready: ${err}`)), 10000);
    child.stdout.on('data', (data) => {
      out += data;
      const ready = /ready (\S+)\n/.exec(out);
      if (ready) {
        clearTimeout(timer);
        resolve(ready[1]);
      }
    });
    child.stderr.on('data', (data) => { err += data; });
    exited.then((code) => {
      clearTimeout(timer);
      reject(new Error(`x-window "${title}" exited with ${code}: ${err}`));
    });
  });
}

function xprop(id, name) {
  return desktop.run('xprop', ['-id', id, name], { allowFailure: true }) || '';
}

// The window's state as the X server and the window manager have it:
// 'shown' while mapped, 'minimized' while unmapped in the iconic state,
// 'hidden' otherwise.
function xState(id) {
  const info = desktop.run('xwininfo', ['-id', id]);
  if (/Map State: IsViewable/.test(info)) return 'shown';
  return /window state: Iconic/.test(xprop(id, 'WM_STATE')) ? 'minimized' : 'hidden';
}

function clientList() {
  const out = desktop.run('xprop', ['-root', '_NET_CLIENT_LIST'], { allowFailure: true }) || '';
  return (out.match(/0x[0-9a-f]+/g) || []).map((id) => Number(id));
}

function assertQueries(tray, title, state, label = '') {
  assert.equal(tray.isWindowVisible(title), state !== 'hidden', `${label} isWindowVisible`);
  assert.equal(tray.isWindowMinimized(title), state === 'minimized', `${label} isWindowMinimized`);
}

const sessions = [
  { name: 'without a window manager', options: [], wm: false },
  { name: 'under openbox', options: ['--wm'], wm: true },
];

for (const { name: sessionName, options, wm } of sessions) {
  describe(sessionName, () => {
    let session;
    let tray;
    before(() => {
      session = startSession(options);
      tray = new NodeTray(desktop.makeIcon('5e1d0d', { format: 'png' }));
    });
    after(() => {
      if (tray) tray.destroy();
      if (session) {
        const stopped = stopSession(session);
        assert.equal(stopped.code, 0, stopped.log);
      }
    });

    describe('toggling', () => {
      // How each window starts; a minimize is asked of the window manager
      // the way a user's click would, with XIconifyWindow (xdotool).
      const starts = [
        { name: 'a shown window', flags: [], start: 'shown' },
        { name: 'a window never shown', flags: ['--unmapped'], start: 'hidden' },
        { name: 'a maximized window', flags: ['--maximized'], start: 'shown' },
        { name: 'a window minimized after it was shown', flags: [], minimize: true, start: 'minimized', wmOnly: true },
        // Without a manager nobody reads the hints, and the window is shown.
        { name: 'a window that asks to start iconic', flags: ['--iconic'], start: wm ? 'minimized' : 'shown' },
      ];
      for (const { name, flags, minimize, start, wmOnly } of starts) {
        test(`${name}: hidden when visible, shown normally when not`, { skip: wmOnly && !wm && 'needs a window manager' }, async (t) => {
          const title = unique(`qb x11 toggle ${name}`);
          const id = await openWindow(t, title, ...flags);
          if (minimize) {
            desktop.run('xdotool', ['windowminimize', id]);
            assert.ok(await desktop.waitFor(() => xState(id) === 'minimized', { timeout: 3000 }), 'minimized');
          }
          let state = xState(id);
          assert.equal(state, start, 'the window starts as the case says');
          assertQueries(tray, title, state, 'at the start:');

          for (let step = 1; step <= 2; step++) {
            const wasVisible = state !== 'hidden';
            assert.equal(tray.toggleWindow(title), !wasVisible, `toggle ${step}`);
            state = xState(id);
            assert.equal(state, wasVisible ? 'hidden' : 'shown', `after toggle ${step}`);
            assertQueries(tray, title, state, `after toggle ${step}:`);
            if (wm) {
              // A hidden window is out of the manager's list, so finding it
              // again needs the window tree.
              assert.equal(clientList().includes(Number(id)), state === 'shown', 'in _NET_CLIENT_LIST');
              // Shown again means shown normally, as SW_SHOWNORMAL does on
              // Windows: not maximized, not minimized.
              if (state === 'shown') assert.doesNotMatch(xprop(id, '_NET_WM_STATE'), /MAXIMIZED|HIDDEN/, `after toggle ${step}`);
            }
          }
        });
      }
    });

    describe('showing and hiding', () => {
      // Each half of a toggle, from either state: a window already in the
      // state asked for is left as it is, and the answer is toggleWindow's
      // (true when the window was hidden before the call).
      const cases = [
        { method: 'showWindow', flags: ['--unmapped'], start: 'hidden', result: true, end: 'shown' },
        { method: 'showWindow', flags: [], start: 'shown', result: false, end: 'shown' },
        { method: 'showWindow', flags: ['--maximized'], start: 'shown', result: false, end: 'shown', maximized: true },
        { method: 'hideWindow', flags: [], start: 'shown', result: false, end: 'hidden' },
        { method: 'hideWindow', flags: ['--unmapped'], start: 'hidden', result: true, end: 'hidden' },
        { method: 'hideWindow', flags: ['--iconic'], start: wm ? 'minimized' : 'shown', result: false, end: 'hidden' },
      ];
      for (const { method, flags, start, result, end, maximized } of cases) {
        test(`${method} on a ${start} window${flags.length ? ` (${flags.join(' ')})` : ''} gives ${result} and leaves it ${end}`, async (t) => {
          const title = unique(`qb x11 ${method}`);
          const id = await openWindow(t, title, ...flags);
          assert.equal(xState(id), start, 'the window starts as the case says');
          for (let step = 1; step <= 2; step++) {
            // A second call finds the window in the state the first left.
            const expected = step === 1 ? result : end === 'hidden';
            assert.equal(tray[method](title), expected, `call ${step}`);
            assert.equal(xState(id), end, `after call ${step}`);
            assertQueries(tray, title, end, `after call ${step}:`);
          }
          // A window shown already keeps its own placement.
          if (wm && maximized) assert.match(xprop(id, '_NET_WM_STATE'), /MAXIMIZED/);
        });
      }

      test('a title no window has: both say hidden before, as toggleWindow does', () => {
        const title = unique('qb x11 nobody shows this');
        assert.deepEqual([tray.showWindow(title), tray.hideWindow(title)], [true, true]);
        assertQueries(tray, title, 'hidden');
      });
    });

    describe('finding the window by its title', () => {
      const same = (title) => title;
      const lookups = [
        { name: 'other letter case', title: unique('QB X11 Case'), query: (s) => s.toUpperCase(), match: true },
        { name: 'other letter case of accented letters', title: unique('QB ÉTÉ Ärger Ω'),
          query: (s) => s.toLowerCase(), match: true },
        { name: 'a leading part of the title', title: unique('qb x11 partial'), query: (s) => s.slice(0, -3), match: false },
        { name: 'the title and more', title: unique('qb x11 longer'), query: (s) => `${s} 2`, match: false },
        // The title ends at a NUL, as it does for Windows' FindWindowW.
        { name: 'the title, a NUL and more', title: unique('qb x11 nul'), query: (s) => `${s}\0more`, match: true },
        { name: 'CJK characters', title: unique('窓 テスト 窗口 창문'), query: same, match: true },
        { name: 'characters outside the BMP', title: unique('qb 🪟 𝔴𝔦𝔫'), query: same, match: true },
        { name: 'a Latin-1 WM_NAME and no _NET_WM_NAME', title: unique("Fenêtre d'été Ærø"), flags: ['--latin1-only'],
          query: same, match: true },
        // x-window's WM_NAME is "x-window" beside its real _NET_WM_NAME.
        { name: 'the WM_NAME beside another _NET_WM_NAME', title: unique('qb x11 net name'),
          query: () => 'x-window', match: false },
        { name: 'an integer, as its text', title: String(4200000 + Math.floor(Math.random() * 99999)),
          query: (s) => Number(s), match: true },
      ];
      for (const { name, title, flags = [], query: makeQuery, match } of lookups) {
        test(`${name} ${match ? 'matches' : 'does not match'}`, async (t) => {
          const id = await openWindow(t, title, ...flags);
          const query = makeQuery(title);
          assert.equal(tray.isWindowVisible(query), match, 'isWindowVisible');
          assert.equal(tray.toggleWindow(query), !match, 'toggleWindow');
          assert.equal(xState(id), match ? 'hidden' : 'shown', 'the window is hidden only on a match');
        });
      }

      test('a title no window has: nothing to hide, so toggling says visible', () => {
        const title = unique('qb x11 nobody has this');
        assert.equal(tray.toggleWindow(title), true);
        assertQueries(tray, title, 'hidden');
      });

      test('an empty title finds a window with an empty name, not one without a name', async (t) => {
        const untitled = await openWindow(t, 'ignored', '--untitled');
        assert.equal(tray.isWindowVisible(''), false, 'the window without a name is not found');
        assert.equal(tray.toggleWindow(''), true);
        assert.equal(xState(untitled), 'shown', 'the window without a name is untouched');
        const empty = await openWindow(t, '');
        assertQueries(tray, '', 'shown');
        assert.equal(tray.toggleWindow(''), false);
        assert.equal(xState(empty), 'hidden');
        assert.equal(xState(untitled), 'shown', 'the window without a name is still untouched');
      });
    });

    test('windows destroyed while they are looked at give answers, never an exit', async (t) => {
      // x-window --churn makes and destroys windows of one title without
      // end, so a search often finds a window that is gone by its next
      // request. Xlib's own handler would end this process on that error.
      const title = unique('qb x11 churn');
      await openWindow(t, title, '--churn');
      const seen = { toggle: new Set(), visible: new Set(), minimized: new Set() };
      const end = Date.now() + 1500;
      let calls = 0;
      while (Date.now() < end) {
        seen.toggle.add(tray.toggleWindow(title));
        seen.visible.add(tray.isWindowVisible(title));
        seen.minimized.add(tray.isWindowMinimized(title));
        calls += 1;
      }
      t.diagnostic(`${calls} rounds`);
      for (const [name, values] of Object.entries(seen)) {
        for (const value of values) assert.equal(typeof value, 'boolean', name);
      }
      assert.ok(calls > 5, `only ${calls} rounds of calls`);
      // The found-and-gone path was really taken: some calls saw a window.
      assert.ok(seen.visible.has(true) || seen.toggle.has(false), 'no call ever found a churned window');
      // Errors of one call are not carried into the next.
      const steady = unique('qb x11 after churn');
      const id = await openWindow(t, steady);
      assert.equal(tray.toggleWindow(steady), false);
      assert.equal(xState(id), 'hidden');
      assert.equal(tray.toggleWindow(steady), true);
      assert.equal(xState(id), 'shown');
    });

    if (!wm) {
      test('without an X display every helper answers "no such window"', async (t) => {
        const title = unique('qb x11 no display');
        const id = await openWindow(t, title);
        const script = `
          const { NodeTray } = require(${JSON.stringify(root)});
          const tray = new NodeTray(${JSON.stringify(desktop.makeIcon('5e1d0d', { format: 'png' }))});
          const title = ${JSON.stringify(title)};
          const answers = [tray.toggleWindow(title), tray.isWindowVisible(title), tray.isWindowMinimized(title)];
          tray.destroy();
          process.stdout.write(JSON.stringify(answers));`;
        const { DISPLAY, WAYLAND_DISPLAY, ...rest } = process.env;
        const environments = [
          { name: 'no DISPLAY', env: rest },
          { name: 'a Wayland session without Xwayland', env: { ...rest, WAYLAND_DISPLAY: 'wayland-0' } },
          { name: 'an empty DISPLAY', env: { ...rest, DISPLAY: '' } },
          { name: 'a DISPLAY nobody serves', env: { ...rest, DISPLAY: ':997' } },
        ];
        for (const { name, env } of environments) {
          const child = spawnSync(process.execPath, ['-e', script], { env, encoding: 'utf8', timeout: 20000 });
          assert.equal(child.status, 0, `${name}: ${child.stderr}`);
          assert.deepEqual(JSON.parse(child.stdout), [true, false, false], name);
          assert.equal(xState(id), 'shown', `${name}: the window is untouched`);
        }
        // The same calls with the display find the window.
        assert.equal(tray.isWindowVisible(title), true);
      });

      test('a connection that breaks in the middle of a call ends it as "no such window"', async (t) => {
        // x-cut-proxy stands between the add-on and the server and closes
        // the connection at the first request of one kind, so each case
        // breaks a call at another step. Xlib's own handler would end the
        // process with "XIO: fatal IO error".
        const cuts = [
          { step: 'reading the atoms (InternAtom)', opcode: 16, call: 'isWindowVisible', result: false },
          { step: 'walking the tree (QueryTree)', opcode: 15, call: 'isWindowMinimized', result: false },
          { step: 'reading the state (GetWindowAttributes)', opcode: 3, call: 'toggleWindow', result: true },
          { step: 'hiding (UnmapWindow)', opcode: 10, call: 'toggleWindow', result: true },
          { step: 'showing (MapWindow)', opcode: 8, call: 'toggleWindow', result: true, hidden: true },
        ];
        const displayNumber = process.env.DISPLAY.replace(/^:/, '');
        for (const { step, opcode, call, result, hidden } of cuts) {
          const title = unique(`qb x11 cut ${opcode}`);
          const id = await openWindow(t, title, ...(hidden ? ['--unmapped'] : []));
          const proxy = spawn(process.execPath, [path.join(__dirname, 'x-cut-proxy.js'), displayNumber, String(opcode)],
            { stdio: ['pipe', 'pipe', 'inherit'] });
          t.after(() => proxy.stdin.end());
          let said = '';
          proxy.stdout.on('data', (data) => { said += data; });
          const ready = await desktop.waitFor(() => /ready (\d+)/.exec(said)?.[1], { timeout: 20000, interval: 10 });
          assert.ok(ready, 'x-cut-proxy is listening');
          const script = `
            const { NodeTray } = require(${JSON.stringify(root)});
            const tray = new NodeTray(${JSON.stringify(desktop.makeIcon('5e1d0d', { format: 'png' }))});
            const answer = tray[${JSON.stringify(call)}](${JSON.stringify(title)});
            tray.destroy();
            process.stdout.write(JSON.stringify(answer));`;
          const child = spawnSync(process.execPath, ['-e', script],
            { env: { ...process.env, DISPLAY: `127.0.0.1:${ready}` }, encoding: 'utf8', timeout: 20000 });
          assert.equal(child.status, 0, `${step}: ${child.stderr}`);
          assert.equal(JSON.parse(child.stdout), result, step);
          assert.ok(await desktop.waitFor(() => said.includes('cut'), { timeout: 20000, interval: 10 }),
            `${step}: the connection broke`);
          assert.equal(xState(id), hidden ? 'hidden' : 'shown', `${step}: the window is untouched`);
        }
      });
    }
  });
}
