// Compiled by `tsc --noEmit -p test/types`, never run. It imports the
// package by its own name, so the "types" entry of package.json's exports is
// what resolves it, as in a user's project; every wrong use below must stay
// an error, or tsc reports its @ts-expect-error line as unused.
import { EventEmitter } from 'events';
import { NodeTray, PopupCallback, PopupItem, TrayEvent } from 'quillbox';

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

const events: TrayEvent[] = ['click', 'right-click', 'balloon-click'];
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
