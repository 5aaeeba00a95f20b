// Whether the calling thread is the process's first one: on Linux the first
// thread's id is the process id. Asked through the system call, because
// glibc's gettid() wrapper is newer than the oldest glibc the add-on loads
// into.
#include <sys/syscall.h>
#include <unistd.h>

#include "platform.h"

bool platform::IsProcessMainThread() {
  return static_cast<pid_t>(syscall(SYS_gettid)) == getpid();
}
