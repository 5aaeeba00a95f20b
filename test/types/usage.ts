// Compiled by `tsc --noEmit -p test/types`, never run. It imports the
// package by its own name, so the "types" entry of package.json's exports is
// what resolves it, as in a user's project; every wrong use below must stay
// an error, or tsc reports its @ts-expect-error line as unused.
import { EventEmitter } from 'events';
import {
  BalloonDetails, BalloonEvent, MenuItem, NodeTray, NotifyError, NotifyOptions, NotifyOutcome,
  PopupCallback, PopupError, PopupItem, PopupOptions, TrayEvent,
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

// @ts-expect-error the icon is given by its path, not by a number
new NodeTray(42);
// @ts-expect-error an icon path is required
new NodeTray();
// @ts-expect-error setIcon takes a path too
tray.setIcon(7);
// @ts-expect-error a tray raises no "double-click" event
tray.on('double-click', () => {});
// @ts-expect-error nor can one be waited for once
tray.once('hover', () => {});
// @ts-expect-error a tray's listeners are called without arguments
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
// @ts-expect-error the icon is one of four names
tray.notify({ text: 'x', icon: 'loud' });
// @ts-expect-error sound is a boolean
tray.notify({ text: 'x', sound: 'off' });
// @ts-expect-error the outcome is a word, not a number
const outcomeNumber: Promise<number> = tray.notify({ text: 'x' });
// @ts-expect-error setVisible takes a boolean
tray.setVisible('yes');
// @ts-expect-error visible is read, not set
tray.visible = false;
