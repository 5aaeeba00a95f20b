// The icons this process shows, by their window, id and GUID, for the ways a
// process ends without running its clean-up: a console interrupt nobody
// listens for, the console window closing, logoff and shutdown. Without a
// request to remove them, the shell keeps the icons of a dead process as
// ghosts until the pointer passes over them. Every function may be called
// from any thread.
#ifndef QUILLBOX_WIN_LIVE_ICONS_H_
#define QUILLBOX_WIN_LIVE_ICONS_H_

#include <windows.h>

#include <cstdint>

#include "win/notify_icon.h"

namespace live_icons {

void Add(const notify_icon::Icon& icon);
// Names a listed icon anew (by the same window and id), as the shell now
// knows it.
void Update(const notify_icon::Icon& icon);
// Asks the shell to remove the icon if it is still listed, and unlists it.
// True without a request when RemoveAll() removed it already.
bool Remove(const notify_icon::Icon& icon);
// Asks the shell to remove every listed icon now.
void RemoveAll();

}  // namespace live_icons

#endif  // QUILLBOX_WIN_LIVE_ICONS_H_
