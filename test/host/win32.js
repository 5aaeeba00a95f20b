'use strict';
// The numbers the tests speak to the add-on and the shell in, under their
// Windows names, so that a table row reads as the message it sends.

module.exports = {
  // Messages. The icon's callback message is the add-on's own, WM_USER + 100;
  // its popup request rides in that message's lParam, as the shell's codes do.
  WM_NULL: 0x0,
  WM_DESTROY: 0x2,
  WM_CLOSE: 0x10,
  WM_QUERYENDSESSION: 0x11,
  WM_QUIT: 0x12,
  WM_ENDSESSION: 0x16,
  WM_LBUTTONDOWN: 0x201,
  WM_RBUTTONUP: 0x205,
  WM_LBUTTONDBLCLK: 0x203,
  WM_MBUTTONUP: 0x208,
  WM_TRAYICON: 0x464,
  SHOW_POPUP_CODE: 0x466,
  NIN_BALLOONUSERCLICK: 0x405,
  NIN_SELECT: 0x400,
  NIN_KEYSELECT: 0x401,
  NIN_POPUPOPEN: 0x406,
  NIN_POPUPCLOSE: 0x407,
  WM_MOUSEMOVE: 0x200,
  WM_LBUTTONUP: 0x202,
  NIM_SETVERSION: 4,
  NOTIFYICON_VERSION_4: 4,
  NIF_SHOWTIP: 0x80,
  // The shell's other balloon codes, which Wine never sends.
  NIN_BALLOONSHOW: 0x402,
  NIN_BALLOONHIDE: 0x403,
  NIN_BALLOONTIMEOUT: 0x404,

  // Shell_NotifyIconW requests and the fields they carry.
  NIM_ADD: 0,
  NIM_MODIFY: 1,
  NIM_DELETE: 2,
  NIF_MESSAGE: 0x1,
  NIF_ICON: 0x2,
  NIF_TIP: 0x4,
  NIF_INFO: 0x10,
  NIF_GUID: 0x20,
  NIIF_INFO: 0x1,
  // Showing and hiding, and the notification's options.
  NIF_STATE: 0x8,
  NIF_REALTIME: 0x40,
  NIS_HIDDEN: 0x1,
  NIIF_NONE: 0x0,
  NIIF_WARNING: 0x2,
  NIIF_ERROR: 0x3,
  NIIF_USER: 0x4,
  NIIF_NOSOUND: 0x10,
  NIIF_LARGE_ICON: 0x20,
  NIIF_RESPECT_QUIET_TIME: 0x80,

  // Menus: AppendMenuW's kinds of entry and the add-on's TrackPopupMenu flags
  // (TPM_RETURNCMD | TPM_RIGHTBUTTON).
  MF_STRING: 0x0,
  MF_SEPARATOR: 0x800,
  TPM_RETURNCMD_RIGHTBUTTON: 0x102,
  // An open menu's entries as GetMenuItemInfoW reads them: fState and fType
  // bits (MF_GRAYED is the greyed half of MFS_DISABLED), and the mark of an
  // entry with a submenu.
  MF_GRAYED: 0x1,
  MFS_DISABLED: 0x3,
  MF_CHECKED: 0x8,
  MF_POPUP: 0x10,
  MFS_HILITE: 0x80,
  MFT_RADIOCHECK: 0x200,
  MF_DEFAULT: 0x1000,
  // The icon's callback code for the keyboard's context-menu key, and the
  // request that hands the focus back to the icon.
  WM_CONTEXTMENU: 0x7b,
  NIM_SETFOCUS: 3,

  // LoadImageW.
  IMAGE_ICON: 1,
  LR_LOADFROMFILE: 0x10,
  // SM_CXSMICON, the notification area's icon size, at 96 and 144 DPI.
  SMALL_ICON_96DPI: 16,
  SMALL_ICON_144DPI: 24,

  // ShowWindow commands, also the showCmd of a window's placement.
  SW_HIDE: 0,
  SW_SHOWNORMAL: 1,
  SW_SHOWMINIMIZED: 2,
  SW_SHOWMAXIMIZED: 3,
};
