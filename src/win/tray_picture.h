// The pictures one tray owns: its icon's, made from the source the script
// gave at the size and theme that fit now, and the picture of its latest
// notification that has one of its own. The shell only borrows them while
// it shows them. Used on the JavaScript thread only, as every request to
// the shell is.
#ifndef QUILLBOX_WIN_TRAY_PICTURE_H_
#define QUILLBOX_WIN_TRAY_PICTURE_H_

#include <windows.h>

#include <string>

#include "icon_source.h"
#include "platform.h"

class TrayPicture {
 public:
  TrayPicture() = default;
  TrayPicture(const TrayPicture&) = delete;
  TrayPicture& operator=(const TrayPicture&) = delete;
  ~TrayPicture() { Release(); }

  // The icon's picture; null for a file that could not be loaded.
  HICON icon() const { return picture; }

  // Takes `next` as the source, with the icon's picture made for the DPI of
  // `window` and the taskbar's theme. Both sides of a pair are checked, so
  // that bytes which are not an icon are refused now rather than when the
  // theme changes; refused bytes leave everything as it was.
  bool SetSource(const IconSource& next, HWND window, std::string* error);
  // Makes the icon's picture again when another size or theme fits now than
  // it was made for; true when it did.
  bool Rechoose(HWND window);

  // A notification's own picture at the size of the title's picture
  // (SM_CXSMICON, or SM_CXICON for a large one); null with the reason in
  // `error` when it cannot be made. The caller owns it until KeepBalloon.
  HICON MakeBalloon(const platform::Notification& notification, HWND window,
                    std::string* error) const;
  // Takes the picture of the balloon the shell now shows (null for one of
  // the system's), letting go of the one it replaced.
  void KeepBalloon(HICON shown);

  // Lets go of every picture, once the shell shows none of them.
  void Release();

 private:
  bool MakeIcon(const IconImage& image, int size, std::string* error);
  void ReleaseIcon();

  // What the icon's picture is made from, kept to make it again.
  IconSource source;
  HICON picture = nullptr;
  // The size and theme the icon's picture was made for.
  int madeSize = 0;
  bool madeLight = true;
  HICON balloon = nullptr;
};

#endif  // QUILLBOX_WIN_TRAY_PICTURE_H_
