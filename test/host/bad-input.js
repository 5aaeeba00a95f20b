'use strict';
// Values a careless or hostile script might pass to any argument, and the
// table-driven "bad input" suite that feeds them to one argument of one
// method at a time. Each test file runs the positions of its own API area
// through it, so every value meets every argument once. The values thrown
// by user code are kept apart so a test can tell them from the engine's own
// exceptions.
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const s = require('./support.js');

const { NIM_ADD, NIM_MODIFY, NIM_DELETE } = s;

// What user code throws: an Error, and a value that is not one.
const thrownError = new Error('robustness: thrown by user code');
const thrownValue = { robustness: 'thrown by user code' };
const USER_THROWN = new Set([thrownError, thrownValue]);
// A handler whose every trap throws: the proxy cannot even be looked at.
const throwingTraps = new Proxy({}, { get: () => () => { throw thrownValue; } });
const MEGABYTE = 'm'.repeat(1 << 20);

// Made afresh for every case, so that no case sees what another did to them.
const VALUES = [
  ['undefined', () => undefined],
  ['null', () => null],
  ['true', () => true],
  ['0', () => 0],
  ['-0', () => -0],
  ['NaN', () => NaN],
  ['Infinity', () => Infinity],
  ['-Infinity', () => -Infinity],
  ['2**31', () => 2 ** 31],
  ['2**32 + 5', () => 2 ** 32 + 5],
  ['3.7', () => 3.7],
  ['a BigInt', () => 10n],
  ['a 1 MB string', () => MEGABYTE],
  ['a string with an embedded zero', () => 'a\0b'],
  ['a lone surrogate', () => '\uD800'],
  ['emoji', () => '😀🎉 robust'],
  ['a Symbol', () => Symbol('robust')],
  ['an object whose toString throws', () => ({ toString() { throw thrownError; } })],
  ['an object whose valueOf throws', () => ({ valueOf() { throw thrownValue; } })],
  ['an object whose Symbol.toPrimitive returns an object', () => ({ [Symbol.toPrimitive]: () => ({}) })],
  ['a Proxy whose traps throw', () => new Proxy({}, throwingTraps)],
  ['a harmless Proxy', () => new Proxy({ robust: true }, {})],
  ['a function', () => function robust() {}],
];

// A fresh value of the row with this label.
function value(label) {
  const row = VALUES.find(([name]) => name === label);
  assert.ok(row, `no value is labelled "${label}"`);
  return row[1]();
}

function attempt(fn) {
  try {
    return { threw: false, value: fn() };
  } catch (error) {
    return { threw: true, error };
  }
}

// The conversions the add-on documents, done by the engine itself: text
// with ToString (String() semantics, except that a Symbol throws), numbers
// with ToNumber (a BigInt and a Symbol throw).
const CONVERT = {
  text: (v) => `${v}`,
  number: (v) => +v,
};

// The call threw exactly when the conversion does, and what it threw is
// what user code threw, or an error of the kind the engine throws.
function assertConvertedLike(outcome, kind, v) {
  const expected = attempt(() => CONVERT[kind](v));
  if (!expected.threw) {
    assert.equal(outcome.threw, false, `threw ${outcome.error && outcome.error.stack}`);
    return;
  }
  assert.equal(outcome.threw, true, 'the call did not throw');
  if (USER_THROWN.has(expected.error)) {
    assert.equal(outcome.error, expected.error, 'the value user code threw comes out unchanged');
  } else {
    assert.ok(outcome.error instanceof Error, `an Error was thrown, not ${outcome.error}`);
    assert.equal(outcome.error.constructor, expected.error.constructor);
  }
}

// The tray answers a plain request as before: the shell takes its tooltip.
function assertTrayWorks(spy, main) {
  const seq = spy.lastSeq();
  assert.equal(main.tray.setToolTip('robustness: still here'), undefined);
  const [modify, ...rest] = spy.notify(NIM_MODIFY, { since: seq });
  assert.deepEqual(rest, []);
  assert.equal(modify.hWnd, main.hwnd);
  assert.equal(modify.result, 1, 'the shell took the tooltip');
}

// describeBadInput(colour, positions)
// Every value of VALUES at each position, against a tray of its own made
// from an icon of this colour. A position is { call, kind, run(value, main),
// result }: `kind` is the conversion the argument gets ("text" or
// "number"), `result` what the call returns when it does not throw ('tray'
// for the constructor), `windows` marks the window helpers, which never ask
// the shell for anything. Needs the spy, which the file installs first.
function describeBadInput(colour, positions) {
  const spy = s.spy();
  const { NodeTray } = s.loadAddon();
  describe('bad input', () => {
    let main;
    before(() => { main = s.openTray(colour); });
    after(() => main.tray.destroy());

    for (const position of positions) {
      describe(position.call, () => {
        for (const [label, make] of VALUES) {
          test(label, () => {
            const v = make();
            const seq = spy.lastSeq();
            const traysBefore = position.result === 'tray' ? s.trayWindows().length : 0;
            const outcome = attempt(() => position.run(v, main));
            assertConvertedLike(outcome, position.kind, v);
            const calls = spy.since(seq);

            if (outcome.threw || position.windows) {
              // Nothing reached the shell, and nothing was loaded.
              assert.deepEqual(calls, []);
              if (position.result === 'tray') assert.equal(s.trayWindows().length, traysBefore);
            }
            if (!outcome.threw) {
              if (position.result === 'tray') {
                const made = outcome.value;
                assert.ok(made instanceof NodeTray);
                const [add, ...more] = spy.notify(NIM_ADD, { since: seq });
                assert.deepEqual(more, []);
                assert.equal(add.result, 1, 'the shell took the new icon');
                // The tray is whole: it takes a tooltip and goes away cleanly.
                made.setToolTip('robustness: made');
                made.destroy();
                const [modify] = spy.notify(NIM_MODIFY, { since: seq });
                const [remove] = spy.notify(NIM_DELETE, { since: seq });
                assert.equal(modify.result, 1);
                assert.equal(remove.result, 1);
                assert.equal(remove.uID, add.uID);
              } else {
                assert.equal(outcome.value, position.result);
                if (!position.windows) {
                  const modifies = spy.notify(NIM_MODIFY, { since: seq });
                  assert.equal(modifies.length, 1, 'one request reached the shell');
                  assert.equal(modifies[0].hWnd, main.hwnd);
                }
              }
            }
            if (position.after) position.after(main);
            assertTrayWorks(spy, main);
          });
        }
      });
    }
  });
}

module.exports = {
  VALUES, value, thrownError, thrownValue, USER_THROWN, throwingTraps, MEGABYTE,
  attempt, assertConvertedLike, assertTrayWorks, describeBadInput,
};
