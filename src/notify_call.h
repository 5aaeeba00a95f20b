// One notify() on the JavaScript side: reading its options, and the way its
// outcome comes back. The outcome travels through the module's queue, as
// events do, so that it reaches the script after the events the shell sent
// before it, and so that a tray collected by the garbage collector can end
// its notification without calling JavaScript from its finalizer.
#ifndef QUILLBOX_NOTIFY_CALL_H_
#define QUILLBOX_NOTIFY_CALL_H_

#include <napi.h>

#include "balloon_tracker.h"
#include "platform.h"

// Reads notify()'s options; false with a TypeError naming the field pending
// when one has the wrong type.
bool ReadNotification(const Napi::Value& value, platform::Notification* out);

// Why no notification was shown ("destroyed", "hidden" or "refused", with
// the system's code), for the package's wrapper to turn into its error.
Napi::Value NotifyRefusal(Napi::Env env, const char* reason,
                          unsigned long code);

class NotifyCall {
 public:
  // Does not keep the loop alive: the running tray does, and a tray that
  // ends sends this call's outcome before it lets the loop go.
  NotifyCall(Napi::Env env, const Napi::Function& callback);
  NotifyCall(const NotifyCall&) = delete;
  NotifyCall& operator=(const NotifyCall&) = delete;

  // Any thread, once: the callback is later called with the outcome's name,
  // and the call frees itself. The call must not be touched afterwards.
  void Deliver(BalloonOutcome outcome);

 private:
  ~NotifyCall();
  void CallBack(BalloonOutcome outcome);

  napi_env env;
  Napi::FunctionReference callback;
  napi_async_context context = nullptr;
};

#endif  // QUILLBOX_NOTIFY_CALL_H_
