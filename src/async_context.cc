#include "async_context.h"

namespace {

napi_value RunBody(napi_env env, napi_callback_info info) {
  void* data = nullptr;
  if (napi_get_cb_info(env, info, nullptr, nullptr, nullptr, &data) ==
          napi_ok &&
      data != nullptr)
    (*static_cast<const std::function<void()>*>(data))();
  return nullptr;
}

}  // namespace

napi_async_context NewAsyncContext(napi_env env, const char* name) {
  napi_value resourceName = nullptr;
  napi_async_context context = nullptr;
  if (napi_create_string_utf8(env, name, NAPI_AUTO_LENGTH, &resourceName) !=
          napi_ok ||
      napi_async_init(env, nullptr, resourceName, &context) != napi_ok)
    return nullptr;
  return context;
}

void DeleteAsyncContext(napi_env env, napi_async_context context) {
  if (context != nullptr) napi_async_destroy(env, context);
}

// Node keeps the AsyncLocalStorage stores of a context made by
// napi_async_init (from Node 24 an AsyncContextFrame) and brings them back
// only in napi_make_callback; a callback scope opened on the same context
// restores its async ids but leaves the stores of whatever ran last. So the
// body runs as a function that napi_make_callback calls. That call needs an
// object to call it on; the body's own calls choose their receivers.
void RunInContext(napi_env env, napi_async_context context,
                  const std::function<void()>& body) {
  napi_value function = nullptr;
  napi_value receiver = nullptr;
  if (context == nullptr ||
      napi_create_function(env, "quillbox", NAPI_AUTO_LENGTH, RunBody,
                           const_cast<std::function<void()>*>(&body),
                           &function) != napi_ok ||
      napi_get_global(env, &receiver) != napi_ok) {
    body();
    return;
  }
  napi_value ignored = nullptr;
  napi_make_callback(env, context, receiver, function, 0, nullptr, &ignored);
}
