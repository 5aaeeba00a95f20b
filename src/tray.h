// NodeTray: the JavaScript class. Each instance owns one platform::Tray and
// turns the platform's events into calls of the instance's own `emit`.
// Every method the class has is named in NodeTray::Init (tray_class.cc);
// the methods are defined by concern:
//   tray_life.cc           construction, the platform's events, destroy(),
//                          the hold on the loop
//   tray_icon.cc           the icon: picture, tip, title, visibility, place
//   tray_menus.cc          the popup and the standing menu
//   tray_notifications.cc  balloons and notifications
//   tray_windows.cc        the windows found by title
// Everything here runs on the JavaScript thread of the main environment.
#ifndef QUILLBOX_TRAY_H_
#define QUILLBOX_TRAY_H_

#include <cstdint>
#include <memory>
#include <string>

#include <napi.h>

#include "balloon_tracker.h"
#include "menu_reader.h"
#include "platform.h"
#include "standing_menu.h"
#include "tray_events.h"
#include "tray_registry.h"

class NodeTray : public Napi::ObjectWrap<NodeTray>, public LiveTray {
 public:
  // Defines the class and sets it on `exports` as NodeTray.
  static void Init(Napi::Env env, Napi::Object exports);

  explicit NodeTray(const Napi::CallbackInfo& info);
  ~NodeTray() override;

  void Shutdown() override;
  bool IsRunning() const override { return running; }
  Napi::Value TakeShownStanding() override {
    return standing.TakeShown(Env());
  }
  void EmitMenuClosed() override { Emit("menu-close"); }
  void EmitMenuItem(napi_value item) override { Emit("menu-item", item); }
  uint32_t MenuCloses() const override { return menuCloses; }

  // The tray that is the call's receiver; null, with a TypeError thrown,
  // when the receiver is anything else.
  static NodeTray* FromReceiver(const Napi::CallbackInfo& info);

  // The methods, as tray_class.cc names them for scripts.
  // The life of the tray (tray_life.cc).
  Napi::Value Destroy(const Napi::CallbackInfo& info);
  Napi::Value Ref(const Napi::CallbackInfo& info);
  Napi::Value Unref(const Napi::CallbackInfo& info);
  Napi::Value HasRef(const Napi::CallbackInfo& info);
  // The icon (tray_icon.cc).
  Napi::Value SetIcon(const Napi::CallbackInfo& info);
  Napi::Value SetToolTip(const Napi::CallbackInfo& info);
  Napi::Value SetTitle(const Napi::CallbackInfo& info);
  Napi::Value SetVisible(const Napi::CallbackInfo& info);
  Napi::Value Visible(const Napi::CallbackInfo& info);
  Napi::Value GetBounds(const Napi::CallbackInfo& info);
  Napi::Value Anchor(const Napi::CallbackInfo& info);
  Napi::Value Focus(const Napi::CallbackInfo& info);
  Napi::Value ListenForRightClicks(const Napi::CallbackInfo& info);
  // The menus (tray_menus.cc).
  Napi::Value ShowPopup(const Napi::CallbackInfo& info);
  Napi::Value PopupMenu(const Napi::CallbackInfo& info);
  Napi::Value SetStandingMenu(const Napi::CallbackInfo& info);
  Napi::Value CloseContextMenu(const Napi::CallbackInfo& info);
  // Balloons and notifications (tray_notifications.cc).
  Napi::Value Balloon(const Napi::CallbackInfo& info);
  Napi::Value ShowNotification(const Napi::CallbackInfo& info);
  Napi::Value RemoveBalloon(const Napi::CallbackInfo& info);
  // Windows found by title (tray_windows.cc).
  Napi::Value ToggleWindow(const Napi::CallbackInfo& info);
  Napi::Value ShowWindow(const Napi::CallbackInfo& info);
  Napi::Value HideWindow(const Napi::CallbackInfo& info);
  Napi::Value IsWindowVisible(const Napi::CallbackInfo& info);
  Napi::Value IsWindowMinimized(const Napi::CallbackInfo& info);

 private:
  // Shows `info`'s menu as showPopup does, checking the items' ids as
  // `ids` says; with `tellEnded` the callback also hears whether the tray
  // had ended and whether the desktop opens no menus at this time.
  Napi::Value Popup(const Napi::CallbackInfo& info, IdCheck ids,
                    bool tellEnded);
  // Makes `items` (or null) the standing menu and updates it in place when
  // it is open.
  Napi::Value SetStanding(const Napi::Value& items);
  // Shows the standing menu, if there is one, read anew from its items.
  void OpenStanding(platform::MenuPlacement::At at);

  void Start(const platform::TrayOptions& options);
  // Runs on the JavaScript thread, in the order the platform reported.
  void OnEvent(platform::TrayEvent event, platform::EventPoint point);
  // Calls the instance's own `emit` with the event name and, when given,
  // one argument.
  void Emit(const char* name, napi_value argument = nullptr) {
    tray_events::Emit(self, asyncContext, name, argument);
  }
  // Emits `name` with a details object that says where the pointer was
  // and, when `source` is given, what produced the event.
  void EmitWithDetails(const char* name, platform::EventPoint point,
                       const char* source = nullptr) {
    tray_events::EmitWithDetails(self, asyncContext, name, point, source);
  }

  uint32_t id = 0;
  std::unique_ptr<platform::Tray> tray;
  Napi::ObjectReference self;
  // Listeners run in the async context that was current when the tray was
  // made, as for any other resource that calls back into JavaScript.
  napi_async_context asyncContext = nullptr;
  // True from a successful start until Shutdown.
  bool running = false;
  // True while this tray keeps the loop alive: from a successful start
  // until unref(), again from ref(), never after Shutdown. Each tray holds
  // the queue once at most, so that every tray counts on its own.
  bool holding = false;
  // True while the tray is listed for the closures that look trays up.
  bool registered = false;
  // False while the script keeps the icon hidden.
  bool shown = true;
  // Opened by a right click, and by the keyboard's context-menu key, which
  // without a standing menu does nothing, as it always did.
  StandingMenu standing;
  // The balloon shown last, from balloon() or notify(), until it ends.
  BalloonTracker balloons;
  // Counts closeContextMenu() calls (see LiveTray::MenuCloses).
  uint32_t menuCloses = 0;
};

#endif  // QUILLBOX_TRAY_H_
