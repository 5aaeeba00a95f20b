// The tray's menus: a popup shown on request, the standing context menu
// that a right click opens, and closing whichever is open.
#include "tray.h"

#include <memory>
#include <utility>

#include "js_values.h"
#include "menu_reader.h"
#include "popup_call.h"

// A menu of { id, title } alone is taken as it always was: its ids are
// checked only when it uses a newer field, and the callback hears the
// outcome alone.
Napi::Value NodeTray::ShowPopup(const Napi::CallbackInfo& info) {
  return Popup(info, IdCheck::kWhenRich, false);
}

// popup()'s native half: its items come from the package's template
// conversion, which gives every one an id, so every id is checked; the
// callback also hears whether the tray had ended when no menu could be
// shown, which tells a destroyed tray's -1 from a busy one, and whether the
// desktop opens no menus at this time.
Napi::Value NodeTray::PopupMenu(const Napi::CallbackInfo& info) {
  return Popup(info, IdCheck::kAlways, true);
}

// setMenu()'s native half: nothing is shown; the items (or null) become the
// standing menu, and an open standing menu of the same shape takes them in
// place.
Napi::Value NodeTray::SetStandingMenu(const Napi::CallbackInfo& info) {
  return SetStanding(info[0]);
}

Napi::Value NodeTray::Popup(const Napi::CallbackInfo& info, IdCheck ids,
                            bool tellEnded) {
  Napi::Env env = info.Env();
  // A callback of the wrong kind would lose the outcome without a word, so
  // it is refused before anything is built or shown.
  if (!IsPopupCallback(info[1])) {
    RefuseType(env,
               "quillbox: showPopup's callback must be a function or "
               "undefined");
    return Napi::Value();
  }
  PopupOptions options;
  if (!ReadPopupOptions(info[2], &options)) return Napi::Value();
  ReadResult read = ReadMenu(info[0], ids);
  // The callback is called once for every call, also when reading the items
  // threw; that exception is set aside while the call is set up.
  napi_value error = nullptr;
  const bool failed = env.IsExceptionPending();
  if (failed) napi_get_and_clear_last_exception(env, &error);
  auto* call = new PopupCall(env, info[1]);
  call->set_tray(id, false, tellEnded);
  if (read.rich) call->KeepItems(info[0]);
  // The menu is shown only if this tray can show it and no other popup is in
  // flight; otherwise it is freed unshown and the callback hears -1.
  const bool readable = read.menu != nullptr;
  const bool shown =
      read.menu && running &&
      tray->ShowMenu(std::move(read.menu), options.placement, false,
                     [call](int32_t outcome) { call->Deliver(outcome); });
  if (!shown) {
    if (readable && running && !tray->OpensMenusNow()) call->set_not_now();
    call->Deliver(-1);
  }
  if (failed) napi_throw(env, error);
  return env.Undefined();
}

Napi::Value NodeTray::SetStanding(const Napi::Value& items) {
  if (!standing.Set(items, running ? tray.get() : nullptr)) return Napi::Value();
  return items.Env().Undefined();
}

void NodeTray::OpenStanding(platform::MenuPlacement::At at) {
  // "menu-open" tells the standing menu's showing apart from the right
  // click, which also comes without a standing menu or with one that
  // another popup keeps from showing, and which the keyboard's context
  // menu key does not raise.
  if (!running) return;
  // The choice raises "menu-item" on this tray.
  const uint32_t trayId = id;
  const napi_env env = Env();
  auto startCall = [trayId, env]() -> platform::MenuDone {
    auto* call = new PopupCall(env, Napi::Env(env).Undefined());
    call->set_tray(trayId, true, false);
    return [call](int32_t outcome) { call->Deliver(outcome); };
  };
  if (standing.Open(Env(), tray.get(), at, startCall)) Emit("menu-open", nullptr);
}

Napi::Value NodeTray::CloseContextMenu(const Napi::CallbackInfo& info) {
  if (!running) return info.Env().Undefined();
  // Counted before the platform hears of it: an outcome already on its way
  // here is turned into a dismissal when it arrives.
  menuCloses++;
  tray->CloseMenu();
  return info.Env().Undefined();
}

