// The icon's methods: its picture, tip and title, whether it shows, where
// it is, and what the desktop is told of the script's listeners.
#include "tray.h"

#include <cstdint>
#include <string>

#include "icon_reader.h"
#include "js_values.h"

Napi::Value NodeTray::SetIcon(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  IconSource source;
  if (!ReadIconSource(info[0], &source)) return Napi::Value();
  std::string error;
  if (tray && !tray->SetIcon(source, &error)) {
    // Bytes that are not an icon are the script's mistake, and the picture
    // shown stays; a refusal by the shell is reported as it always was.
    if (!error.empty()) {
      IconError(env, error).ThrowAsJavaScriptException();
      return Napi::Value();
    }
    ReportLastError();
  }
  return env.Undefined();
}

Napi::Value NodeTray::SetToolTip(const Napi::CallbackInfo& info) {
  std::string tip;
  if (!ToUtf8(info[0], &tip)) return Napi::Value();
  if (tray && !tray->SetToolTip(tip)) ReportLastError();
  return info.Env().Undefined();
}

// Converted with String(), as setToolTip's text is; after destroy() it is
// read and dropped.
Napi::Value NodeTray::SetTitle(const Napi::CallbackInfo& info) {
  std::string text;
  if (!ToUtf8(info[0], &text)) return Napi::Value();
  if (tray) tray->SetTitle(text);
  return info.Env().Undefined();
}

// Told by the package whenever the number of "right-click" listeners goes
// from none to some or back.
Napi::Value NodeTray::ListenForRightClicks(const Napi::CallbackInfo& info) {
  if (tray) tray->ListenForRightClicks(info[0].ToBoolean().Value());
  return info.Env().Undefined();
}

Napi::Value NodeTray::SetVisible(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  if (!info[0].IsBoolean()) {
    RefuseType(env, "quillbox: setVisible takes a boolean");
    return Napi::Value();
  }
  const bool show = info[0].As<Napi::Boolean>().Value();
  if (!running || show == shown) return env.Undefined();
  // A hidden icon shows no balloon, and one the shell kept would come back
  // with the icon.
  if (!show && balloons.current()) {
    if (!tray->HideBalloon()) ReportLastError();
    balloons.Remove();
  }
  if (!tray->SetVisible(show)) ReportLastError();
  shown = show;
  return env.Undefined();
}

// The answer is the result, not a line on standard error: a shell that
// never takes the request (Wine's) would otherwise write one every time.
Napi::Value NodeTray::Focus(const Napi::CallbackInfo& info) {
  return Napi::Boolean::New(info.Env(), running && tray->Focus());
}

Napi::Value NodeTray::Visible(const Napi::CallbackInfo& info) {
  return Napi::Boolean::New(info.Env(), running && shown);
}

Napi::Value NodeTray::GetBounds(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  platform::Bounds bounds;
  if (!running || !tray->GetBounds(&bounds)) return env.Null();
  Napi::Object result = Napi::Object::New(env);
  result.Set("x", Napi::Number::New(env, bounds.x));
  result.Set("y", Napi::Number::New(env, bounds.y));
  result.Set("width", Napi::Number::New(env, bounds.width));
  result.Set("height", Napi::Number::New(env, bounds.height));
  return result;
}

// A window's size is a whole, positive number of pixels that fits the
// desktop's 32-bit coordinates; a size that is not a number is a TypeError,
// a number that is no such size a RangeError.
namespace {

bool ReadWindowSize(const Napi::Value& value, const char* name, int32_t* out) {
  Napi::Env env = value.Env();
  if (!value.IsNumber())
    return RefuseType(env, std::string("quillbox: anchor's ") + name +
                               " must be a number");
  const double size = value.As<Napi::Number>().DoubleValue();
  if (!(size >= 1 && size <= INT32_MAX) || size != static_cast<int32_t>(size)) {
    Napi::RangeError::New(env, std::string("quillbox: anchor's ") + name +
                                   " must be a whole number of pixels from 1 "
                                   "to 2147483647")
        .ThrowAsJavaScriptException();
    return false;
  }
  *out = static_cast<int32_t>(size);
  return true;
}

}  // namespace

Napi::Value NodeTray::Anchor(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  int32_t width = 0;
  int32_t height = 0;
  if (!ReadWindowSize(info[0], "width", &width) ||
      !ReadWindowSize(info[1], "height", &height))
    return Napi::Value();
  platform::EventPoint corner;
  if (!running || !tray->Anchor(width, height, &corner)) return env.Null();
  Napi::Object result = Napi::Object::New(env);
  result.Set("x", Napi::Number::New(env, corner.x));
  result.Set("y", Napi::Number::New(env, corner.y));
  return result;
}

