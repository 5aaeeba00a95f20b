'use strict';
// notify(): the record it hands the shell, the balloon Wine draws from it,
// and how its promise learns the way each notification ended. Wine's shell
// never sends the balloon messages (NIN_BALLOONSHOW, NIN_BALLOONHIDE,
// NIN_BALLOONTIMEOUT, NIN_BALLOONUSERCLICK), so these tests send them to the
// tray's window as the shell would, with traytool, whose "send" returns once
// the window's thread has handled the message.
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const s = require('./support.js');

const {
  WM_TRAYICON, WM_LBUTTONDOWN, NIM_MODIFY, NIF_INFO, NIF_REALTIME,
  NIN_BALLOONSHOW, NIN_BALLOONHIDE, NIN_BALLOONTIMEOUT, NIN_BALLOONUSERCLICK,
  NIIF_NONE, NIIF_INFO, NIIF_WARNING, NIIF_ERROR, NIIF_USER, NIIF_NOSOUND, NIIF_LARGE_ICON,
  NIIF_RESPECT_QUIET_TIME, CRASH,
} = s;

const spy = s.spy();
const { NodeTray } = require(s.root);

const COLOUR = {
  records: '6b0a01', outcomes: '6b0a02', replaced: '6b0a03', removed: '6b0a04',
  refused: '6b0a05', screen: '6b0a06', collected: '6b0a07', child: '6b0a08',
  pictures: '6b0a09',
};

// The icon fixtures and the colour of each of their pictures (made by
// fixtures/icons/make.sh).
const iconFile = (name) => path.join(__dirname, 'fixtures', 'icons', name);
const iconBytes = (name) => fs.readFileSync(iconFile(name));
const PICTURE = { s16: 'b4143c', s32: '3cb414', plain: '8c14a0', dark: '1e8cdc' };

// Sends the shell's codes to the tray's window, each handled before the next.
function shell(hwnd, ...codes) {
  s.tool(['burst', 'send', 1, ...codes.flatMap((code) => [hwnd, WM_TRAYICON, 0, code])]);
}

// A promise's state, readable at any time.
function watch(promise) {
  const state = { settled: false, outcome: undefined, error: undefined };
  promise.then((outcome) => Object.assign(state, { settled: true, outcome }),
    (error) => Object.assign(state, { settled: true, error }));
  return state;
}

// The balloon events a tray raises, with what their listeners received.
function listen(tray) {
  const log = [];
  for (const name of ['balloon-show', 'balloon-click', 'balloon-closed', 'click']) {
    tray.on(name, (details) => log.push({ name, details }));
  }
  return log;
}

// Lets everything the tray's window has queued so far reach the script: a
// click sent after it comes out last, and outcomes posted on the way run in
// the same turn of the loop.
async function settle(opened, log) {
  const clicks = () => log.filter((e) => e.name === 'click').length;
  const before = clicks();
  shell(opened.hwnd, WM_LBUTTONDOWN);
  await s.waitFor(() => clicks() > before, { timeout: 10000 });
  await s.sleep(50);
  const names = log.filter((e) => e.name !== 'click').map((e) => e.name);
  log.length = 0;
  return names;
}

function infoRecords(since, hwnd) {
  return spy.notify(NIM_MODIFY, { hWnd: hwnd, since }).filter((r) => r.uFlags & NIF_INFO);
}

// `count` units of varied text, so that a cut in the wrong place shows.
function units(count) {
  let text = '';
  for (let i = 0; text.length < count; i++) text += String.fromCharCode(0x41 + (i % 26));
  return text;
}
const EMOJI = '\u{1F600}';

describe('the record notify() hands the shell', () => {
  let t;
  before(() => { t = s.openTray(COLOUR.records, { Class: NodeTray }); });
  after(() => t.tray.destroy());

  function sent(options) {
    const since = spy.lastSeq();
    const pending = t.tray.notify(options);
    assert.ok(pending instanceof Promise);
    pending.catch(() => {});
    const records = infoRecords(since, t.hwnd);
    assert.equal(records.length, 1, 'one request per notification');
    assert.equal(records[0].result, 1, 'the shell took it');
    return records[0];
  }

  const cases = [
    ['the defaults', {}, { uFlags: NIF_INFO, dwInfoFlags: NIIF_INFO }],
    ['the defaults, spelt out', { icon: 'info', sound: true, respectQuietTime: false, realtime: false, largeIcon: false },
      { uFlags: NIF_INFO, dwInfoFlags: NIIF_INFO }],
    ['no icon', { icon: 'none' }, { uFlags: NIF_INFO, dwInfoFlags: NIIF_NONE }],
    ['a warning', { icon: 'warning' }, { uFlags: NIF_INFO, dwInfoFlags: NIIF_WARNING }],
    ['an error', { icon: 'error' }, { uFlags: NIF_INFO, dwInfoFlags: NIIF_ERROR }],
    ['silent', { sound: false }, { uFlags: NIF_INFO, dwInfoFlags: NIIF_INFO | NIIF_NOSOUND }],
    ['respecting quiet time', { respectQuietTime: true },
      { uFlags: NIF_INFO, dwInfoFlags: NIIF_INFO | NIIF_RESPECT_QUIET_TIME }],
    ['with the large icon', { largeIcon: true }, { uFlags: NIF_INFO, dwInfoFlags: NIIF_INFO | NIIF_LARGE_ICON }],
    ['realtime', { realtime: true }, { uFlags: NIF_INFO | NIF_REALTIME, dwInfoFlags: NIIF_INFO }],
    ['everything at once', { icon: 'error', sound: false, respectQuietTime: true, realtime: true, largeIcon: true },
      { uFlags: NIF_INFO | NIF_REALTIME,
        dwInfoFlags: NIIF_ERROR | NIIF_NOSOUND | NIIF_RESPECT_QUIET_TIME | NIIF_LARGE_ICON }],
  ];
  for (const [name, options, expected] of cases) {
    test(name, () => {
      const record = sent({ title: 'Title', text: 'Some text', ...options });
      assert.deepEqual({
        uFlags: record.uFlags, dwInfoFlags: record.dwInfoFlags, szInfoTitle: record.szInfoTitle,
        szInfo: record.szInfo, uTimeout: record.uTimeout, hBalloonIcon: record.hBalloonIcon,
        hWnd: record.hWnd, uID: record.uID,
      }, {
        ...expected, szInfoTitle: 'Title', szInfo: 'Some text', uTimeout: 0, hBalloonIcon: null,
        hWnd: t.add.hWnd, uID: t.add.uID,
      });
    });
  }

  describe('the title is cut to 63 units and the text to 255, as balloon() cuts them', () => {
    for (const [name, title, text, expectedTitle, expectedText] of [
      ['no title', undefined, 'only text', '', 'only text'],
      ['63 and 255 units fit', units(63), units(255), units(63), units(255)],
      ['64 and 256 units lose the last', units(64), units(256), units(63), units(255)],
      ['pairs across the cut are left out whole', units(62) + EMOJI, units(254) + EMOJI, units(62), units(254)],
      ['an embedded zero ends each', 'head\0tail', 'shown\0hidden', 'head', 'shown'],
      ['text beyond Latin', 'Grüße', `日本 ${EMOJI}`, 'Grüße', `日本 ${EMOJI}`],
    ]) {
      test(name, () => {
        const record = sent({ title, text });
        assert.equal(record.szInfoTitle, expectedTitle);
        assert.equal(record.szInfo, expectedText);
        assert.equal(record.szInfoTitleLength, expectedTitle.length);
        assert.equal(record.szInfoLength, expectedText.length);
      });
    }
  });

  describe('options of the wrong type reject with a TypeError naming the field, and nothing is sent', () => {
    const throwing = { get text() { throw new Error('the getter failed'); } };
    const rows = [
      ['no options', undefined, /options must be an object/],
      ['null', null, /options must be an object/],
      ['a string', 'text', /options must be an object/],
      ['a function', () => {}, /options must be an object/],
      ['no text', { title: 'T' }, /text must be a non-empty string/],
      ['an empty text', { text: '' }, /text must be a non-empty string/],
      ['a number as text', { text: 5 }, /text must be a non-empty string/],
      ['a number as title', { title: 5, text: 'x' }, /title must be a string/],
      ['null as title', { title: null, text: 'x' }, /title must be a string/],
      ['a number as icon', { text: 'x', icon: 1 }, /icon must be 'none', 'info', 'warning', 'error' or an icon/],
      ['null as icon', { text: 'x', icon: null }, /icon must be/],
      ['an object that is no pair as icon', { text: 'x', icon: { path: 'a.ico' } }, /icon must be/],
      ['a string as sound', { text: 'x', sound: 'no' }, /sound must be a boolean/],
      ['0 as sound', { text: 'x', sound: 0 }, /sound must be a boolean/],
      ['1 as respectQuietTime', { text: 'x', respectQuietTime: 1 }, /respectQuietTime must be a boolean/],
      ['a string as realtime', { text: 'x', realtime: 'yes' }, /realtime must be a boolean/],
      ['an object as largeIcon', { text: 'x', largeIcon: {} }, /largeIcon must be a boolean/],
    ];
    for (const [name, options, message] of rows) {
      test(name, async () => {
        const since = spy.lastSeq();
        await assert.rejects(t.tray.notify(options), (error) => {
          assert.ok(error instanceof TypeError, `${error}`);
          assert.match(error.message, /^quillbox: notify's /);
          assert.match(error.message, message);
          return true;
        });
        assert.deepEqual(infoRecords(since, t.hwnd), []);
      });
    }
    test('a receiver that is not a tray rejects with a TypeError', async () => {
      for (const receiver of [undefined, {}, Object.create(NodeTray.prototype)]) {
        await assert.rejects(NodeTray.prototype.notify.call(receiver, { text: 'x' }),
          { name: 'TypeError', message: 'quillbox: the receiver is not a NodeTray' });
      }
    });
    test('a getter that throws rejects with its exception', async () => {
      const since = spy.lastSeq();
      await assert.rejects(t.tray.notify(throwing), /the getter failed/);
      assert.deepEqual(infoRecords(since, t.hwnd), []);
      // Nothing was left pending for the next call.
      assert.equal(t.tray.setToolTip('after the throw'), undefined);
    });
  });
});

describe('a notification with its own picture (NIIF_USER)', () => {
  let t;
  before(() => { t = s.openTray(COLOUR.pictures, { Class: NodeTray }); });
  after(() => t.tray.destroy());

  // The picture is made at the small icon size, or the large one with
  // largeIcon: 16 and 32 pixels at 96 DPI.
  const rows = [
    ['ICO bytes: the 16-pixel picture', { icon: iconBytes('sizes.ico') }, 16, PICTURE.s16, 0],
    ['ICO bytes, large: the 32-pixel picture', { icon: iconBytes('sizes.ico'), largeIcon: true }, 32, PICTURE.s32,
      NIIF_LARGE_ICON],
    ['a .png file, scaled down', { icon: iconFile('plain.png') }, 16, PICTURE.plain, 0],
    ['an .ico file, silent', { icon: iconFile('sizes.ico'), sound: false }, 16, PICTURE.s16, NIIF_NOSOUND],
    ['a pair with its dark side only', { icon: { dark: iconBytes('dark.png') } }, 16, PICTURE.dark, 0],
  ];
  for (const [name, options, size, colour, flags] of rows) {
    test(name, () => {
      const since = spy.lastSeq();
      t.tray.notify({ title: 'Picture', text: name, ...options }).catch(() => {});
      const [record] = infoRecords(since, t.hwnd);
      assert.equal(record.result, 1);
      assert.equal(record.dwInfoFlags, NIIF_USER | flags);
      assert.notEqual(record.hBalloonIcon, null);
      assert.deepEqual(spy.iconInfo(record.hBalloonIcon), { width: size, height: size, colour });
    });
  }

  describe('a picture that cannot be made rejects with an Error that says why, and nothing is sent', () => {
    for (const [name, icon, message] of [
      ['a name in capitals is a path, and no file', 'INFO', /notify's icon could not be loaded from "INFO"/],
      ['an unknown name', 'loud', /could not be loaded from "loud"/],
      ['a missing file', iconFile('missing.ico'), /could not be loaded from ".*missing\.ico"/],
      ['a file that is no icon', __filename, /could not be loaded/],
      ['bytes that are no icon', Buffer.from('not an icon at all'), /^quillbox: /],
      ['no bytes', new Uint8Array(0), /^quillbox: /],
    ]) {
      test(name, async () => {
        const since = spy.lastSeq();
        await assert.rejects(t.tray.notify({ text: 'x', icon }), (error) => {
          assert.equal(error.constructor, Error, `${error}`);
          assert.match(error.message, message);
          return true;
        });
        assert.deepEqual(infoRecords(since, t.hwnd), []);
      });
    }
  });

  test('a pair with neither side rejects with a TypeError, as for a tray\'s icon', async () => {
    const since = spy.lastSeq();
    await assert.rejects(t.tray.notify({ text: 'x', icon: { light: undefined, dark: null } }),
      { name: 'TypeError', message: /pair needs a light or a dark picture/ });
    assert.deepEqual(infoRecords(since, t.hwnd), []);
  });

  test('each picture is freed once another notification takes its place, and the last with the tray', async () => {
    const opened = s.openTray(COLOUR.pictures, { Class: NodeTray });
    const since = spy.lastSeq();
    const ended = [];
    for (const icon of [iconBytes('sizes.ico'), iconFile('plain.png'), 'info', iconBytes('sizes.ico')]) {
      ended.push(opened.tray.notify({ text: 'in turn', icon }));
    }
    opened.tray.destroy();
    assert.deepEqual(await Promise.all(ended), ['replaced', 'replaced', 'replaced', 'removed']);
    // Handles are reused once freed, so each is followed in order.
    const live = new Set();
    for (const r of spy.since(since)) {
      if (r.fn === 'Shell_NotifyIconW' && r.hWnd === opened.hwnd && r.hBalloonIcon) live.add(r.hBalloonIcon);
      if (r.fn === 'DestroyIcon') live.delete(r.hIcon);
    }
    assert.deepEqual([...live], [], 'pictures left after the tray ended');
  });
});

describe('how a notification ends, told by the shell', () => {
  let t;
  let log;
  before(() => {
    t = s.openTray(COLOUR.outcomes, { Class: NodeTray });
    log = listen(t.tray);
  });
  after(() => t.tray.destroy());

  // Every row ends its notification, so the next one starts afresh; the
  // codes sent after the end find no balloon and raise nothing.
  const AFTER_THE_END = [NIN_BALLOONSHOW, NIN_BALLOONHIDE, NIN_BALLOONTIMEOUT];
  const rows = [
    ['shown, then clicked', [NIN_BALLOONSHOW, NIN_BALLOONUSERCLICK], 'clicked', ['balloon-show', 'balloon-click']],
    ['shown, then closed', [NIN_BALLOONSHOW, NIN_BALLOONHIDE], 'closed', ['balloon-show', 'balloon-closed']],
    ['shown, then timed out', [NIN_BALLOONSHOW, NIN_BALLOONTIMEOUT], 'timeout', ['balloon-show', 'balloon-closed']],
    ['clicked without a word of its showing', [NIN_BALLOONUSERCLICK], 'clicked', ['balloon-click']],
    ['timed out without a word of its showing', [NIN_BALLOONTIMEOUT], 'timeout', ['balloon-closed']],
    ['closed without a word of its showing', [NIN_BALLOONHIDE], 'closed', ['balloon-closed']],
    ['shown twice, then clicked', [NIN_BALLOONSHOW, NIN_BALLOONSHOW, NIN_BALLOONUSERCLICK], 'clicked',
      ['balloon-show', 'balloon-show', 'balloon-click']],
  ];
  for (const [name, codes, outcome, events] of rows) {
    test(name, async () => {
      const state = watch(t.tray.notify({ title: 'Outcome', text: name }));
      assert.deepEqual(await settle(t, log), [], 'nothing before the shell says something');
      assert.equal(state.settled, false);
      shell(t.hwnd, ...codes, ...AFTER_THE_END);
      assert.deepEqual(await settle(t, log), events);
      assert.deepEqual(state, { settled: true, outcome, error: undefined });
    });
  }

  test('a click the shell reported before destroy() still counts', async () => {
    const opened = s.openTray(COLOUR.outcomes, { Class: NodeTray });
    const state = watch(opened.tray.notify({ text: 'clicked at the end' }));
    try {
      shell(opened.hwnd, NIN_BALLOONUSERCLICK);
    } finally {
      opened.tray.destroy();
    }
    await s.waitFor(() => state.settled);
    assert.deepEqual(state, { settled: true, outcome: 'clicked', error: undefined });
  });

  test('the balloon events\' listeners get the pointer\'s position', async () => {
    const details = [];
    const keep = (d) => details.push(d);
    t.tray.on('balloon-show', keep).on('balloon-closed', keep);
    try {
      t.tray.notify({ text: 'details' });
      shell(t.hwnd, NIN_BALLOONSHOW, NIN_BALLOONTIMEOUT);
      await settle(t, log);
    } finally {
      t.tray.off('balloon-show', keep).off('balloon-closed', keep);
    }
    assert.equal(details.length, 2);
    for (const d of details) {
      assert.deepEqual(Object.keys(d).sort(), ['x', 'y']);
      assert.ok(Number.isInteger(d.x) && Number.isInteger(d.y), JSON.stringify(d));
    }
  });

  test('balloon() raises the same events, and "balloon-closed" when it ends', async () => {
    assert.equal(t.tray.balloon('Old style', 'balloon', 1000), true);
    shell(t.hwnd, NIN_BALLOONSHOW, NIN_BALLOONHIDE, ...AFTER_THE_END);
    assert.deepEqual(await settle(t, log), ['balloon-show', 'balloon-closed']);
  });

  test('a listener that throws is reported, and the promise still hears its outcome', async () => {
    const result = s.runNode(`
const { NodeTray } = require(${JSON.stringify(s.root)});
const { execFileSync } = require('child_process');
const tool = (...args) => execFileSync(${JSON.stringify(s.toolPath)}, args.map(String),
  { encoding: 'utf8', windowsHide: true }).trim();
const known = new Set(tool('list-trays', process.pid).split(/\\r?\\n/).filter(Boolean));
const tray = new NodeTray(${JSON.stringify(s.makeIcon(COLOUR.child))});
const hwnd = tool('list-trays', process.pid).split(/\\r?\\n/).find((l) => !known.has(l)).split(/\\s+/)[0];
tray.on('balloon-closed', () => { throw new Error('the listener failed'); });
tray.notify({ text: 'throwing listener' }).then((outcome) => {
  console.log('outcome ' + outcome);
  tray.destroy();
});
tool('send', hwnd, ${WM_TRAYICON}, 0, ${NIN_BALLOONTIMEOUT});
`);
    assert.doesNotMatch(result.stderr, CRASH);
    assert.equal(result.code, 0, result.stderr);
    assert.equal(result.stdout.trim(), 'outcome timeout');
    assert.match(result.stderr, /^quillbox: the "balloon-closed" listener threw: Error: the listener failed/);
  });
});

describe('a notification that another one takes the place of', () => {
  let t;
  let log;
  before(() => {
    t = s.openTray(COLOUR.replaced, { Class: NodeTray });
    log = listen(t.tray);
  });
  after(() => t.tray.destroy());

  const rows = [
    ['by notify()', (tray) => tray.notify({ text: 'the next one' })],
    ['by balloon()', (tray) => tray.balloon('The next one', 'balloon', 1000)],
  ];
  for (const [name, next] of rows) {
    test(`is replaced ${name}, and the shell's messages then are about the new one`, async () => {
      const first = watch(t.tray.notify({ text: 'the first one' }));
      const second = next(t.tray);
      const later = second instanceof Promise ? watch(second) : null;
      assert.deepEqual(await settle(t, log), []);
      assert.deepEqual(first, { settled: true, outcome: 'replaced', error: undefined });
      // The shell takes the replaced balloon away before it shows the new
      // one; that close is not the new one's.
      shell(t.hwnd, NIN_BALLOONHIDE);
      assert.deepEqual(await settle(t, log), []);
      if (later) assert.equal(later.settled, false);
      shell(t.hwnd, NIN_BALLOONSHOW, NIN_BALLOONHIDE);
      assert.deepEqual(await settle(t, log), ['balloon-show', 'balloon-closed']);
      if (later) assert.deepEqual(later, { settled: true, outcome: 'closed', error: undefined });
    });
  }

  test('a notification the shell refused replaces nothing', async () => {
    const first = watch(t.tray.notify({ text: 'still showing' }));
    s.tool(['remove-icon', t.hwnd, t.uID]);
    await assert.rejects(t.tray.notify({ text: 'refused' }), { code: 'QUILLBOX_NOTIFY_REFUSED' });
    assert.deepEqual(await settle(t, log), []);
    assert.equal(first.settled, false);
    t.tray.destroy();
    await s.waitFor(() => first.settled);
    assert.equal(first.outcome, 'removed');
  });
});

describe('a notification whose icon goes away is removed', () => {
  // Each row opens its own tray, sends a notification and takes it away;
  // the records are the shell requests made from then on.
  const rows = [
    ['destroy()', (o) => o.tray.destroy(), { infoRecords: 0 }],
    ['setVisible(false), which also takes the balloon from the shell', (o) => o.tray.setVisible(false),
      { infoRecords: 1 }],
    ['a shell restart (TaskbarCreated)', (o) => {
      s.tool(['remove-icon', o.hwnd, o.uID]);
      assert.match(s.tool(['broadcast-taskbar-created']), /^ok /);
    }, { infoRecords: 0 }],
  ];
  for (const [name, takeAway, expected] of rows) {
    test(name, async (t) => {
      const opened = s.openTray(COLOUR.removed, { t, Class: NodeTray });
      const state = watch(opened.tray.notify({ text: name }));
      const since = spy.lastSeq();
      takeAway(opened);
      await s.waitFor(() => state.settled, { timeout: 10000 });
      assert.deepEqual(state, { settled: true, outcome: 'removed', error: undefined });
      const cleared = infoRecords(since, opened.hwnd);
      assert.equal(cleared.length, expected.infoRecords);
      for (const record of cleared) {
        assert.deepEqual([record.uFlags, record.szInfo, record.szInfoTitle, record.result], [NIF_INFO, '', '', 1]);
      }
    });
  }

  test('the garbage collector collecting the tray', async () => {
    const gc = s.getGc();
    const state = (() => {
      const tray = new NodeTray(s.makeIcon(COLOUR.collected));
      return watch(tray.notify({ text: 'collected' }));
    })();
    await s.waitFor(async () => {
      gc();
      await s.sleep(20);
      return state.settled;
    }, { timeout: 15000 });
    assert.deepEqual(state, { settled: true, outcome: 'removed', error: undefined });
    assert.ok(await s.waitForIconGone(COLOUR.collected));
  });

  test('a pending notification does not keep a destroyed tray\'s process alive', () => {
    const started = Date.now();
    const result = s.runNode(`
const { NodeTray } = require(${JSON.stringify(s.root)});
const tray = new NodeTray(${JSON.stringify(s.makeIcon(COLOUR.child))});
tray.notify({ text: 'never answered' }).then((outcome) => console.log('outcome ' + outcome));
setTimeout(() => tray.destroy(), 200);
`, { timeout: 30000 });
    assert.equal(result.error, undefined, 'the process ended by itself');
    assert.equal(result.code, 0, result.stderr);
    assert.equal(result.stdout.trim(), 'outcome removed');
    assert.ok(Date.now() - started < 20000);
  });
});

describe('notify() rejects when no notification can be shown', () => {
  const rows = [
    ['the tray was destroyed', (o) => o.tray.destroy(), 'QUILLBOX_DESTROYED', /destroyed/, false],
    ['the tray is hidden', (o) => o.tray.setVisible(false), 'QUILLBOX_HIDDEN', /hidden/, false],
    ['the shell refused it', (o) => s.tool(['remove-icon', o.hwnd, o.uID]), 'QUILLBOX_NOTIFY_REFUSED',
      /the shell refused the notification \(system error \d+\)/, true],
  ];
  for (const [name, prepare, code, message, asked] of rows) {
    test(name, async (t) => {
      const opened = s.openTray(COLOUR.refused, { t, Class: NodeTray });
      prepare(opened);
      const since = spy.lastSeq();
      const error = await opened.tray.notify({ text: name }).then(() => null, (e) => e);
      assert.ok(error instanceof Error);
      assert.equal(error.code, code);
      assert.match(error.message, message);
      const records = infoRecords(since, opened.hwnd);
      assert.equal(records.length, asked ? 1 : 0, 'asked the shell only when it could show one');
      if (asked) {
        assert.equal(records[0].result, 0);
        assert.equal(error.systemCode, records[0].lastError);
      }
    });
  }
});

describe('what a person sees', () => {
  function balloons() {
    const out = s.tool(['tooltips']);
    return out ? out.split(/\r?\n/).map((line) => line.split(' ').slice(5).join(' ')) : [];
  }

  test('Wine draws the notification beside the icon about 2 s later; hiding the icon takes it away for good', { skip: s.noBalloonsDrawn() }, async (t) => {
    const opened = s.openTray(COLOUR.screen, { t, Class: NodeTray });
    assert.ok(await s.waitForIcon(COLOUR.screen), 'the icon shows');
    const text = `quillbox notification: Grüße 日本 ${EMOJI}`;
    const state = watch(opened.tray.notify({ title: 'On screen', text, icon: 'warning', sound: false }));
    const started = Date.now();
    assert.ok(await s.waitFor(() => balloons().includes(text), { timeout: 15000, interval: 200 }),
      `no balloon with the text; visible: ${JSON.stringify(balloons())}`);
    t.diagnostic(`the balloon showed after ${Date.now() - started} ms`);
    opened.tray.setVisible(false);
    assert.ok(await s.waitFor(() => !balloons().includes(text), { timeout: 5000 }), 'the balloon went');
    await s.waitFor(() => state.settled);
    assert.equal(state.outcome, 'removed');
    // Wine shows a balloon the shell still holds when its icon comes back,
    // about 2 s later; this one was taken from the shell, so none comes.
    opened.tray.setVisible(true);
    assert.ok(await s.waitForIcon(COLOUR.screen), 'the icon is back');
    await s.sleep(4000);
    assert.ok(!balloons().includes(text), 'the balloon came back with the icon');
  });

  // Where Wine draws none, the shell still takes the balloon: the request
  // succeeds and its outcome comes as on Wine 8, only no window shows it in
  // the time Wine 8 takes to draw one.
  test('Wine 10 takes the notification but draws no balloon', { skip: !s.noBalloonsDrawn() && 'this Wine draws balloons' }, async (t) => {
    const opened = s.openTray(COLOUR.screen, { t, Class: NodeTray });
    assert.ok(await s.waitForIcon(COLOUR.screen), 'the icon shows');
    const text = 'quillbox notification: taken, not drawn';
    const since = spy.lastSeq();
    const state = watch(opened.tray.notify({ title: 'Not on screen', text, sound: false }));
    const asked = await s.waitFor(() => infoRecords(since, opened.hwnd)[0]);
    assert.equal(asked && asked.result, 1, 'the shell took the notification');
    assert.equal(await s.waitFor(() => balloons().includes(text), { timeout: 6000, interval: 200 }), false,
      'a balloon was drawn');
    opened.tray.removeBalloon();
    await s.waitFor(() => state.settled);
    assert.equal(state.outcome, 'removed');
  });
});
