// Balloons and notifications: balloon(), notify()'s native half and
// removeBalloon(); how each ends is the BalloonTracker's to tell.
#include "tray.h"

#include <cstdint>
#include <string>

#include "js_values.h"
#include "notify_call.h"

namespace {

constexpr uint32_t DEFAULT_BALLOON_MS = 5000;

}  // namespace

Napi::Value NodeTray::Balloon(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  std::string title;
  std::string text;
  int32_t milliseconds = 0;
  // The display time is the third argument. Without one it is read from the
  // text, as earlier releases did, so that a call written for them keeps
  // its display time; a text that is not a number gives the default.
  const Napi::Value time = info[2].IsUndefined() ? info[1] : info[2];
  if (!ToUtf8(info[0], &title) || !ToUtf8(info[1], &text) ||
      !ToInt32(time, &milliseconds))
    return Napi::Value();
  const uint32_t shown = milliseconds == 0
                             ? DEFAULT_BALLOON_MS
                             : static_cast<uint32_t>(milliseconds);
  const bool taken = tray && tray->ShowBalloon(title, text, shown);
  // A balloon takes the place of a notification, as one notification takes
  // another's.
  if (taken) balloons.Begin(nullptr);
  return Napi::Boolean::New(env, taken);
}

Napi::Value NodeTray::ShowNotification(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  if (!info[1].IsFunction()) {
    RefuseType(env, "quillbox: showNotification's callback must be a function");
    return Napi::Value();
  }
  platform::Notification notification;
  if (!ReadNotification(info[0], &notification)) return Napi::Value();
  if (!running) return NotifyRefusal(env, "destroyed", 0);
  if (!shown) return NotifyRefusal(env, "hidden", 0);
  std::string pictureError;
  if (!tray->ShowNotification(notification, &pictureError)) {
    if (pictureError.empty())
      return NotifyRefusal(env, "refused", platform::LastErrorCode());
    IconError(env, pictureError).ThrowAsJavaScriptException();
    return Napi::Value();
  }
  auto* call = new NotifyCall(env, info[1].As<Napi::Function>());
  balloons.Begin([call](BalloonOutcome outcome) { call->Deliver(outcome); });
  return env.Undefined();
}

Napi::Value NodeTray::RemoveBalloon(const Napi::CallbackInfo& info) {
  // A balloon that has ended is no longer the shell's to take away.
  if (!running || !balloons.current()) return info.Env().Undefined();
  if (!tray->HideBalloon()) ReportLastError();
  balloons.Remove();
  return info.Env().Undefined();
}

