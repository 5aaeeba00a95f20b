// The class scripts see: every native method of NodeTray, here in one
// function, the class's own table and beside it the methods set on its
// prototype. The package's JavaScript class (lib/tray.js) extends it with
// what is built in JavaScript: popup(), setMenu(), notify() and the
// listener methods.
#include "tray.h"

namespace {

using Method = Napi::Value (NodeTray::*)(const Napi::CallbackInfo&);

// Calls the method on the tray that is the receiver. Anything else as the
// receiver, including an object made to look like a tray, throws a
// TypeError that says so.
template <Method method>
Napi::Value OnTray(const Napi::CallbackInfo& info) {
  NodeTray* tray = NodeTray::FromReceiver(info);
  if (tray == nullptr) return Napi::Value();
  return (tray->*method)(info);
}

}  // namespace

void NodeTray::Init(Napi::Env env, Napi::Object exports) {
  Napi::HandleScope scope(env);
  // The methods the class had first are fixed in place, and the engine
  // refuses a receiver that is no instance before the method runs.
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
  if (constructor.IsEmpty()) return;
  // Those that came later can be replaced, as any JavaScript method can,
  // and check their receiver themselves (OnTray). They are functions set
  // on the prototype, which the class's own table cannot hold: a class's
  // template takes methods, which the engine checks, and no function values.
  const auto later = static_cast<napi_property_attributes>(napi_writable |
                                                           napi_configurable);
  auto method = [&](const char* name, Napi::Function::Callback callback) {
    return Napi::PropertyDescriptor::Value(
        name, Napi::Function::New(env, callback, name), later);
  };
  Napi::Value prototype = constructor.Get("prototype");
  if (!prototype.IsObject()) return;
  prototype.As<Napi::Object>().DefineProperties({
      method("setVisible", OnTray<&NodeTray::SetVisible>),
      Napi::PropertyDescriptor::Accessor<OnTray<&NodeTray::Visible>>(
          "visible", napi_configurable),
      method("getBounds", OnTray<&NodeTray::GetBounds>),
      method("anchor", OnTray<&NodeTray::Anchor>),
      method("ref", OnTray<&NodeTray::Ref>),
      method("unref", OnTray<&NodeTray::Unref>),
      method("hasRef", OnTray<&NodeTray::HasRef>),
      method("closeContextMenu", OnTray<&NodeTray::CloseContextMenu>),
      method("removeBalloon", OnTray<&NodeTray::RemoveBalloon>),
      method("focus", OnTray<&NodeTray::Focus>),
      method("setTitle", OnTray<&NodeTray::SetTitle>),
      method("showWindow", OnTray<&NodeTray::ShowWindow>),
      method("hideWindow", OnTray<&NodeTray::HideWindow>),
      // The native halves of the package's own methods (lib/tray.js), which
      // scripts do not call: popup(), setMenu(), notify(), and the listener
      // methods, which tell the desktop whether anyone listens for right
      // clicks.
      method("popupMenu", OnTray<&NodeTray::PopupMenu>),
      method("setStandingMenu", OnTray<&NodeTray::SetStandingMenu>),
      method("showNotification", OnTray<&NodeTray::ShowNotification>),
      method("listenForRightClicks", OnTray<&NodeTray::ListenForRightClicks>),
  });
  if (env.IsExceptionPending()) return;
  // The class reference lives as long as its environment and is released
  // with it, so no environment is ever used after it has ended.
  auto* reference = new Napi::FunctionReference(Napi::Persistent(constructor));
  env.SetInstanceData(reference);
  exports.Set("NodeTray", constructor);
}
