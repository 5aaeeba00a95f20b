// One popup on the JavaScript side: showPopup's options, and the way the
// outcome comes back, applied to the chosen item first when the menu has
// newer fields and then told to the callback. The outcome travels
// through the module's queue, as events do, so that an open menu never
// holds a thread of the host's pool and nothing waits for it when the
// process exits.
#ifndef QUILLBOX_POPUP_CALL_H_
#define QUILLBOX_POPUP_CALL_H_

#include <cstdint>
#include <memory>

#include <napi.h>

#include "platform.h"

// True when showPopup can take `callback`: a function, or undefined for a
// popup whose outcome nobody wants.
bool IsPopupCallback(const Napi::Value& callback);

// A popup's placement, the third argument of showPopup and popup(): `x`
// and `y` place the menu at a point of the screen.
struct PopupOptions {
  platform::MenuPlacement placement;
};

// Reads the options, if they are an object; false with a TypeError pending
// when they have a lone or non-numeric coordinate.
bool ReadPopupOptions(const Napi::Value& value, PopupOptions* options);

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
  // Keeps the items, so that a choice can be applied to them (see
  // menu_choice.h) before the callback hears it; only a menu with newer
  // fields has ids that tell its items apart.
  void KeepItems(const Napi::Value& items);
  // The tray that shows the popup, called just before it is handed over. A
  // popup of its standing menu raises "menu-item" on it; with `tellEnded`
  // the callback hears whether it ended. A close of the tray's menu from
  // now on makes any choice a dismissal.
  void set_tray(uint32_t id, bool standing, bool tellEnded);
  // The -1 about to be delivered is the desktop's refusal to open a menu at
  // this time, not another menu in flight.
  void set_not_now() { notNow = true; }

 private:
  ~PopupCall();
  void CallBack(int32_t outcome);
  bool ClosedByScript() const;
  void ApplyChosen(int32_t outcome);
  void TellClosed(int32_t outcome);
  void TakeStandingItems();

  napi_env env;
  Napi::FunctionReference callback;
  napi_async_context context = nullptr;
  Napi::ObjectReference items;
  uint32_t trayId = 0;
  // The tray's count of closes when the popup was handed over.
  uint32_t closesBefore = 0;
  bool standing = false;
  bool tellEnded = false;
  bool notNow = false;
};

#endif  // QUILLBOX_POPUP_CALL_H_
