'use strict';
// Menus written for other libraries, taken as they are by setMenu() and
// popup(): Electron's templates (label, submenu, type 'submenu', string
// ids, click(menuItem, window, event)), systray2's item
// lists (title, tooltip, checked on a plain item, hidden) and items with no
// id at all. Such a menu is handed to the add-on as a tree of stand-ins,
// one per script item, that answer the add-on's own field names from the
// script's item and carry a number the add-on can give back for a choice.
//
// A menu in the add-on's own form (numeric ids on every choosable item,
// title and items) is passed on untouched, so that it is read exactly as it
// always was.

// The add-on gives a listener of 'menu-item' the item under this key when
// the item it found is a stand-in.
const SCRIPT_ITEM = Symbol.for('quillbox.scriptItem');
// Fields only another library's items have; one of them anywhere in the
// tree makes it a template to convert.
const FOREIGN = ['label', 'submenu', 'hidden'];
// Electron's click gets the keyboard's state as a third argument; a tray's
// menu does not know it, so every key reads as up.
const NO_KEYS = Object.freeze({
  shiftKey: false, ctrlKey: false, altKey: false, metaKey: false, triggeredByAccelerator: false,
});

// A field's value when it is a plain own property; a getter is left for the
// add-on to call, once, as it always has been.
function plainField(object, name) {
  const field = Object.getOwnPropertyDescriptor(object, name);
  return field && 'value' in field ? field.value : undefined;
}

function isItem(element) {
  return element !== null && typeof element === 'object';
}

function has(object, name) {
  return name in object;
}

// True when the tree needs converting. Only plain properties are looked
// at, so that an item whose fields are getters is read by the add-on alone,
// once, in the order it always read them.
function needsConversion(items, depth = 0) {
  if (!Array.isArray(items) || depth > 64) return false;
  for (const element of items) {
    if (!isItem(element)) continue;
    if (FOREIGN.some((name) => has(element, name))) return true;
    const id = plainField(element, 'id');
    if (typeof id === 'string') return true;
    if (!has(element, 'id') && !has(element, 'items') && !isSeparator(element)) return true;
    if (needsConversion(plainField(element, 'items'), depth + 1)) return true;
  }
  return false;
}

function isSeparator(element) {
  const type = plainField(element, 'type');
  if (type !== undefined) return type === 'separator';
  return isSeparatorTitle(plainField(element, 'title'));
}

// As the add-on reads a title: three hyphens in a row make a separator.
function isSeparatorTitle(title) {
  return typeof title === 'string' && title.includes('---');
}

// Electron's accelerators name the keys of every platform at once; a menu
// here shows the Windows and Linux ones ("CmdOrCtrl+Q" is "Ctrl+Q").
const ELECTRON_KEYS = [
  [/\b(?:CommandOrControl|CmdOrCtrl)\b/gi, 'Ctrl'],
  [/\bOption\b/gi, 'Alt'],
];

function ownKeys(accelerator) {
  if (typeof accelerator !== 'string') return accelerator;
  return ELECTRON_KEYS.reduce((text, [words, key]) => text.replace(words, key), accelerator);
}

function refuse(path, why) {
  return new TypeError(`quillbox: menu item ${path} ${why}`);
}

// The add-on's own limit on a menu's levels, top level included: deeper
// menus cannot be carried by every desktop. The stand-ins are made before
// the add-on reads them, so a menu that contains itself, or one too deep,
// is refused here in the add-on's words rather than overflowing the stack.
const MAX_LEVELS = 16;

function checkNesting(children, nesting, path) {
  const level = nesting.indexOf(children);
  if (level >= 0) {
    throw refuse(path, 'contains itself: its items are the array of ' +
      (level === 0 ? "the menu's top level" : 'a submenu above it'));
  }
  if (nesting.length >= MAX_LEVELS) {
    throw refuse(path, `nests a submenu deeper than the ${MAX_LEVELS} levels a menu may have`);
  }
}

// The one of two spellings of a field the item uses; both at once is a
// mistake the script should hear of rather than have one silently win.
function spelling(item, path, ours, theirs) {
  if (has(item, ours) && has(item, theirs)) {
    throw refuse(path, `has both ${ours} and ${theirs}; give one of them`);
  }
  return has(item, theirs) ? theirs : ours;
}

function isExactId(id) {
  return Number.isInteger(id) && id !== 0 && id >= -2147483648 && id <= 2147483647;
}

// The numeric ids the script gave, which the numbers handed out must avoid.
function givenNumbers(items, into, depth = 0) {
  if (!Array.isArray(items) || depth > 64) return into;
  for (const element of items) {
    if (!isItem(element)) continue;
    if (isExactId(element.id)) into.add(element.id);
    const children = has(element, 'submenu') ? element.submenu : element.items;
    givenNumbers(children, into, depth + 1);
  }
  return into;
}

class Conversion {
  constructor(items) {
    this.taken = givenNumbers(items, new Set());
    this.next = 1;
    // What each number handed to the add-on stands for.
    this.items = new Map();
    this.strings = new Map();
    // The script's own path of every stand-in whose path the add-on would
    // name otherwise.
    this.paths = new Map();
  }

  // The add-on's refusal, naming the item as the script wrote its path.
  renamed(error) {
    if (!(error instanceof TypeError) || this.paths.size === 0) return error;
    const match = /^quillbox: menu item (items[\w.[\]]*)/.exec(error.message);
    if (match === null) return error;
    // The longest path of a stand-in that the named one starts with.
    let seen = match[1];
    let tail = '';
    while (seen.length > 0 && !this.paths.has(seen)) {
      const cut = Math.max(seen.lastIndexOf('['), seen.lastIndexOf('.'));
      if (cut <= 0) return error;
      tail = seen.slice(cut) + tail;
      seen = seen.slice(0, cut);
    }
    const renamed = new TypeError(error.message.replace(match[1], this.paths.get(seen) + tail));
    renamed.stack = error.stack.replace(error.message, renamed.message);
    return renamed;
  }

  number() {
    while (this.taken.has(this.next)) this.next += 1;
    this.taken.add(this.next);
    return this.next++;
  }

  // The id the add-on sees: a number the script gave, a number standing for
  // a string id, or one of the tray's own for an item without an id.
  idFor(item, path, choosable) {
    const id = item.id;
    if (typeof id === 'string') {
      if (this.strings.has(id)) {
        throw refuse(path, `has the id '${id}', which ${this.strings.get(id)} has too`);
      }
      this.strings.set(id, path);
      return this.number();
    }
    if (id === undefined && choosable) return this.number();
    return id;
  }

  // `path` is the item's place as the script wrote it, `seen` as the add-on
  // reads the stand-ins (which spell every submenu "items").
  // `above` holds the arrays of the levels this one is nested in.
  level(items, path, seen = path, above = []) {
    const nesting = [...above, items];
    return items.map((element, index) =>
      this.standIn(element, `${path}[${index}]`, `${seen}[${index}]`, nesting));
  }

  standIn(item, path, seen, nesting) {
    if (path !== seen) this.paths.set(seen, path);
    if (!isItem(item)) return item;
    const titleKey = spelling(item, path, 'title', 'label');
    const itemsKey = spelling(item, path, 'items', 'submenu');
    const shownKey = spelling(item, path, 'visible', 'hidden');
    const type = item.type;
    const children = item[itemsKey];
    if (type === 'submenu' && children === undefined) {
      throw refuse(path, "has type 'submenu' but no submenu");
    }
    if (children !== undefined && !Array.isArray(children)) {
      throw refuse(`${path}.${itemsKey}`, 'must be an array');
    }
    if (children !== undefined) checkNesting(children, nesting, path);
    const submenu = children === undefined ? undefined
      : this.level(children, `${path}.${itemsKey}`, `${seen}.items`, nesting);
    const choosable = submenu === undefined && type !== 'separator' &&
      !(type === undefined && isSeparatorTitle(item[titleKey]));
    const id = this.idFor(item, path, choosable);
    // systray2 shows a check mark on any item with `checked` and leaves
    // the change to the script; only Electron's and our own checkbox and
    // radio types change it themselves.
    const marksOnly = titleKey === 'title' && type === undefined && has(item, 'checked') &&
      submenu === undefined;
    const standIn = {
      get id() { return id; },
      get title() {
        const title = item[titleKey];
        return title === undefined ? '' : title;
      },
      get type() { return marksOnly ? 'checkbox' : (item.type === 'submenu' ? undefined : item.type); },
      get checked() { return item.checked; },
      set checked(value) { if (!marksOnly) item.checked = value; },
      get enabled() { return item.enabled; },
      get default() { return item.default; },
      get visible() {
        const shown = item[shownKey];
        if (shownKey === 'visible' || shown === undefined) return shown;
        return !shown;
      },
      get accelerator() { return ownKeys(item.accelerator); },
      get icon() { return item.icon; },
      get click() {
        const click = item.click;
        if (typeof click !== 'function') return click;
        return () => click.call(item, item, undefined, { ...NO_KEYS });
      },
      get items() { return submenu; },
    };
    Object.defineProperty(standIn, SCRIPT_ITEM, { value: item });
    if (typeof id === 'number') this.items.set(id, item);
    return standIn;
  }

  // What popup() resolves for the number the add-on gave back: the id the
  // script gave the item, or the item itself when it had none.
  outcome(number) {
    const item = this.items.get(number);
    if (item === undefined) return number;
    return item.id === undefined || item.id === null ? item : item.id;
  }
}

// The items to hand to the add-on, how to read its outcome back, and
// `read(call)`, which makes the call that hands them over and raises its
// refusal naming the script's own path.
function convertMenu(items) {
  if (!needsConversion(items)) return { items, outcome: (number) => number, read: (call) => call() };
  const conversion = new Conversion(items);
  const standIns = conversion.level(items, 'items');
  return {
    items: standIns,
    outcome: (number) => conversion.outcome(number),
    read(call) {
      try {
        return call();
      } catch (error) {
        throw conversion.renamed(error);
      }
    },
  };
}

module.exports = { convertMenu, SCRIPT_ITEM };
