// How the platform's events reach the script: each one, in the order the
// desktop reported it, becomes a call of the tray object's own `emit`, with
// the details a listener receives (see tray_events.h).
#include "tray_events.h"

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

}  // namespace

namespace tray_events {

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

void EmitWithDetails(const Napi::ObjectReference& self,
                     napi_async_context context, const char* name,
                     platform::EventPoint point, const char* source) {
  napi_env env = self.Env();
  if (env == nullptr || name == nullptr) return;
  Napi::HandleScope scope(env);
  Emit(self, context, name, EventDetails(env, point, source));
}

void Emit(const Napi::ObjectReference& self, napi_async_context context,
          const char* name, napi_value argument) {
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
  if (napi_make_callback(env, context, object, emit,
                         argument == nullptr ? 1 : 2, args,
                         &result) != napi_ok)
    ReportListenerException(env, name);
}

}  // namespace tray_events
