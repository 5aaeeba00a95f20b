// Whether the taskbar is light or dark, as the user's theme settings say.
#ifndef QUILLBOX_WIN_TASKBAR_THEME_H_
#define QUILLBOX_WIN_TASKBAR_THEME_H_

#include <windows.h>

namespace taskbar_theme {

// HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize,
// SystemUsesLightTheme. Missing means dark, as the taskbar was before
// Windows 10 1903 brought the light one.
bool IsLight();

// True for the WM_SETTINGCHANGE that announces a change of the colour
// theme; its lParam names the setting.
bool IsThemeChange(LPARAM lParam);

}  // namespace taskbar_theme

#endif  // QUILLBOX_WIN_TASKBAR_THEME_H_
