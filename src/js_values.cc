/*
 * Converts JavaScript values to C++ ones and moves errors between Node-API, the script and stderr.
 * Conversions may run script code that throws, so success is judged by whether an exception is
 * pending. RefuseType and FailPending leave one pending, NativeError and IconError only build an
 * error for the caller to throw, and ReportListenerException and RaiseUncaught take the pending
 * one away.
 */
#include "js_values.h"

#include <cstdio>

#include "platform.h"

bool ToUtf8(const Napi::Value& value, std::string* out) {
  Napi::String text = value.ToString();
  // A Symbol, for one, cannot be converted and throws; `text` then holds no string to read.
  if (value.Env().IsExceptionPending()) return false;
  *out = text.Utf8Value();
  return !value.Env().IsExceptionPending();
}

bool ToInt32(const Napi::Value& value, int32_t* out) {
  Napi::Number number = value.ToNumber();
  // Text that is no number gives NaN, which reads as 0 without an error; larger numbers keep their
  // low 32 bits, so 4294967297 reads as 1.
  if (value.Env().IsExceptionPending()) return false;
  *out = number.Int32Value();
  return !value.Env().IsExceptionPending();
}

bool RefuseType(napi_env env, const std::string& message) {
  Napi::TypeError::New(env, message).ThrowAsJavaScriptException();
  return false;
}

bool FailPending(napi_env env) {
  // An exception already pending is kept, as it tells the script more than a general one.
  if (!Napi::Env(env).IsExceptionPending())
    Napi::Error::New(env).ThrowAsJavaScriptException();
  return false;
}

Napi::Error NativeError(Napi::Env env, const char* what, unsigned long code) {
  char message[160];
  // Longer text is cut to fit the buffer, terminator included.
  std::snprintf(message, sizeof(message), "quillbox: %s (system error %lu)",
                what, code);
  return Napi::Error::New(env, message);
}

Napi::Error IconError(Napi::Env env, const std::string& reason) {
  return Napi::Error::New(env, "quillbox: " + reason);
}

namespace {

// The error's stack where it has one, else its text; never throws.
std::string Describe(napi_env env, napi_value error) {
  std::string text = "(unprintable)";
  napi_value stack = nullptr;
  bool hasStack = false;
  napi_valuetype type = napi_undefined;
  // A thrown primitive, as in `throw "no"`, has no stack to look up and is printed as its own
  // text.
  if (napi_typeof(env, error, &type) == napi_ok && type == napi_object &&
      napi_has_named_property(env, error, "stack", &hasStack) == napi_ok &&
      hasStack && napi_get_named_property(env, error, "stack", &stack) == napi_ok)
    error = stack;
  napi_value string = nullptr;
  size_t length = 0;
  if (napi_coerce_to_string(env, error, &string) == napi_ok &&
      napi_get_value_string_utf8(env, string, nullptr, 0, &length) == napi_ok) {
    text.assign(length, '\0');
    // The first call gave the length without the terminator; this one writes it too, over the
    // string's own.
    napi_get_value_string_utf8(env, string, text.data(), length + 1, &length);
  }
  // Reading the stack or the text may itself have thrown.
  napi_value ignored = nullptr;
  napi_get_and_clear_last_exception(env, &ignored);
  return text;
}

}  // namespace

void ReportListenerException(napi_env env, const std::string& event) {
  napi_value error = nullptr;
  // Taken off before Describe runs, whose conversions would fail while an exception is pending.
  if (napi_get_and_clear_last_exception(env, &error) != napi_ok ||
      error == nullptr)
    return;
  const std::string text = Describe(env, error);
  std::fprintf(stderr, "quillbox: the \"%s\" listener threw: %s\n",
               event.c_str(), text.c_str());
  std::fflush(stderr);
}

void RaiseUncaught(napi_env env) {
  // Handed over explicitly, the exception no longer counts as pending while
  // an "uncaughtException" handler runs.
  napi_value error = nullptr;
  if (napi_get_and_clear_last_exception(env, &error) == napi_ok &&
      error != nullptr)
    napi_fatal_exception(env, error);
}

void ReportLastError() {
  // The code is fetched before fprintf runs, so printing cannot overwrite it.
  std::fprintf(stderr, "err:%lu\n", platform::LastErrorCode());
  std::fflush(stderr);
}
