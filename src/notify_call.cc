#include "notify_call.h"

#include <cstring>
#include <string>

#include "async_call.h"
#include "async_context.h"
#include "icon_reader.h"
#include "js_values.h"

namespace {

using Icon = platform::Notification::Icon;

struct IconName {
  const char* name;
  Icon icon;
};

const IconName kIconNames[] = {
    {"none", Icon::kNone},
    {"info", Icon::kInfo},
    {"warning", Icon::kWarning},
    {"error", Icon::kError},
};

bool Field(const Napi::Object& options, const char* name, Napi::Value* value) {
  napi_value raw = nullptr;
  if (napi_get_named_property(options.Env(), options, name, &raw) != napi_ok)
    return FailPending(options.Env());
  *value = Napi::Value(options.Env(), raw);
  return true;
}

bool Refuse(napi_env env, const char* field, const char* wanted) {
  return RefuseType(env, std::string("quillbox: notify's ") + field +
                             " must be " + wanted);
}

// A text field: a string, or left out when it is not required.
bool ReadText(const Napi::Object& options, const char* name, bool required,
              std::string* out) {
  Napi::Value value;
  if (!Field(options, name, &value)) return false;
  if (value.IsUndefined() && !required) return true;
  if (!value.IsString() ||
      (required && value.As<Napi::String>().Utf16Value().empty()))
    return Refuse(options.Env(), name,
                  required ? "a non-empty string" : "a string");
  *out = value.As<Napi::String>().Utf8Value();
  return true;
}

bool ReadFlag(const Napi::Object& options, const char* name, bool* out) {
  Napi::Value value;
  if (!Field(options, name, &value)) return false;
  if (value.IsUndefined()) return true;
  if (!value.IsBoolean()) return Refuse(options.Env(), name, "a boolean");
  *out = value.As<Napi::Boolean>().Value();
  return true;
}

// One of the system's pictures by name, or the notification's own picture
// from a path, bytes or a pair, as a tray's icon is given; any other string
// is a path.
bool ReadIcon(const Napi::Object& options, platform::Notification* out) {
  Napi::Value value;
  if (!Field(options, "icon", &value)) return false;
  if (value.IsUndefined()) return true;
  if (value.IsString()) {
    const std::string name = value.As<Napi::String>().Utf8Value();
    for (const IconName& known : kIconNames) {
      if (name == known.name) {
        out->icon = known.icon;
        return true;
      }
    }
  }
  // Converting other values to a path, as a tray's icon does, would turn a
  // mistake such as a number into a file that is never found.
  if (!IsIconValue(value))
    return Refuse(options.Env(), "icon",
                  "'none', 'info', 'warning', 'error' or an icon (a path, "
                  "bytes, or { light, dark })");
  out->icon = Icon::kPicture;
  return ReadIconSource(value, &out->picture);
}

}  // namespace

bool ReadNotification(const Napi::Value& value, platform::Notification* out) {
  napi_env env = value.Env();
  if (!value.IsObject() || value.IsFunction())
    return RefuseType(env, "quillbox: notify's options must be an object");
  const Napi::Object options = value.As<Napi::Object>();
  return ReadText(options, "title", false, &out->title) &&
         ReadText(options, "text", true, &out->text) &&
         ReadIcon(options, out) &&
         ReadFlag(options, "sound", &out->sound) &&
         ReadFlag(options, "respectQuietTime", &out->respectQuietTime) &&
         ReadFlag(options, "realtime", &out->realtime) &&
         ReadFlag(options, "largeIcon", &out->largeIcon);
}

Napi::Value NotifyRefusal(Napi::Env env, const char* reason,
                          unsigned long code) {
  Napi::Object refusal = Napi::Object::New(env);
  refusal.Set("reason", Napi::String::New(env, reason));
  refusal.Set("code", Napi::Number::New(env, static_cast<double>(code)));
  return refusal;
}

NotifyCall::NotifyCall(Napi::Env env, const Napi::Function& callback)
    : env(env), callback(Napi::Persistent(callback)) {
  context = NewAsyncContext(env, "quillbox:notify");
}

NotifyCall::~NotifyCall() {
  DeleteAsyncContext(env, context);
}

void NotifyCall::Deliver(BalloonOutcome outcome) {
  // A queue that cannot take the closure any more belongs to an
  // environment that is ending; the call is then left to the process's end.
  node_async_call::queue().post([this, outcome] { CallBack(outcome); });
}

void NotifyCall::CallBack(BalloonOutcome outcome) {
  {
    Napi::HandleScope scope(env);
    RunInContext(env, context, [&] {
      napi_value args[] = {
          Napi::String::New(env, BalloonOutcomeName(outcome))};
      napi_value ignored = nullptr;
      if (napi_call_function(env, Napi::Env(env).Undefined(),
                             callback.Value(), 1, args,
                             &ignored) == napi_pending_exception)
        RaiseUncaught(env);
    });
  }
  delete this;
}
