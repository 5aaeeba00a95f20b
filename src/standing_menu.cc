#include "standing_menu.h"

#include <utility>

#include "js_values.h"
#include "menu_reader.h"

bool StandingMenu::Set(const Napi::Value& value, platform::Tray* tray) {
  if (value.IsNull()) {
    items.Reset();
    return true;
  }
  menu_model::Items model;
  if (!ReadMenuModel(value, &model)) return false;
  items = Napi::Persistent(value.As<Napi::Object>());
  // The open menu takes these entries in place, so a choice in it belongs
  // to these items from now on.
  if (!shown.IsEmpty() && menu_model::SameShape(shownEntries, model)) {
    shown = Napi::Persistent(value.As<Napi::Object>());
    shownEntries = model;
  }
  if (tray != nullptr) tray->UpdateMenu(std::move(model));
  return true;
}

bool StandingMenu::Open(Napi::Env env, platform::Tray* tray,
                        platform::MenuPlacement::At at,
                        const StartCall& startCall) {
  if (items.IsEmpty()) return false;
  Napi::HandleScope scope(env);
  const Napi::Value value = items.Value();
  // The script may have changed its items since setMenu checked them; a
  // menu they no longer make is its uncaught exception, as any error of a
  // listener of the click would be.
  ReadResult read = ReadMenu(value, IdCheck::kAlways);
  if (env.IsExceptionPending()) {
    RaiseUncaught(env);
    return false;
  }
  const platform::MenuDone done = startCall();
  platform::MenuPlacement placement;
  placement.at = at;
  menu_model::Items entries = std::move(read.tree);
  // Another popup in flight keeps this one from showing; the click is then
  // as if there were no standing menu.
  if (!read.menu ||
      !tray->ShowMenu(std::move(read.menu), placement, true, done)) {
    done(-1);
    return false;
  }
  shown = Napi::Persistent(value.As<Napi::Object>());
  shownEntries = std::move(entries);
  return true;
}

Napi::Value StandingMenu::TakeShown(Napi::Env env) {
  Napi::Value value = shown.IsEmpty() ? env.Undefined() : shown.Value();
  shown.Reset();
  shownEntries.clear();
  return value;
}
