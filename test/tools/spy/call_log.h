// The spy's file log: one line per Shell_NotifyIconW call, written to the
// file as the call returns, so that a test can read what a process asked of
// the shell after that process has died without running its exit handlers.
#ifndef QUILLBOX_SPY_CALL_LOG_H
#define QUILLBOX_SPY_CALL_LOG_H

#include <windows.h>
#include <shellapi.h>

// Once, before any other call (DllMain).
void CallLogInit(void);
// Appends to the file from now on, in place of any file before it. Returns
// FALSE with the system's error code when the file cannot be opened.
BOOL CallLogOpen(const WCHAR* path, DWORD* error);
void CallLogClose(void);
// Writes the call's line, if a file is open. Safe on any thread, and leaves
// the thread's last error as it was.
void CallLogNotify(DWORD message, const NOTIFYICONDATAW* data, BOOL result);

// The name of a Shell_NotifyIconW request ("NIM_ADD"), or null for a
// number the shell does not know; the log and calls() spell them alike.
const char* NotifyMessageName(DWORD message);

#endif
