// Compiled by `tsc --noEmit -p test/types`, never run. It imports the
// package by its own name, so the "types" entry of package.json's exports is
// what resolves it, as in a user's project; every wrong use below must stay
// an error, or tsc reports its @ts-expect-error line as unused.
import { EventEmitter } from 'events';
import {
  AnchorPoint, BalloonDetails, BalloonEvent, EventDetails, EventSource, IconSource, ClickedItem, MenuChoice, MenuItem, MenuTemplateItem,
  NodeTray, NotifyError,
  NotifyOptions, NotifyOutcome, PointerListener, PopupCallback, PopupError, PopupItem, PopupOptions, TrayBounds, TrayEvent,
  TrayAvailability, TrayOptions, TrayPointerEvent, trayAvailable,
} from 'quillbox';

const tray = new NodeTray('C:\\app\\app.ico');
const emitter: EventEmitter = tray;

tray.setIcon('C:\\app\\busy.ico');
tray.setToolTip('quillbox');
const shown: boolean = tray.balloon('Title', 'Text');
const shownFor: boolean = tray.balloon('Title', 'Text', 3000);
const toggled: boolean = tray.toggleWindow('Untitled - Notepad');
const visible: boolean = tray.isWindowVisible('Untitled - Notepad');
const minimized: boolean = tray.isWindowMinimized('Untitled - Notepad');

const items: PopupItem[] = [
  { id: 1, title: 'Open' },
  { id: '2', title: '&Save' },
  { title: '---' },
];
const onChoice: PopupCallback = (error, outcome) => {
  const id: number = outcome;
  const none: undefined = error;
};
tray.showPopup(items, onChoice);
tray.showPopup(Object.freeze([{ id: 9, title: 'Quit' }]), (error, id) => {
  if (id === 9) tray.destroy();
});

const events: TrayEvent[] = ['click', 'right-click', 'balloon-click', 'close'];
for (const event of events) tray.on(event, () => {});
tray.on('click', function () {
  const self: NodeTray = this;
  self.toggleWindow('Untitled - Notepad');
})
  .once('right-click', () => tray.showPopup(items, onChoice))
  .addListener('balloon-click', () => {})
  .prependListener('click', () => {})
  .prependOnceListener('click', () => {});
const listener = () => {};
tray.off('click', listener).removeListener('click', listener);
const heard: boolean = tray.emit('click');
tray.destroy();

class AppTray extends NodeTray {
  constructor() {
    super('C:\\app\\app.ico');
  }
}
const appTray: NodeTray = new AppTray();

const menu: MenuItem[] = [
  { id: 1, title: 'Pause', type: 'checkbox', checked: false, click: (item) => { const on: boolean | undefined = item.checked; } },
  { type: 'separator' },
  { id: 2, title: 'Small', type: 'radio', checked: true },
  { id: 3, title: 'Large', type: 'radio' },
  { id: 4, title: 'Disabled', enabled: false },
  { id: 7, title: 'Quit', icon: 'quit.png', accelerator: 'Ctrl+Q' },
  { id: 8, title: 'Hidden', visible: false, icon: Buffer.alloc(0) },
  { title: 'More', items: [{ id: 5, title: 'Deeper', default: true, items: [{ id: 6, title: 'Deepest' }] }] },
];
const at: PopupOptions = { x: 100, y: 200 };
const chosen: Promise<number> = tray.popup(menu, at);
chosen.then((id: number) => id, (error: PopupError) => {
  const code: 'QUILLBOX_POPUP_BUSY' | 'QUILLBOX_DESTROYED' = error.code;
});
tray.popup(Object.freeze([{ id: 1, title: 'Frozen' }]));
tray.setMenu(menu);
tray.setMenu(null);
tray.showPopup(menu, onChoice, { x: 5, y: 5 });
tray.on('menu-item', function (item) {
  const self: NodeTray = this;
  const id: number | undefined = item.id;
}).once('menu-item', (item: MenuItem) => {});

// @ts-expect-error an item's type is one of four
tray.popup([{ id: 1, title: 'x', type: 'toggle' }]);
// @ts-expect-error an accelerator is a label, not a key code
tray.setMenu([{ id: 1, title: 'x', accelerator: 81 }]);
// @ts-expect-error visible is a boolean
tray.setMenu([{ id: 1, title: 'x', visible: 'no' }]);
// @ts-expect-error checked is a boolean
tray.setMenu([{ id: 1, title: 'x', checked: 'yes' }]);
// @ts-expect-error a submenu's items are an array of items
tray.setMenu([{ title: 'x', items: { id: 1 } }]);
// @ts-expect-error popup() answers with a promise, not through a callback
tray.popup(menu, (error: undefined, id: number) => {});
// @ts-expect-error setMenu takes items or null, not undefined
tray.setMenu(undefined);
// @ts-expect-error a "menu-item" listener hears an item, not an id
tray.on('menu-item', (id: string) => {});

// Icons from files, bytes and pairs.
const png: Buffer = Buffer.from([0x89, 0x50, 0x4e, 0x47]);
new NodeTray('C:\\app\\app.png');
new NodeTray(png);
new NodeTray(new Uint8Array(png));
new NodeTray({ light: 'C:\\app\\light.ico', dark: png });
new NodeTray({ dark: png });
tray.setIcon(png);
tray.setIcon({ light: png, dark: null });
const source: IconSource = { light: 'light.png' };
tray.setIcon(source);
// @ts-expect-error a pair needs a picture on at least one side
new NodeTray({});
// @ts-expect-error a pair's side is one picture, not another pair
tray.setIcon({ light: { light: 'x.ico' } });
// @ts-expect-error an ArrayBuffer is not taken as bytes; view it in a Uint8Array
tray.setIcon(new ArrayBuffer(8));

// @ts-expect-error the icon is given by its path, not by a number
new NodeTray(42);
// @ts-expect-error an icon path is required
new NodeTray();
// @ts-expect-error setIcon takes a path too
tray.setIcon(7);
// @ts-expect-error a tray raises no "triple-click" event
tray.on('triple-click', () => {});
// @ts-expect-error nor can one be waited for once
tray.once('hover', () => {});
// @ts-expect-error a click's listener hears a details object, not a number
tray.on('click', (x: number) => {});
// @ts-expect-error the popup's outcome is a number, not an item
tray.showPopup(items, (error: undefined, item: PopupItem) => {});
// @ts-expect-error the popup callback comes second, after the items
tray.showPopup((error: undefined, id: number) => {}, items);
// @ts-expect-error an item's title is text
tray.showPopup([{ id: 1, title: 3 }], onChoice);
// @ts-expect-error an item has no "label"; the text is its title
tray.showPopup([{ id: 1, label: 'Open' }], onChoice);
// @ts-expect-error the popup's error is always undefined
const failed: PopupCallback = (error: Error, id: number) => {};
// @ts-expect-error a balloon's time is a number of milliseconds
tray.balloon('Title', 'Text', '3s');
// @ts-expect-error toggleWindow answers whether the window is visible
const wrong: string = tray.toggleWindow('Untitled - Notepad');
// @ts-expect-error prepending is held to the same three events
tray.prependListener('bogus', () => {});

const pointerEvents: TrayPointerEvent[] = [
  'click', 'double-click', 'middle-click', 'right-click', 'balloon-click', 'mouse-move', 'mouse-enter', 'mouse-leave',
];
const onPointer: PointerListener = function (details) {
  const self: NodeTray = this;
  const at: EventDetails = details;
  const x: number = at.x + at.y;
};
for (const event of pointerEvents) tray.on(event, onPointer).off(event, onPointer);
tray.on('double-click', ({ x, y }) => tray.popup(menu, { x, y }))
  .once('middle-click', (details: EventDetails) => {})
  .on('close', () => {});
const heardDouble: boolean = tray.emit('double-click', { x: 1, y: 2 });
// @ts-expect-error 'close' has no details
tray.on('close', (details: EventDetails) => {});
// @ts-expect-error a pointer event's details have numbers
tray.on('click', (details: { x: string }) => {});

// The pointer over the icon, the keyboard's click, and clicks held back.
tray.on('mouse-move', ({ x, y, source }) => { const from: EventSource | undefined = source; })
  .on('mouse-enter', onPointer)
  .once('mouse-leave', (details: EventDetails) => {})
  .on('click', (details) => { if (details.source === 'keyboard') tray.popup(menu); });
const delayed = new NodeTray('C:\\app\\app.ico', { clickDelay: true, guid: '5d2e8c41-9b7a-4f36-a1c0-e3f4d5b6a798' });
// @ts-expect-error clickDelay is a boolean
new NodeTray('C:\\app\\app.ico', { clickDelay: 500 });
// @ts-expect-error a source is the mouse or the keyboard
const pen: EventSource = 'pen';
// @ts-expect-error the pointer is reported moving, not hovering
tray.on('mouse-hover', () => {});

const options: TrayOptions = { guid: '5d2e8c41-9b7a-4f36-a1c0-e3f4d5b6a798' };
const identified = new NodeTray('C:\\app\\app.ico', options);
new NodeTray('C:\\app\\app.ico', {});
// @ts-expect-error the GUID is a string
new NodeTray('C:\\app\\app.ico', { guid: 42 });
const bounds: TrayBounds | null = identified.getBounds();
if (bounds !== null) {
  const right: number = bounds.x + bounds.width;
  const bottom: number = bounds.y + bounds.height;
}
// @ts-expect-error getBounds may give null
const surely: TrayBounds = identified.getBounds();
const corner: AnchorPoint | null = identified.anchor(360, 480);
if (corner !== null) {
  const flyoutRight: number = corner.x + 360;
  const flyoutBottom: number = corner.y + 480;
}
// @ts-expect-error anchor may give null
const placed: AnchorPoint = identified.anchor(360, 480);
// @ts-expect-error the size is two numbers
identified.anchor({ width: 360, height: 480 });
// @ts-expect-error the height is needed
identified.anchor(360);

// Notifications, their outcome and their events; showing and hiding.
const notice: NotifyOptions = { title: 'Saved', text: 'All files saved', icon: 'warning', sound: false };
const ended: Promise<NotifyOutcome> = tray.notify(notice);
tray.notify({ text: 'only text' }).then((outcome) => {
  const known: 'clicked' | 'closed' | 'timeout' | 'replaced' | 'removed' = outcome;
});
tray.notify({ text: 'x', respectQuietTime: true, realtime: true, largeIcon: true, icon: 'none' })
  .catch((error: NotifyError) => {
    const code: 'QUILLBOX_DESTROYED' | 'QUILLBOX_HIDDEN' | 'QUILLBOX_NOTIFY_REFUSED' = error.code;
    const system: number | undefined = error.systemCode;
  });
const balloonEvents: BalloonEvent[] = ['balloon-show', 'balloon-closed'];
tray.on('balloon-show', function (details: BalloonDetails) {
  const self: NodeTray = this;
  const where: number = details.x + details.y;
}).once('balloon-closed', (details) => details.x);
tray.setVisible(false);
const isShown: boolean = tray.visible;
// @ts-expect-error a notification needs its text
tray.notify({ title: 'no text' });
tray.notify({ text: 'x', icon: Buffer.from([0]) });
tray.notify({ text: 'x', icon: { light: 'C:\\app\\light.png', dark: 'C:\\app\\dark.png' }, largeIcon: true });
// @ts-expect-error the icon is a name, a path, bytes or a pair, not a number
tray.notify({ text: 'x', icon: 1 });
// @ts-expect-error sound is a boolean
tray.notify({ text: 'x', sound: 'off' });
// @ts-expect-error the outcome is a word, not a number
const outcomeNumber: Promise<number> = tray.notify({ text: 'x' });
// @ts-expect-error setVisible takes a boolean
tray.setVisible('yes');
// @ts-expect-error visible is read, not set
tray.visible = false;

// ref() and unref() give the tray back, so they chain with the emitter's methods.
const kept: NodeTray = tray.unref().ref().on('click', () => {});
const holds: boolean = tray.unref().hasRef();
// @ts-expect-error hasRef gives a boolean, not the tray
tray.hasRef().ref();
// @ts-expect-error unref takes no arguments
tray.unref(true);
const availability: TrayAvailability = trayAvailable();
const canShow: boolean = availability.available;
const why: string = availability.reason;
// @ts-expect-error trayAvailable belongs to the package, not to the class
NodeTray.trayAvailable();
// @ts-expect-error the answer is an object, not a boolean
const plainAnswer: boolean = trayAvailable();
// Closing from the script, and the focus handed back.
const closed: void = tray.closeContextMenu();
tray.removeBalloon();
const focused: boolean = tray.focus();
// @ts-expect-error closeContextMenu takes nothing
tray.closeContextMenu(0);
// @ts-expect-error removeBalloon answers nothing
const removedAnswer: boolean = tray.removeBalloon();

// A port from Electron: the template is typed with Electron's own shape
// (here a structural copy of the fields of MenuItemConstructorOptions that
// a tray script uses, with the click Electron declares), and goes to
// setMenu and popup unchanged.
interface ElectronMenuItem { label: string; checked: boolean; enabled: boolean; click: Function; }
interface ElectronKeyboardEvent { shiftKey?: boolean; ctrlKey?: boolean; altKey?: boolean; metaKey?: boolean; triggeredByAccelerator?: boolean; }
interface ElectronWindow { id: number; }
interface MenuItemConstructorOptions {
  click?: (menuItem: ElectronMenuItem, browserWindow: ElectronWindow | undefined, event: ElectronKeyboardEvent) => void;
  role?: 'quit' | 'about' | 'copy';
  type?: 'normal' | 'separator' | 'submenu' | 'checkbox' | 'radio';
  label?: string;
  sublabel?: string;
  toolTip?: string;
  accelerator?: string;
  icon?: string;
  enabled?: boolean;
  visible?: boolean;
  checked?: boolean;
  registerAccelerator?: boolean;
  submenu?: MenuItemConstructorOptions[];
  id?: string;
}
const template: MenuItemConstructorOptions[] = [
  { label: 'Open', click: (menuItem, browserWindow, event) => { const held = event.shiftKey; } },
  { type: 'separator' },
  { label: 'Theme', type: 'submenu', submenu: [{ label: 'Dark', type: 'radio', checked: true }] },
  { label: 'Quit', id: 'quit', role: 'quit', accelerator: 'CmdOrCtrl+Q', toolTip: 'Leave', icon: 'data:image/png;base64,iVBORw0KGgo=' },
];
tray.setMenu(template);
const choice: Promise<MenuChoice> = tray.popup(template);
choice.then((picked) => {
  if (picked === 'quit' || picked === 0) return;
  if (typeof picked === 'object') { const label: string | undefined = picked.label; }
});
// Inline, the click hears the item, no window and the keys.
tray.setMenu([{ label: 'Here', click(item, window, event) {
  const label: string | undefined = item.label;
  const none: undefined = window;
  const ctrl: boolean = event.ctrlKey;
} }]);

// A port from systray2: its item list, with only the calls changed.
const systrayItems: MenuTemplateItem[] = [
  { title: 'Notifications', tooltip: 'Show them', checked: true, enabled: true },
  { title: 'Secret', tooltip: '', hidden: true, items: [{ title: 'Deeper', tooltip: '' }] },
];
tray.setMenu(systrayItems);
tray.setTitle('Working');
const wasHidden: boolean = tray.showWindow('Untitled - Notepad');
const alreadyHidden: boolean = tray.hideWindow('Untitled - Notepad');
tray.on('menu-open', function () { const self: NodeTray = this; }).on('menu-close', () => {});
tray.on('menu-item', (item: MenuTemplateItem) => { const id: number | string | undefined = item.id; });
// Menus of this package's own form still resolve a number.
const numbered: Promise<number> = tray.popup([{ id: 1, title: 'One' }]);

// @ts-expect-error a template's choice may be a string or an item, not only a number
const onlyNumber: Promise<number> = tray.popup(template);
// @ts-expect-error label is text
tray.setMenu([{ label: 1 }]);
// @ts-expect-error submenu is an array of items
tray.setMenu([{ label: 'x', submenu: { label: 'y' } }]);
// @ts-expect-error hidden is a boolean
tray.setMenu([{ title: 'x', hidden: 'yes' }]);
// @ts-expect-error "header" is not a type a tray's menu has
tray.setMenu([{ label: 'x', type: 'header' }]);
// @ts-expect-error menu-close hears nothing
tray.on('menu-close', (details: EventDetails) => {});
// @ts-expect-error showWindow takes a title
tray.showWindow();
