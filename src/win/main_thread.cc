// Whether the calling thread is the process's first one. Windows keeps no
// record of which thread that is, so it is the process's thread that was
// created earliest, as the system's thread list and the threads' creation
// times tell.
#include <windows.h>

#include <tlhelp32.h>

#include "platform.h"

namespace {

// The creation time of a thread of this process, or false when it cannot be
// read (the thread ended, or may not be opened).
bool CreationTime(DWORD threadId, ULONGLONG* time) {
  HANDLE thread = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, threadId);
  if (thread == nullptr) return false;
  FILETIME created, exited, kernel, user;
  const bool ok = GetThreadTimes(thread, &created, &exited, &kernel, &user) != 0;
  CloseHandle(thread);
  if (!ok) return false;
  *time = (static_cast<ULONGLONG>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
  return true;
}

DWORD FirstThreadId() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  const DWORD process = GetCurrentProcessId();
  DWORD first = 0;
  ULONGLONG earliest = ~0ULL;
  THREADENTRY32 entry;
  entry.dwSize = sizeof(entry);
  for (BOOL more = Thread32First(snapshot, &entry); more;
       more = Thread32Next(snapshot, &entry)) {
    ULONGLONG created = 0;
    if (entry.th32OwnerProcessID != process ||
        !CreationTime(entry.th32ThreadID, &created))
      continue;
    // Threads made in the same tick keep the order the list gives them,
    // which is the order they were made in.
    if (created < earliest) {
      earliest = created;
      first = entry.th32ThreadID;
    }
    entry.dwSize = sizeof(entry);
  }
  CloseHandle(snapshot);
  return first;
}

}  // namespace

bool platform::IsProcessMainThread() {
  return FirstThreadId() == GetCurrentThreadId();
}
