// The spy's file log. Each line is
//
//   <message> hWnd=<handle> uID=<number> result=<number>
//
// where <message> is NIM_ADD, NIM_MODIFY, NIM_DELETE, NIM_SETFOCUS or
// NIM_SETVERSION (the number for any other), and the handle is spelled as
// calls() spells it ("0x" and lower-case hex digits, null for zero); hWnd
// and uID are null when the call passed no record, or one too short to hold
// them. A line is written whole with one WriteFile call, without any buffer
// of the C runtime in between, so that it is in the file as soon as the
// call has returned, whatever happens to the process next.
#include "call_log.h"

#include <stddef.h>
#include <stdio.h>

// The hooks run on any thread (a tray's UI thread, the JavaScript thread, a
// console control handler's thread); the lock keeps a line from being
// written to a file that another thread is closing.
static CRITICAL_SECTION fileLock;
static HANDLE file = INVALID_HANDLE_VALUE;

void CallLogInit(void) { InitializeCriticalSection(&fileLock); }

BOOL CallLogOpen(const WCHAR* path, DWORD* error) {
  // Append-only access makes every write land at the end of the file, also
  // when another process appends to the same file.
  HANDLE opened = CreateFileW(path, FILE_APPEND_DATA,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (opened == INVALID_HANDLE_VALUE) {
    *error = GetLastError();
    return FALSE;
  }
  EnterCriticalSection(&fileLock);
  HANDLE old = file;
  file = opened;
  LeaveCriticalSection(&fileLock);
  if (old != INVALID_HANDLE_VALUE) CloseHandle(old);
  return TRUE;
}

void CallLogClose(void) {
  EnterCriticalSection(&fileLock);
  HANDLE old = file;
  file = INVALID_HANDLE_VALUE;
  LeaveCriticalSection(&fileLock);
  if (old != INVALID_HANDLE_VALUE) CloseHandle(old);
}

const char* NotifyMessageName(DWORD message) {
  switch (message) {
    case NIM_ADD: return "NIM_ADD";
    case NIM_MODIFY: return "NIM_MODIFY";
    case NIM_DELETE: return "NIM_DELETE";
    case NIM_SETFOCUS: return "NIM_SETFOCUS";
    case NIM_SETVERSION: return "NIM_SETVERSION";
    default: return NULL;
  }
}

// Every layout of the record starts with cbSize, hWnd and uID; cbSize says
// how much of it the caller gave.
static BOOL HasTarget(const NOTIFYICONDATAW* data) {
  return data != NULL && data->cbSize >= offsetof(NOTIFYICONDATAW, uID) + sizeof(data->uID);
}

void CallLogNotify(DWORD message, const NOTIFYICONDATAW* data, BOOL result) {
  DWORD callerError = GetLastError();
  char line[160];
  char name[16];
  char window[24];
  char id[16];
  const char* known = NotifyMessageName(message);
  if (known != NULL)
    snprintf(name, sizeof(name), "%s", known);
  else
    snprintf(name, sizeof(name), "%lu", (unsigned long)message);
  if (HasTarget(data) && data->hWnd != NULL)
    snprintf(window, sizeof(window), "0x%llx", (unsigned long long)(UINT_PTR)data->hWnd);
  else
    snprintf(window, sizeof(window), "null");
  if (HasTarget(data))
    snprintf(id, sizeof(id), "%u", data->uID);
  else
    snprintf(id, sizeof(id), "null");
  int length = snprintf(line, sizeof(line), "%s hWnd=%s uID=%s result=%d\n", name, window,
                        id, (int)result);
  EnterCriticalSection(&fileLock);
  if (file != INVALID_HANDLE_VALUE && length > 0) {
    DWORD written = 0;
    WriteFile(file, line, (DWORD)length, &written, NULL);
  }
  LeaveCriticalSection(&fileLock);
  SetLastError(callerError);
}
