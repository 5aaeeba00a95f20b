// The window helpers on Linux. Finding other programs' windows by title
// needs X11 (EWMH's _NET_CLIENT_LIST) and is not built yet, so no window is
// ever found.
#include "platform.h"

bool platform::ToggleWindow(const std::string&) { return false; }
bool platform::IsWindowVisible(const std::string&) { return false; }
bool platform::IsWindowMinimized(const std::string&) { return false; }
