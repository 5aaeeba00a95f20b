#include "popup_call.h"

#include <string>

#include "async_call.h"
#include "async_context.h"
#include "js_values.h"
#include "menu_choice.h"
#include "tray_registry.h"

bool IsPopupCallback(const Napi::Value& callback) {
  return callback.IsUndefined() || callback.IsFunction();
}

namespace {

bool Property(napi_env env, napi_value object, const char* name,
              napi_value* value) {
  return napi_get_named_property(env, object, name, value) == napi_ok ||
         FailPending(env);
}

bool ReadPoint(napi_env env, napi_value object, PopupOptions* options) {
  napi_value x = nullptr;
  napi_value y = nullptr;
  if (!Property(env, object, "x", &x) || !Property(env, object, "y", &y))
    return false;
  const Napi::Value xValue(env, x);
  const Napi::Value yValue(env, y);
  if (xValue.IsUndefined() && yValue.IsUndefined()) return true;
  if (!xValue.IsNumber() || !yValue.IsNumber())
    return RefuseType(env,
                      "quillbox: a popup's x and y must both be numbers, or "
                      "both be left out");
  options->placement.at = platform::MenuPlacement::At::kPoint;
  options->placement.x = xValue.As<Napi::Number>().Int32Value();
  options->placement.y = yValue.As<Napi::Number>().Int32Value();
  return true;
}

}  // namespace

bool ReadPopupOptions(const Napi::Value& value, PopupOptions* options) {
  napi_env env = value.Env();
  // showPopup took two arguments before it took options, and whatever a
  // caller passed beyond them was ignored; it still is unless it is an
  // object. popup() checks its options itself.
  if (!value.IsObject()) return true;
  return ReadPoint(env, value, options);
}

PopupCall::PopupCall(Napi::Env env, const Napi::Value& callback) : env(env) {
  if (callback.IsFunction())
    this->callback = Napi::Persistent(callback.As<Napi::Function>());
  context = NewAsyncContext(env, "quillbox:popup");
  node_async_call::queue().hold();
}

PopupCall::~PopupCall() {
  DeleteAsyncContext(env, context);
  node_async_call::queue().release();
}

void PopupCall::KeepItems(const Napi::Value& value) {
  if (value.IsObject()) items = Napi::Persistent(value.As<Napi::Object>());
}

void PopupCall::set_tray(uint32_t id, bool standing, bool tellEnded) {
  trayId = id;
  this->standing = standing;
  this->tellEnded = tellEnded;
  LiveTray* tray = tray_registry::Find(id);
  if (tray != nullptr) closesBefore = tray->MenuCloses();
}

bool PopupCall::ClosedByScript() const {
  LiveTray* tray = tray_registry::Find(trayId);
  return tray != nullptr && tray->MenuCloses() != closesBefore;
}

void PopupCall::Deliver(int32_t outcome) {
  // A queue that cannot take the closure any more belongs to an
  // environment that is ending; the call is then left to the process's end.
  node_async_call::queue().post([this, outcome] { CallBack(outcome); });
}

void PopupCall::ApplyChosen(int32_t outcome) {
  // 0 is a dismissal and -1 a menu never shown: nothing was chosen.
  if (items.IsEmpty() || outcome == 0 || outcome == -1) return;
  napi_value item = ApplyChoice(env, items.Value(), outcome);
  if (item == nullptr) {
    if (Napi::Env(env).IsExceptionPending()) RaiseUncaught(env);
    return;
  }
  LiveTray* tray = standing ? tray_registry::Find(trayId) : nullptr;
  if (tray != nullptr) tray->EmitMenuItem(ScriptItem(env, item));
  RunClick(env, item);
}

// Every standing menu that showed ends here, whether the platform learnt
// of a choice, of the host closing it, or of the script's close.
void PopupCall::TellClosed(int32_t outcome) {
  if (!standing || outcome == -1) return;
  LiveTray* tray = tray_registry::Find(trayId);
  if (tray != nullptr && tray->IsRunning()) tray->EmitMenuClosed();
}

// The items a standing menu's choice belongs to are those the open menu
// showed last, which setMenu may have changed while it was open.
void PopupCall::TakeStandingItems() {
  Napi::HandleScope scope(env);
  items.Reset();
  LiveTray* tray = tray_registry::Find(trayId);
  if (tray == nullptr) return;
  const Napi::Value shown = tray->TakeShownStanding();
  if (shown.IsObject()) items = Napi::Persistent(shown.As<Napi::Object>());
}

void PopupCall::CallBack(int32_t outcome) {
  // The script closed the menu before it heard of a choice, which the user
  // may have made in the meantime; the close wins, as the script asked it
  // when the menu was open as far as it could see. A menu never shown stays
  // one.
  if (outcome != -1 && outcome != 0 && ClosedByScript()) outcome = 0;
  // A standing menu that never showed leaves the open one its items.
  if (standing && outcome != -1) TakeStandingItems();
  const bool chosen = !items.IsEmpty() && outcome != 0 && outcome != -1;
  if (chosen || !callback.IsEmpty() || standing) {
    Napi::HandleScope scope(env);
    RunInContext(env, context, [&] {
      ApplyChosen(outcome);
      TellClosed(outcome);
      if (callback.IsEmpty()) return;
      LiveTray* tray = tellEnded ? tray_registry::Find(trayId) : nullptr;
      napi_value args[] = {
          Napi::Env(env).Undefined(), Napi::Number::New(env, outcome),
          Napi::Boolean::New(env, tray == nullptr || !tray->IsRunning()),
          Napi::Boolean::New(env, notNow)};
      napi_value ignored = nullptr;
      if (napi_call_function(env, args[0], callback.Value(),
                             tellEnded ? 4 : 2, args,
                             &ignored) == napi_pending_exception)
        RaiseUncaught(env);
    });
  }
  delete this;
}
