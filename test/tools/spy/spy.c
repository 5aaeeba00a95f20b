// spy.node: a test-only add-on that records what another loaded module asks
// of the shell and the menu system.
//
// install() rewrites the import address table slots of the named module for
// the functions listed in `targets`, so that its calls land in the hooks
// below. Each hook copies its arguments into a log entry, calls the function
// the slot held before (with the caller's arguments, untouched), copies the
// result and the thread's last error, and returns that result with that last
// error in place. The hooks never call Node-API: they run on whatever thread
// the module calls from. The log is read on the JavaScript thread by calls().
// install(path, { logFile }) also appends a line per Shell_NotifyIconW call
// to that file as the call returns (call_log.c).
#define WIN32_LEAN_AND_MEAN
// Has to stand before node_api.h is included, since that header picks the Node-API functions it
// declares by this number.
#define NAPI_VERSION 8
#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <node_api.h>

#include "call_log.h"
#include "open_menus.h"

// These constants tie the tables together: each one is the index of its function in `targets` and
// in `real`, and the `fn` of its log entries. A new function needs a constant before FN_COUNT, a
// row at the same place in `targets`, a hook, and a case in EntryObject. A row out of step would
// make a slot lead to the wrong hook.
enum {
  FN_SHELL_NOTIFY_ICON_W,
  FN_SHELL_NOTIFY_ICON_A,
  FN_CREATE_POPUP_MENU,
  FN_APPEND_MENU_W,
  FN_TRACK_POPUP_MENU,
  FN_DESTROY_MENU,
  FN_SET_FOREGROUND_WINDOW,
  FN_POST_MESSAGE_W,
  FN_LOAD_IMAGE_W,
  FN_DESTROY_ICON,
  FN_CHANGE_WINDOW_MESSAGE_FILTER_EX,
  FN_CREATE_ICON_FROM_RESOURCE_EX,
  FN_CREATE_ICON_INDIRECT,
  FN_CREATE_DIB_SECTION,
  FN_CREATE_BITMAP,
  FN_DELETE_OBJECT,
  FN_SHELL_NOTIFY_ICON_GET_RECT,
  FN_COUNT
};

// The most entries the log holds; older ones are dropped to make room.
#define LOG_CAPACITY 100000
// The most import slots patched at once, over all installed modules.
#define MAX_SLOTS 256

// One recorded call. A hook fills in the arguments before Append publishes the entry; after that
// only the result, `lastError` and `returned` change, under logLock in FINISH. NewEntry zeroes the
// memory, so a field that a hook leaves alone reads as 0, FALSE or null.
typedef struct entry {
  // Counts the owners: 2 after Append (the log and the running hook), and one more for each
  // calls() that is still converting its copy. Whoever takes it to 0 frees the entry and its text,
  // so it is changed with interlocked operations only.
  LONG refs;
  int fn;
  // Given by Append under logLock, so its order is the order in which calls entered the log,
  // before they reached the system. A call made from inside another one, such as during
  // TrackPopupMenu, has the higher number although it returns first.
  LONG64 seq;
  DWORD thread;
  // An address inside the code that made the call. SetCaller turns it into a module path only when
  // calls() is asked, not at the time of the call.
  void* returnAddress;
  // FALSE while the real function is still running. EntryObject then gives a null result, which is
  // how a test can see a menu that is still open.
  BOOL returned;
  // The thread's last error right after the call.
  DWORD lastError;
  // Text the entry owns (menu item title, image path), or null.
  WCHAR* text;
  // Length of `text` in UTF-16 units, without the terminating zero.
  size_t textUnits;
  // `fn` decides which member is valid. The members overlap in memory, so reading one that belongs
  // to another function gives that other call's bytes.
  union {
    struct {
      DWORD message;
      BOOL hasData;
      // Bytes of the caller's record copied: cbSize, at most the size of
      // the newest record.
      DWORD copied;
      // Both layouts start at the same address, so CopyNotifyData can fill either with one memcpy.
      // The bytes past `copied` stay zero and stand for nothing the caller gave, which is why the
      // readers test HAS_FIELD or UnitsCopied first.
      union {
        NOTIFYICONDATAW w;
        NOTIFYICONDATAA a;
      } data;
      BOOL result;
    } notify;
    struct {
      HMENU result;
    } createMenu;
    struct {
      HMENU menu;
      UINT flags;
      UINT_PTR id;
      // Kept as a number to show, not to follow: the caller may have freed the string by the time
      // the log is read. The characters are in the entry's `text`.
      LPCWSTR item;
      BOOL isString;
      BOOL result;
    } append;
    struct {
      HMENU menu;
      UINT flags;
      int x, y, reserved;
      HWND owner;
      // Tells a null rectangle pointer from a rectangle of four zeros.
      BOOL hasRect;
      RECT rect;
      BOOL result;
    } track;
    struct {
      HMENU menu;
      BOOL result;
    } destroyMenu;
    struct {
      HWND window;
      BOOL result;
    } foreground;
    struct {
      HWND window;
      UINT message;
      DWORD action;
      BOOL result;
    } filter;
    struct {
      HWND window;
      UINT message;
      WPARAM wParam;
      LPARAM lParam;
      BOOL result;
    } post;
    struct {
      HINSTANCE instance;
      // TRUE when the name argument was a small integer instead of a pointer; `resource` then
      // holds that integer and the entry has no text.
      BOOL nameIsResource;
      UINT_PTR resource;
      BOOL hasName;
      UINT type;
      int cx, cy;
      UINT flags;
      HANDLE result;
    } loadImage;
    struct {
      HICON icon;
      BOOL result;
    } destroyIcon;
    // CreateIconFromResourceEx and CreateIconIndirect: the size asked for
    // (0 for the bitmaps' own) and the icon made.
    struct {
      int cx, cy;
      HICON result;
    } createIcon;
    // CreateDIBSection and CreateBitmap: the bitmap made (and a DIB
    // section's header as asked for: a negative height is top-down);
    // DeleteObject: the object freed and whether it was.
    struct {
      HGDIOBJ object;
      BOOL result;
      LONG width;
      LONG height;
      WORD bitCount;
    } gdi;
    // Shell_NotifyIconGetRect: the identifier as the caller filled it in
    // (cbSize decides how much is read) and the rectangle the shell gave.
    struct {
      BOOL hasIdentifier;
      DWORD copied;
      NOTIFYICONIDENTIFIER identifier;
      HRESULT result;
      RECT rect;
    } iconRect;
  } u;
} entry;

// Guards the ring, its counters and the result fields of the entries. It is held for short copies
// and not across the real call: TrackPopupMenu can block for as long as a menu is open, and
// calls() and the hooks on other threads have to get in meanwhile.
static CRITICAL_SECTION logLock;
// A ring: `count` entries starting at `head`, oldest first.
static entry** ring;
// Index of the oldest entry. With head 99999 and count 3 the entries lie at 99999, 0 and 1, and
// the next one goes to (99999 + 3) % 100000 = 2.
static size_t head;
static size_t count;
// Clear leaves this alone, so numbers taken before and after a clear() can still be compared.
static LONG64 nextSeq = 1;
// Counts the entries pushed out of a full log and also the calls for which no entry could be
// allocated. Clear sets it back to 0.
static LONG64 droppedEntries;

// What RestoreSlots needs to undo one patch.
typedef struct slot {
  HMODULE module;
  // Points into the module's own import table, and RestoreSlots reads through it, so the module
  // has to stay loaded while its slots are listed here.
  void** address;
  void* original;
  int fn;
} slot;

// Filled by PatchModule and emptied by RestoreSlots without a lock, so install() and uninstall()
// must not run at the same time. The hooks do not touch this table; they read only `real`.
static slot slots[MAX_SLOTS];
static size_t slotCount;
// The function each hook forwards to: the value the first patched slot held.
static void* real[FN_COUNT];

// ---------------------------------------------------------------------------
// The log

static entry* NewEntry(int fn, void* returnAddress) {
  // Zeroed memory is part of the contract: the hooks set only what applies, and `returned`, `text`
  // and the `has...` flags count on starting as FALSE or null. The reference count stays 0 until
  // Append sets it. On failure the hook skips its argument copies and passes the null on to
  // Append, which counts the loss.
  entry* e = (entry*)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(*e));
  if (e == NULL) return NULL;
  e->fn = fn;
  e->thread = GetCurrentThreadId();
  e->returnAddress = returnAddress;
  return e;
}

static void ReleaseEntry(entry* e) {
  // Accepts null, so Append can pass its evicted entry without a test. The interlocked decrement
  // lets the log, a hook and calls() let go on different threads without holding logLock, and
  // exactly one of them sees 0.
  if (e == NULL || InterlockedDecrement(&e->refs) != 0) return;
  if (e->text != NULL) HeapFree(GetProcessHeap(), 0, e->text);
  HeapFree(GetProcessHeap(), 0, e);
}

// Copies a zero-terminated wide string into the entry.
static void KeepText(entry* e, LPCWSTR text) {
  if (text == NULL) return;
  // The room is for the units and the zero: "Quit" has 4 units and takes (4 + 1) * 2 = 10 bytes.
  // When the allocation fails the entry is still logged, with `text` null and `textUnits` 0.
  size_t units = wcslen(text);
  e->text = (WCHAR*)HeapAlloc(GetProcessHeap(), 0, (units + 1) * sizeof(WCHAR));
  if (e->text == NULL) return;
  memcpy(e->text, text, units * sizeof(WCHAR));
  e->text[units] = 0;
  e->textUnits = units;
}

// Gives the entry its sequence number and puts it at the end of the log. The
// log and the calling hook hold one reference each. Returns the entry, or
// null when it could not be kept (the hook then records nothing).
static entry* Append(entry* e) {
  // A call without an entry still goes through to the system; it only shows up in dropped(). It
  // takes no sequence number.
  if (e == NULL) {
    EnterCriticalSection(&logLock);
    droppedEntries++;
    LeaveCriticalSection(&logLock);
    return NULL;
  }
  // Both references have to exist before the entry is in the ring. As soon as the lock is released
  // another thread may evict it or clear the log, and the hook's own reference is what keeps the
  // entry valid until FINISH.
  e->refs = 2;
  entry* evicted = NULL;
  EnterCriticalSection(&logLock);
  e->seq = nextSeq++;
  // In a full log the newest entry takes the place of the oldest. With head 5 and count 100000,
  // ring[5] is evicted, head becomes 6 and count 99999, and the new entry goes to (6 + 99999) %
  // 100000 = 5, the place just freed.
  if (count == LOG_CAPACITY) {
    evicted = ring[head];
    head = (head + 1) % LOG_CAPACITY;
    count--;
    droppedEntries++;
  }
  ring[(head + count) % LOG_CAPACITY] = e;
  count++;
  LeaveCriticalSection(&logLock);
  // Done outside the lock, so that freeing memory does not hold up other hooks. If the evicted
  // call is still running, its hook holds the other reference and FINISH frees the entry later.
  ReleaseEntry(evicted);
  return e;
}

// Stores the call's result (the `assign` statement) and last error and marks
// the call returned, under the lock that calls() copies entries under; then
// gives up the hook's reference.
#define FINISH(e, assign, error)        \
  do {                                  \
    if ((e) != NULL) {                  \
      EnterCriticalSection(&logLock);   \
      assign;                           \
      (e)->lastError = (error);         \
      (e)->returned = TRUE;             \
      LeaveCriticalSection(&logLock);   \
      ReleaseEntry(e);                  \
    }                                   \
  } while (0)

// ---------------------------------------------------------------------------
// The hooks. Each one keeps the caller's last error as it was on entry for
// the real call, and leaves the real call's last error behind.

typedef BOOL(WINAPI* ShellNotifyIconWFn)(DWORD, PNOTIFYICONDATAW);
// `real` holds plain pointers, so these types restore each function's signature and its WINAPI
// calling convention before the call. They have to match the hooks, which are entered through the
// same import slots.
typedef BOOL(WINAPI* ShellNotifyIconAFn)(DWORD, PNOTIFYICONDATAA);
typedef HMENU(WINAPI* CreatePopupMenuFn)(void);
typedef BOOL(WINAPI* AppendMenuWFn)(HMENU, UINT, UINT_PTR, LPCWSTR);
typedef BOOL(WINAPI* TrackPopupMenuFn)(HMENU, UINT, int, int, int, HWND,
                                       const RECT*);
typedef BOOL(WINAPI* DestroyMenuFn)(HMENU);
typedef BOOL(WINAPI* SetForegroundWindowFn)(HWND);
typedef BOOL(WINAPI* PostMessageWFn)(HWND, UINT, WPARAM, LPARAM);
typedef HANDLE(WINAPI* LoadImageWFn)(HINSTANCE, LPCWSTR, UINT, int, int, UINT);
typedef BOOL(WINAPI* DestroyIconFn)(HICON);
typedef BOOL(WINAPI* ChangeWindowMessageFilterExFn)(HWND, UINT, DWORD,
                                                    PCHANGEFILTERSTRUCT);
typedef HICON(WINAPI* CreateIconFromResourceExFn)(PBYTE, DWORD, BOOL, DWORD,
                                                  int, int, UINT);
typedef HICON(WINAPI* CreateIconIndirectFn)(PICONINFO);
typedef HBITMAP(WINAPI* CreateDIBSectionFn)(HDC, const BITMAPINFO*, UINT,
                                            void**, HANDLE, DWORD);
typedef HBITMAP(WINAPI* CreateBitmapFn)(int, int, UINT, UINT, const void*);
typedef BOOL(WINAPI* DeleteObjectFn)(HGDIOBJ);
typedef HRESULT(WINAPI* ShellNotifyIconGetRectFn)(const NOTIFYICONIDENTIFIER*,
                                                  RECT*);

// A macro, since it has to expand in the hook itself. Inside a helper such as NewEntry it would
// give an address in the hook instead of one in the module that made the call.
#define RETURN_ADDRESS() __builtin_return_address(0)

// Both record layouts share the leading fields; cbSize decides how much of
// the caller's record is read, as it decides how much the shell reads.
static void CopyNotifyData(entry* e, const void* data, size_t largest) {
  // `hasData` and `copied` stay 0, so NotifyFields reports hasData false and no record fields.
  if (data == NULL) return;
  e->u.notify.hasData = TRUE;
  // cbSize is the first member of both layouts, so it can be read before the layout matters.
  DWORD size = *(const DWORD*)data;
  // Keeps the memcpy inside the entry. The wide record is 976 bytes in a 64-bit build: a cbSize of
  // 5000 copies 976 bytes, and an older caller's 952 copies just those 952, without reading past
  // the end of its shorter record.
  if (size > largest) size = (DWORD)largest;
  memcpy(&e->u.notify.data, data, size);
  e->u.notify.copied = size;
}

// The pattern of all hooks: save the caller's last error, copy the arguments, append the entry,
// put the error back, call the real function, save its error, store the result, put that error in
// place and return. This hook alone also writes the log file's line.
static BOOL WINAPI Hook_Shell_NotifyIconW(DWORD message, PNOTIFYICONDATAW data) {
  DWORD callerError = GetLastError();
  entry* e = NewEntry(FN_SHELL_NOTIFY_ICON_W, RETURN_ADDRESS());
  // The record is copied before the call because it belongs to the caller, who may reuse or free
  // it once the hook returns. The log must not keep the pointer.
  if (e != NULL) {
    e->u.notify.message = message;
    CopyNotifyData(e, data, sizeof(NOTIFYICONDATAW));
  }
  // Appending before the call makes the log show calls in the order they were made, and shows one
  // that has not come back yet. From here on other threads can see the entry, so its arguments
  // must not be changed.
  e = Append(e);
  // The recording above uses heap and lock functions that may change the last error. The real
  // function has to start with the value the module left.
  SetLastError(callerError);
  BOOL result = ((ShellNotifyIconWFn)real[FN_SHELL_NOTIFY_ICON_W])(message, data);
  // Read straight after the call, before anything else can overwrite it.
  DWORD error = GetLastError();
  FINISH(e, e->u.notify.result = result, error);
  // After the real call, since the line contains its result. It gets the caller's record itself,
  // not the copy in the entry, which may be gone once FINISH has given up its reference.
  CallLogNotify(message, data, result);
  SetLastError(error);
  return result;
}

// Records the 8-bit layout, but writes no line to the log file. The union's `data` is filled
// through the same CopyNotifyData, with the smaller record's size as the limit.
static BOOL WINAPI Hook_Shell_NotifyIconA(DWORD message, PNOTIFYICONDATAA data) {
  DWORD callerError = GetLastError();
  entry* e = NewEntry(FN_SHELL_NOTIFY_ICON_A, RETURN_ADDRESS());
  if (e != NULL) {
    e->u.notify.message = message;
    CopyNotifyData(e, data, sizeof(NOTIFYICONDATAA));
  }
  e = Append(e);
  SetLastError(callerError);
  BOOL result = ((ShellNotifyIconAFn)real[FN_SHELL_NOTIFY_ICON_A])(message, data);
  DWORD error = GetLastError();
  FINISH(e, e->u.notify.result = result, error);
  SetLastError(error);
  return result;
}

static HMENU WINAPI Hook_CreatePopupMenu(void) {
  DWORD callerError = GetLastError();
  // There are no arguments to copy, so the entry goes straight into the log; Append takes the null
  // of a failed NewEntry as well.
  entry* e = Append(NewEntry(FN_CREATE_POPUP_MENU, RETURN_ADDRESS()));
  SetLastError(callerError);
  HMENU result = ((CreatePopupMenuFn)real[FN_CREATE_POPUP_MENU])();
  DWORD error = GetLastError();
  FINISH(e, e->u.createMenu.result = result, error);
  SetLastError(error);
  return result;
}

static BOOL WINAPI Hook_AppendMenuW(HMENU menu, UINT flags, UINT_PTR id,
                                    LPCWSTR item) {
  DWORD callerError = GetLastError();
  entry* e = NewEntry(FN_APPEND_MENU_W, RETURN_ADDRESS());
  if (e != NULL) {
    e->u.append.menu = menu;
    e->u.append.flags = flags;
    e->u.append.id = id;
    e->u.append.item = item;
    // Only a string item's pointer is text; for the other kinds it is a
    // bitmap handle, owner data, or ignored.
    e->u.append.isString =
        (flags & (MF_BITMAP | MF_OWNERDRAW | MF_SEPARATOR)) == 0;
    // Copied now, while the caller's string is certainly still there. A null item leaves `text`
    // null.
    if (e->u.append.isString) KeepText(e, item);
  }
  e = Append(e);
  SetLastError(callerError);
  BOOL result = ((AppendMenuWFn)real[FN_APPEND_MENU_W])(menu, flags, id, item);
  DWORD error = GetLastError();
  FINISH(e, e->u.append.result = result, error);
  SetLastError(error);
  return result;
}

// The real call usually runs a message loop until the menu closes, so this hook can stay inside it
// for a long time while the same thread enters other hooks. Its entry shows returned false until
// then, and the entries of those nested calls follow it in the log.
static BOOL WINAPI Hook_TrackPopupMenu(HMENU menu, UINT flags, int x, int y,
                                       int reserved, HWND owner,
                                       const RECT* rect) {
  DWORD callerError = GetLastError();
  entry* e = NewEntry(FN_TRACK_POPUP_MENU, RETURN_ADDRESS());
  if (e != NULL) {
    e->u.track.menu = menu;
    e->u.track.flags = flags;
    e->u.track.x = x;
    e->u.track.y = y;
    e->u.track.reserved = reserved;
    e->u.track.owner = owner;
    if (rect != NULL) {
      e->u.track.hasRect = TRUE;
      // Copied by value, as the pointer is of use only during the call.
      e->u.track.rect = *rect;
    }
  }
  e = Append(e);
  SetLastError(callerError);
  BOOL result = ((TrackPopupMenuFn)real[FN_TRACK_POPUP_MENU])(
      menu, flags, x, y, reserved, owner, rect);
  DWORD error = GetLastError();
  FINISH(e, e->u.track.result = result, error);
  SetLastError(error);
  return result;
}

static BOOL WINAPI Hook_DestroyMenu(HMENU menu) {
  DWORD callerError = GetLastError();
  entry* e = NewEntry(FN_DESTROY_MENU, RETURN_ADDRESS());
  // Recorded before the call: afterwards the handle may be dead, but its number can still be
  // matched with the one CreatePopupMenu returned.
  if (e != NULL) e->u.destroyMenu.menu = menu;
  e = Append(e);
  SetLastError(callerError);
  BOOL result = ((DestroyMenuFn)real[FN_DESTROY_MENU])(menu);
  DWORD error = GetLastError();
  FINISH(e, e->u.destroyMenu.result = result, error);
  SetLastError(error);
  return result;
}

static BOOL WINAPI Hook_SetForegroundWindow(HWND window) {
  DWORD callerError = GetLastError();
  entry* e = NewEntry(FN_SET_FOREGROUND_WINDOW, RETURN_ADDRESS());
  if (e != NULL) e->u.foreground.window = window;
  e = Append(e);
  SetLastError(callerError);
  BOOL result = ((SetForegroundWindowFn)real[FN_SET_FOREGROUND_WINDOW])(window);
  DWORD error = GetLastError();
  FINISH(e, e->u.foreground.result = result, error);
  SetLastError(error);
  return result;
}

// The filter status structure is passed on to the system but not recorded; the entry holds the
// window, the message and the action.
static BOOL WINAPI Hook_ChangeWindowMessageFilterEx(HWND window, UINT message,
                                                    DWORD action,
                                                    PCHANGEFILTERSTRUCT status) {
  DWORD callerError = GetLastError();
  entry* e = NewEntry(FN_CHANGE_WINDOW_MESSAGE_FILTER_EX, RETURN_ADDRESS());
  if (e != NULL) {
    e->u.filter.window = window;
    e->u.filter.message = message;
    e->u.filter.action = action;
  }
  e = Append(e);
  SetLastError(callerError);
  BOOL result = ((ChangeWindowMessageFilterExFn)
                     real[FN_CHANGE_WINDOW_MESSAGE_FILTER_EX])(window, message,
                                                               action, status);
  DWORD error = GetLastError();
  FINISH(e, e->u.filter.result = result, error);
  SetLastError(error);
  return result;
}

// wParam and lParam are kept as raw numbers. What they may point to is not followed, since its
// meaning depends on the message.
static BOOL WINAPI Hook_PostMessageW(HWND window, UINT message, WPARAM wParam,
                                     LPARAM lParam) {
  DWORD callerError = GetLastError();
  entry* e = NewEntry(FN_POST_MESSAGE_W, RETURN_ADDRESS());
  if (e != NULL) {
    e->u.post.window = window;
    e->u.post.message = message;
    e->u.post.wParam = wParam;
    e->u.post.lParam = lParam;
  }
  e = Append(e);
  SetLastError(callerError);
  BOOL result =
      ((PostMessageWFn)real[FN_POST_MESSAGE_W])(window, message, wParam, lParam);
  DWORD error = GetLastError();
  FINISH(e, e->u.post.result = result, error);
  SetLastError(error);
  return result;
}

static HANDLE WINAPI Hook_LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type,
                                     int cx, int cy, UINT flags) {
  DWORD callerError = GetLastError();
  entry* e = NewEntry(FN_LOAD_IMAGE_W, RETURN_ADDRESS());
  if (e != NULL) {
    e->u.loadImage.instance = instance;
    e->u.loadImage.type = type;
    e->u.loadImage.cx = cx;
    e->u.loadImage.cy = cy;
    e->u.loadImage.flags = flags;
    // A name whose value is below 65536 is a resource number in the shape of a pointer:
    // MAKEINTRESOURCEW(101) arrives as address 101. It must be told apart before KeepText, which
    // would read that address as a string and crash.
    if (name != NULL && IS_INTRESOURCE(name)) {
      e->u.loadImage.nameIsResource = TRUE;
      e->u.loadImage.resource = (UINT_PTR)name;
    } else if (name != NULL) {
      e->u.loadImage.hasName = TRUE;
      KeepText(e, name);
    }
  }
  e = Append(e);
  SetLastError(callerError);
  HANDLE result =
      ((LoadImageWFn)real[FN_LOAD_IMAGE_W])(instance, name, type, cx, cy, flags);
  DWORD error = GetLastError();
  FINISH(e, e->u.loadImage.result = result, error);
  SetLastError(error);
  return result;
}

static BOOL WINAPI Hook_DestroyIcon(HICON icon) {
  DWORD callerError = GetLastError();
  entry* e = NewEntry(FN_DESTROY_ICON, RETURN_ADDRESS());
  // The handle's number is what ties this entry to the LoadImageW or CreateIcon... entry that
  // produced the icon, so a test can pair creation with release.
  if (e != NULL) e->u.destroyIcon.icon = icon;
  e = Append(e);
  SetLastError(callerError);
  BOOL result = ((DestroyIconFn)real[FN_DESTROY_ICON])(icon);
  DWORD error = GetLastError();
  FINISH(e, e->u.destroyIcon.result = result, error);
  SetLastError(error);
  return result;
}

// Only the requested size and the resulting icon are recorded; the image bits and the other
// arguments just pass through.
static HICON WINAPI Hook_CreateIconFromResourceEx(PBYTE bits, DWORD size,
                                                  BOOL icon, DWORD version,
                                                  int cx, int cy, UINT flags) {
  DWORD callerError = GetLastError();
  entry* e = NewEntry(FN_CREATE_ICON_FROM_RESOURCE_EX, RETURN_ADDRESS());
  if (e != NULL) {
    e->u.createIcon.cx = cx;
    e->u.createIcon.cy = cy;
  }
  e = Append(e);
  SetLastError(callerError);
  HICON result = ((CreateIconFromResourceExFn)real[FN_CREATE_ICON_FROM_RESOURCE_EX])(
      bits, size, icon, version, cx, cy, flags);
  DWORD error = GetLastError();
  FINISH(e, e->u.createIcon.result = result, error);
  SetLastError(error);
  return result;
}

static HICON WINAPI Hook_CreateIconIndirect(PICONINFO parts) {
  DWORD callerError = GetLastError();
  // No size is an argument here, so cx and cy keep the zeros from NewEntry.
  entry* e = Append(NewEntry(FN_CREATE_ICON_INDIRECT, RETURN_ADDRESS()));
  SetLastError(callerError);
  HICON result = ((CreateIconIndirectFn)real[FN_CREATE_ICON_INDIRECT])(parts);
  DWORD error = GetLastError();
  FINISH(e, e->u.createIcon.result = result, error);
  SetLastError(error);
  return result;
}

static HBITMAP WINAPI Hook_CreateDIBSection(HDC dc, const BITMAPINFO* info,
                                           UINT usage, void** bits,
                                           HANDLE section, DWORD offset) {
  DWORD callerError = GetLastError();
  entry* e = NewEntry(FN_CREATE_DIB_SECTION, RETURN_ADDRESS());
  // A null header is left for the real function to judge; the entry then shows a width, height and
  // bit count of 0.
  if (e != NULL && info != NULL) {
    // The sign of the height is kept as the caller gave it, because the row order cannot be read
    // back from the finished bitmap.
    e->u.gdi.width = info->bmiHeader.biWidth;
    e->u.gdi.height = info->bmiHeader.biHeight;
    e->u.gdi.bitCount = info->bmiHeader.biBitCount;
  }
  e = Append(e);
  SetLastError(callerError);
  HBITMAP result = ((CreateDIBSectionFn)real[FN_CREATE_DIB_SECTION])(
      dc, info, usage, bits, section, offset);
  DWORD error = GetLastError();
  FINISH(e, e->u.gdi.object = result, error);
  SetLastError(error);
  return result;
}

static HBITMAP WINAPI Hook_CreateBitmap(int width, int height, UINT planes,
                                        UINT bitCount, const void* bits) {
  DWORD callerError = GetLastError();
  // Width, height and bit count are not recorded for this function, and EntryObject does not
  // report them. The entry gives the bitmap made, to be matched with a later DeleteObject.
  entry* e = Append(NewEntry(FN_CREATE_BITMAP, RETURN_ADDRESS()));
  SetLastError(callerError);
  HBITMAP result = ((CreateBitmapFn)real[FN_CREATE_BITMAP])(width, height, planes,
                                                            bitCount, bits);
  DWORD error = GetLastError();
  FINISH(e, e->u.gdi.object = result, error);
  SetLastError(error);
  return result;
}

static BOOL WINAPI Hook_DeleteObject(HGDIOBJ object) {
  DWORD callerError = GetLastError();
  entry* e = NewEntry(FN_DELETE_OBJECT, RETURN_ADDRESS());
  // In this entry `object` is an argument and is set before the call; for the two functions that
  // create bitmaps the same field holds the result and is set in FINISH.
  if (e != NULL) e->u.gdi.object = object;
  e = Append(e);
  SetLastError(callerError);
  BOOL result = ((DeleteObjectFn)real[FN_DELETE_OBJECT])(object);
  DWORD error = GetLastError();
  FINISH(e, e->u.gdi.result = result, error);
  SetLastError(error);
  return result;
}

static HRESULT WINAPI Hook_Shell_NotifyIconGetRect(
    const NOTIFYICONIDENTIFIER* identifier, RECT* rect) {
  DWORD callerError = GetLastError();
  entry* e = NewEntry(FN_SHELL_NOTIFY_ICON_GET_RECT, RETURN_ADDRESS());
  if (e != NULL && identifier != NULL) {
    // The same limit as in CopyNotifyData: at most the size of the structure, 40 bytes in a 64-bit
    // build, so that a larger cbSize cannot write past the entry. EntryObject shows the
    // identifier's fields only when all 40 were copied.
    DWORD size = identifier->cbSize;
    if (size > sizeof(NOTIFYICONIDENTIFIER)) size = sizeof(NOTIFYICONIDENTIFIER);
    memcpy(&e->u.iconRect.identifier, identifier, size);
    e->u.iconRect.copied = size;
    e->u.iconRect.hasIdentifier = TRUE;
  }
  e = Append(e);
  SetLastError(callerError);
  HRESULT result = ((ShellNotifyIconGetRectFn)
                        real[FN_SHELL_NOTIFY_ICON_GET_RECT])(identifier, rect);
  DWORD error = GetLastError();
  // The block is one macro argument, and braces do not protect commas from the preprocessor, so a
  // statement with a comma outside parentheses would break it. The rectangle is read only after
  // success, and under the lock, so that calls() sees it together with the result.
  FINISH(e, {
    e->u.iconRect.result = result;
    if (SUCCEEDED(result) && rect != NULL) e->u.iconRect.rect = *rect;
  }, error);
  SetLastError(error);
  return result;
}

// What PatchModule looks for, and where it leads the slot. The DLL name is compared without regard
// to case, the function name exactly.
typedef struct target {
  const char* dll;
  const char* name;
  void* hook;
} target;

// Indexed by the FN_ constants.
static const target targets[FN_COUNT] = {
    {"shell32.dll", "Shell_NotifyIconW", (void*)Hook_Shell_NotifyIconW},
    {"shell32.dll", "Shell_NotifyIconA", (void*)Hook_Shell_NotifyIconA},
    {"user32.dll", "CreatePopupMenu", (void*)Hook_CreatePopupMenu},
    {"user32.dll", "AppendMenuW", (void*)Hook_AppendMenuW},
    {"user32.dll", "TrackPopupMenu", (void*)Hook_TrackPopupMenu},
    {"user32.dll", "DestroyMenu", (void*)Hook_DestroyMenu},
    {"user32.dll", "SetForegroundWindow", (void*)Hook_SetForegroundWindow},
    {"user32.dll", "PostMessageW", (void*)Hook_PostMessageW},
    {"user32.dll", "LoadImageW", (void*)Hook_LoadImageW},
    {"user32.dll", "DestroyIcon", (void*)Hook_DestroyIcon},
    {"user32.dll", "ChangeWindowMessageFilterEx",
     (void*)Hook_ChangeWindowMessageFilterEx},
    {"user32.dll", "CreateIconFromResourceEx",
     (void*)Hook_CreateIconFromResourceEx},
    {"user32.dll", "CreateIconIndirect", (void*)Hook_CreateIconIndirect},
    {"gdi32.dll", "CreateDIBSection", (void*)Hook_CreateDIBSection},
    {"gdi32.dll", "CreateBitmap", (void*)Hook_CreateBitmap},
    {"gdi32.dll", "DeleteObject", (void*)Hook_DeleteObject},
    {"shell32.dll", "Shell_NotifyIconGetRect",
     (void*)Hook_Shell_NotifyIconGetRect},
};

// ---------------------------------------------------------------------------
// Finding the module and patching its import address table

static void NormaliseSlashes(WCHAR* path) {
  // Changes the string in place; the length stays the same, so no buffer can overflow.
  // "C:/app/a.node" becomes "C:\app\a.node".
  for (; *path != 0; ++path)
    if (*path == L'/') *path = L'\\';
}

static BOOL HasSeparator(const WCHAR* text) {
  // The colon counts too, so "C:a.node", relative to that drive's current directory, is handled as
  // a path and not as a file name.
  for (; *text != 0; ++text)
    if (*text == L'/' || *text == L'\\' || *text == L':') return TRUE;
  return FALSE;
}

// The loaded module `query` names: a module name or path as the loader
// knows it, a path in another spelling (forward slashes, relative, or a
// drive-less absolute path), or a bare file name. Null when none matches;
// *ambiguous is set when a bare file name matches more than one module.
static HMODULE FindModule(const WCHAR* query, BOOL* ambiguous) {
  *ambiguous = FALSE;
  // The loader's own lookup comes first and settles the plain cases. The handle is not counted:
  // nothing here has to free it, and nothing here keeps the module loaded.
  HMODULE module = GetModuleHandleW(query);
  if (module != NULL) return module;

  WCHAR wanted[MAX_PATH * 4];
  BOOL byName = !HasSeparator(query);
  if (byName) {
    lstrcpynW(wanted, query, sizeof(wanted) / sizeof(wanted[0]));
  } else {
    // Resolves relative and drive-less paths against the current directory. The result is 0 on
    // failure, and when the buffer is too small it is the size needed, which is at least the
    // buffer's size, so both cases end in null instead of a comparison with half a path.
    DWORD length = GetFullPathNameW(query, sizeof(wanted) / sizeof(wanted[0]),
                                    wanted, NULL);
    if (length == 0 || length >= sizeof(wanted) / sizeof(wanted[0])) return NULL;
    NormaliseSlashes(wanted);
  }

  // Process 0 means the current process.
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return NULL;
  MODULEENTRY32W info;
  // Module32FirstW fails unless the structure's size is set beforehand.
  info.dwSize = sizeof(info);
  HMODULE found = NULL;
  for (BOOL more = Module32FirstW(snapshot, &info); more;
       more = Module32NextW(snapshot, &info)) {
    WCHAR path[MAX_PATH * 4];
    // Asked first because this buffer has room for 1040 units, while szExePath in the snapshot is
    // limited to about MAX_PATH. The snapshot's path is used when the call gives nothing.
    if (GetModuleFileNameW(info.hModule, path, sizeof(path) / sizeof(path[0])) ==
        0)
      lstrcpynW(path, info.szExePath, sizeof(path) / sizeof(path[0]));
    NormaliseSlashes(path);
    const WCHAR* compared = path;
    // For a bare name only the part after the last backslash counts: "C:\app\a.node" is compared
    // as "a.node".
    if (byName) {
      const WCHAR* last = wcsrchr(path, L'\\');
      if (last != NULL) compared = last + 1;
    }
    // The comparison ignores case, as Windows file names do. The loop goes on after a match, since
    // only a full pass can show that a second module has the same name.
    if (lstrcmpiW(compared, wanted) == 0) {
      // The same module listed twice is no ambiguity; only a different handle is.
      if (found != NULL && found != info.hModule) *ambiguous = TRUE;
      found = info.hModule;
    }
  }
  CloseHandle(snapshot);
  return *ambiguous ? NULL : found;
}

static int TargetByName(const char* dll, const char* name) {
  // Import tables spell DLL names in varying case ("USER32.dll"), so that part ignores case.
  // Export names are case-sensitive, and "Shell_NotifyIconW" must not match a name that differs in
  // even one letter. The result is the FN_ constant, or -1 for an import the spy does not record.
  for (int i = 0; i < FN_COUNT; ++i)
    if (lstrcmpiA(targets[i].dll, dll) == 0 && strcmp(targets[i].name, name) == 0)
      return i;
  return -1;
}

// Lets PatchModule recognise a slot it has patched before. Without this a second install() would
// take the hook for the original function, and uninstall() would later write the hook back.
static BOOL IsHook(void* address) {
  for (int i = 0; i < FN_COUNT; ++i)
    if (targets[i].hook == address) return TRUE;
  return FALSE;
}

static BOOL WriteSlot(void** address, void* value) {
  DWORD old = 0;
  // Import tables are normally read-only once the module is loaded, and writing without this would
  // fault. When the protection cannot be changed the slot is left as it was.
  if (!VirtualProtect(address, sizeof(void*), PAGE_READWRITE, &old))
    return FALSE;
  // One atomic store: a thread calling through the slot at this moment gets either the old
  // function or the new one, not a mixture of both addresses.
  InterlockedExchangePointer(address, value);
  // VirtualProtect fails when it has nowhere to put the previous protection, so the variable is
  // needed although its value is not.
  DWORD ignored = 0;
  VirtualProtect(address, sizeof(void*), old, &ignored);
  return TRUE;
}

// Patches the module's slots for the targets. Returns the number patched;
// *alreadyHooked counts the slots that lead to a hook already.
static int PatchModule(HMODULE module, int* alreadyHooked, const char** problem) {
  // A module handle is the address the image is loaded at. The offsets in its headers are relative
  // to that address, so each one below is added to `base`.
  BYTE* base = (BYTE*)module;
  *alreadyHooked = 0;
  *problem = NULL;
  IMAGE_DOS_HEADER* dos = (IMAGE_DOS_HEADER*)base;
  if (dos->e_magic != IMAGE_DOS_SIGNATURE) {
    *problem = "no DOS header";
    return 0;
  }
  // The DOS header's e_lfanew is the offset of the real headers. The checks come in this order
  // because each one makes the next read meaningful, and the 64-bit structures used below fit only
  // an image of that kind.
  IMAGE_NT_HEADERS64* nt = (IMAGE_NT_HEADERS64*)(base + dos->e_lfanew);
  if (nt->Signature != IMAGE_NT_SIGNATURE ||
      nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
    *problem = "not a 64-bit PE image";
    return 0;
  }
  IMAGE_DATA_DIRECTORY directory =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  // A module without imports has nothing to patch.
  if (directory.VirtualAddress == 0 || directory.Size == 0) {
    *problem = "no import directory";
    return 0;
  }
  int patched = 0;
  // One descriptor for each DLL the module imports from; the list ends with a descriptor whose
  // fields are zero.
  for (IMAGE_IMPORT_DESCRIPTOR* descriptor =
           (IMAGE_IMPORT_DESCRIPTOR*)(base + directory.VirtualAddress);
       descriptor->Name != 0; ++descriptor) {
    const char* dll = (const char*)(base + descriptor->Name);
    BOOL wanted = FALSE;
    // Skips DLLs that none of the targets come from, before their slots are walked.
    for (int i = 0; i < FN_COUNT; ++i)
      if (lstrcmpiA(targets[i].dll, dll) == 0) wanted = TRUE;
    if (!wanted || descriptor->FirstThunk == 0) continue;
    // Two parallel arrays describe the imports. The loader overwrote the one at FirstThunk with
    // function addresses, which are the slots to patch; the one at OriginalFirstThunk still leads
    // to the names. An image may lack the second.
    IMAGE_THUNK_DATA64* names =
        descriptor->OriginalFirstThunk != 0
            ? (IMAGE_THUNK_DATA64*)(base + descriptor->OriginalFirstThunk)
            : NULL;
    IMAGE_THUNK_DATA64* bound = (IMAGE_THUNK_DATA64*)(base + descriptor->FirstThunk);
    HMODULE exporter = GetModuleHandleA(dll);
    // `names[n]` and `bound[n]` describe the same import, so one index serves both, and a zero
    // address ends the list.
    for (size_t n = 0; bound[n].u1.Function != 0; ++n) {
      void** address = (void**)&bound[n].u1.Function;
      // Read once, so that the test for a hook, the value for `real` and the value to restore
      // later are the same pointer.
      void* current = *address;
      int fn = -1;
      if (names != NULL) {
        // Such an import carries a number in place of a name, so there is no name to look up and
        // the slot is left alone.
        if (IMAGE_SNAP_BY_ORDINAL64(names[n].u1.Ordinal)) continue;
        IMAGE_IMPORT_BY_NAME* byName =
            (IMAGE_IMPORT_BY_NAME*)(base + names[n].u1.AddressOfData);
        fn = TargetByName(dll, (const char*)byName->Name);
      } else if (exporter != NULL) {
        // No name table: recognise the slot by the address it holds.
        for (int i = 0; i < FN_COUNT && fn < 0; ++i)
          if (lstrcmpiA(targets[i].dll, dll) == 0 &&
              (void*)GetProcAddress(exporter, targets[i].name) == current)
            fn = i;
      }
      if (fn < 0) continue;
      // Left alone and only counted, which lets Install tell "already installed" from "nothing to
      // patch".
      if (IsHook(current)) {
        (*alreadyHooked)++;
        continue;
      }
      // Checked before the slot is written: a patch that could not be noted in `slots` could not
      // be undone. The slots patched so far stay patched and stay listed.
      if (slotCount == MAX_SLOTS) {
        *problem = "too many slots patched";
        return patched;
      }
      // Set before the slot is written, because another thread may enter the hook the moment the
      // slot changes and would call through null. The first value is kept for later slots and
      // modules, since one hook has one function to forward to.
      if (real[fn] == NULL) real[fn] = current;
      if (!WriteSlot(address, targets[fn].hook)) {
        *problem = "VirtualProtect failed on an import slot";
        continue;
      }
      // Noted only after the write succeeded. `original` is this slot's own former value, which
      // can differ from `real[fn]` when several modules are patched.
      slots[slotCount].module = module;
      slots[slotCount].address = address;
      slots[slotCount].original = current;
      slots[slotCount].fn = fn;
      slotCount++;
      patched++;
    }
  }
  return patched;
}

static int RestoreSlots(void) {
  // `real` is not cleared here. A thread may still be inside a hook, or about to enter one with an
  // address it read from the slot earlier, and it needs the function to forward to.
  int restored = 0;
  for (size_t i = 0; i < slotCount; ++i) {
    // A slot someone else has rewritten since is theirs now.
    if (*slots[i].address != targets[slots[i].fn].hook) continue;
    if (WriteSlot(slots[i].address, slots[i].original)) restored++;
  }
  // Forgets the slots, so a second uninstall() restores nothing and returns 0, and install() may
  // patch the same module again.
  slotCount = 0;
  return restored;
}

// ---------------------------------------------------------------------------
// JavaScript values

#define CHECK(call)                  \
  do {                               \
    if ((call) != napi_ok) return 0; \
  } while (0)

// Returns null so that a caller can write `return Throw(...)`. The exception takes effect in
// JavaScript once the native function has returned, so whatever it owns has to be freed before
// that.
static napi_value Throw(napi_env env, const char* message) {
  napi_throw_error(env, NULL, message);
  return NULL;
}

static int SetValue(napi_env env, napi_value object, const char* name,
                    napi_value value) {
  // All the Set functions return 1 for success and 0 for failure, so that they can be chained with
  // && and the first failure ends the chain. The caller then gives up the whole object.
  return napi_set_named_property(env, object, name, value) == napi_ok;
}

static int SetNumber(napi_env env, napi_value object, const char* name,
                     double number) {
  napi_value value;
  CHECK(napi_create_double(env, number, &value));
  return SetValue(env, object, name, value);
}

// Used for the menu item id, an unsigned 64-bit value that is shown as signed: (UINT_PTR)-1
// appears as -1 and not as a number near 1.8e19.
static int SetInt64(napi_env env, napi_value object, const char* name,
                    int64_t number) {
  napi_value value;
  CHECK(napi_create_int64(env, number, &value));
  return SetValue(env, object, name, value);
}

static int SetBool(napi_env env, napi_value object, const char* name, BOOL flag) {
  napi_value value;
  // BOOL is an int and any value but 0 means true, so it is reduced to 0 or 1 for Node-API's bool.
  CHECK(napi_get_boolean(env, flag != 0, &value));
  return SetValue(env, object, name, value);
}

static int SetNull(napi_env env, napi_value object, const char* name) {
  napi_value value;
  CHECK(napi_get_null(env, &value));
  return SetValue(env, object, name, value);
}

static int SetUtf8(napi_env env, napi_value object, const char* name,
                   const char* text) {
  napi_value value;
  CHECK(napi_create_string_utf8(env, text, NAPI_AUTO_LENGTH, &value));
  return SetValue(env, object, name, value);
}

static int SetUtf16(napi_env env, napi_value object, const char* name,
                    const WCHAR* text, size_t units) {
  napi_value value;
  // The length is passed along, so the text need not end in a zero; the strings in a notify record
  // may fill their field completely.
  CHECK(napi_create_string_utf16(env, (const char16_t*)text, units, &value));
  return SetValue(env, object, name, value);
}

// Handles and pointers: "0x" and lower-case hex digits, or null for zero.
static int SetHandle(napi_env env, napi_value object, const char* name,
                     const void* handle) {
  if (handle == NULL) return SetNull(env, object, name);
  // "0x", at most 16 digits and the zero need 19 bytes. A string is used because a 64-bit handle
  // need not fit exactly in a JavaScript number.
  char text[24];
  snprintf(text, sizeof(text), "0x%llx", (unsigned long long)(uintptr_t)handle);
  return SetUtf8(env, object, name, text);
}

// The last error, for a result that reports failure; null otherwise.
static int SetLastErrorField(napi_env env, napi_value object, const entry* e,
                             BOOL failed) {
  // A successful call may leave an old error number behind, which would look like a failure. For a
  // call still running there is no value yet.
  if (!e->returned || !failed) return SetNull(env, object, "lastError");
  return SetNumber(env, object, "lastError", (double)e->lastError);
}

// True when the copied part of the record holds the whole field.
#define HAS_FIELD(e, type, field)                               \
  ((e)->u.notify.copied >= offsetof(type, field) +              \
                               sizeof(((type*)0)->field))

// How many units of an in-record string were copied.
static size_t UnitsCopied(const entry* e, size_t offset, size_t fieldBytes,
                          size_t unitBytes) {
  // Example for szTip, at offset 40 with 256 bytes in the 64-bit wide record: all 976 bytes copied
  // leaves 936, cut to 256, so 128 units. An older record of 168 bytes leaves 128, so 64 units.
  // One of 40 bytes or fewer gives 0, and the field is taken as absent.
  if (e->u.notify.copied <= offset) return 0;
  size_t bytes = e->u.notify.copied - offset;
  if (bytes > fieldBytes) bytes = fieldBytes;
  return bytes / unitBytes;
}

// A wide string field: `name` (up to the first zero) and `name`Length, or
// both absent when cbSize leaves the field out.
static int SetWideField(napi_env env, napi_value object, const entry* e,
                        const char* name, size_t offset, size_t fieldBytes) {
  size_t available = UnitsCopied(e, offset, fieldBytes, sizeof(WCHAR));
  // Absent is not an error: 1 lets the caller's chain go on, and the object just lacks both
  // properties. An empty string differs from that, since it gives "" and a length of 0.
  if (available == 0) return 1;
  const WCHAR* text = (const WCHAR*)((const BYTE*)&e->u.notify.data + offset);
  // Stops at the end of the copied part as well as at a zero, since a caller may fill the field
  // without a terminator.
  size_t length = 0;
  while (length < available && text[length] != 0) ++length;
  char lengthName[48];
  // "szTip" gives a second property "szTipLength".
  snprintf(lengthName, sizeof(lengthName), "%sLength", name);
  return SetUtf16(env, object, name, text, length) &&
         SetNumber(env, object, lengthName, (double)length);
}

// An 8-bit string field, as an array of byte values.
static int SetByteField(napi_env env, napi_value object, const entry* e,
                        const char* name, size_t offset, size_t fieldBytes) {
  size_t available = UnitsCopied(e, offset, fieldBytes, 1);
  if (available == 0) return 1;
  // The bytes are handed over undecoded, because their meaning depends on the code page. A test
  // can then compare exactly what the module wrote.
  const BYTE* text = (const BYTE*)&e->u.notify.data + offset;
  size_t length = 0;
  while (length < available && text[length] != 0) ++length;
  napi_value array;
  // An empty but present field becomes an empty array with length 0.
  CHECK(napi_create_array_with_length(env, length, &array));
  for (size_t i = 0; i < length; ++i) {
    napi_value byte;
    CHECK(napi_create_uint32(env, text[i], &byte));
    CHECK(napi_set_element(env, array, (uint32_t)i, byte));
  }
  char lengthName[48];
  snprintf(lengthName, sizeof(lengthName), "%sLength", name);
  return SetValue(env, object, name, array) &&
         SetNumber(env, object, lengthName, (double)length);
}

static int SetGuid(napi_env env, napi_value object, const char* name,
                   const GUID* guid) {
  // 32 digits, 4 hyphens and the zero take 37 bytes. Data1 to Data3 are printed as numbers and the
  // eight bytes of Data4 in memory order, which is the usual spelling of a GUID, here in lower
  // case and without braces.
  char text[40];
  snprintf(text, sizeof(text),
           "%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
           (unsigned long)guid->Data1, guid->Data2, guid->Data3, guid->Data4[0],
           guid->Data4[1], guid->Data4[2], guid->Data4[3], guid->Data4[4],
           guid->Data4[5], guid->Data4[6], guid->Data4[7]);
  return SetUtf8(env, object, name, text);
}

// The fields both record layouts have at the same places.
#define NOTIFY_COMMON_FIELDS(type)                                            \
  do {                                                                        \
    const type* d = (const type*)&e->u.notify.data;                           \
    if (!SetNumber(env, object, "cbSize", d->cbSize)) return 0;               \
    if (HAS_FIELD(e, type, hWnd) && !SetHandle(env, object, "hWnd", d->hWnd)) \
      return 0;                                                               \
    if (HAS_FIELD(e, type, uID) && !SetNumber(env, object, "uID", d->uID))    \
      return 0;                                                               \
    if (HAS_FIELD(e, type, uFlags) &&                                         \
        !SetNumber(env, object, "uFlags", d->uFlags))                         \
      return 0;                                                               \
    if (HAS_FIELD(e, type, uCallbackMessage) &&                               \
        !SetNumber(env, object, "uCallbackMessage", d->uCallbackMessage))     \
      return 0;                                                               \
    if (HAS_FIELD(e, type, hIcon) &&                                          \
        !SetHandle(env, object, "hIcon", d->hIcon))                           \
      return 0;                                                               \
    if (HAS_FIELD(e, type, dwState) &&                                        \
        !SetNumber(env, object, "dwState", d->dwState))                       \
      return 0;                                                               \
    if (HAS_FIELD(e, type, dwStateMask) &&                                    \
        !SetNumber(env, object, "dwStateMask", d->dwStateMask))               \
      return 0;                                                               \
    if (HAS_FIELD(e, type, uTimeout) &&                                       \
        (!SetNumber(env, object, "uTimeout", d->uTimeout) ||                  \
         !SetNumber(env, object, "uVersion", d->uVersion)))                   \
      return 0;                                                               \
    if (HAS_FIELD(e, type, dwInfoFlags) &&                                    \
        !SetNumber(env, object, "dwInfoFlags", d->dwInfoFlags))               \
      return 0;                                                               \
    if (HAS_FIELD(e, type, guidItem) &&                                       \
        !SetGuid(env, object, "guidItem", &d->guidItem))                      \
      return 0;                                                               \
    if (HAS_FIELD(e, type, hBalloonIcon) &&                                   \
        !SetHandle(env, object, "hBalloonIcon", d->hBalloonIcon))             \
      return 0;                                                               \
  } while (0)

static int NotifyFields(napi_env env, napi_value object, const entry* e,
                        BOOL wide) {
  // Null for a number that is not one of the known requests; messageName is then null, while
  // `message` still gives the number.
  const char* name = NotifyMessageName(e->u.notify.message);
  if (!SetNumber(env, object, "message", e->u.notify.message)) return 0;
  if (name != NULL ? !SetUtf8(env, object, "messageName", name)
                   : !SetNull(env, object, "messageName"))
    return 0;
  if (!SetBool(env, object, "hasData", e->u.notify.hasData)) return 0;
  if (e->u.notify.hasData) {
    // The choice matters because the string fields have different sizes, so the fields after szTip
    // lie at different offsets in the two layouts. With the wrong type they would be read from the
    // middle of the text.
    if (wide) {
      // Shows the effect of cbSize on a 64-bit wide record. With 952 bytes copied, dwInfoFlags
      // ends at 952 and is reported, while guidItem ends at 968 and is left out. The macro uses
      // `env`, `object` and `e` by name and returns 0 from this function on failure.
      NOTIFY_COMMON_FIELDS(NOTIFYICONDATAW);
#define WIDE(field)                                                        \
  SetWideField(env, object, e, #field, offsetof(NOTIFYICONDATAW, field), \
               sizeof(((NOTIFYICONDATAW*)0)->field))
      if (!WIDE(szTip) || !WIDE(szInfo) || !WIDE(szInfoTitle)) return 0;
#undef WIDE
    } else {
      NOTIFY_COMMON_FIELDS(NOTIFYICONDATAA);
#define BYTES(field)                                                       \
  SetByteField(env, object, e, #field, offsetof(NOTIFYICONDATAA, field), \
               sizeof(((NOTIFYICONDATAA*)0)->field))
      if (!BYTES(szTip) || !BYTES(szInfo) || !BYTES(szInfoTitle)) return 0;
#undef BYTES
    }
  }
  // The arguments above are complete even for a running call; only the outcome is still missing.
  if (!e->returned) return SetNull(env, object, "result") &&
                           SetNull(env, object, "lastError");
  return SetNumber(env, object, "result", e->u.notify.result) &&
         SetLastErrorField(env, object, e, !e->u.notify.result);
}

static const char* FunctionName(int fn) { return targets[fn].name; }

// The file name of the module that holds `address`, or null.
static int SetCaller(napi_env env, napi_value object, void* address) {
  // The address lies somewhere inside the module's code, and the flags make the system look up the
  // module around it without adding a reference, so there is nothing to free. A module unloaded
  // since the call gives null.
  HMODULE module = NULL;
  WCHAR path[MAX_PATH * 4];
  if (address == NULL ||
      !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                              GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          (LPCWSTR)address, &module))
    return SetNull(env, object, "caller");
  DWORD length = GetModuleFileNameW(module, path, sizeof(path) / sizeof(path[0]));
  if (length == 0) return SetNull(env, object, "caller");
  return SetUtf16(env, object, "caller", path, length);
}

// Turns one entry into the object calls() returns. It works on a private copy, so it needs no lock
// while it creates JavaScript values, which may take long. Null means that a Node-API call failed,
// and Calls then gives up the whole list.
static napi_value EntryObject(napi_env env, const entry* e) {
  napi_value object;
  if (napi_create_object(env, &object) != napi_ok) return NULL;
  int ok = SetNumber(env, object, "seq", (double)e->seq) &&
           SetUtf8(env, object, "fn", FunctionName(e->fn)) &&
           SetNumber(env, object, "thread", e->thread) &&
           SetBool(env, object, "returned", e->returned) &&
           SetCaller(env, object, e->returnAddress);
  if (!ok) return NULL;
  // Until the call has returned, its result field is just the zero from NewEntry. Showing that as
  // a result would look like a failed call, so each case puts null there.
  const BOOL done = e->returned;
  // Each case reads only the union member that the hook of that function filled in. The property
  // names mostly follow the Windows parameter names.
  switch (e->fn) {
    case FN_SHELL_NOTIFY_ICON_W:
    case FN_SHELL_NOTIFY_ICON_A:
      ok = NotifyFields(env, object, e, e->fn == FN_SHELL_NOTIFY_ICON_W);
      break;
    case FN_CREATE_POPUP_MENU:
      // A failed call also gives a null result, as SetHandle turns a zero handle into null.
      // `returned` tells it from a call still running.
      ok = (done ? SetHandle(env, object, "result", e->u.createMenu.result)
                 : SetNull(env, object, "result")) &&
           SetLastErrorField(env, object, e, e->u.createMenu.result == NULL);
      break;
    case FN_APPEND_MENU_W:
      // `text` is null for an item that is not a string, and also when the string was null or
      // could not be copied; lpNewItem still shows the pointer in those cases.
      ok = SetHandle(env, object, "hMenu", e->u.append.menu) &&
           SetNumber(env, object, "uFlags", e->u.append.flags) &&
           SetInt64(env, object, "uIDNewItem", (int64_t)e->u.append.id) &&
           SetHandle(env, object, "lpNewItem", e->u.append.item) &&
           (e->u.append.isString && e->text != NULL
                ? SetUtf16(env, object, "text", e->text, e->textUnits)
                : SetNull(env, object, "text")) &&
           (done ? SetNumber(env, object, "result", e->u.append.result)
                 : SetNull(env, object, "result")) &&
           SetLastErrorField(env, object, e, !e->u.append.result);
      break;
    case FN_TRACK_POPUP_MENU:
      ok = SetHandle(env, object, "hMenu", e->u.track.menu) &&
           SetNumber(env, object, "uFlags", e->u.track.flags) &&
           SetNumber(env, object, "x", e->u.track.x) &&
           SetNumber(env, object, "y", e->u.track.y) &&
           SetNumber(env, object, "nReserved", e->u.track.reserved) &&
           SetHandle(env, object, "hWnd", e->u.track.owner);
      if (ok && e->u.track.hasRect) {
        napi_value rect;
        ok = napi_create_object(env, &rect) == napi_ok &&
             SetNumber(env, rect, "left", e->u.track.rect.left) &&
             SetNumber(env, rect, "top", e->u.track.rect.top) &&
             SetNumber(env, rect, "right", e->u.track.rect.right) &&
             SetNumber(env, rect, "bottom", e->u.track.rect.bottom) &&
             SetValue(env, object, "prcRect", rect);
      } else if (ok) {
        ok = SetNull(env, object, "prcRect");
      }
      // The result is a number and not a boolean: with TPM_RETURNCMD it is the identifier of the
      // chosen item. 0 may then mean that nothing was chosen as well as a failure, so the last
      // error is shown for 0 in both cases.
      ok = ok &&
           (done ? SetNumber(env, object, "result", e->u.track.result)
                 : SetNull(env, object, "result")) &&
           SetLastErrorField(env, object, e, e->u.track.result == 0);
      break;
    case FN_DESTROY_MENU:
      ok = SetHandle(env, object, "hMenu", e->u.destroyMenu.menu) &&
           (done ? SetNumber(env, object, "result", e->u.destroyMenu.result)
                 : SetNull(env, object, "result")) &&
           SetLastErrorField(env, object, e, !e->u.destroyMenu.result);
      break;
    case FN_SET_FOREGROUND_WINDOW:
      ok = SetHandle(env, object, "hWnd", e->u.foreground.window) &&
           (done ? SetNumber(env, object, "result", e->u.foreground.result)
                 : SetNull(env, object, "result")) &&
           SetLastErrorField(env, object, e, !e->u.foreground.result);
      break;
    case FN_CHANGE_WINDOW_MESSAGE_FILTER_EX:
      ok = SetHandle(env, object, "hWnd", e->u.filter.window) &&
           SetNumber(env, object, "message", e->u.filter.message) &&
           SetNumber(env, object, "action", e->u.filter.action) &&
           (done ? SetNumber(env, object, "result", e->u.filter.result)
                 : SetNull(env, object, "result")) &&
           SetLastErrorField(env, object, e, !e->u.filter.result);
      break;
    case FN_POST_MESSAGE_W:
      // The two parameters become JavaScript numbers, which hold integers exactly up to 2^53.
      // wParam is shown as unsigned and lParam as signed, as their types are.
      ok = SetHandle(env, object, "hWnd", e->u.post.window) &&
           SetNumber(env, object, "msg", e->u.post.message) &&
           SetNumber(env, object, "wParam", (double)e->u.post.wParam) &&
           SetNumber(env, object, "lParam", (double)e->u.post.lParam) &&
           (done ? SetNumber(env, object, "result", e->u.post.result)
                 : SetNull(env, object, "result")) &&
           SetLastErrorField(env, object, e, !e->u.post.result);
      break;
    case FN_LOAD_IMAGE_W:
      // `name` has three forms: a number for a resource, a string for a name or path, and null
      // when the caller gave none or the copy failed.
      ok = SetHandle(env, object, "hInst", e->u.loadImage.instance) &&
           (e->u.loadImage.nameIsResource
                ? SetNumber(env, object, "name", (double)e->u.loadImage.resource)
                : e->text != NULL
                      ? SetUtf16(env, object, "name", e->text, e->textUnits)
                      : SetNull(env, object, "name")) &&
           SetNumber(env, object, "type", e->u.loadImage.type) &&
           SetNumber(env, object, "cx", e->u.loadImage.cx) &&
           SetNumber(env, object, "cy", e->u.loadImage.cy) &&
           SetNumber(env, object, "fuLoad", e->u.loadImage.flags) &&
           (done ? SetHandle(env, object, "result", e->u.loadImage.result)
                 : SetNull(env, object, "result")) &&
           SetLastErrorField(env, object, e, e->u.loadImage.result == NULL);
      break;
    case FN_DESTROY_ICON:
      ok = SetHandle(env, object, "hIcon", e->u.destroyIcon.icon) &&
           (done ? SetNumber(env, object, "result", e->u.destroyIcon.result)
                 : SetNull(env, object, "result")) &&
           SetLastErrorField(env, object, e, !e->u.destroyIcon.result);
      break;
    case FN_CREATE_ICON_FROM_RESOURCE_EX:
    case FN_CREATE_ICON_INDIRECT:
      // Both icon functions share this case; for CreateIconIndirect, cx and cy are 0.
      ok = SetNumber(env, object, "cx", e->u.createIcon.cx) &&
           SetNumber(env, object, "cy", e->u.createIcon.cy) &&
           (done ? SetHandle(env, object, "result", e->u.createIcon.result)
                 : SetNull(env, object, "result")) &&
           SetLastErrorField(env, object, e, e->u.createIcon.result == NULL);
      break;
    case FN_CREATE_DIB_SECTION:
      ok = SetNumber(env, object, "biWidth", e->u.gdi.width) &&
           SetNumber(env, object, "biHeight", e->u.gdi.height) &&
           SetNumber(env, object, "biBitCount", e->u.gdi.bitCount) &&
           (done ? SetHandle(env, object, "result", e->u.gdi.object)
                 : SetNull(env, object, "result")) &&
           SetLastErrorField(env, object, e, e->u.gdi.object == NULL);
      break;
    case FN_CREATE_BITMAP:
      ok = (done ? SetHandle(env, object, "result", e->u.gdi.object)
                 : SetNull(env, object, "result")) &&
           SetLastErrorField(env, object, e, e->u.gdi.object == NULL);
      break;
    case FN_SHELL_NOTIFY_ICON_GET_RECT: {
      const NOTIFYICONIDENTIFIER* id = &e->u.iconRect.identifier;
      // An identifier that was cut short is not shown in part: cbSize is then null, and hWnd, uID
      // and guidItem are absent.
      const BOOL whole = e->u.iconRect.hasIdentifier &&
                         e->u.iconRect.copied >= sizeof(NOTIFYICONIDENTIFIER);
      // The result is an HRESULT, which carries its own error code, so this case has no lastError.
      // It is shown as unsigned: 0x80004005 appears as 2147500037 and not as a negative number.
      ok = (whole ? SetNumber(env, object, "cbSize", id->cbSize) &&
                        SetHandle(env, object, "hWnd", id->hWnd) &&
                        SetNumber(env, object, "uID", id->uID) &&
                        SetGuid(env, object, "guidItem", &id->guidItem)
                  : SetNull(env, object, "cbSize")) &&
           (done ? SetNumber(env, object, "result",
                             (double)(ULONG)e->u.iconRect.result)
                 : SetNull(env, object, "result"));
      if (ok && done && SUCCEEDED(e->u.iconRect.result)) {
        napi_value rect;
        ok = napi_create_object(env, &rect) == napi_ok &&
             SetNumber(env, rect, "left", e->u.iconRect.rect.left) &&
             SetNumber(env, rect, "top", e->u.iconRect.rect.top) &&
             SetNumber(env, rect, "right", e->u.iconRect.rect.right) &&
             SetNumber(env, rect, "bottom", e->u.iconRect.rect.bottom) &&
             SetValue(env, object, "rect", rect);
      } else if (ok) {
        ok = SetNull(env, object, "rect");
      }
      break;
    }
    case FN_DELETE_OBJECT:
      ok = SetHandle(env, object, "hObject", e->u.gdi.object) &&
           (done ? SetNumber(env, object, "result", e->u.gdi.result)
                 : SetNull(env, object, "result")) &&
           SetLastErrorField(env, object, e, !e->u.gdi.result);
      break;
  }
  // A failure halfway leaves an object with some of its properties set; it is dropped and not
  // returned.
  return ok ? object : NULL;
}

// ---------------------------------------------------------------------------
// The exported functions

static WCHAR* StringArgument(napi_env env, napi_value value) {
  // Gives a zero-terminated copy that the caller frees with HeapFree, or null for a value that is
  // not a string. It throws nothing for a wrong type, so each caller can word its own message.
  napi_valuetype type;
  if (napi_typeof(env, value, &type) != napi_ok || type != napi_string)
    return NULL;
  size_t units = 0;
  // Without a buffer the call only reports the length, not counting the zero. The second call
  // needs units + 1, as it also writes a terminator.
  if (napi_get_value_string_utf16(env, value, NULL, 0, &units) != napi_ok)
    return NULL;
  WCHAR* text =
      (WCHAR*)HeapAlloc(GetProcessHeap(), 0, (units + 1) * sizeof(WCHAR));
  if (text == NULL) return NULL;
  if (napi_get_value_string_utf16(env, value, (char16_t*)text, units + 1,
                                  &units) != napi_ok) {
    HeapFree(GetProcessHeap(), 0, text);
    return NULL;
  }
  text[units] = 0;
  return text;
}

// The logFile of install's options: *path is null when none was given.
// Returns FALSE, with an exception pending, for options it cannot use.
static BOOL LogFileOption(napi_env env, size_t argc, napi_value* argv, WCHAR** path) {
  *path = NULL;
  // argc is the number of arguments JavaScript passed, and argv[1] was given only when it is at
  // least 2.
  if (argc < 2) return TRUE;
  napi_valuetype type;
  if (napi_typeof(env, argv[1], &type) != napi_ok) return FALSE;
  if (type == napi_undefined) return TRUE;
  // A null value has a type of its own in Node-API, so install(path, null) is refused here, while
  // undefined counts as no options.
  if (type != napi_object) {
    Throw(env, "spy.install: the options must be an object");
    return FALSE;
  }
  napi_value value;
  if (napi_get_named_property(env, argv[1], "logFile", &value) != napi_ok ||
      napi_typeof(env, value, &type) != napi_ok)
    return FALSE;
  if (type == napi_undefined) return TRUE;
  *path = StringArgument(env, value);
  if (*path == NULL) {
    Throw(env, "spy.install: logFile must be a file path");
    return FALSE;
  }
  return TRUE;
}

// Control runs from the arguments through FindModule and CallLogOpen to PatchModule, and the
// number of slots patched is returned. Each early exit has to free the strings it still owns:
// `query` until the module is found, `logFile` until the file is opened.
static napi_value Install(napi_env env, napi_callback_info info) {
  size_t argc = 2;
  napi_value argv[2];
  if (napi_get_cb_info(env, info, &argc, argv, NULL, NULL) != napi_ok)
    return NULL;
  if (argc < 1)
    return Throw(env, "spy.install: expected the path or name of a loaded module");
  WCHAR* query = StringArgument(env, argv[0]);
  if (query == NULL)
    return Throw(env, "spy.install: expected the path or name of a loaded module");
  WCHAR* logFile = NULL;
  if (!LogFileOption(env, argc, argv, &logFile)) {
    HeapFree(GetProcessHeap(), 0, query);
    return NULL;
  }
  BOOL ambiguous = FALSE;
  HMODULE module = FindModule(query, &ambiguous);
  char message[1024];
  if (module == NULL) {
    char shown[600];
    // The length -1 converts the terminating zero along with the text. The conversion does not
    // terminate output that it cannot fit, so the next line makes sure of an end before the text
    // is printed.
    WideCharToMultiByte(CP_UTF8, 0, query, -1, shown, sizeof(shown), NULL, NULL);
    shown[sizeof(shown) - 1] = 0;
    snprintf(message, sizeof(message),
             ambiguous ? "spy.install: more than one loaded module is called "
                         "\"%s\"; pass its full path"
                       : "spy.install: \"%s\" is not loaded in this process "
                         "(require quillbox.node first)",
             shown);
    HeapFree(GetProcessHeap(), 0, query);
    if (logFile != NULL) HeapFree(GetProcessHeap(), 0, logFile);
    return Throw(env, message);
  }
  HeapFree(GetProcessHeap(), 0, query);
  // The file is opened before any slot is patched, so that no call the
  // hooks see can miss it.
  if (logFile != NULL) {
    DWORD error = 0;
    BOOL opened = CallLogOpen(logFile, &error);
    HeapFree(GetProcessHeap(), 0, logFile);
    if (!opened) {
      snprintf(message, sizeof(message),
               "spy.install: cannot open the log file (error %lu)", error);
      return Throw(env, message);
    }
  }
  int alreadyHooked = 0;
  const char* problem = NULL;
  int patched = PatchModule(module, &alreadyHooked, &problem);
  // Zero patched slots is an error, as a test would otherwise wait for records that cannot come.
  // Slots patched in this call make it a success, even when others were hooked already.
  if (patched == 0) {
    if (alreadyHooked > 0)
      snprintf(message, sizeof(message),
               "spy.install: already installed in that module (%d slots)",
               alreadyHooked);
    else
      snprintf(message, sizeof(message),
               "spy.install: no import slot for the recorded functions was "
               "found in that module%s%s",
               problem != NULL ? ": " : "", problem != NULL ? problem : "");
    return Throw(env, message);
  }
  napi_value result;
  if (napi_create_int32(env, patched, &result) != napi_ok) return NULL;
  return result;
}

static napi_value Uninstall(napi_env env, napi_callback_info info) {
  napi_value result;
  // The slots go first, so that new calls stop reaching the hooks before the file is closed. A
  // hook still running after that finds no file and writes no line; its log entry is completed as
  // usual.
  int restored = RestoreSlots();
  CallLogClose();
  if (napi_create_int32(env, restored, &result) != napi_ok) return NULL;
  return result;
}

// Works in three steps: copy the entries under the lock, build the JavaScript objects without it,
// then give the references back. Building them under the lock would stop hooks on other threads,
// and the modules they serve, for the whole conversion.
static napi_value Calls(napi_env env, napi_callback_info info) {
  size_t argc = 1;
  napi_value argv[1];
  if (napi_get_cb_info(env, info, &argc, argv, NULL, NULL) != napi_ok)
    return NULL;
  int only = -1;
  if (argc >= 1) {
    napi_valuetype type;
    if (napi_typeof(env, argv[0], &type) != napi_ok) return NULL;
    if (type == napi_string) {
      // A longer argument is cut to 63 bytes. The recorded names are all shorter than that, so a
      // cut name matches none of them and is reported as unknown.
      char name[64];
      size_t length = 0;
      if (napi_get_value_string_utf8(env, argv[0], name, sizeof(name),
                                     &length) != napi_ok)
        return NULL;
      for (int i = 0; i < FN_COUNT; ++i)
        if (strcmp(targets[i].name, name) == 0) only = i;
      // Refused instead of giving an empty list, so that a misspelt name in a test cannot pass for
      // "not called".
      if (only < 0) return Throw(env, "spy.calls: not a recorded function name");
    } else if (type != napi_undefined) {
      return Throw(env, "spy.calls: expected a function name or nothing");
    }
  }

  // Copies taken under the lock: a call still running on another thread
  // fills in its result fields under the same lock. The references keep the
  // entries' text alive while the copies point at it.
  EnterCriticalSection(&logLock);
  // The count is read and both arrays are allocated under the same lock as the copying, so the log
  // cannot grow beyond their size in between. They are sized for the whole log even when a filter
  // takes fewer.
  size_t total = count;
  entry* copies =
      total ? (entry*)HeapAlloc(GetProcessHeap(), 0, total * sizeof(entry)) : NULL;
  entry** originals =
      total ? (entry**)HeapAlloc(GetProcessHeap(), 0, total * sizeof(entry*))
            : NULL;
  size_t taken = 0;
  if (total == 0 || (copies != NULL && originals != NULL)) {
    for (size_t i = 0; i < total; ++i) {
      entry* e = ring[(head + i) % LOG_CAPACITY];
      if (only >= 0 && e->fn != only) continue;
      // Taken before the lock is released. Without it an eviction or clear() right afterwards
      // could free the text that the copy still points at.
      InterlockedIncrement(&e->refs);
      originals[taken] = e;
      // A shallow copy: the result fields are frozen as they are now, while `text` is shared with
      // the original. References are counted on the original only, so the copy must not be passed
      // to ReleaseEntry.
      copies[taken] = *e;
      taken++;
    }
  }
  LeaveCriticalSection(&logLock);
  if (total != 0 && (copies == NULL || originals == NULL)) {
    if (copies) HeapFree(GetProcessHeap(), 0, copies);
    if (originals) HeapFree(GetProcessHeap(), 0, originals);
    return Throw(env, "spy.calls: out of memory");
  }

  napi_value array = NULL;
  // `taken` is the number that passed the filter, so the array has no holes.
  BOOL failed = napi_create_array_with_length(env, taken, &array) != napi_ok;
  for (size_t i = 0; i < taken && !failed; ++i) {
    napi_value object = EntryObject(env, &copies[i]);
    if (object == NULL ||
        napi_set_element(env, array, (uint32_t)i, object) != napi_ok)
      failed = TRUE;
  }
  // Runs after a failure too, since otherwise the entries would keep their memory for good. From
  // here on the text in the copies may be gone.
  for (size_t i = 0; i < taken; ++i) ReleaseEntry(originals[i]);
  if (copies) HeapFree(GetProcessHeap(), 0, copies);
  if (originals) HeapFree(GetProcessHeap(), 0, originals);
  if (failed) {
    // A failed Node-API call may have left its own exception, which says more than this one could.
    // A new one is thrown only when none is waiting.
    bool pending = false;
    napi_is_exception_pending(env, &pending);
    if (!pending) return Throw(env, "spy.calls: could not build the records");
    return NULL;
  }
  return array;
}

// Takes the entries out of the ring under the lock but frees them after it, so that hooks on other
// threads do not wait for up to 100000 releases.
static napi_value Clear(napi_env env, napi_callback_info info) {
  EnterCriticalSection(&logLock);
  entry** old = NULL;
  size_t oldCount = count;
  if (oldCount != 0) {
    old = (entry**)HeapAlloc(GetProcessHeap(), 0, oldCount * sizeof(entry*));
    // The log is still unchanged at this point, so after the exception it can be read or cleared
    // again.
    if (old == NULL) {
      LeaveCriticalSection(&logLock);
      return Throw(env, "spy.clear: out of memory");
    }
    for (size_t i = 0; i < oldCount; ++i)
      old[i] = ring[(head + i) % LOG_CAPACITY];
  }
  // The old pointers stay in the ring but lie outside `count`, so nothing reads them before Append
  // overwrites them.
  head = 0;
  count = 0;
  droppedEntries = 0;
  LeaveCriticalSection(&logLock);
  // Gives up the log's reference only. A call still running keeps its entry until FINISH, but that
  // entry no longer appears in calls().
  for (size_t i = 0; i < oldCount; ++i) ReleaseEntry(old[i]);
  if (old != NULL) HeapFree(GetProcessHeap(), 0, old);
  napi_value undefined;
  napi_get_undefined(env, &undefined);
  return undefined;
}

static napi_value Dropped(napi_env env, napi_callback_info info) {
  // Read under the lock that the hooks change it under. Zero means that the log holds each
  // recorded call since the last clear().
  EnterCriticalSection(&logLock);
  LONG64 dropped = droppedEntries;
  LeaveCriticalSection(&logLock);
  napi_value result;
  if (napi_create_double(env, (double)dropped, &result) != napi_ok) return NULL;
  return result;
}

static napi_value ThreadId(napi_env env, napi_callback_info info) {
  // Called from JavaScript, this gives the number to compare with the `thread` of an entry, to
  // tell calls made on the JavaScript thread from those of other threads.
  napi_value result;
  if (napi_create_uint32(env, GetCurrentThreadId(), &result) != napi_ok)
    return NULL;
  return result;
}

// registeredMessage(name): the number RegisterWindowMessageW gives the name
// in this session, as every process of the session gets it.
static napi_value RegisteredMessage(napi_env env, napi_callback_info info) {
  size_t argc = 1;
  napi_value argv[1];
  WCHAR name[256];
  size_t units = 0;
  napi_value result;
  // The buffer takes 255 units and a zero; a longer name is cut to that. A missing or non-string
  // argument ends in a TypeError, and a name the system refuses gives 0.
  if (napi_get_cb_info(env, info, &argc, argv, NULL, NULL) != napi_ok ||
      argc < 1 ||
      napi_get_value_string_utf16(env, argv[0], (char16_t*)name, 256,
                                  &units) != napi_ok) {
    napi_throw_type_error(env, NULL, "registeredMessage: expected a name");
    return NULL;
  }
  if (napi_create_uint32(env, RegisterWindowMessageW(name), &result) != napi_ok)
    return NULL;
  return result;
}

// registerClass(name): registers a window class of that name under the
// host executable's instance handle, as a module of this process would, so
// that a test can make a later registration of the same name fail for real.
// Returns the class atom, 0 when the system refused it.
static napi_value RegisterClassForTest(napi_env env, napi_callback_info info) {
  size_t argc = 1;
  napi_value argv[1];
  if (napi_get_cb_info(env, info, &argc, argv, NULL, NULL) != napi_ok)
    return NULL;
  WCHAR* name = argc < 1 ? NULL : StringArgument(env, argv[0]);
  if (name == NULL) return Throw(env, "spy.registerClass: expected a class name");
  WNDCLASSEXW windowClass;
  // The fields not set below, such as the icon, cursor and background, have to be null for the
  // registration to be valid.
  ZeroMemory(&windowClass, sizeof(windowClass));
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = DefWindowProcW;
  // Class names are kept per instance handle, so only a later registration under the same handle
  // collides with this one.
  windowClass.hInstance = GetModuleHandleW(NULL);
  windowClass.lpszClassName = name;
  ATOM atom = RegisterClassExW(&windowClass);
  // The system keeps its own copy of the class name, so the buffer can go at once, whether or not
  // the registration worked.
  HeapFree(GetProcessHeap(), 0, name);
  napi_value result;
  if (napi_create_uint32(env, atom, &result) != napi_ok) return NULL;
  return result;
}

// moduleBase(path): the load address of a module of this process, as a
// hexadecimal string without prefix; null when it is not loaded.
static napi_value ModuleBase(napi_env env, napi_callback_info info) {
  size_t argc = 1;
  napi_value argv[1];
  if (napi_get_cb_info(env, info, &argc, argv, NULL, NULL) != napi_ok)
    return NULL;
  WCHAR* name = argc < 1 ? NULL : StringArgument(env, argv[0]);
  if (name == NULL) return Throw(env, "spy.moduleBase: expected a module path or name");
  // Only the loader's lookup is used here, without FindModule's other spellings. A name without an
  // extension gets ".dll" added by the loader.
  HMODULE module = GetModuleHandleW(name);
  HeapFree(GetProcessHeap(), 0, name);
  napi_value result;
  if (module == NULL) {
    if (napi_get_null(env, &result) != napi_ok) return NULL;
    return result;
  }
  char text[32];
  snprintf(text, sizeof(text), "%llx", (unsigned long long)(uintptr_t)module);
  if (napi_create_string_utf8(env, text, NAPI_AUTO_LENGTH, &result) != napi_ok)
    return NULL;
  return result;
}

// iconInfo(handle): what an icon handle holds, { width, height, colour },
// the colour being the RRGGBB of its centre pixel, so that a test can tell
// which picture was handed to the shell; null when the handle is no icon.
static napi_value IconInfo(napi_env env, napi_callback_info info) {
  size_t argc = 1;
  napi_value argv[1];
  if (napi_get_cb_info(env, info, &argc, argv, NULL, NULL) != napi_ok)
    return NULL;
  char text[32] = {0};
  size_t length = 0;
  if (argc < 1 || napi_get_value_string_utf8(env, argv[0], text, sizeof(text),
                                             &length) != napi_ok)
    return Throw(env, "spy.iconInfo: expected a handle such as \"0x1a2b\"");
  // Takes the spelling calls() uses: base 16 accepts the "0x" in front, so "0x1a2b" gives 6699.
  // Text that is no number gives 0 and so a null result.
  HICON icon = (HICON)(uintptr_t)strtoull(text, NULL, 16);
  ICONINFO parts;
  BITMAP bitmap;
  napi_value result;
  // GetIconInfo makes new copies of the icon's bitmaps on success. They belong to this function
  // and are deleted below; the icon itself stays the caller's.
  if (icon == NULL || !GetIconInfo(icon, &parts)) {
    if (napi_get_null(env, &result) != napi_ok) return NULL;
    return result;
  }
  // An icon without a colour bitmap is black and white, with its whole picture in the mask.
  HBITMAP shown = parts.hbmColor != NULL ? parts.hbmColor : parts.hbmMask;
  int width = 0, height = 0;
  char colour[8] = "";
  if (GetObjectW(shown, sizeof(bitmap), &bitmap)) {
    width = bitmap.bmWidth;
    // The mask of such an icon holds two pictures one above the other, so a 32 by 64 mask belongs
    // to an icon 32 high. With a colour bitmap the height is used as it is.
    height = parts.hbmColor != NULL ? bitmap.bmHeight : bitmap.bmHeight / 2;
    HDC dc = CreateCompatibleDC(NULL);
    HGDIOBJ old = SelectObject(dc, shown);
    // The middle is rounded down: for a 16 by 16 icon it is pixel (8, 8), and for 1 by 1 it is (0,
    // 0).
    COLORREF pixel = GetPixel(dc, width / 2, height / 2);
    // The bitmap has to leave the device context before either is deleted, since a bitmap that is
    // still selected cannot be deleted.
    SelectObject(dc, old);
    DeleteDC(dc);
    // A COLORREF has red in its lowest byte, so the parts are taken out one by one: 0x000000ff,
    // pure red, gives "ff0000". Six digits and the zero fit the 8 bytes. If the bitmap could not
    // be read, the text stays empty and the size 0 by 0.
    snprintf(colour, sizeof(colour), "%02x%02x%02x", GetRValue(pixel),
             GetGValue(pixel), GetBValue(pixel));
  }
  if (parts.hbmColor != NULL) DeleteObject(parts.hbmColor);
  if (parts.hbmMask != NULL) DeleteObject(parts.hbmMask);
  if (napi_create_object(env, &result) != napi_ok ||
      !SetNumber(env, result, "width", width) ||
      !SetNumber(env, result, "height", height) ||
      !SetUtf8(env, result, "colour", colour))
    return NULL;
  return result;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  // Both locks and the ring have to exist before any hook or exported function runs. Process
  // attach comes once per process and ahead of both.
  if (reason == DLL_PROCESS_ATTACH) {
    InitializeCriticalSection(&logLock);
    CallLogInit();
    // One pointer for each possible entry, 800000 bytes in a 64-bit process, taken once so that
    // Append itself never has to allocate.
    ring = (entry**)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY,
                              LOG_CAPACITY * sizeof(entry*));
    // FALSE makes the load fail, so the add-on cannot run without a log to write to.
    if (ring == NULL) return FALSE;
    // The hooks may run until the process ends: never unload.
    HMODULE self = NULL;
    // With the first flag the last parameter is an address inside the module, not a name, so the
    // module finds itself whatever its file is called.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_PIN,
                       (LPCWSTR)&DllMain, &self);
  }
  return TRUE;
}

// Node runs this for each environment that loads the add-on, a worker thread included, while
// DllMain runs once. The log, the slots and the log file are therefore shared by all of them in
// the process.
NAPI_MODULE_INIT() {
  napi_property_descriptor properties[] = {
      {"install", NULL, Install, NULL, NULL, NULL, napi_enumerable, NULL},
      {"uninstall", NULL, Uninstall, NULL, NULL, NULL, napi_enumerable, NULL},
      {"calls", NULL, Calls, NULL, NULL, NULL, napi_enumerable, NULL},
      {"clear", NULL, Clear, NULL, NULL, NULL, napi_enumerable, NULL},
      {"dropped", NULL, Dropped, NULL, NULL, NULL, napi_enumerable, NULL},
      {"threadId", NULL, ThreadId, NULL, NULL, NULL, napi_enumerable, NULL},
      {"registeredMessage", NULL, RegisteredMessage, NULL, NULL, NULL,
       napi_enumerable, NULL},
      {"registerClass", NULL, RegisterClassForTest, NULL, NULL, NULL,
       napi_enumerable, NULL},
      {"moduleBase", NULL, ModuleBase, NULL, NULL, NULL, napi_enumerable,
       NULL},
      {"openMenus", NULL, OpenMenus, NULL, NULL, NULL, napi_enumerable, NULL},
      {"iconInfo", NULL, IconInfo, NULL, NULL, NULL, napi_enumerable, NULL},
  };
  if (napi_define_properties(env, exports,
                             sizeof(properties) / sizeof(properties[0]),
                             properties) != napi_ok)
    return NULL;
  // Lets a test compare the length of calls() with the limit, or fill the log on purpose, without
  // repeating the number.
  napi_value capacity;
  if (napi_create_uint32(env, LOG_CAPACITY, &capacity) != napi_ok ||
      napi_set_named_property(env, exports, "capacity", capacity) != napi_ok)
    return NULL;
  return exports;
}
