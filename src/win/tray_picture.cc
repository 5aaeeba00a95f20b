#include "win/tray_picture.h"

#include "win/display_scale.h"
#include "win/icon_picture.h"
#include "win/taskbar_theme.h"

namespace {

// A single picture fits either theme, so the theme is read only for a pair.
bool WantedLight(const IconSource& from) {
  return !from.paired || taskbar_theme::IsLight();
}

void Free(HICON* handle) {
  if (*handle == nullptr) return;
  DestroyIcon(*handle);
  *handle = nullptr;
}

}  // namespace

bool TrayPicture::SetSource(const IconSource& next, HWND window,
                            std::string* error) {
  const int size = display_scale::SmallIconSize(window);
  const bool light = WantedLight(next);
  const IconImage& other = next.For(!light);
  if (next.paired && other.inMemory) {
    HICON checked = icon_picture::Load(other, size, error);
    if (checked != nullptr) DestroyIcon(checked);
    if (!error->empty()) return false;
  }
  if (!MakeIcon(next.For(light), size, error)) return false;
  source = next;
  madeSize = size;
  madeLight = light;
  return true;
}

bool TrayPicture::Rechoose(HWND window) {
  const int size = display_scale::SmallIconSize(window);
  const bool light = WantedLight(source);
  if (size == madeSize && light == madeLight) return false;
  std::string error;
  // The source's bytes decoded before; should they fail now (out of
  // memory), the picture held is kept.
  if (!MakeIcon(source.For(light), size, &error)) return false;
  madeSize = size;
  madeLight = light;
  return true;
}

HICON TrayPicture::MakeBalloon(const platform::Notification& notification,
                               HWND window, std::string* error) const {
  const int size = notification.largeIcon
                       ? display_scale::LargeIconSize(window)
                       : display_scale::SmallIconSize(window);
  const IconImage& image =
      notification.picture.For(WantedLight(notification.picture));
  HICON made = icon_picture::Load(image, size, error);
  // A file that is missing or not an icon gives the tray's icon a blank
  // picture, but a notification's picture is asked for on purpose.
  if (made == nullptr && error->empty())
    *error = "notify's icon could not be loaded from \"" + image.path +
             "\": it is neither 'none', 'info', 'warning' nor 'error', "
             "nor an .ico or .png file that can be read";
  return made;
}

void TrayPicture::KeepBalloon(HICON shown) {
  // The replaced balloon's picture may be on screen until the shell has
  // taken the request for the new one, so it goes only now.
  Free(&balloon);
  balloon = shown;
}

void TrayPicture::Release() {
  ReleaseIcon();
  Free(&balloon);
}

// A file is loaded after the held picture is let go, as files always were;
// bytes are decoded first, so that bytes which are not an icon leave the
// held picture as it was.
bool TrayPicture::MakeIcon(const IconImage& image, int size,
                           std::string* error) {
  if (!image.inMemory) ReleaseIcon();
  HICON next = icon_picture::Load(image, size, error);
  if (!error->empty()) return false;
  ReleaseIcon();
  picture = next;
  return true;
}

void TrayPicture::ReleaseIcon() { Free(&picture); }
