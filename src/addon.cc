// Trays run only in the main environment, on the host's default loop. The
// module's process-wide state (the queue, the hooks for the ways a process
// ends) is made when that environment loads the module, on its own thread,
// and taken down by its clean-up hook; a worker that loads the module gets
// the class and nothing else.
#include "addon.h"

#include <string>

#include <napi.h>
#include <uv.h>

#include "async_call.h"
#include "module_functions.h"
#include "platform.h"
#include "tray.h"
#include "tray_registry.h"

namespace {

// Node and Bun run the main environment on libuv's default loop and every
// worker on a loop of its own. Deno's libuv layer gives each environment a
// loop and has no default one (uv_default_loop() gives null); there the main
// environment is the one that runs on the thread the process started on.
bool IsMainEnv(napi_env env) {
  uv_loop_t* loop = nullptr;
  if (napi_get_uv_event_loop(env, &loop) != napi_ok || loop == nullptr)
    return false;
  uv_loop_t* defaultLoop = uv_default_loop();
  if (defaultLoop == nullptr) return platform::IsProcessMainThread();
  return loop == defaultLoop;
}

// The environment's clean-up runs when the loop ends by itself; it also keeps
// closures from reaching the environment afterwards.
void OnMainEnvCleanup(void*) {
  tray_registry::ShutdownAll();
  tray_registry::SetMainEnv(nullptr);
  // Every thread that posts belonged to a tray, and all have been joined.
  node_async_call::stop();
}

// process.exit() and an uncaught exception end the process without cleaning
// up the environment, but they do emit "exit". Without this, the icons of
// trays still alive would stay in the notification area as ghosts.
Napi::Value OnProcessExit(const Napi::CallbackInfo& info) {
  tray_registry::ShutdownAll();
  return info.Env().Undefined();
}

bool HasListeners(Napi::Object process, const char* event) {
  Napi::Value count = process.Get("listenerCount");
  if (!count.IsFunction()) return false;
  Napi::Value n = count.As<Napi::Function>().Call(
      process, {Napi::String::New(process.Env(), event)});
  return n.IsNumber() && n.As<Napi::Number>().Int32Value() > 0;
}

// Tells the platform whether a console interrupt or break will reach a
// listener of the script's, or end the process. "newListener" comes before
// the listener is added, "removeListener" after it has gone, so each reading
// is taken once the change has been made.
Napi::Value OnSignalListenersChanged(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  Napi::Value process = env.Global().Get("process");
  if (!process.IsObject()) return env.Undefined();
  Napi::Object object = process.As<Napi::Object>();
  const bool adding = info.Data() != nullptr;
  const std::string event = info[0].IsString()
                                ? info[0].As<Napi::String>().Utf8Value()
                                : std::string();
  bool interrupt = HasListeners(object, "SIGINT");
  bool brk = HasListeners(object, "SIGBREAK");
  if (adding && event == "SIGINT") interrupt = true;
  if (adding && event == "SIGBREAK") brk = true;
  if (env.IsExceptionPending()) env.GetAndClearPendingException();
  platform::NoteSignalListeners(interrupt, brk);
  return env.Undefined();
}

void Listen(Napi::Env env, const char* event, Napi::Function listener) {
  Napi::Value process = env.Global().Get("process");
  if (!process.IsObject()) return;
  Napi::Value on = process.As<Napi::Object>().Get("on");
  if (!on.IsFunction()) return;
  on.As<Napi::Function>().Call(process, {Napi::String::New(env, event), listener});
}

void SetUpMainEnv(Napi::Env env) {
  uv_loop_t* loop = nullptr;
  napi_get_uv_event_loop(env, &loop);
  node_async_call::start(loop);
  tray_registry::SetMainEnv(env);
  napi_add_env_cleanup_hook(env, OnMainEnvCleanup, nullptr);
  Listen(env, "exit", Napi::Function::New(env, OnProcessExit));
  static int adding = 1;
  Listen(env, "newListener",
         Napi::Function::New(env, OnSignalListenersChanged, "", &adding));
  Listen(env, "removeListener",
         Napi::Function::New(env, OnSignalListenersChanged));
  // The listeners the script added before it loaded the module.
  Napi::Value process = env.Global().Get("process");
  if (process.IsObject())
    platform::NoteSignalListeners(
        HasListeners(process.As<Napi::Object>(), "SIGINT"),
        HasListeners(process.As<Napi::Object>(), "SIGBREAK"));
  if (env.IsExceptionPending()) env.GetAndClearPendingException();
  platform::InstallProcessHooks();
}

}  // namespace

napi_value InitModule(napi_env env, napi_value exports) {
  Napi::Env napiEnv(env);
  NodeTray::Init(napiEnv, Napi::Object(env, exports));
  module_functions::Attach(napiEnv, Napi::Object(env, exports));
  if (IsMainEnv(env) && tray_registry::MainEnv() == nullptr)
    SetUpMainEnv(napiEnv);
  return exports;
}
