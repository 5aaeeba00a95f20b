// Reading JavaScript values the way the tray's methods take them, and the
// errors the module raises or reports.
#ifndef QUILLBOX_JS_VALUES_H_
#define QUILLBOX_JS_VALUES_H_

#include <cstdint>
#include <string>

#include <napi.h>

// ToString, taken out as UTF-8. False when the conversion threw; its
// exception is then pending.
bool ToUtf8(const Napi::Value& value, std::string* out);

// ToNumber, read as a signed 32-bit integer; false with the exception
// pending when the conversion threw.
bool ToInt32(const Napi::Value& value, int32_t* out);

// Throws a TypeError with the message. Returns false, so that a reader can
// end with `return RefuseType(...)`.
bool RefuseType(napi_env env, const std::string& message);

// Makes sure an exception is pending after a Node-API call failed: the one
// the call left, or a plain Error when it left none. Returns false.
bool FailPending(napi_env env);

// "quillbox: <what> (system error <code>)".
Napi::Error NativeError(Napi::Env env, const char* what, unsigned long code);

// "quillbox: <reason>", for an icon argument whose bytes are not an icon.
Napi::Error IconError(Napi::Env env, const std::string& reason);

// Takes the exception that a listener left behind, so that it neither
// surfaces in an unrelated later call nor blocks the next event, and tells
// the developer about it on stderr.
void ReportListenerException(napi_env env, const std::string& event);

// Tells the developer on stderr ("err:<code>") that the desktop refused a
// request the script cannot be told of by a result, with the system's code
// of the last failure on this thread.
void ReportLastError();

// Hands the pending exception to the process as an uncaught exception, as
// for any callback that the event loop calls and that throws.
void RaiseUncaught(napi_env env);

#endif  // QUILLBOX_JS_VALUES_H_
