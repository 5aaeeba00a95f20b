/*
 * Reads the taskbar's theme from the registry afresh on each call and recognises the settings
 * broadcast that announces a change, keeping no state.
 */
#include "win/taskbar_theme.h"

namespace taskbar_theme {

bool IsLight() {
  DWORD value = 0;
  DWORD size = sizeof(value);
  const LSTATUS status = RegGetValueW(
      HKEY_CURRENT_USER,
      L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
      L"SystemUsesLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
  // A value of another type than DWORD fails the read, so it too counts as dark.
  return status == ERROR_SUCCESS && value != 0;
}

bool IsThemeChange(LPARAM lParam) {
  const auto* setting = reinterpret_cast<const wchar_t*>(lParam);
  // Null is tested first, as WM_SETTINGCHANGE may come without a name; the comparison ignores
  // case.
  return setting != nullptr &&
         CompareStringOrdinal(setting, -1, L"ImmersiveColorSet", -1, TRUE) ==
             CSTR_EQUAL;
}

}  // namespace taskbar_theme
