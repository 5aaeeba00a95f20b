/*
 * Makes and frees the contexts for later calls into JavaScript, and wraps such calls in a callback
 * scope that closes with its object.
 */
#include "async_context.h"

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

CallbackScope::CallbackScope(napi_env env, napi_async_context context)
    : env(env) {
  // With a null context, or when opening fails, scope stays null and the destructor closes
  // nothing.
  if (context != nullptr &&
      napi_open_callback_scope(env, nullptr, context, &scope) != napi_ok)
    scope = nullptr;
}

CallbackScope::~CallbackScope() {
  if (scope != nullptr) napi_close_callback_scope(env, scope);
}
