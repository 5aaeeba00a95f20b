'use strict';
// How scripts/linux-session.sh treats sessions it did not just start: one
// whose owner was killed outright (with either panel), one that another
// script still runs, and a process it never recorded that carries the
// session's mark.
const assert = require('node:assert/strict');
const { spawn } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { test } = require('node:test');
const s = require('./support');

const freshDir = () => fs.mkdtempSync(path.join(os.tmpdir(), 'quillbox-linux-session-'));
const allGone = (pids) => Object.values(pids).every((pid) => !s.alive(pid));

test('a session whose owner was killed outright is stopped by the next start in its folder', (t) => {
  const dir = freshDir();
  const killed = s.sessionShell(dir, 'lx_session_start && kill -KILL $$');
  assert.equal(killed.signal, 'SIGKILL', killed.log);
  const stale = s.sessionPids(dir);
  assert.deepEqual(Object.keys(stale).sort(), ['bus', 'panel', 'xvfb']);
  assert.ok(Object.values(stale).every(s.alive), 'the killed owner left its session running');

  const session = s.startSession([], { dir });
  t.after(() => s.stopSession(session));
  assert.match(session.log, /stopping a session left over/);
  assert.ok(allGone(stale), 'every program of the old session ended');
  assert.ok(Object.values(session.pids).every(s.alive), 'the new session runs');
  assert.match(s.watcherProperty('IsStatusNotifierHostRegistered'), /true/);
});

test('a session of lxqt-panel whose owner was killed outright is stopped, its panel too, by the next start', (t) => {
  const dir = freshDir();
  const killed = s.sessionShell(dir, 'lx_session_start --panel=lxqt && kill -KILL $$');
  assert.equal(killed.signal, 'SIGKILL', killed.log);
  const stale = s.sessionPids(dir);
  assert.match(fs.readFileSync(`/proc/${stale.panel}/cmdline`, 'utf8'), /lxqt-panel/);

  // The next start is of the other panel: the old one is still known as lxqt's.
  const session = s.startSession([], { dir });
  t.after(() => s.stopSession(session));
  assert.match(session.log, /stopping a session left over/);
  assert.doesNotMatch(session.log, /left behind/);
  assert.ok(allGone(stale), 'every program of the old session ended');
  assert.match(fs.readFileSync(`/proc/${session.pids.panel}/cmdline`, 'utf8'), /xfce4-panel/);
});

test('a session started on its own is left alone by a start in its folder', (t) => {
  const session = s.startSession();
  t.after(() => s.stopSession(session));
  const second = s.sessionShell(session.dir, 'lx_session_start');
  assert.equal(second.code, 1);
  assert.match(second.log, /a session is already running/);
  assert.ok(Object.values(session.pids).every(s.alive), 'the first session still runs');
  assert.deepEqual(s.sessionPids(session.dir), session.pids, 'its records are untouched');
});

test('a process the session never recorded but that carries its mark is stopped, and the stop says so', async () => {
  const session = s.startSession();
  const stray = spawn('sleep', ['60'], {
    stdio: 'ignore', env: { ...process.env, QB_LINUX_SESSION_MEMBER: session.dir },
  });
  await s.desktop.waitFor(() => s.markedPids(session.dir).includes(stray.pid), { timeout: 2000 });
  const stopped = s.stopSession(session);
  assert.equal(stopped.code, 1, 'a stop that had to clean up fails');
  assert.match(stopped.log, new RegExp(`left behind: ${stray.pid} sleep 60`));
  assert.ok(!s.alive(stray.pid), 'the stray process ended');
  assert.ok(allGone(session.pids));
  assert.deepEqual(s.markedPids(session.dir), []);
  fs.rmSync(session.dir, { recursive: true, force: true });
});

// The whole desktops: each comes up from nothing with its host and its own
// notification service, restarts its panel as a user would, and its stop
// leaves nothing of it running. Under sway the panel is waybar, whose
// restart gives the watcher a new owner; under Plasma the watcher is
// kded5's and stays, while plasmashell registers as a host again.
const HOST_SESSIONS = [
  { host: 'gnome', programs: ['bus', 'panel', 'sysbus', 'xvfb'], panel: /gnome-shell/ },
  { host: 'plasma', programs: ['bus', 'kded', 'kwin', 'panel', 'xvfb'], panel: /plasmashell/ },
  { host: 'sway', programs: ['bus', 'compositor', 'notifyd', 'panel', 'pointer'], panel: /waybar/ },
];
// The PID of the program that hosts the items: Plasma's host has a name of
// its own on the bus (kded5 being the watcher); GNOME's extension and waybar
// are the watcher themselves.
function hostPid(host) {
  if (host !== 'plasma') return s.nameOwnerPid('org.kde.StatusNotifierWatcher');
  const names = s.busCall('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus.ListNames')
    .split(/\s+/).filter((name) => name.startsWith('org.kde.StatusNotifierHost-'));
  assert.equal(names.length, 1, `one host on the bus: ${names}`);
  return s.nameOwnerPid(names[0]);
}

for (const { host, programs, panel } of HOST_SESSIONS) {
  test(`${host} comes up from nothing, restarts its panel, and its stop leaves nothing running`, () => {
    const session = s.startSession([`--panel=${host}`]);
    let stopped = null;
    try {
      assert.deepEqual(Object.keys(session.pids).sort(), programs);
      assert.ok(Object.values(session.pids).every(s.alive), 'every program runs');
      assert.match(fs.readFileSync(`/proc/${session.pids.panel}/cmdline`, 'utf8'), panel);
      assert.equal(hostPid(host), session.pids.panel, 'the panel hosts the items');
      assert.ok(s.nameOwnerPid('org.freedesktop.Notifications') > 0, 'a notification service runs');
      if (host === 'sway') {
        // Xwayland's display lives in sway's own /tmp: a lock of that
        // number in the machine's /tmp is some other server's.
        assert.ok(process.env.WAYLAND_DISPLAY, 'a Wayland session');
        const lock = `/tmp/.X${process.env.DISPLAY.slice(1)}-lock`;
        const owner = fs.existsSync(lock) ? Number(fs.readFileSync(lock, 'utf8').trim()) : null;
        assert.ok(!owner || !s.markedPids(session.dir).includes(owner), 'Xwayland locked a display in the machine\'s /tmp');
      }
      s.restartPanel(session);
      const after = s.sessionPids(session.dir);
      assert.notEqual(after.panel, session.pids.panel, 'a new panel');
      assert.ok(s.alive(after.panel));
      assert.ok(!s.alive(session.pids.panel), 'the old panel ended');
      assert.equal(hostPid(host), after.panel, 'the new panel hosts the items');
      session.pids = after;
    } finally {
      stopped = s.stopSession(session);
    }
    assert.equal(stopped.code, 0, stopped.log);
    assert.doesNotMatch(stopped.log, /left behind/);
    assert.ok(allGone(session.pids), 'every program of the session ended');
    assert.deepEqual(s.markedPids(session.dir), []);
  });
}
