#include "icon_reader.h"

#include <string>

#include "data_url_icon.h"
#include "js_values.h"

namespace {

bool IsAbsent(const Napi::Value& value) {
  return value.IsUndefined() || value.IsNull();
}

// Copies the bytes an ArrayBufferView shows; false when `value` is none.
bool ReadBytes(const Napi::Value& value, IconImage* out) {
  const uint8_t* data = nullptr;
  size_t length = 0;
  if (value.IsTypedArray()) {
    Napi::TypedArray array = value.As<Napi::TypedArray>();
    data = static_cast<const uint8_t*>(array.ArrayBuffer().Data());
    if (data != nullptr) data += array.ByteOffset();
    length = array.ByteLength();
  } else if (value.IsDataView()) {
    Napi::DataView view = value.As<Napi::DataView>();
    data = static_cast<const uint8_t*>(view.Data());
    length = view.ByteLength();
  } else {
    return false;
  }
  out->inMemory = true;
  // A detached buffer has no data and reads as no bytes.
  if (data != nullptr) out->bytes.assign(data, data + length);
  return true;
}

bool IsPair(const Napi::Value& value) {
  if (!value.IsObject() || value.IsFunction()) return false;
  napi_env env = value.Env();
  for (const char* side : {"light", "dark"}) {
    bool has = false;
    napi_value key = Napi::String::New(env, side);
    if (napi_has_own_property(env, value, key, &has) != napi_ok) return false;
    if (has) return true;
  }
  return false;
}

// One picture: bytes, a data URL's bytes, or a path converted with String().
bool ReadImage(const Napi::Value& value, IconImage* out) {
  if (ReadBytes(value, out)) return true;
  if (value.Env().IsExceptionPending()) return false;
  if (data_url_icon::Handles(value)) return data_url_icon::Decode(value, out);
  return ToUtf8(value, &out->path);
}

// A pair's side, which may itself be bytes or a path but not another pair.
bool ReadSide(const Napi::Object& pair, const char* name, IconImage* out,
              bool* present) {
  Napi::Env env = pair.Env();
  Napi::Value side = pair.Get(name);
  if (env.IsExceptionPending()) return false;
  *present = !IsAbsent(side);
  if (!*present) return true;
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
  if (!ReadSide(object, "light", &out->light, &hasLight) ||
      !ReadSide(object, "dark", &out->dark, &hasDark))
    return false;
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
