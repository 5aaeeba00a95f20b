import { EventEmitter } from 'events';

/** One entry of a popup menu. A title containing "---" makes a separator. */
export interface PopupItem {
  /** Reported to the callback when the item is chosen; read as a 32-bit integer. */
  id?: number | string;
  /** The item's text; "&" marks the access key. */
  title?: string;
}

/**
 * The outcome of a popup: the chosen item's id, 0 when the menu was closed
 * without a choice, -1 when no menu could be shown.
 */
export type PopupCallback = (error: undefined, outcome: number) => void;

/**
 * The events a tray raises, with no arguments: "click" when the left button
 * is pressed over the icon, "right-click" when the right button is released
 * over it, "balloon-click" when the user clicks a balloon, and "close" once
 * when the tray was ended from outside (its window closed by another
 * program), after it has shut itself down as destroy() would.
 */
export type TrayEvent = 'click' | 'right-click' | 'balloon-click' | 'close';

/**
 * An icon in the Windows notification area, shown from construction on. A
 * tray that the script no longer refers to may be garbage-collected, which
 * removes its icon; its own listeners do not keep it alive.
 */
export declare class NodeTray extends EventEmitter {
  /** Shows the icon loaded from `iconPath` (an .ico file). */
  constructor(iconPath: string);

  /** Removes the icon and stops the tray; a second call does nothing. */
  destroy(): void;
  /** Replaces the icon's picture with the icon file at `iconPath`. */
  setIcon(iconPath: string): void;
  /** Sets the hover text; cut at 127 UTF-16 units. */
  setToolTip(text: string): void;
  /**
   * Shows a balloon notification beside the icon. Returns false when the
   * shell refused it. `milliseconds` defaults to 5000; when it is left out,
   * a numeric `text` (as older callers passed) gives the time instead.
   */
  balloon(title: string, text: string, milliseconds?: number): boolean;
  /**
   * Shows a menu at the cursor and reports the outcome to `callback`. A
   * callback that is neither a function nor undefined throws a TypeError.
   */
  showPopup(items: ReadonlyArray<PopupItem>, callback?: PopupCallback): void;

  /** Hides the top-level window titled `title` if visible, shows it otherwise; true when it is visible afterwards (or no window matched). */
  toggleWindow(title: string): boolean;
  /** True when a top-level window titled `title` exists and is visible. */
  isWindowVisible(title: string): boolean;
  /** True when a top-level window titled `title` is visible and minimized. */
  isWindowMinimized(title: string): boolean;

  on(event: TrayEvent, listener: (this: NodeTray) => void): this;
  once(event: TrayEvent, listener: (this: NodeTray) => void): this;
  off(event: TrayEvent, listener: (this: NodeTray) => void): this;
  addListener(event: TrayEvent, listener: (this: NodeTray) => void): this;
  removeListener(event: TrayEvent, listener: (this: NodeTray) => void): this;
  prependListener(event: TrayEvent, listener: (this: NodeTray) => void): this;
  prependOnceListener(event: TrayEvent, listener: (this: NodeTray) => void): this;
  emit(event: TrayEvent): boolean;
}
