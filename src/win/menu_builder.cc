#include "win/menu_builder.h"

#include <string>

#include "win/wide.h"

namespace {

using menu_model::Item;
using menu_model::Kind;

UINT StateOf(const Item& item) {
  UINT state = 0;
  if (item.checked && (item.kind == Kind::kCheckbox || item.kind == Kind::kRadio))
    state |= MFS_CHECKED;
  if (!item.enabled) state |= MFS_DISABLED;
  if (item.isDefault) state |= MFS_DEFAULT;
  return state;
}

void AppendEntry(HMENU menu, const Item& item);

// Entries of the older form go through AppendMenuW, as they always have;
// the others need the fuller record, which alone carries a radio check, a
// default and a submenu together with a state.
void AppendRich(HMENU menu, const Item& item) {
  MENUITEMINFOW info = {sizeof(info)};
  std::wstring title = Utf8ToWide(item.title);
  if (item.kind == Kind::kSeparator) {
    info.fMask = MIIM_FTYPE | MIIM_STATE;
    info.fType = MFT_SEPARATOR;
    info.fState = StateOf(item);
  } else {
    info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_STRING;
    info.fType = item.kind == Kind::kRadio ? MFT_RADIOCHECK : MFT_STRING;
    info.fState = StateOf(item);
    info.wID = static_cast<UINT>(item.id);
    info.dwTypeData = title.data();
  }
  HMENU submenu = nullptr;
  if (item.kind == Kind::kSubmenu) {
    submenu = CreatePopupMenu();
    for (const Item& child : item.items) AppendEntry(submenu, child);
    info.fMask |= MIIM_SUBMENU;
    info.hSubMenu = submenu;
    info.wID = 0;
  }
  if (!InsertMenuItemW(menu, GetMenuItemCount(menu), TRUE, &info) &&
      submenu != nullptr)
    DestroyMenu(submenu);
}

void AppendEntry(HMENU menu, const Item& item) {
  if (item.rich) {
    AppendRich(menu, item);
    return;
  }
  AppendMenuW(menu, item.kind == Kind::kSeparator ? MF_SEPARATOR : MF_STRING,
              static_cast<UINT_PTR>(static_cast<intptr_t>(item.id)),
              Utf8ToWide(item.title).c_str());
}

void UpdateEntries(HMENU menu, const menu_model::Items& items) {
  for (size_t index = 0; index < items.size(); ++index) {
    const Item& item = items[index];
    const UINT position = static_cast<UINT>(index);
    if (item.kind == Kind::kSeparator) continue;
    MENUITEMINFOW current = {sizeof(current)};
    current.fMask = MIIM_STATE;
    GetMenuItemInfoW(menu, position, TRUE, &current);
    MENUITEMINFOW info = {sizeof(info)};
    std::wstring title = Utf8ToWide(item.title);
    info.fMask = MIIM_STATE | MIIM_STRING;
    // The user's place in the menu must survive the update.
    info.fState = StateOf(item) | (current.fState & MFS_HILITE);
    info.dwTypeData = title.data();
    if (item.kind == Kind::kSubmenu) {
      UpdateEntries(GetSubMenu(menu, static_cast<int>(position)), item.items);
    } else {
      info.fMask |= MIIM_ID;
      info.wID = static_cast<UINT>(item.id);
    }
    SetMenuItemInfoW(menu, position, TRUE, &info);
  }
}

// An open menu draws its entries only when it repaints, so every menu
// window of this thread (the menu and any submenu it opened) is repainted.
BOOL CALLBACK RepaintMenuWindow(HWND window, LPARAM) {
  wchar_t name[16] = {0};
  if (GetClassNameW(window, name, 16) > 0 && std::wstring(name) == L"#32768")
    InvalidateRect(window, nullptr, TRUE);
  return TRUE;
}

}  // namespace

WinMenu::WinMenu() : menu(CreatePopupMenu()) {}

WinMenu::~WinMenu() {
  if (menu != nullptr) DestroyMenu(menu);
}

void WinMenu::Append(const Item& item) {
  AppendEntry(menu, item);
  items.push_back(item);
}

HMENU WinMenu::Release() {
  HMENU released = menu;
  menu = nullptr;
  return released;
}

menu_model::Items WinMenu::TakeItems() { return std::move(items); }

void UpdateOpenMenu(HMENU menu, const menu_model::Items& items) {
  UpdateEntries(menu, items);
  EnumThreadWindows(GetCurrentThreadId(), RepaintMenuWindow, 0);
}

std::unique_ptr<platform::Menu> platform::NewMenu() {
  return std::make_unique<WinMenu>();
}
