// The methods that find a window of the process's desktop by its title and
// show, hide or read it; they need no tray of their own.
#include "tray.h"

#include <string>

#include "js_values.h"

Napi::Value NodeTray::ToggleWindow(const Napi::CallbackInfo& info) {
  std::string title;
  if (!ToUtf8(info[0], &title)) return Napi::Value();
  return Napi::Boolean::New(info.Env(), platform::ToggleWindow(title));
}

Napi::Value NodeTray::ShowWindow(const Napi::CallbackInfo& info) {
  std::string title;
  if (!ToUtf8(info[0], &title)) return Napi::Value();
  return Napi::Boolean::New(info.Env(), platform::ShowWindowTitled(title));
}

Napi::Value NodeTray::HideWindow(const Napi::CallbackInfo& info) {
  std::string title;
  if (!ToUtf8(info[0], &title)) return Napi::Value();
  return Napi::Boolean::New(info.Env(), platform::HideWindowTitled(title));
}

Napi::Value NodeTray::IsWindowVisible(const Napi::CallbackInfo& info) {
  std::string title;
  if (!ToUtf8(info[0], &title)) return Napi::Value();
  return Napi::Boolean::New(info.Env(), platform::IsWindowVisible(title));
}

Napi::Value NodeTray::IsWindowMinimized(const Napi::CallbackInfo& info) {
  std::string title;
  if (!ToUtf8(info[0], &title)) return Napi::Value();
  return Napi::Boolean::New(info.Env(), platform::IsWindowMinimized(title));
}

