#include "popup_call.h"

#include <string>

#include "async_call.h"
#include "js_values.h"
#include "text.h"

std::unique_ptr<platform::Menu> ReadMenu(const Napi::Value& items) {
  napi_env env = items.Env();
  std::unique_ptr<platform::Menu> menu = platform::NewMenu();
  for (uint32_t index = 0;; ++index) {
    // Read anew every time: a getter may lengthen or shorten the array.
    uint32_t length = 0;
    if (napi_get_array_length(env, items, &length) != napi_ok) {
      Napi::Error::New(env).ThrowAsJavaScriptException();
      length = 0;
    }
    if (index >= length) return menu;
    napi_value element = nullptr;
    napi_value id = nullptr;
    napi_value title = nullptr;
    int32_t itemId = 0;
    std::string itemTitle;
    if (napi_get_element(env, items, index, &element) != napi_ok ||
        napi_get_named_property(env, element, "id", &id) != napi_ok ||
        !ToInt32(Napi::Value(env, id), &itemId) ||
        napi_get_named_property(env, element, "title", &title) != napi_ok ||
        !ToUtf8(Napi::Value(env, title), &itemTitle)) {
      if (!Napi::Env(env).IsExceptionPending())
        Napi::Error::New(env).ThrowAsJavaScriptException();
      return nullptr;
    }
    menu->Append(itemId, itemTitle, IsSeparatorTitle(itemTitle));
  }
}

bool IsPopupCallback(const Napi::Value& callback) {
  return callback.IsUndefined() || callback.IsFunction();
}

PopupCall::PopupCall(Napi::Env env, const Napi::Value& callback) : env(env) {
  if (callback.IsFunction())
    this->callback = Napi::Persistent(callback.As<Napi::Function>());
  napi_value name = nullptr;
  if (napi_create_string_utf8(env, "quillbox:popup", NAPI_AUTO_LENGTH,
                              &name) != napi_ok ||
      napi_async_init(env, nullptr, name, &context) != napi_ok)
    context = nullptr;
  node_async_call::queue().hold();
}

PopupCall::~PopupCall() {
  if (context != nullptr) napi_async_destroy(env, context);
  node_async_call::queue().release();
}

void PopupCall::Deliver(int32_t outcome) {
  // A queue that cannot take the closure any more belongs to an
  // environment that is ending; the call is then left to the process's end.
  node_async_call::queue().post([this, outcome] { CallBack(outcome); });
}

void PopupCall::CallBack(int32_t outcome) {
  if (!callback.IsEmpty()) {
    Napi::HandleScope scope(env);
    // A callback scope rather than napi_make_callback, which would call the
    // callback with an object as `this`; it is called with undefined.
    napi_callback_scope callbackScope = nullptr;
    const bool scoped =
        context != nullptr &&
        napi_open_callback_scope(env, nullptr, context, &callbackScope) ==
            napi_ok;
    napi_value args[] = {Napi::Env(env).Undefined(),
                         Napi::Number::New(env, outcome)};
    napi_value ignored = nullptr;
    if (napi_call_function(env, args[0], callback.Value(), 2, args,
                           &ignored) == napi_pending_exception)
      RaiseUncaught(env);
    if (scoped) napi_close_callback_scope(env, callbackScope);
  }
  delete this;
}
