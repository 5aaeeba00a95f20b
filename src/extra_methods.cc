#include "extra_methods.h"

#include "availability.h"
#include "data_url_icon.h"
#include "js_values.h"
#include "tray.h"

namespace {

using Method = Napi::Value (NodeTray::*)(const Napi::CallbackInfo&);

// Calls the method on the tray that is the receiver. Anything else as the
// receiver, including an object made to look like a tray, throws a
// TypeError, as the class's own methods do.
template <Method method>
Napi::Value OnTray(const Napi::CallbackInfo& info) {
  NodeTray* tray = NodeTray::FromReceiver(info);
  if (tray == nullptr) return Napi::Value();
  return (tray->*method)(info);
}

struct Extra {
  const char* name;
  Napi::Function::Callback callback;
};

const Extra kExtras[] = {
    {"setVisible", OnTray<&NodeTray::SetVisible>},
    {"visible", OnTray<&NodeTray::Visible>},
    {"getBounds", OnTray<&NodeTray::GetBounds>},
    {"anchor", OnTray<&NodeTray::Anchor>},
    {"showNotification", OnTray<&NodeTray::ShowNotification>},
    {"ref", OnTray<&NodeTray::Ref>},
    {"unref", OnTray<&NodeTray::Unref>},
    {"hasRef", OnTray<&NodeTray::HasRef>},
    // Not a method: it asks the desktop and needs no tray.
    {"trayAvailable", availability::TrayAvailable},
    {"closeContextMenu", OnTray<&NodeTray::CloseContextMenu>},
    {"removeBalloon", OnTray<&NodeTray::RemoveBalloon>},
    {"focus", OnTray<&NodeTray::Focus>},
    {"setTitle", OnTray<&NodeTray::SetTitle>},
    {"listenForRightClicks", OnTray<&NodeTray::ListenForRightClicks>},
    {"showWindow", OnTray<&NodeTray::ShowWindow>},
    {"hideWindow", OnTray<&NodeTray::HideWindow>},
    // Not a method: the package registers its decoder once, on loading.
    {"setDataUrlDecoder", data_url_icon::SetDecoder},
};

}  // namespace

void extra_methods::Attach(Napi::Env env, Napi::Object exports) {
  Napi::Object extras = Napi::Object::New(env);
  for (const Extra& extra : kExtras) {
    // Read-only, hidden from enumeration, fixed in place, as the class's
    // own methods are.
    extras.DefineProperty(Napi::PropertyDescriptor::Value(
        extra.name, Napi::Function::New(env, extra.callback, extra.name),
        napi_default));
    if (env.IsExceptionPending()) return;
  }
  Napi::Value object = env.Global().Get("Object");
  if (!object.IsObject()) return;
  Napi::Value setPrototypeOf = object.As<Napi::Object>().Get("setPrototypeOf");
  if (!setPrototypeOf.IsFunction()) return;
  setPrototypeOf.As<Napi::Function>().Call(object, {exports, extras});
}
