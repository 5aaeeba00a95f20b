#include "icon_reader.h"

#include <string>

#include "data_url_icon.h"
#include "js_values.h"

namespace {

size_t TypedArrayElementSize(napi_typedarray_type type) {
  switch (type) {
    case napi_int8_array:
    case napi_uint8_array:
    case napi_uint8_clamped_array:
      return 1;
    case napi_int16_array:
    case napi_uint16_array:
      return 2;
    case napi_int32_array:
    case napi_uint32_array:
    case napi_float32_array:
      return 4;
    default:
      return 8;
  }
}

bool IsAbsent(const Napi::Value& value) {
  return value.IsUndefined() || value.IsNull();
}

enum class Bytes { kNone, kRead, kFailed };

// Copies the bytes an ArrayBufferView shows. The view's own data pointer is
// taken rather than its buffer's: a view over a SharedArrayBuffer has no
// ArrayBuffer to ask, and its bytes are copied like any others, as they
// stand at the time of the call (another thread writing them meanwhile is
// that thread's race, and the copy is what the tray keeps). kFailed leaves
// the failed lookup's exception pending for the caller to return with.
Bytes ReadBytes(const Napi::Value& value, IconImage* out) {
  napi_env env = value.Env();
  void* data = nullptr;
  size_t length = 0;
  napi_status status;
  if (value.IsTypedArray()) {
    napi_typedarray_type type;
    size_t elements = 0;
    status = napi_get_typedarray_info(env, value, &type, &elements, &data,
                                      nullptr, nullptr);
    length = elements * TypedArrayElementSize(type);
  } else if (value.IsDataView()) {
    status = napi_get_dataview_info(env, value, &length, &data, nullptr, nullptr);
  } else {
    return Bytes::kNone;
  }
  if (status != napi_ok) {
    FailPending(env);
    return Bytes::kFailed;
  }
  out->inMemory = true;
  // A detached buffer has no data and reads as no bytes.
  const uint8_t* begin = static_cast<const uint8_t*>(data);
  if (begin != nullptr) out->bytes.assign(begin, begin + length);
  return Bytes::kRead;
}

bool IsPair(const Napi::Value& value) {
  // IsObject() is also true for functions, which are read as paths instead.
  if (!value.IsObject() || value.IsFunction()) return false;
  napi_env env = value.Env();
  for (const char* side : {"light", "dark"}) {
    bool has = false;
    napi_value key = Napi::String::New(env, side);
    // A proxy's trap can throw here, so false may also mean a pending exception.
    if (napi_has_own_property(env, value, key, &has) != napi_ok) return false;
    if (has) return true;
  }
  return false;
}

// One picture: bytes, a data URL's bytes, or a path converted with String().
bool ReadImage(const Napi::Value& value, IconImage* out) {
  switch (ReadBytes(value, out)) {
    case Bytes::kRead:
      return true;
    case Bytes::kFailed:
      return false;
    case Bytes::kNone:
      break;
  }
  if (value.Env().IsExceptionPending()) return false;
  if (data_url_icon::Handles(value)) return data_url_icon::Decode(value, out);
  return ToUtf8(value, &out->path);
}

// A pair's side, which may itself be bytes or a path but not another pair.
bool ReadSide(const Napi::Object& pair, const char* name, IconImage* out,
              bool* present) {
  Napi::Env env = pair.Env();
  // Read once and kept, as a getter may run and could answer differently the second time.
  Napi::Value side = pair.Get(name);
  if (env.IsExceptionPending()) return false;
  *present = !IsAbsent(side);
  if (!*present) return true;
  // Without this, { light: { dark: "a.png" } } would have its inner object converted to the path
  // "[object Object]".
  if (IsPair(side))
    return RefuseType(env, std::string("quillbox: the icon's ") + name +
                               " side must be a path or bytes, not a pair");
  if (env.IsExceptionPending()) return false;
  return ReadImage(side, out);
}

}  // namespace

bool ReadIconSource(const Napi::Value& value, IconSource* out) {
  Napi::Env env = value.Env();
  const bool pair = IsPair(value);
  if (env.IsExceptionPending()) return false;
  if (!pair) return ReadImage(value, &out->light);
  Napi::Object object = value.As<Napi::Object>();
  bool hasLight = false;
  bool hasDark = false;
  // A failure on the light side skips the dark one, so no getter runs with an exception pending.
  if (!ReadSide(object, "light", &out->light, &hasLight) ||
      !ReadSide(object, "dark", &out->dark, &hasDark))
    return false;
  // Reached by { light: null }, which owns the property and so counts as a pair, yet gives no
  // picture.
  if (!hasLight && !hasDark)
    return RefuseType(env,
                      "quillbox: an icon pair needs a light or a dark picture");
  // One side stands for both themes.
  if (!hasLight) out->light = out->dark;
  if (!hasDark) out->dark = out->light;
  out->paired = true;
  return true;
}

bool IsIconValue(const Napi::Value& value) {
  return value.IsString() || value.IsTypedArray() || value.IsDataView() ||
         IsPair(value);
}
