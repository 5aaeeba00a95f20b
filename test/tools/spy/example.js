// How a test uses spy.node: install it into the loaded quillbox.node, drive
// the tray, and assert on what reached the shell.
//
//   node test/tools/spy/example.js [icon.ico]
//
// Needs build/Release/quillbox.node and build/tools/spy.node, and a desktop
// with a notification area. Prints every record and exits non-zero on the
// first failed check.
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const root = path.resolve(__dirname, '..', '..', '..');
const addonPath = path.join(root, 'build', 'Release', 'quillbox.node');
const spy = require(path.join(root, 'build', 'tools', 'spy.node'));

// Before quillbox.node is loaded there is nothing to patch.
assert.throws(() => spy.install(addonPath), /is not loaded/);

const { NodeTray } = require(addonPath);

const NIM_ADD = 0, NIM_MODIFY = 1, NIM_DELETE = 2;
const NIF_MESSAGE = 1, NIF_ICON = 2, NIF_TIP = 4, NIF_INFO = 0x10;
const IMAGE_ICON = 1, LR_LOADFROMFILE = 0x10;
const NOTIFYICONDATAW_SIZE = 976;

function iconFile() {
  if (process.argv[2]) return path.resolve(process.argv[2]);
  // A minimal 1x1 32-bit icon, for when no file is given.
  const file = path.join(os.tmpdir(), 'quillbox-spy-example.ico');
  const header = Buffer.from([0, 0, 1, 0, 1, 0]);
  const image = Buffer.alloc(40 + 4 + 4);
  image.writeUInt32LE(40, 0);   // biSize
  image.writeInt32LE(1, 4);     // width
  image.writeInt32LE(2, 8);     // height: colour and mask
  image.writeUInt16LE(1, 12);   // planes
  image.writeUInt16LE(32, 14);  // bits per pixel
  image.writeUInt32LE(0xffff0000, 40);  // one red pixel (BGRA)
  const entry = Buffer.alloc(16);
  entry[0] = 1; entry[1] = 1;
  entry.writeUInt16LE(1, 4);
  entry.writeUInt16LE(32, 6);
  entry.writeUInt32LE(image.length, 8);
  entry.writeUInt32LE(6 + 16, 12);
  fs.writeFileSync(file, Buffer.concat([header, entry, image]));
  return file;
}

function show(title, records) {
  console.log(`--- ${title}`);
  for (const record of records) console.log(JSON.stringify(record));
}

// Every handle LoadImageW gave out is passed to DestroyIcon exactly once,
// and nothing else is.
function checkIconsBalanced(records) {
  const loaded = records.filter((r) => r.fn === 'LoadImageW' && r.result !== null)
    .map((r) => r.result);
  const destroyed = records.filter((r) => r.fn === 'DestroyIcon').map((r) => r.hIcon);
  assert.deepEqual([...destroyed].sort(), [...loaded].sort());
  assert.equal(new Set(destroyed).size, destroyed.length, 'an icon destroyed twice');
}

const icon = iconFile();
const jsThread = spy.threadId();

// 1. Installed after the tray exists: its NIM_ADD has already happened.
{
  const tray = new NodeTray(icon);
  const patched = spy.install(addonPath);
  console.log(`patched ${patched} slots`);
  assert.ok(patched >= 8);
  assert.throws(() => spy.install(addonPath), /already installed/);

  tray.setToolTip('héllo ☃ 😀');
  const shown = tray.balloon('Café', '日本', 800);
  tray.destroy();

  const records = spy.calls();
  show('installed after the constructor', records);
  const notify = records.filter((r) => r.fn === 'Shell_NotifyIconW');
  assert.deepEqual(notify.map((r) => r.messageName), ['NIM_MODIFY', 'NIM_MODIFY', 'NIM_DELETE']);
  for (const r of notify) {
    assert.equal(r.thread, jsThread);
    assert.equal(r.cbSize, NOTIFYICONDATAW_SIZE);
    assert.match(r.hWnd, /^0x[0-9a-f]+$/);
    assert.equal(r.returned, true);
  }
  const [tip, balloon, remove] = notify;
  assert.equal(tip.uFlags, NIF_TIP);
  assert.equal(tip.szTip, 'héllo ☃ 😀');
  assert.equal(tip.szTipLength, 10);  // the snowman is one unit, the face two
  assert.equal(balloon.uFlags, NIF_INFO);
  assert.equal(balloon.szInfoTitle, 'Café');
  assert.equal(balloon.szInfo, '日本');
  assert.equal(balloon.uTimeout, 800);
  assert.equal(balloon.result, shown ? 1 : 0);
  assert.equal(remove.uFlags, 0);
  assert.equal(remove.uID, tip.uID);
  // Whatever the shell answered, the spy passed back unchanged.
  for (const r of notify) assert.ok(r.result === 1 || r.lastError !== null);
  assert.equal(records.filter((r) => r.fn === 'DestroyIcon').length, 1);
  assert.deepEqual(records.map((r) => r.seq), [...records.map((r) => r.seq)].sort((a, b) => a - b));
  assert.equal(spy.dropped(), 0);
}

// 2. Installed before the tray exists: the whole life of the icon is seen.
{
  spy.clear();
  assert.deepEqual(spy.calls(), []);
  const tray = new NodeTray(icon);
  tray.setIcon(icon);
  tray.destroy();
  const records = spy.calls();
  show('installed before the constructor', records);
  const notify = spy.calls('Shell_NotifyIconW');
  assert.deepEqual(notify.map((r) => r.message), [NIM_ADD, NIM_MODIFY, NIM_DELETE]);
  const [add, modify] = notify;
  assert.equal(add.uFlags, NIF_MESSAGE | NIF_ICON);
  assert.notEqual(add.hIcon, null);
  assert.equal(modify.uFlags, NIF_ICON);
  const loads = spy.calls('LoadImageW');
  assert.equal(loads.length, 2);
  for (const r of loads) {
    assert.equal(r.type, IMAGE_ICON);
    assert.equal(r.fuLoad, LR_LOADFROMFILE);
    assert.equal(path.resolve(r.name), path.resolve(icon));
    assert.notEqual(r.result, null, `LoadImageW failed with error ${r.lastError}`);
  }
  assert.equal(add.hIcon, loads[0].result);
  assert.equal(modify.hIcon, loads[1].result);
  checkIconsBalanced(records);
}

// 3. After uninstall nothing more is recorded.
{
  const restored = spy.uninstall();
  console.log(`restored ${restored} slots`);
  spy.clear();
  const tray = new NodeTray(icon);
  tray.destroy();
  assert.deepEqual(spy.calls(), []);
}

// 4. With a log file, each Shell_NotifyIconW call is also a line in the
// file as soon as it returns, which a test reads after the process that
// made the calls is gone, whatever way it went.
{
  const logFile = path.join(os.tmpdir(), `quillbox-spy-example-${process.pid}.log`);
  fs.rmSync(logFile, { force: true });
  spy.clear();
  spy.install(addonPath, { logFile });
  const tray = new NodeTray(icon);
  tray.setToolTip('logged');
  tray.destroy();
  spy.uninstall();
  const lines = fs.readFileSync(logFile, 'utf8').trim().split('\n');
  fs.rmSync(logFile, { force: true });
  show('the log file', lines);
  const spelled = spy.calls('Shell_NotifyIconW')
    .map((r) => `${r.messageName} hWnd=${r.hWnd} uID=${r.uID} result=${r.result}`);
  assert.deepEqual(lines, spelled);
  assert.deepEqual(lines.map((line) => line.split(' ')[0]), ['NIM_ADD', 'NIM_MODIFY', 'NIM_DELETE']);
}

console.log('spy example: all checks passed');
// The UI threads have ended with destroy(); nothing keeps the loop alive.
