#include "availability.h"

#include <string>

#include "platform.h"

Napi::Value availability::TrayAvailable(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  std::string reason;
  const bool available = platform::TrayAvailable(&reason);
  // A yes never carries a reason, so that scripts can show the reason
  // whenever there is one.
  if (available) reason.clear();
  Napi::Object result = Napi::Object::New(env);
  result.Set("available", Napi::Boolean::New(env, available));
  result.Set("reason", Napi::String::New(env, reason));
  return result;
}
