'use strict';
// The Linux tests' verbs in the form the menu and notification tests use:
// a desktop is { dir, env }, colours are numbers, buttons are X's numbers,
// and a wait fails with what it waited for instead of giving a falsy value.
// Built on support.js and the desktop driver, which do the work.
const s = require('./support');

const screen = s.desktop;
const hex = (colour) => colour.toString(16).padStart(6, '0');
const BUTTONS = { 1: 'left', 2: 'middle', 3: 'right' };

function startDesktop(options = []) {
  const session = s.startSession(options);
  return { session, dir: session.dir, env: { ...process.env } };
}

// The trays' child processes, so that a test that failed half-way leaves
// none running: the test file would wait for them before it ends.
const children = new Set();

function startTray(desktop, kind, file) {
  const tray = s.startTray(kind, file, { env: desktop.env });
  children.add(tray.child);
  tray.exited.then(() => children.delete(tray.child));
  return tray;
}

function stopDesktop(desktop) {
  for (const child of children) child.kill('SIGKILL');
  const stopped = s.stopSession(desktop.session);
  if (stopped.code !== 0) throw new Error(`the session did not stop:\n${stopped.log}`);
}

// Polls `probe` until it gives something other than undefined, or fails
// after `ms` with `what` in the message.
async function waitFor(what, probe, ms = 5000) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await probe();
    if (value !== undefined) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await screen.sleep(50);
  }
}

// Where pixels of exactly `colour` are on the screen, or undefined.
function findColour(desktop, colour) {
  const found = screen.findColor(hex(colour));
  if (!found) return undefined;
  const { x, y, width, height } = found.box;
  return { left: x, top: y, right: x + width - 1, bottom: y + height - 1, x: found.x, y: found.y };
}

module.exports = {
  startDesktop,
  stopDesktop,
  waitFor,
  findColour,
  sleep: screen.sleep,
  startTray,
  picture: (desktop, colour, format) => screen.makeIcon(hex(colour), { format }),
  click: (desktop, x, y, button) => screen.click(x, y, BUTTONS[button]),
  move: (desktop, x, y) => screen.move(x, y),
  itemOf: (desktop, pid) => waitFor(`process ${pid}'s item`, async () => (await s.itemOf(pid, 0)) || undefined),
  callItem: (desktop, service, args) => s.callItem(service, args),
  registeredItems: () => s.registeredItems(),
};
