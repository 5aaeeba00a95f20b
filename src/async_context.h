// The async context of something that calls into JavaScript later, from the
// loop (a tray's listeners, a popup's callback, a notification's outcome),
// so that async hooks and AsyncLocalStorage see those calls as belonging to
// the code that set them up.
#ifndef QUILLBOX_ASYNC_CONTEXT_H_
#define QUILLBOX_ASYNC_CONTEXT_H_

#include <node_api.h>

// A context named `name`, or null when none could be made; the calls then
// run without one.
napi_async_context NewAsyncContext(napi_env env, const char* name);
void DeleteAsyncContext(napi_env env, napi_async_context context);

// Calls made while one lives run inside `context`, as callbacks the loop
// makes do, and the microtasks they queue run when it ends.
class CallbackScope {
 public:
  CallbackScope(napi_env env, napi_async_context context);
  ~CallbackScope();
  CallbackScope(const CallbackScope&) = delete;
  CallbackScope& operator=(const CallbackScope&) = delete;

 private:
  napi_env env;
  napi_callback_scope scope = nullptr;
};

#endif  // QUILLBOX_ASYNC_CONTEXT_H_
