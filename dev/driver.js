'use strict';
// The desktop driver of this platform: the same verbs (makeIcon, findColor,
// waitForIcon, waitForIconGone, click, move, cursor, key, menuRect, waitMenu,
// findWindow, windowState, waitFor, sleep) with the same results, over
// traytool under Wine and over the X tools on Linux, so that a test shared
// by both backends is written once. findColor's result has a `box` on Linux
// only; notifications and notificationButtons are Linux's alone for now.
module.exports = process.platform === 'win32' ? require('./desktop') : require('./linux-desktop');
