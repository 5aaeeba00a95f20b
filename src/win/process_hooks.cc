// The ways a console process ends without its environment's clean-up, and
// the removal of the process's icons on them.
//
// Console control handlers run on a thread of their own, newest first:
// this one runs before libuv's, which turns an interrupt or a break into
// SIGINT or SIGBREAK when the script listens for it and otherwise lets the
// default handling end the process. So the icons are removed here only for
// an event that will end the process: an interrupt or a break that no
// listener takes, and the console window closing, logoff and shutdown,
// which end the process whatever listens. The handler then lets the other
// handlers go on, so a script's listeners see what they always saw.
#include <windows.h>

#include <atomic>

#include "platform.h"
#include "win/live_icons.h"

namespace {

std::atomic<bool> interruptHeard{false};
std::atomic<bool> breakHeard{false};

BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
      if (!interruptHeard.load()) live_icons::RemoveAll();
      break;
    case CTRL_BREAK_EVENT:
      if (!breakHeard.load()) live_icons::RemoveAll();
      break;
    default:
      live_icons::RemoveAll();
      break;
  }
  return FALSE;
}

}  // namespace

void platform::InstallProcessHooks() {
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void platform::NoteSignalListeners(bool interrupt, bool brk) {
  interruptHeard.store(interrupt);
  breakHeard.store(brk);
}
