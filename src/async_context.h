// The async context of something that calls into JavaScript later, from the
// loop (a tray's listeners, a popup's callback, a notification's outcome),
// so that async hooks and AsyncLocalStorage see those calls as belonging to
// the code that set them up.
#ifndef QUILLBOX_ASYNC_CONTEXT_H_
#define QUILLBOX_ASYNC_CONTEXT_H_

#include <functional>

#include <node_api.h>

// A context named `name`, or null when none could be made; the calls then
// run without one. It holds the AsyncLocalStorage stores active when it is
// made, which is when the code that will be called back asked for it.
napi_async_context NewAsyncContext(napi_env env, const char* name);
void DeleteAsyncContext(napi_env env, napi_async_context context);

// Runs `body` inside `context`, as callbacks the loop makes run: async hooks
// see it as the context's, AsyncLocalStorage gives the stores the context
// holds, and the microtasks it queues run when it ends. Without a context
// it runs `body` as it is. `body` handles the exceptions of its own calls.
void RunInContext(napi_env env, napi_async_context context,
                  const std::function<void()>& body);

#endif  // QUILLBOX_ASYNC_CONTEXT_H_
