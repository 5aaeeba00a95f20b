// The shell's requests for an icon's notifications: showing one with its
// options, and taking the icon's balloon away. True when the shell took the
// request; GetLastError() tells why it did not.
#ifndef QUILLBOX_WIN_NOTIFICATION_H_
#define QUILLBOX_WIN_NOTIFICATION_H_

#include <windows.h>

#include "platform.h"
#include "win/notify_icon.h"

namespace notify_icon {

// `picture` is the title's own picture (NIIF_USER), or null for the
// system's picture that the notification names.
bool ShowNotification(const Icon& icon,
                      const platform::Notification& notification,
                      HICON picture);
// An empty text is the shell's way to take the balloon away.
bool HideBalloon(const Icon& icon);

}  // namespace notify_icon

#endif  // QUILLBOX_WIN_NOTIFICATION_H_
