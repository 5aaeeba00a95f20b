// How the platform's events reach the script: each one, in the order the
// desktop reported it, becomes a call of the instance's own `emit`, with
// the details a listener receives; the ones the script never sees (the
// shell's restart, the tray lost from outside) are handled here too.
#include "tray.h"

#include "js_values.h"

namespace {

// What a listener of a pointer or balloon event receives. The icon's own
// events say what produced them; a balloon's do not, as the shell does not
// say whether the pointer or the keyboard chose it.
napi_value EventDetails(napi_env env, platform::EventPoint point,
                        const char* source) {
  Napi::Object details = Napi::Object::New(env);
  details.Set("x", Napi::Number::New(env, point.x));
  details.Set("y", Napi::Number::New(env, point.y));
  if (source != nullptr) details.Set("source", Napi::String::New(env, source));
  return details;
}

const char* EventName(platform::TrayEvent event) {
  switch (event) {
    case platform::TrayEvent::kClick:
    case platform::TrayEvent::kHeldClick:
    case platform::TrayEvent::kKeySelect:
      return "click";
    case platform::TrayEvent::kRightClick:
      return "right-click";
    case platform::TrayEvent::kBalloonClick:
      return "balloon-click";
    case platform::TrayEvent::kDoubleClick:
      return "double-click";
    case platform::TrayEvent::kMiddleClick:
      return "middle-click";
    case platform::TrayEvent::kMouseMove:
      return "mouse-move";
    case platform::TrayEvent::kMouseEnter:
      return "mouse-enter";
    case platform::TrayEvent::kMouseLeave:
      return "mouse-leave";
    default:
      return nullptr;
  }
}

const char* EventSource(platform::TrayEvent event) {
  switch (event) {
    case platform::TrayEvent::kKeySelect:
      return "keyboard";
    case platform::TrayEvent::kBalloonClick:
    case platform::TrayEvent::kBalloonShow:
    case platform::TrayEvent::kBalloonHide:
    case platform::TrayEvent::kBalloonTimeout:
      return nullptr;
    default:
      return "mouse";
  }
}

}  // namespace

void NodeTray::OnEvent(platform::TrayEvent event, platform::EventPoint point) {
  switch (event) {
    case platform::TrayEvent::kShellRestarted:
      // The icon belongs to the JavaScript thread, so it is added again
      // here, in turn with setIcon and destroy(). Its balloon went with the
      // shell that showed it.
      if (!running) return;
      balloons.Remove();
      tray->AddIcon();
      return;
    case platform::TrayEvent::kHeldClick:
      // A click held back is not yet on its way: destroy() drops it.
      if (running)
        EmitWithDetails(EventName(event), point, EventSource(event));
      return;
    case platform::TrayEvent::kBalloonShow:
      if (balloons.Shown()) EmitWithDetails("balloon-show", point);
      return;
    case platform::TrayEvent::kBalloonClick:
      balloons.End(BalloonOutcome::kClicked);
      EmitWithDetails(EventName(event), point);
      return;
    case platform::TrayEvent::kBalloonHide:
      if (balloons.End(BalloonOutcome::kClosed))
        EmitWithDetails("balloon-closed", point);
      return;
    case platform::TrayEvent::kBalloonTimeout:
      if (balloons.End(BalloonOutcome::kTimeout))
        EmitWithDetails("balloon-closed", point);
      return;
    case platform::TrayEvent::kLookChanged:
      if (running && !tray->RefreshIcon()) ReportLastError();
      return;
    case platform::TrayEvent::kRightClick:
      // The listeners hear the click first and may change or remove the
      // standing menu before it opens.
      EmitWithDetails(EventName(event), point, EventSource(event));
      OpenStanding(platform::MenuPlacement::At::kCursor);
      if (running) tray->ContextMenuHandled();
      return;
    case platform::TrayEvent::kContextMenu:
      OpenStanding(platform::MenuPlacement::At::kIcon);
      if (running) tray->ContextMenuHandled();
      return;
    case platform::TrayEvent::kLost:
      // Closed or destroyed from outside: the tray ends as destroy() would
      // end it, and the script hears of it.
      if (!running) return;
      Shutdown();
      Emit("close");
      return;
    default:
      EmitWithDetails(EventName(event), point, EventSource(event));
  }
}

void NodeTray::EmitWithDetails(const char* name, platform::EventPoint point,
                               const char* source) {
  napi_env env = self.Env();
  if (env == nullptr || name == nullptr) return;
  Napi::HandleScope scope(env);
  Emit(name, EventDetails(env, point, source));
}

void NodeTray::EmitMenuItem(napi_value item) { Emit("menu-item", item); }

void NodeTray::EmitMenuClosed() { Emit("menu-close", nullptr); }

void NodeTray::Emit(const char* name, napi_value argument) {
  napi_env env = self.Env();
  if (env == nullptr || name == nullptr) return;
  Napi::HandleScope scope(env);
  Napi::Object object = self.Value();
  // The object has been collected and its finalizer has yet to run.
  if (object.IsEmpty()) return;
  napi_value emit = nullptr;
  if (napi_get_named_property(env, object, "emit", &emit) != napi_ok) {
    ReportListenerException(env, name);
    return;
  }
  napi_valuetype type = napi_undefined;
  // An object without a callable emit has nobody listening.
  if (napi_typeof(env, emit, &type) != napi_ok || type != napi_function) return;
  napi_value args[2] = {nullptr, argument};
  if (napi_create_string_utf8(env, name, NAPI_AUTO_LENGTH, &args[0]) !=
      napi_ok)
    return;
  napi_value result = nullptr;
  if (napi_make_callback(env, asyncContext, object, emit,
                         argument == nullptr ? 1 : 2, args,
                         &result) != napi_ok)
    ReportListenerException(env, name);
}
