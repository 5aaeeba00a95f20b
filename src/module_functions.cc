#include "module_functions.h"

#include "availability.h"
#include "data_url_icon.h"

namespace {

struct Function {
  const char* name;
  Napi::Function::Callback callback;
};

const Function kFunctions[] = {
    {"trayAvailable", availability::TrayAvailable},
    {"setDataUrlDecoder", data_url_icon::SetDecoder},
};

}  // namespace

void module_functions::Attach(Napi::Env env, Napi::Object exports) {
  Napi::Object functions = Napi::Object::New(env);
  for (const Function& function : kFunctions) {
    // Read-only, hidden from enumeration, fixed in place, as the class's
    // own methods are.
    functions.DefineProperty(Napi::PropertyDescriptor::Value(
        function.name,
        Napi::Function::New(env, function.callback, function.name),
        napi_default));
    if (env.IsExceptionPending()) return;
  }
  Napi::Value object = env.Global().Get("Object");
  if (!object.IsObject()) return;
  Napi::Value setPrototypeOf = object.As<Napi::Object>().Get("setPrototypeOf");
  if (!setPrototypeOf.IsFunction()) return;
  setPrototypeOf.As<Napi::Function>().Call(object, {exports, functions});
}
