'use strict';
// Reading a menu off the screen the same way on every host: GNOME Shell
// draws its menus inside the compositor and sway's are Wayland popups, so no
// X window tells where a menu is. What every host does alike is draw it:
// the menu is the largest patch of the screen that changed since before it
// was opened, and its entries are the bands of rows with text on its
// background. Pure functions over screenshots ({ width, height, pixels }),
// used by the Linux desktop driver's menu verbs (dev/linux-desktop.js) and
// by the Linux tests that look at other things drawn (test/linux/verbs.js).

const CELL = 4;

// The smallest patch taken for a menu: a tooltip or a highlighted icon is
// smaller than any menu of one entry.
const MIN_MENU = { width: 60, height: 20 };

function at(shot, x, y) {
  const i = (y * shot.width + x) * 3;
  return (shot.pixels[i] << 16) | (shot.pixels[i + 1] << 8) | shot.pixels[i + 2];
}

function distance(a, b) {
  return Math.abs((a >> 16) - (b >> 16)) + Math.abs(((a >> 8) & 0xff) - ((b >> 8) & 0xff)) + Math.abs((a & 0xff) - (b & 0xff));
}

// The connected patches of cells (4x4 pixels) that differ between two
// screenshots, as rectangles with their count of cells, largest first.
function changedPatches(before, after) {
  const cols = Math.ceil(after.width / CELL);
  const rows = Math.ceil(after.height / CELL);
  const changed = new Uint8Array(cols * rows);
  for (let y = 0; y < after.height; y += 1) {
    for (let x = 0; x < after.width; x += 1) {
      const i = (y * after.width + x) * 3;
      if (before.pixels[i] !== after.pixels[i] || before.pixels[i + 1] !== after.pixels[i + 1]
        || before.pixels[i + 2] !== after.pixels[i + 2]) {
        changed[Math.floor(y / CELL) * cols + Math.floor(x / CELL)] = 1;
      }
    }
  }
  const patches = [];
  const seen = new Uint8Array(cols * rows);
  for (let start = 0; start < changed.length; start += 1) {
    if (!changed[start] || seen[start]) continue;
    const stack = [start];
    seen[start] = 1;
    let count = 0; let left = cols; let right = -1; let top = rows; let bottom = -1;
    while (stack.length) {
      const cell = stack.pop();
      const cx = cell % cols; const cy = Math.floor(cell / cols);
      count += 1;
      left = Math.min(left, cx); right = Math.max(right, cx);
      top = Math.min(top, cy); bottom = Math.max(bottom, cy);
      for (const [nx, ny] of [[cx - 1, cy], [cx + 1, cy], [cx, cy - 1], [cx, cy + 1]]) {
        if (nx < 0 || ny < 0 || nx >= cols || ny >= rows) continue;
        const next = ny * cols + nx;
        if (changed[next] && !seen[next]) { seen[next] = 1; stack.push(next); }
      }
    }
    const x = left * CELL; const y = top * CELL;
    patches.push({
      x, y, count,
      width: Math.min(after.width, (right + 1) * CELL) - x,
      height: Math.min(after.height, (bottom + 1) * CELL) - y,
    });
  }
  return patches.sort((a, b) => b.count - a.count);
}

// The largest patch that changed, or null when nothing did. A clock that
// ticked or an icon drawn as hovered change patches of their own, smaller
// than a menu.
function changedPatch(before, after) {
  return changedPatches(before, after)[0] || null;
}

// How far a point is from a rectangle (0 inside it).
function distanceTo(rect, x, y) {
  const dx = Math.max(rect.x - x, 0, x - (rect.x + rect.width - 1));
  const dy = Math.max(rect.y - y, 0, y - (rect.y + rect.height - 1));
  return Math.hypot(dx, dy);
}

// Of the patches at least `min` big, the one nearest to a point and no
// further than NEAR pixels from it: a menu opens beside the icon clicked,
// while a notification that came or went meanwhile (GNOME's banner in the
// middle of its top bar) is elsewhere.
const NEAR = 80;

function patchNear(before, after, x, y, min) {
  const big = changedPatches(before, after)
    .filter((p) => p.width >= min.width && p.height >= min.height && distanceTo(p, x, y) <= NEAR);
  big.sort((a, b) => distanceTo(a, x, y) - distanceTo(b, x, y));
  return big[0] || null;
}

// The menu's body inside a changed patch: the patch holds its shadow and
// border too, so the body is where the background colour (the most common
// one) fills at least half of a row or column. With `before`, the screen
// before the menu opened, only pixels the menu changed are counted: the
// patch may also hold the panel the menu touches (xfce's hovered button
// joins the two), whose colour must not pass for the menu's.
function menuBody(shot, rect, before) {
  const counts = new Map();
  for (let y = rect.y; y < rect.y + rect.height; y += 2) {
    for (let x = rect.x; x < rect.x + rect.width; x += 2) {
      const c = at(shot, x, y);
      if (before && at(before, x, y) === c) continue;
      counts.set(c, (counts.get(c) || 0) + 1);
    }
  }
  const background = [...counts].sort((a, b) => b[1] - a[1])[0][0];
  const rowFull = (y) => {
    let n = 0;
    for (let x = rect.x; x < rect.x + rect.width; x += 1) if (at(shot, x, y) === background) n += 1;
    return n * 2 >= rect.width;
  };
  let top = rect.y; let bottom = rect.y + rect.height - 1;
  let left = rect.x; let right = rect.x + rect.width - 1;
  while (top < bottom && !rowFull(top)) top += 1;
  while (bottom > top && !rowFull(bottom)) bottom -= 1;
  // Columns are judged within the body's rows only.
  const colFull = (x) => {
    let n = 0;
    for (let y = top; y <= bottom; y += 1) if (at(shot, x, y) === background) n += 1;
    return n * 2 >= bottom - top + 1;
  };
  while (left < right && !colFull(left)) left += 1;
  while (right > left && !colFull(right)) right -= 1;
  return { x: left, y: top, width: right - left + 1, height: bottom - top + 1, background };
}

// The menu's entries, top to bottom: bands of rows that hold something
// other than the background. Separators and borders are thin lines, no
// entries; an entry drawn as highlighted is one band with its text. Each
// entry gives the row's middle and how far right its ink reaches, which
// tells a drawn accelerator (far right) from none.
const MIN_ENTRY_HEIGHT = 5;
const INK = 60;

function menuEntries(shot, body) {
  const x0 = body.x + 3; const x1 = body.x + body.width - 3;
  const ink = (y) => {
    let first = -1; let last = -1;
    for (let x = x0; x < x1; x += 1) {
      if (distance(at(shot, x, y), body.background) > INK) {
        if (first < 0) first = x;
        last = x;
      }
    }
    return first < 0 ? null : { first, last };
  };
  const entries = [];
  let band = null;
  for (let y = body.y + 1; y < body.y + body.height - 1; y += 1) {
    const row = ink(y);
    if (row) {
      if (!band) band = { top: y, bottom: y, first: row.first, last: row.last };
      band.bottom = y;
      band.first = Math.min(band.first, row.first);
      band.last = Math.max(band.last, row.last);
    } else if (band) {
      if (band.bottom - band.top + 1 >= MIN_ENTRY_HEIGHT) entries.push(band);
      band = null;
    }
  }
  if (band && band.bottom - band.top + 1 >= MIN_ENTRY_HEIGHT) entries.push(band);
  return entries.filter((e) => !isEdge(e, x1 - x0)).map((e) => ({
    y: Math.floor((e.top + e.bottom) / 2), height: e.bottom - e.top + 1,
    inkLeft: e.first - body.x, inkRight: e.last - body.x,
  }));
}

// A short band whose ink runs across the whole menu is its edge (GNOME's
// rounded corners, a frame), no entry; a highlighted entry runs across too,
// but is as tall as an entry.
const EDGE_HEIGHT = 8;
function isEdge(band, width) {
  return band.bottom - band.top + 1 < EDGE_HEIGHT && band.last - band.first + 1 > width * 0.9;
}

// The share of a rectangle's pixels that are exactly this colour.
function colourShare(shot, rect, colour) {
  let n = 0; let all = 0;
  for (let y = rect.y; y < rect.y + rect.height; y += 1) {
    for (let x = rect.x; x < rect.x + rect.width; x += 1) {
      all += 1;
      if (at(shot, x, y) === colour) n += 1;
    }
  }
  return all ? n / all : 0;
}

// The share of a rectangle's pixels that are the same in two screenshots.
function sameShare(a, b, rect) {
  let same = 0; let all = 0;
  for (let y = rect.y; y < rect.y + rect.height; y += 1) {
    for (let x = rect.x; x < rect.x + rect.width; x += 1) {
      all += 1;
      if (at(a, x, y) === at(b, x, y)) same += 1;
    }
  }
  return all ? same / all : 1;
}

module.exports = { MIN_MENU, changedPatch, changedPatches, patchNear, menuBody, menuEntries, sameShare, colourShare };
