// NodeTray's construction, its methods and destroy(); see tray.h.
#include "tray.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "async_call.h"
#include "async_context.h"
#include "icon_reader.h"
#include "js_values.h"
#include "menu_reader.h"
#include "move_coalescer.h"
#include "notify_call.h"
#include "popup_call.h"
#include "tray_options.h"
#include "tray_registry.h"

namespace {

// Marks the objects this copy of the module made as trays, so that a
// receiver is known to be one before it is unwrapped. Half of it is the
// tag's own address, which differs between copies of the module loaded
// into one process, so that one copy never unwraps another's tray.
const napi_type_tag kTrayTag = {0x9a3c5b17e2d04f68ULL,
                                reinterpret_cast<uintptr_t>(&kTrayTag)};

constexpr uint32_t DEFAULT_BALLOON_MS = 5000;

}  // namespace

void NodeTray::Init(Napi::Env env, Napi::Object exports) {
  Napi::HandleScope scope(env);
  Napi::Function constructor = DefineClass(
      env, "NodeTray",
      {
          InstanceMethod("destroy", &NodeTray::Destroy),
          InstanceMethod("setIcon", &NodeTray::SetIcon),
          InstanceMethod("setToolTip", &NodeTray::SetToolTip),
          InstanceMethod("toggleWindow", &NodeTray::ToggleWindow),
          InstanceMethod("isWindowVisible", &NodeTray::IsWindowVisible),
          InstanceMethod("isWindowMinimized", &NodeTray::IsWindowMinimized),
          InstanceMethod("balloon", &NodeTray::Balloon),
          InstanceMethod("showPopup", &NodeTray::ShowPopup),
      });
  // The class reference lives as long as its environment and is released
  // with it, so no environment is ever used after it has ended.
  if (!constructor.IsEmpty()) {
    auto* reference = new Napi::FunctionReference(Napi::Persistent(constructor));
    env.SetInstanceData(reference);
  }
  exports.Set("NodeTray", constructor);
}

NodeTray::NodeTray(const Napi::CallbackInfo& info)
    : Napi::ObjectWrap<NodeTray>(info) {
  Napi::Env env = info.Env();
  if (env.IsExceptionPending()) return;
  // The events of every tray are delivered on the host's main loop, and the
  // tray registry belongs to the main thread.
  if (env != tray_registry::MainEnv()) {
    Napi::Error::New(env,
                     "quillbox: a NodeTray can only be created on the main "
                     "thread")
        .ThrowAsJavaScriptException();
    return;
  }
  id = tray_registry::NextId();
  Napi::Object object = info.This().ToObject();
  if (env.IsExceptionPending()) return;
  self = Napi::Weak(object);
  if (napi_type_tag_object(env, object, &kTrayTag) != napi_ok) {
    FailPending(env);
    return;
  }
  platform::TrayOptions options;
  if (!ReadIconSource(info[0], &options.icon)) return;
  if (!ReadTrayOptions(info[1], &options)) return;
  asyncContext = NewAsyncContext(env, "quillbox:NodeTray");
  tray_registry::Add(id, this);
  registered = true;
  Start(options);
}

NodeTray::~NodeTray() {
  Shutdown();
  // The closure that Shutdown queued for the balloon will not find this
  // tray any more.
  balloons.Remove();
  // The platform's tray outlives Shutdown, as methods called after destroy()
  // still reach it; it goes with the object.
  tray.reset();
  if (registered) tray_registry::Remove(id);
  // An environment that has ended has no async hooks left to tell.
  if (asyncContext != nullptr && tray_registry::MainEnv() != nullptr)
    DeleteAsyncContext(Env(), asyncContext);
}

void NodeTray::Start(const platform::TrayOptions& options) {
  Napi::Env env = Env();
  // Without its queue the tray could show an icon but never deliver an
  // event or a popup's outcome.
  if (!node_async_call::queue().ready()) {
    NativeError(env, "could not set up the event queue", 6)
        .ThrowAsJavaScriptException();
    return;
  }
  // The closure names the tray by id, not by address: the tray may be freed
  // before the closure runs.
  const uint32_t trayId = id;
  // Owned by the sink, which the platform's thread calls; each posted move
  // keeps its own slot.
  auto moves = std::make_shared<MoveCoalescer>();
  platform::EventSink sink = [trayId, moves](platform::TrayEvent event,
                                             platform::EventPoint point) {
    if (event == platform::TrayEvent::kMouseMove) {
      std::shared_ptr<MoveCoalescer::Slot> slot =
          moves->Move({point.x, point.y});
      // Folded into the move that is still waiting.
      if (!slot) return;
      node_async_call::queue().post([trayId, moves, slot] {
        const MoveCoalescer::Point latest = moves->Take(slot);
        auto* tray = static_cast<NodeTray*>(tray_registry::Find(trayId));
        if (tray != nullptr)
          tray->OnEvent(platform::TrayEvent::kMouseMove,
                        {latest.x, latest.y});
      });
      return;
    }
    moves->Break();
    node_async_call::queue().post([trayId, event, point] {
      // Only NodeTrays are listed.
      auto* tray = static_cast<NodeTray*>(tray_registry::Find(trayId));
      if (tray != nullptr) tray->OnEvent(event, point);
    });
  };
  platform::StartError error;
  tray = platform::StartTray(id, options, std::move(sink), &error);
  if (!tray) {
    if (!error.iconError.empty()) {
      IconError(env, error.iconError).ThrowAsJavaScriptException();
    } else if (error.name != nullptr) {
      Napi::Error named =
          Napi::Error::New(env, std::string("quillbox: ") + error.what);
      named.Set("code", Napi::String::New(env, error.name));
      named.ThrowAsJavaScriptException();
    } else
      NativeError(env, error.what, error.code).ThrowAsJavaScriptException();
    return;
  }
  running = true;
  // A running tray keeps the process alive, as a listening server would,
  // until the script lets go of it with unref().
  node_async_call::queue().hold();
  holding = true;
}

void NodeTray::Shutdown() {
  if (!running) return;
  running = false;
  if (!tray->RemoveIcon()) ReportLastError();
  tray->Stop();
  // Every event the platform's thread posted is queued by now. The balloon
  // is removed after them, so that a click the shell reported before the
  // end still counts, and the loop is let go after that, if this tray was
  // still holding it.
  const uint32_t trayId = id;
  node_async_call::queue().post([trayId] {
    auto* tray = static_cast<NodeTray*>(tray_registry::Find(trayId));
    if (tray != nullptr) tray->balloons.Remove();
  });
  if (holding)
    node_async_call::queue().post([] { node_async_call::queue().release(); });
  holding = false;
}

Napi::Value NodeTray::Destroy(const Napi::CallbackInfo& info) {
  Shutdown();
  return info.Env().Undefined();
}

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

Napi::Value NodeTray::ShowPopup(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  // A callback of the wrong kind would lose the outcome without a word, so
  // it is refused before anything is built or shown.
  if (!IsPopupCallback(info[1])) {
    RefuseType(env,
               "quillbox: showPopup's callback must be a function or "
               "undefined");
    return Napi::Value();
  }
  PopupOptions options;
  if (!ReadPopupOptions(info[2], &options)) return Napi::Value();
  if (options.setStanding) return SetStanding(info[0]);
  ReadResult read = ReadMenu(
      info[0], options.checkIds ? IdCheck::kAlways : IdCheck::kWhenRich);
  // The callback is called once for every call, also when reading the items
  // threw; that exception is set aside while the call is set up.
  napi_value error = nullptr;
  const bool failed = env.IsExceptionPending();
  if (failed) napi_get_and_clear_last_exception(env, &error);
  auto* call = new PopupCall(env, info[1]);
  call->set_tray(id, false, options.tellEnded);
  if (read.rich) call->KeepItems(info[0]);
  // The menu is shown only if this tray can show it and no other popup is in
  // flight; otherwise it is freed unshown and the callback hears -1.
  const bool readable = read.menu != nullptr;
  const bool shown =
      read.menu && running &&
      tray->ShowMenu(std::move(read.menu), options.placement, false,
                     [call](int32_t outcome) { call->Deliver(outcome); });
  if (!shown) {
    if (readable && running && !tray->OpensMenusNow()) call->set_not_now();
    call->Deliver(-1);
  }
  if (failed) napi_throw(env, error);
  return env.Undefined();
}

Napi::Value NodeTray::SetStanding(const Napi::Value& items) {
  if (!standing.Set(items, running ? tray.get() : nullptr)) return Napi::Value();
  return items.Env().Undefined();
}

Napi::Value NodeTray::TakeShownStanding() { return standing.TakeShown(Env()); }

void NodeTray::OpenStanding(platform::MenuPlacement::At at) {
  // "menu-open" tells the standing menu's showing apart from the right
  // click, which also comes without a standing menu or with one that
  // another popup keeps from showing, and which the keyboard's context
  // menu key does not raise.
  if (running && standing.Open(Env(), tray.get(), id, at)) Emit("menu-open", nullptr);
}

NodeTray* NodeTray::FromReceiver(const Napi::CallbackInfo& info) {
  napi_env env = info.Env();
  napi_value receiver = info.This();
  napi_valuetype type = napi_undefined;
  bool tagged = false;
  if (napi_typeof(env, receiver, &type) == napi_ok && type == napi_object &&
      napi_check_object_type_tag(env, receiver, &kTrayTag, &tagged) ==
          napi_ok &&
      tagged) {
    void* native = nullptr;
    if (napi_unwrap(env, receiver, &native) == napi_ok && native != nullptr)
      return static_cast<NodeTray*>(native);
  }
  RefuseType(env, "quillbox: the receiver is not a NodeTray");
  return nullptr;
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

Napi::Value NodeTray::CloseContextMenu(const Napi::CallbackInfo& info) {
  if (!running) return info.Env().Undefined();
  // Counted before the platform hears of it: an outcome already on its way
  // here is turned into a dismissal when it arrives.
  menuCloses++;
  tray->CloseMenu();
  return info.Env().Undefined();
}

Napi::Value NodeTray::RemoveBalloon(const Napi::CallbackInfo& info) {
  // A balloon that has ended is no longer the shell's to take away.
  if (!running || !balloons.current()) return info.Env().Undefined();
  if (!tray->HideBalloon()) ReportLastError();
  balloons.Remove();
  return info.Env().Undefined();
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

// The tray's hold on the loop is the queue's, which every event and outcome
// comes through; while the tray lets go of it, those still run whenever
// something else keeps the loop alive.
Napi::Value NodeTray::Ref(const Napi::CallbackInfo& info) {
  if (running && !holding) {
    node_async_call::queue().hold();
    holding = true;
  }
  return info.This();
}

Napi::Value NodeTray::Unref(const Napi::CallbackInfo& info) {
  if (holding) {
    node_async_call::queue().release();
    holding = false;
  }
  return info.This();
}

Napi::Value NodeTray::HasRef(const Napi::CallbackInfo& info) {
  return Napi::Boolean::New(info.Env(), holding);
}
