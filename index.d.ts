import { EventEmitter } from 'events';

/** One entry of a popup menu. A title containing "---" makes a separator. */
export interface PopupItem {
  /** Reported to the callback when the item is chosen; read as a 32-bit integer. */
  id?: number | string;
  /** The item's text; "&" marks the access key. */
  title?: string;
}

/** What an entry of a menu is; "normal" unless it says otherwise. */
export type MenuItemType = 'normal' | 'separator' | 'checkbox' | 'radio';

/**
 * One entry of a menu with the newer fields, all optional. A menu given to
 * showPopup() that uses any of them must give each item that can be chosen
 * (neither a separator nor an item with `items`) a distinct, non-zero
 * 32-bit integer id other than -1 (which stands for a menu that could not
 * be shown); popup() and setMenu() give an item without an id one of the
 * tray's own (see MenuTemplateItem), and popup() then resolves the item
 * itself. Repeated ids, or fields of the wrong types, throw a TypeError
 * naming the item's path (such as "items[2].items[0].checked") before
 * anything is shown. A menu has 16 levels at most, its top level included,
 * on every platform; a deeper one, or one that contains itself, throws a
 * TypeError naming the item too.
 */
export interface MenuItem {
  /** Reported when the item is chosen: a non-zero 32-bit integer, not -1. */
  id?: number;
  /** The item's text; "&" marks the access key. */
  title?: string;
  /** Consecutive radio items form a group, which one check mark moves in. */
  type?: MenuItemType;
  /** A check mark on a checkbox item; the bullet of a radio item. */
  checked?: boolean;
  /** False shows the item greyed, and it cannot be chosen. Default true. */
  enabled?: boolean;
  /** Shows the item bold; one per menu level at most. */
  default?: boolean;
  /**
   * A picture beside the title, from the sources a tray's icon takes: a path
   * of an .ico or .png file, or the bytes of an ICO or PNG image (a pair
   * gives its light picture). Drawn at the menu's small-icon size for its
   * DPI, with its transparency.
   */
  icon?: IconSource;
  /**
   * False leaves the item out of the menu, and with it the separators that
   * would then stand at an edge of its level or beside another. Default true.
   */
  visible?: boolean;
  /**
   * Keys shown right-aligned beside the title, such as "Ctrl+Q". Only a
   * label: the menu does not bind the keys.
   */
  accelerator?: string;
  /**
   * A submenu; an item with items is not chosen itself. A menu nests 16
   * levels at most, its top level included.
   */
  items?: ReadonlyArray<MenuItem>;
  /**
   * Called with the item when it is chosen, after a checkbox has toggled
   * its own `checked` or a radio item has become its group's checked one.
   */
  click?: (item: this) => void;
}

/**
 * The keys held when an Electron-style `click` runs. A tray's menu is not
 * told, so every one reads false.
 */
export interface MenuClickEvent {
  shiftKey: boolean;
  ctrlKey: boolean;
  altKey: boolean;
  metaKey: boolean;
  triggeredByAccelerator: boolean;
}

/**
 * What an Electron-style `click` is told of the item it belongs to (it is
 * called with the item itself). Loose on purpose, so that a template typed
 * with Electron's own MenuItemConstructorOptions, whose click expects
 * Electron's MenuItem, is taken as it is.
 */
export interface ClickedItem {
  id?: number | string;
  label?: string;
  title?: string;
  checked?: boolean;
  enabled?: boolean;
  visible?: boolean;
}

/**
 * An entry of a menu written for setMenu() and popup() in any of the forms
 * they take: this package's own (MenuItem), an Electron template as
 * Menu.buildFromTemplate takes it (label, submenu, string ids), or a
 * systray2 item (title, tooltip, checked, hidden). An item that can be
 * chosen needs no id; given ids must be distinct in one menu. A field in
 * both of its spellings (title and label, items and submenu, visible and
 * hidden) is a TypeError naming the item's path.
 */
export interface MenuTemplateItem {
  /** A number, or a string (Electron's form); popup() resolves it when the item is chosen. */
  id?: number | string;
  /** The item's text; "&" marks the access key. Electron's spelling is `label`. */
  title?: string;
  label?: string;
  /** "submenu" (Electron's) is the same as giving `submenu` or `items`. */
  type?: MenuItemType | 'submenu';
  /**
   * A check mark. On an item with no type and a `title` (systray2's form)
   * it is shown and left to the script to change; checkbox and radio items
   * change it themselves.
   */
  checked?: boolean;
  enabled?: boolean;
  default?: boolean;
  visible?: boolean;
  /** systray2's inverse of `visible`. */
  hidden?: boolean;
  /** Electron's "CmdOrCtrl" and "CommandOrControl" show as "Ctrl", "Option" as "Alt". */
  accelerator?: string;
  /** Also a data URL, "data:image/png;base64,…" or "data:image/x-icon;base64,…". */
  icon?: IconSource;
  items?: ReadonlyArray<MenuTemplateItem>;
  submenu?: ReadonlyArray<MenuTemplateItem>;
  /**
   * Called with the item itself (also as `this`), no window, and the keys'
   * state, as Electron calls it; this package's own items are called with
   * the item alone.
   */
  click?(item: ClickedItem, window: undefined, event: MenuClickEvent): void;
  /** Accepted and unused: trays on Windows and Linux have nowhere to show them, or nothing they would do. */
  tooltip?: string;
  toolTip?: string;
  sublabel?: string;
  role?: string;
  registerAccelerator?: boolean;
  acceleratorWorksWhenHidden?: boolean;
  before?: ReadonlyArray<string>;
  after?: ReadonlyArray<string>;
  beforeGroupContaining?: ReadonlyArray<string>;
  afterGroupContaining?: ReadonlyArray<string>;
}

/**
 * What popup() resolves for a menu of MenuTemplateItems: 0 for a
 * dismissal, the chosen item's id, or the chosen item itself when it has
 * none.
 */
export type MenuChoice = number | string | MenuTemplateItem;

/** Where a popup opens: at the cursor unless a screen point is given. */
export interface PopupOptions {
  /** Screen coordinates of the point to open the menu at; give both or neither. */
  x?: number;
  y?: number;
}

/**
 * The error popup() rejects with when no menu could be shown:
 * "QUILLBOX_POPUP_BUSY" while another popup menu is open in the process,
 * "QUILLBOX_DESTROYED" once the tray has been destroyed. An exception that
 * reading the items raised rejects the promise as it is.
 */
export interface PopupError extends Error {
  code: 'QUILLBOX_POPUP_BUSY' | 'QUILLBOX_DESTROYED';
}

/**
 * The outcome of a popup: the chosen item's id, 0 when the menu was closed
 * without a choice, -1 when no menu could be shown.
 */
export type PopupCallback = (error: undefined, outcome: number) => void;

/**
 * The events whose listeners hear where the pointer was: "click" when the
 * left button is pressed over the icon (also the first press of a double
 * click; with the clickDelay option, only a press that no second press
 * follows within the double-click time, once that time is over), and when
 * the keyboard selects the focused icon (Enter or Space), "double-click" at
 * a double click's second press, "middle-click" when the middle button is
 * released over it, "right-click" when the right button is released over
 * it, "mouse-move" as the pointer moves over it (moves that arrive while
 * one is still waiting for the JavaScript thread are folded into it),
 * "mouse-enter" and "mouse-leave" when the shell would open and close a
 * popup for the icon (NIN_POPUPOPEN, NIN_POPUPCLOSE), and "balloon-click"
 * when the user clicks a balloon.
 */
export type TrayPointerEvent = 'click' | 'double-click' | 'middle-click' | 'right-click' | 'balloon-click' |
  'mouse-move' | 'mouse-enter' | 'mouse-leave';

/**
 * The events a tray raises: the pointer events, and "close" (no arguments)
 * once when the tray was ended from outside (its window closed by another
 * program), after it has shut itself down as destroy() would. "menu-open"
 * when the standing menu (setMenu) is shown: after "right-click" and its
 * listeners, also for the keyboard's context-menu key, but not when there
 * is no standing menu or another popup keeps it from showing. "menu-close"
 * when that menu has closed, chosen in or not, after the choice's
 * "menu-item" and `click`. Neither has arguments.
 */
export type TrayEvent = TrayPointerEvent | 'close' | 'menu-open' | 'menu-close';

/**
 * What produced an event of the icon: the pointer, or the keyboard (a
 * "click" from Enter or Space on the focused icon).
 */
export type EventSource = 'mouse' | 'keyboard';

/**
 * The pointer's position in screen pixels when the shell reported the event;
 * for a "click" from the keyboard, the icon's position as the shell gives it.
 */
export interface EventDetails {
  x: number;
  y: number;
  /** Set for the icon's events; balloon events leave it out. */
  source?: EventSource;
}

/** Hears a pointer event with its details. */
export type PointerListener = (this: NodeTray, details: EventDetails) => void;

/** The top-left corner anchor() gives for a window beside the icon, in screen pixels. */
export interface AnchorPoint {
  x: number;
  y: number;
}

/** The icon's rectangle on the screen, in pixels. */
export interface TrayBounds {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** The second argument of the constructor. */
export interface TrayOptions {
  /**
   * A GUID the shell knows the icon by across runs, so that it keeps the
   * user's choice of showing it or keeping it in the overflow:
   * "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" in hexadecimal digits of either
   * case, with or without braces; any other form throws a TypeError. The
   * shell ties a GUID to the path of the program that first used it; where
   * it refuses the GUID, the icon is shown under its plain id and standard
   * error says why.
   */
  guid?: string;
  /**
   * Holds "click" back for the system's double-click time and drops it when
   * a double click follows, so that a double click raises "double-click"
   * alone. A click from the keyboard is never held. Where the desktop
   * reports no double clicks (Linux), it changes nothing. Anything but a
   * boolean throws a TypeError.
   */
  clickDelay?: boolean;
}

/**
 * The events of a tray's balloons, from notify() and balloon() alike:
 * "balloon-show" when the shell shows one, "balloon-closed" when one ends
 * without a click (closed or timed out). Under Wine neither is raised, since
 * its shell reports nothing of its balloons.
 */
export type BalloonEvent = 'balloon-show' | 'balloon-closed';

/** Where the pointer was when the shell reported a balloon event. */
export type BalloonDetails = EventDetails;

/** Hears a balloon event (see BalloonEvent). */
export type BalloonListener = (this: NodeTray, details: BalloonDetails) => void;

/** A notification beside the icon (see notify). */
export interface NotifyOptions {
  /** Cut at 63 UTF-16 units; none when left out. */
  title?: string;
  /** Required and not empty; cut at 255 UTF-16 units. */
  text: string;
  /**
   * The picture beside the title: one of the system's four by name ('info'
   * when left out), or the notification's own (NIIF_USER) from a path of an
   * .ico or .png file, ICO or PNG bytes, or a light/dark pair, made at the
   * small or, with largeIcon, the large icon size. Any string but the four
   * names is a path; one that cannot be loaded rejects with an Error.
   */
  icon?: 'none' | 'info' | 'warning' | 'error' | IconSource;
  /** false shows it silently (NIIF_NOSOUND); true when left out. */
  sound?: boolean;
  /** true leaves it unshown while the user does not want to be disturbed (NIIF_RESPECT_QUIET_TIME). */
  respectQuietTime?: boolean;
  /** true drops it when it cannot be shown at once, rather than queueing it (NIF_REALTIME). */
  realtime?: boolean;
  /** true asks for the large version of the picture (NIIF_LARGE_ICON). */
  largeIcon?: boolean;
}

/**
 * How a notification ended: "clicked", "closed" (dismissed by the user, or
 * taken away by the shell), "timeout", "replaced" (a later notify() or
 * balloon() of the same tray took its place) or "removed" (the tray was
 * destroyed, collected or hidden, or the shell restarted).
 */
export type NotifyOutcome = 'clicked' | 'closed' | 'timeout' | 'replaced' | 'removed';

/**
 * The error notify() rejects with when nothing was shown:
 * "QUILLBOX_DESTROYED" once the tray has been destroyed, "QUILLBOX_HIDDEN"
 * while it is hidden, "QUILLBOX_NOTIFY_REFUSED" when the shell refused it
 * (`systemCode` says why). Options of the wrong type reject with a TypeError.
 */
export interface NotifyError extends Error {
  code: 'QUILLBOX_DESTROYED' | 'QUILLBOX_HIDDEN' | 'QUILLBOX_NOTIFY_REFUSED';
  /** The system's error code, for QUILLBOX_NOTIFY_REFUSED. */
  systemCode?: number;
}

/** Hears the item chosen in the standing menu (see setMenu). */
export type MenuItemListener = (this: NodeTray, item: MenuItem) => void;

/**
 * One picture: the path of an .ico or .png file, or the bytes of an ICO or
 * PNG image in a Buffer, another typed array or a DataView.
 */
export type IconImage = string | ArrayBufferView;

/**
 * A picture for each theme of the taskbar: `light` is shown on a light
 * taskbar, `dark` on a dark one, and the tray switches when the user
 * changes the theme. A side left out (or undefined, or null) takes the
 * other's picture.
 */
export type IconPair =
  | { light: IconImage; dark?: IconImage | null }
  | { light?: IconImage | null; dark: IconImage };

/**
 * What a tray's picture is made from. It is made at the notification
 * area's size for the display's DPI (from the ICO image that fits best, or
 * the PNG image scaled), and made again when the DPI changes. Bytes that
 * are not an ICO or PNG image throw an Error with the reason; a file that
 * is missing or not an icon gives an icon without a picture. Bytes over a
 * SharedArrayBuffer are copied like any others. A picture may take 64 MB
 * decoded (4 bytes a pixel, such as 4096 x 4096 pixels); a larger one is
 * refused from its header, with that reason for bytes.
 */
export type IconSource = IconImage | IconPair;

/** What trayAvailable() says. */
export interface TrayAvailability {
  /** True when the desktop has a notification area that would show a tray's icon now. */
  available: boolean;
  /** Empty when available; otherwise what is missing, for a person to read. */
  reason: string;
}

/**
 * Asks the desktop, without making a tray, whether it has a notification
 * area now. On Windows: whether the shell's taskbar (Shell_TrayWnd) is
 * running and shown, and its notification area not hidden; this never
 * waits. On Linux: whether org.kde.StatusNotifierWatcher has an owner on the
 * session bus and a host (a panel's tray) has registered with it; this is a
 * blocking call on the session bus that gives up after about one second,
 * with a reason that begins "no session bus", "no watcher" or "watcher
 * without a host". A desktop can gain or lose its notification area at any
 * time, so the answer is of the moment.
 */
export declare function trayAvailable(): TrayAvailability;

/**
 * An icon in the notification area (Windows, or a Linux panel that hosts
 * StatusNotifierItems), shown from construction on. A
 * tray that the script no longer refers to may be garbage-collected, which
 * removes its icon; its own listeners do not keep it alive.
 */
export declare class NodeTray extends EventEmitter {
  /**
   * Shows the icon with the picture from `icon`. Throws an Error, and shows
   * nothing, when its bytes are not an icon; on Linux, an Error whose `code`
   * is 'QUILLBOX_NO_TRAY_HOST' when the desktop has no tray host (no session
   * bus, no StatusNotifierWatcher, or a bus that has not answered within 3
   * seconds).
   */
  constructor(icon: IconSource, options?: TrayOptions);

  /** Removes the icon and stops the tray; a second call does nothing. */
  destroy(): void;
  /**
   * Replaces the icon's picture with the one from `icon`. Throws an Error,
   * and keeps the picture shown, when its bytes are not an icon.
   */
  setIcon(icon: IconSource): void;
  /** Sets the hover text; cut at 127 UTF-16 units. */
  setToolTip(text: string): void;
  /**
   * Shows a balloon notification beside the icon. Returns false when the
   * shell refused it. `milliseconds` defaults to 5000; when it is left out,
   * a numeric `text` (as older callers passed) gives the time instead.
   */
  balloon(title: string, text: string, milliseconds?: number): boolean;
  /**
   * Shows a menu at the cursor (or at `options`' point) and reports the
   * outcome to `callback`. A callback that is neither a function nor
   * undefined throws a TypeError. Items may use the newer fields of
   * MenuItem; a chosen item's `click` then runs before the callback.
   */
  showPopup(items: ReadonlyArray<PopupItem | MenuItem>, callback?: PopupCallback,
    options?: PopupOptions): void;
  /**
   * Shows a menu and resolves with the chosen item's id, or 0 when the menu
   * was dismissed. Rejects with a PopupError when no menu could be shown,
   * or with the TypeError of a refused tree.
   */
  popup(items: ReadonlyArray<MenuItem>, options?: PopupOptions): Promise<number>;
  /**
   * The same for a menu in any form setMenu() takes: resolves the chosen
   * item's id, the item itself when it has no id, or 0 for a dismissal.
   */
  popup(items: ReadonlyArray<MenuTemplateItem>, options?: PopupOptions): Promise<MenuChoice>;
  /**
   * Sets the standing context menu, which a right click on the icon opens
   * on button-up, after "right-click" is raised (as does the keyboard's
   * context-menu key where the shell reports it); null removes it. A choice
   * raises "menu-item" with the item and runs its `click`. Called while the
   * menu is open with items of the same shape (count, kinds, visibility and
   * nesting), it changes the open menu's titles, accelerators, pictures,
   * checks and enabled states in place;
   * another shape shows from the next opening.
   */
  setMenu(items: ReadonlyArray<MenuItem | MenuTemplateItem> | null): void;
  /**
   * Closes the tray's open menu, the popup or the standing one, as a
   * dismissal: showPopup's callback gets 0, popup() resolves 0 and no
   * "menu-item" is raised, also for a choice the script has not heard of
   * yet. Does nothing when no menu is open, and after destroy().
   */
  closeContextMenu(): void;

  /**
   * Shows a notification beside the icon, in place of any earlier balloon
   * of this tray, and resolves with how it ended. Rejects with a
   * NotifyError when nothing was shown.
   */
  notify(options: NotifyOptions): Promise<NotifyOutcome>;
  /**
   * Hides the icon (false) or shows it again (true), keeping its picture,
   * tooltip, menu and events; hiding takes its balloon away. A value that is
   * not a boolean throws a TypeError; after destroy() it does nothing.
   */
  setVisible(visible: boolean): void;
  /**
   * Takes the tray's current balloon or notification away; a pending
   * notify() resolves "removed". Does nothing when there is none, and after
   * destroy().
   */
  removeBalloon(): void;
  /**
   * Gives the keyboard focus back to the notification area, on the icon
   * (NIM_SETFOCUS); true when the shell took the request. False after
   * destroy(), where the shell refuses it (Wine's always does) and on Linux,
   * whose trays have no such request.
   */
  focus(): boolean;
  /** Whether the icon is shown: false while hidden and after destroy(). */
  readonly visible: boolean;

  /** Hides the top-level window titled `title` if visible, shows it otherwise; true when it is visible afterwards (or no window matched). */
  toggleWindow(title: string): boolean;
  /**
   * Shows the window titled `title` in its normal placement if it is
   * hidden, and does nothing to one that is visible; true when it was
   * hidden (or no window matched), as toggleWindow answers.
   */
  showWindow(title: string): boolean;
  /**
   * Hides the window titled `title` if it is visible, keeping its
   * placement, and does nothing to one that is hidden; true when it was
   * hidden already (or no window matched), as toggleWindow answers.
   */
  hideWindow(title: string): boolean;
  /**
   * The text a desktop may draw beside the icon: the item's Title on Linux
   * (which is the tooltip's text until this is called), drawn where the
   * panel shows titles. Windows draws no such text, and the call does
   * nothing there. Converted with String(); after destroy() it does nothing.
   */
  setTitle(text: string): void;
  /** True when a top-level window titled `title` exists and is visible. */
  isWindowVisible(title: string): boolean;
  /** True when a top-level window titled `title` is visible and minimized. */
  isWindowMinimized(title: string): boolean;
  /** Where the icon is on the screen; null when the shell cannot say (Wine's never can), and after destroy(). */
  getBounds(): TrayBounds | null;
  /**
   * Where a window of `width` by `height` pixels (whole numbers from 1 to
   * 2147483647) goes next to the icon: on the taskbar's or panel's side,
   * inside the work area of the icon's monitor. Null when the icon's position
   * is unknown (under Wine always; on Linux until the icon is clicked), and
   * after destroy(). Non-numbers throw a TypeError, other bad sizes a
   * RangeError.
   */
  anchor(width: number, height: number): AnchorPoint | null;

  /**
   * Keeps the process alive for as long as the tray lives, as it does from
   * construction on; undoes unref(). Returns the tray. After destroy() it
   * does nothing.
   */
  ref(): this;
  /**
   * Lets the process end while the tray lives, as timer.unref() and
   * socket.unref() do: when nothing else keeps the event loop alive the
   * process ends, and the icon is removed with it. Events still arrive while
   * something else keeps the loop alive. Each tray counts on its own.
   * Returns the tray; after destroy() it does nothing.
   */
  unref(): this;
  /** Whether the tray keeps the process alive: true until unref(), false after destroy(). */
  hasRef(): boolean;

  on(event: TrayPointerEvent, listener: PointerListener): this;
  on(event: TrayEvent, listener: (this: NodeTray) => void): this;
  on(event: 'menu-item', listener: MenuItemListener): this;
  on(event: BalloonEvent, listener: BalloonListener): this;
  once(event: TrayPointerEvent, listener: PointerListener): this;
  once(event: TrayEvent, listener: (this: NodeTray) => void): this;
  once(event: 'menu-item', listener: MenuItemListener): this;
  once(event: BalloonEvent, listener: BalloonListener): this;
  off(event: TrayPointerEvent, listener: PointerListener): this;
  off(event: TrayEvent, listener: (this: NodeTray) => void): this;
  off(event: 'menu-item', listener: MenuItemListener): this;
  off(event: BalloonEvent, listener: BalloonListener): this;
  addListener(event: TrayPointerEvent, listener: PointerListener): this;
  addListener(event: TrayEvent, listener: (this: NodeTray) => void): this;
  addListener(event: 'menu-item', listener: MenuItemListener): this;
  addListener(event: BalloonEvent, listener: BalloonListener): this;
  removeListener(event: TrayPointerEvent, listener: PointerListener): this;
  removeListener(event: TrayEvent, listener: (this: NodeTray) => void): this;
  removeListener(event: 'menu-item', listener: MenuItemListener): this;
  removeListener(event: BalloonEvent, listener: BalloonListener): this;
  prependListener(event: TrayPointerEvent, listener: PointerListener): this;
  prependListener(event: TrayEvent, listener: (this: NodeTray) => void): this;
  prependListener(event: 'menu-item', listener: MenuItemListener): this;
  prependListener(event: BalloonEvent, listener: BalloonListener): this;
  prependOnceListener(event: TrayPointerEvent, listener: PointerListener): this;
  prependOnceListener(event: TrayEvent, listener: (this: NodeTray) => void): this;
  prependOnceListener(event: 'menu-item', listener: MenuItemListener): this;
  prependOnceListener(event: BalloonEvent, listener: BalloonListener): this;
  emit(event: TrayPointerEvent, details: EventDetails): boolean;
  emit(event: TrayEvent): boolean;
  emit(event: 'menu-item', item: MenuItem): boolean;
  emit(event: BalloonEvent, details: BalloonDetails): boolean;
}
