// NodeTray's life: construction and start, the platform's events as the
// tray takes them, destroy() and the end, and the tray's hold on the loop.
#include "tray.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "async_call.h"
#include "async_context.h"
#include "icon_reader.h"
#include "js_values.h"
#include "move_coalescer.h"
#include "tray_events.h"
#include "tray_options.h"
#include "tray_registry.h"

using tray_events::EventName;
using tray_events::EventSource;

namespace {

// Marks the objects this copy of the module made as trays, so that a
// receiver is known to be one before it is unwrapped. Half of it is the
// tag's own address, which differs between copies of the module loaded
// into one process, so that one copy never unwraps another's tray.
const napi_type_tag kTrayTag = {0x9a3c5b17e2d04f68ULL,
                                reinterpret_cast<uintptr_t>(&kTrayTag)};

}  // namespace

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

// Each event in the order the desktop reported it: most become a call of
// the instance's own `emit`; the ones the script never sees (the shell's
// restart, the tray lost from outside) are handled here too.
void NodeTray::OnEvent(platform::TrayEvent event, platform::EventPoint point) {
  switch (event) {
    case platform::TrayEvent::kShellRestarted:
      // The icon belongs to the JavaScript thread, so it is added again
      // here, in turn with setIcon and destroy(). Its balloon went with the
      // shell that showed it.
      if (!running) return;
      balloons.Remove();
      tray->AddIcon();
      return;
    case platform::TrayEvent::kHeldClick:
      // A click held back is not yet on its way: destroy() drops it.
      if (running)
        EmitWithDetails(EventName(event), point, EventSource(event));
      return;
    case platform::TrayEvent::kBalloonShow:
      if (balloons.Shown()) EmitWithDetails("balloon-show", point);
      return;
    case platform::TrayEvent::kBalloonClick:
      balloons.End(BalloonOutcome::kClicked);
      EmitWithDetails(EventName(event), point);
      return;
    case platform::TrayEvent::kBalloonHide:
      if (balloons.End(BalloonOutcome::kClosed))
        EmitWithDetails("balloon-closed", point);
      return;
    case platform::TrayEvent::kBalloonTimeout:
      if (balloons.End(BalloonOutcome::kTimeout))
        EmitWithDetails("balloon-closed", point);
      return;
    case platform::TrayEvent::kLookChanged:
      if (running && !tray->RefreshIcon()) ReportLastError();
      return;
    case platform::TrayEvent::kRightClick:
      // The listeners hear the click first and may change or remove the
      // standing menu before it opens.
      EmitWithDetails(EventName(event), point, EventSource(event));
      OpenStanding(platform::MenuPlacement::At::kCursor);
      if (running) tray->ContextMenuHandled();
      return;
    case platform::TrayEvent::kContextMenu:
      OpenStanding(platform::MenuPlacement::At::kIcon);
      if (running) tray->ContextMenuHandled();
      return;
    case platform::TrayEvent::kLost:
      // Closed or destroyed from outside: the tray ends as destroy() would
      // end it, and the script hears of it.
      if (!running) return;
      Shutdown();
      Emit("close");
      return;
    default:
      EmitWithDetails(EventName(event), point, EventSource(event));
  }
}

Napi::Value NodeTray::Destroy(const Napi::CallbackInfo& info) {
  Shutdown();
  return info.Env().Undefined();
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
