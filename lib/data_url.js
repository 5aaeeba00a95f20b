'use strict';
// Icons given as data URLs, as Electron's nativeImage.createFromDataURL and
// web pages write them: the add-on hands every icon string that starts with
// "data:" here, wherever an icon is taken, and gets the bytes, as if the
// script had given those. Any other string is a path, as it always was; a
// file whose name starts with "data:" is reached as "./data:…".

const TYPES = new Set(['image/png', 'image/x-icon', 'image/vnd.microsoft.icon']);
// Buffer's decoder skips what is not base64 without a word, which would turn
// a mangled URL into a wrong picture; the text is checked first. Line breaks
// and spaces are allowed, as in a URL folded across lines.
const BASE64 = /^[A-Za-z0-9+/]*={0,2}$/;

function refuse(why) {
  return new TypeError(`quillbox: the icon's data URL ${why}`);
}

// The bytes of a data URL. The add-on adds where the icon was (a menu
// item's path) to the refusal.
function decodeDataUrl(text) {
  const comma = text.indexOf(',');
  if (comma < 0) throw refuse('has no comma before its data');
  const header = text.slice(5, comma).split(';').map((part) => part.trim().toLowerCase());
  const type = header[0];
  if (!TYPES.has(type)) {
    throw refuse(`is of type '${type || '(none)'}'; ` +
      'an icon is image/png or image/x-icon');
  }
  if (!header.slice(1).includes('base64')) {
    throw refuse('is not base64 (its header needs ";base64")');
  }
  const data = text.slice(comma + 1).replace(/\s+/g, '');
  if (!BASE64.test(data) || data.length % 4 === 1) {
    throw refuse('holds characters that are not base64');
  }
  const bytes = Buffer.from(data, 'base64');
  if (bytes.length === 0) throw refuse('holds no bytes');
  return bytes;
}

module.exports = { decodeDataUrl };
