'use strict';
// GNOME's AppIndicator extension now and then drops an item while it sets
// it up (seen in about a third of the sessions): its log says "While
// initalizing proxy for <name>: Error: Argument two may not be null", the
// icon goes (or is never drawn), and the extension keeps the broken entry
// under that name, so that a registration under the same name again
// changes nothing. The item itself is fine. It happens to items registered
// under a well-known bus name, whose name the extension watches: the add-on's
// trays register with their unique name when GNOME Shell owns the watcher
// (src/linux/watcher.cc), so this repair is left for any other item, and
// test/linux/menu-hosts.test.js fails when the shell's log tells of a fault.
//
// So, while a GNOME session runs, the tests' process watches two things:
// the shell's log, for that line, and the session bus (a monitor), for the
// registrations and for the call that ends the extension's set-up of an
// item whether it failed or not (it asks the bus for the item's process,
// GetConnectionUnixProcessID of its unique name). A dropped item is
// registered again under its unique bus name, which the extension takes for
// a new item and draws; each such repair is said on stderr. Until every
// item registered so far is set up, well or repaired, settled() is false,
// and the desktop driver's waits for an icon wait for it, so that no test
// finds an icon that is about to go.
const { spawn } = require('child_process');
const fs = require('fs');
const path = require('path');

const FAULT = /While initalizing proxy for (\S+): Error: Argument two may not be null/g;
// An item whose set-up never ends (its process went first) holds no wait
// up for longer than this.
const GIVE_UP_MS = 15000;

function watchDroppedItems(session, busCall) {
  // By the item's unique bus name: its service name, when it registered,
  // how many set-ups the extension finished for it and how many it needs.
  const items = new Map();
  const byService = new Map();
  const monitor = spawn('dbus-monitor', ['--session',
    "type='method_call',interface='org.kde.StatusNotifierWatcher',member='RegisterStatusNotifierItem'",
    "type='method_call',interface='org.freedesktop.DBus',member='GetConnectionUnixProcessID'"],
  { stdio: ['ignore', 'pipe', 'ignore'] });
  monitor.unref();
  monitor.stdout.unref?.();
  let buffered = '';
  let call = null;
  monitor.stdout.setEncoding('utf8').on('data', (chunk) => {
    buffered += chunk;
    const lines = buffered.split('\n');
    buffered = lines.pop();
    for (const line of lines) {
      const head = /^method call .* sender=(\S+) .* member=(\w+)/.exec(line);
      if (head) { call = { sender: head[1], member: head[2] }; continue; }
      const arg = /^\s+string "([^"]*)"/.exec(line);
      if (!arg || !call) continue;
      if (call.member === 'RegisterStatusNotifierItem' && !arg[1].startsWith(':')) {
        items.set(call.sender, { service: arg[1], since: Date.now(), done: 0, needed: 1 });
        byService.set(arg[1], call.sender);
      } else if (call.member === 'GetConnectionUnixProcessID' && items.has(arg[1])) {
        items.get(arg[1]).done += 1;
      }
      call = null;
    }
  });

  const log = path.join(session.dir, 'panel.log');
  let read = 0;
  function repairDropped() {
    let text;
    try {
      const size = fs.statSync(log).size;
      if (size <= read) return;
      const fd = fs.openSync(log, 'r');
      const chunk = Buffer.alloc(size - read);
      fs.readSync(fd, chunk, 0, chunk.length, read);
      fs.closeSync(fd);
      text = chunk.toString('utf8');
      read = size;
    } catch {
      return;
    }
    for (const [, service] of text.matchAll(FAULT)) {
      try {
        // An item registered before the monitor listened is found by name.
        const owner = byService.get(service) || busCall('org.freedesktop.DBus', '/org/freedesktop/DBus',
          'org.freedesktop.DBus.GetNameOwner', `string:${service}`).trim();
        busCall('org.kde.StatusNotifierWatcher', '/StatusNotifierWatcher',
          'org.kde.StatusNotifierWatcher.RegisterStatusNotifierItem', `string:${owner}`);
        // A failed set-up never reaches its last call; the repair's must.
        if (items.has(owner)) items.get(owner).needed = items.get(owner).done + 1;
        process.stderr.write(`GNOME's extension dropped ${service}; registered it again as ${owner}\n`);
      } catch {
        // The item ended in the meantime; nothing is left to repair.
      }
    }
  }
  const timer = setInterval(repairDropped, 200);
  timer.unref();

  return {
    // True once the extension has finished setting up every item, the
    // repaired ones included.
    settled() {
      repairDropped();
      const now = Date.now();
      return [...items.values()].every((item) => item.done >= item.needed || now - item.since > GIVE_UP_MS);
    },
    stop() {
      clearInterval(timer);
      monitor.kill();
    },
  };
}

module.exports = { watchDroppedItems };
