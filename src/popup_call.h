// One showPopup call on the JavaScript side: the menu read from the items,
// and the way its outcome comes back to the callback. The outcome travels
// through the module's queue, as events do, so that an open menu never
// holds a thread of the host's pool and nothing waits for it when the
// process exits.
#ifndef QUILLBOX_POPUP_CALL_H_
#define QUILLBOX_POPUP_CALL_H_

#include <cstdint>
#include <memory>

#include <napi.h>

#include "platform.h"

// Builds the menu from the items. Returns null, with the exception pending
// and nothing left behind, when an item cannot be read; an items value that
// is not an array gives an empty menu and a pending exception.
std::unique_ptr<platform::Menu> ReadMenu(const Napi::Value& items);

// True when showPopup can take `callback`: a function, or undefined for a
// popup whose outcome nobody wants.
bool IsPopupCallback(const Napi::Value& callback);

class PopupCall {
 public:
  // Keeps the loop alive until the outcome has been delivered, and
  // remembers the async context current now for the callback.
  PopupCall(Napi::Env env, const Napi::Value& callback);
  PopupCall(const PopupCall&) = delete;
  PopupCall& operator=(const PopupCall&) = delete;

  // Any thread, once: sends the outcome to the JavaScript thread, where the
  // callback is called with (undefined, outcome) and the call then frees
  // itself. The call must not be touched afterwards.
  void Deliver(int32_t outcome);

 private:
  ~PopupCall();
  void CallBack(int32_t outcome);

  napi_env env;
  Napi::FunctionReference callback;
  napi_async_context context = nullptr;
};

#endif  // QUILLBOX_POPUP_CALL_H_
