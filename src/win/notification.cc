/*
 * Turns a notification's options into a NIM_MODIFY request, so the icon must already have been
 * added. Both calls start from a zeroed Record naming the icon; showing fills in texts, flags and
 * picture, while hiding leaves the text empty.
 */
#include "win/notification.h"

#include <shellapi.h>

#include "text.h"
#include "win/wide.h"

namespace notify_icon {
namespace {

// A picture outranks the named icon, and the options are OR-ed on afterwards: a silent, large
// warning without a picture gives 0x02 | 0x10 | 0x20 = 0x32.
DWORD InfoFlags(const platform::Notification& notification, HICON picture) {
  using Icon = platform::Notification::Icon;
  DWORD flags = NIIF_NONE;
  if (picture != nullptr) {
    flags = NIIF_USER;
  } else {
    switch (notification.icon) {
      case Icon::kNone:
        flags = NIIF_NONE;
        break;
      case Icon::kInfo:
        flags = NIIF_INFO;
        break;
      case Icon::kWarning:
        flags = NIIF_WARNING;
        break;
      case Icon::kError:
        flags = NIIF_ERROR;
        break;
      // Reached only when the picture is null, so the balloon shows no icon.
      case Icon::kPicture:
        break;
    }
  }
  if (!notification.sound) flags |= NIIF_NOSOUND;
  if (notification.largeIcon) flags |= NIIF_LARGE_ICON;
  if (notification.respectQuietTime) flags |= NIIF_RESPECT_QUIET_TIME;
  return flags;
}

}  // namespace

bool ShowNotification(const Icon& icon,
                      const platform::Notification& notification,
                      HICON picture) {
  NOTIFYICONDATAW data =
      Record(icon, NIF_INFO | (notification.realtime ? NIF_REALTIME : 0));
  CopyTruncated(Utf8ToWide(notification.title), data.szInfoTitle);
  CopyTruncated(Utf8ToWide(notification.text), data.szInfo);
  // No display time is asked for: Windows has taken it from its
  // accessibility settings since Vista.
  data.dwInfoFlags = InfoFlags(notification, picture);
  data.hBalloonIcon = picture;
  return Shell_NotifyIconW(NIM_MODIFY, &data) != 0;
}

bool HideBalloon(const Icon& icon) {
  NOTIFYICONDATAW data = Record(icon, NIF_INFO);
  return Shell_NotifyIconW(NIM_MODIFY, &data) != 0;
}

}  // namespace notify_icon
