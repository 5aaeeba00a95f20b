#include "win/menu_builder.h"

#include <string>
#include <utility>

#include "win/menu_bitmap.h"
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

// Menus draw what follows a tab right-aligned in a column of its own, which
// is where accelerators are shown.
std::wstring TextOf(const Item& item) {
  std::wstring text = Utf8ToWide(item.title);
  if (!item.accelerator.empty()) text += L"\t" + Utf8ToWide(item.accelerator);
  return text;
}

void AppendEntry(HMENU menu, const Item& item);

// Entries of the older form go through AppendMenuW, as they always have;
// the others need the fuller record, which alone carries a radio check, a
// default and a submenu together with a state.
void AppendRich(HMENU menu, const Item& item) {
  MENUITEMINFOW info = {sizeof(info)};
  std::wstring text = TextOf(item);
  if (item.kind == Kind::kSeparator) {
    info.fMask = MIIM_FTYPE | MIIM_STATE;
    info.fType = MFT_SEPARATOR;
    info.fState = StateOf(item);
  } else {
    info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_STRING;
    info.fType = item.kind == Kind::kRadio ? MFT_RADIOCHECK : MFT_STRING;
    info.fState = StateOf(item);
    info.wID = static_cast<UINT>(item.id);
    info.dwTypeData = text.data();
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

// `items` are the entries shown, hidden ones already left out, so that
// each stands at the position of its menu entry.
void UpdateEntries(HMENU menu, const menu_model::Items& items) {
  for (size_t index = 0; index < items.size(); ++index) {
    const Item& item = items[index];
    const UINT position = static_cast<UINT>(index);
    if (item.kind == Kind::kSeparator) continue;
    MENUITEMINFOW current = {sizeof(current)};
    current.fMask = MIIM_STATE;
    GetMenuItemInfoW(menu, position, TRUE, &current);
    MENUITEMINFOW info = {sizeof(info)};
    std::wstring text = TextOf(item);
    info.fMask = MIIM_STATE | MIIM_STRING;
    // The user's place in the menu must survive the update.
    info.fState = StateOf(item) | (current.fState & MFS_HILITE);
    info.dwTypeData = text.data();
    if (item.kind == Kind::kSubmenu) {
      UpdateEntries(GetSubMenu(menu, static_cast<int>(position)), item.items);
    } else {
      info.fMask |= MIIM_ID;
      info.wID = static_cast<UINT>(item.id);
    }
    SetMenuItemInfoW(menu, position, TRUE, &info);
  }
}

// Sets the bitmap of every entry with a picture, collecting the bitmaps in
// `made`; with `clear`, the entries without one lose any they had.
void SetPictures(HMENU menu, const menu_model::Items& items, int size,
                 bool clear, std::vector<HBITMAP>* made) {
  for (size_t index = 0; index < items.size(); ++index) {
    const Item& item = items[index];
    if (item.kind == Kind::kSeparator) continue;
    const UINT position = static_cast<UINT>(index);
    if (item.kind == Kind::kSubmenu)
      SetPictures(GetSubMenu(menu, static_cast<int>(position)), item.items,
                  size, clear, made);
    HBITMAP bitmap = nullptr;
    if (item.hasIcon) {
      // Menus are drawn light, so the picture for a light taskbar fits.
      std::string ignored;
      bitmap = menu_bitmap::Make(item.icon.light, size, &ignored);
    }
    if (bitmap == nullptr && !clear) continue;
    MENUITEMINFOW info = {sizeof(info)};
    info.fMask = MIIM_BITMAP;
    info.hbmpItem = bitmap;
    if (bitmap != nullptr) made->push_back(bitmap);
    SetMenuItemInfoW(menu, position, TRUE, &info);
  }
}

// Deletes the entries that menu_model::Visible leaves out, from the last
// up, so that the positions still to be visited stay where they were.
// DeleteMenu frees the submenu of an entry it deletes.
void LeaveOutHidden(HMENU menu, const menu_model::Items& items) {
  const std::vector<bool> shown = menu_model::ShownAt(items);
  for (size_t index = items.size(); index-- > 0;) {
    const UINT position = static_cast<UINT>(index);
    if (!shown[index])
      DeleteMenu(menu, position, MF_BYPOSITION);
    else if (items[index].kind == Kind::kSubmenu)
      LeaveOutHidden(GetSubMenu(menu, static_cast<int>(index)),
                     items[index].items);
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

MenuHandle::MenuHandle(MenuHandle&& other) noexcept
    : menu(std::exchange(other.menu, nullptr)),
      bitmaps(std::move(other.bitmaps)) {}

MenuHandle& MenuHandle::operator=(MenuHandle&& other) noexcept {
  if (this != &other) {
    Reset();
    menu = std::exchange(other.menu, nullptr);
    bitmaps = std::move(other.bitmaps);
  }
  return *this;
}

void MenuHandle::ReplaceBitmaps(std::vector<HBITMAP> shown) {
  for (HBITMAP bitmap : bitmaps) DeleteObject(bitmap);
  bitmaps = std::move(shown);
}

void MenuHandle::Reset() {
  // The menu goes first, so that no entry shows a bitmap already freed.
  if (menu != nullptr) DestroyMenu(menu);
  menu = nullptr;
  ReplaceBitmaps({});
}

WinMenu::WinMenu() : handle(CreatePopupMenu()) {}

void WinMenu::Append(const Item& item) {
  if (handle.get() != nullptr) AppendEntry(handle.get(), item);
  items.push_back(item);
}

MenuHandle WinMenu::Build() {
  if (handle.get() != nullptr) LeaveOutHidden(handle.get(), items);
  return std::move(handle);
}

menu_model::Items WinMenu::TakeItems() { return std::move(items); }

void DrawPictures(MenuHandle* menu, const menu_model::Items& items, int size) {
  std::vector<HBITMAP> made;
  // Entries that had a picture and have none now must let go of the old
  // bitmap before it is freed.
  SetPictures(menu->get(), menu_model::Visible(items), size,
              menu->hasBitmaps(), &made);
  menu->ReplaceBitmaps(std::move(made));
}

void UpdateOpenMenu(MenuHandle* menu, const menu_model::Items& items,
                    int pictureSize) {
  UpdateEntries(menu->get(), menu_model::Visible(items));
  DrawPictures(menu, items, pictureSize);
  EnumThreadWindows(GetCurrentThreadId(), RepaintMenuWindow, 0);
}

std::unique_ptr<platform::Menu> platform::NewMenu() {
  return std::make_unique<WinMenu>();
}
