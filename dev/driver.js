'use strict';
// The desktop driver of this platform: the same verbs (makeIcon, findColor,
// waitForIcon, waitForIconGone, click, move, cursor, key, menuRect, waitMenu,
// openMenu, readMenu, chooseEntry, dismissMenu, menuGone, findWindow,
// windowState, waitToolTip, waitFor, sleep) with the same results, over
// traytool under Wine and over the X tools on Linux, so that a test shared
// by both backends is written once (docs/shared-tests.md). A test chooses in
// a menu with chooseEntry and dismissMenu, which work on every Linux host:
// keys and menuRect reach the X11 hosts' menus only.
// findColor's result has a `box` on Linux only; waitToolTip reads the
// tooltip off the screen under Wine and from the item on the session bus on
// Linux, where the panel's tooltip text cannot be read off the screen;
// scroll, notifications and notificationButtons are Linux's alone for now.
module.exports = process.platform === 'win32' ? require('./desktop') : require('./linux-desktop');
