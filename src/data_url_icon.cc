#include "data_url_icon.h"

#include <map>
#include <mutex>

#include "js_values.h"

namespace data_url_icon {
namespace {

// One decoder for each environment, dropped with the environment. Workers
// load the package on threads of their own (a worker may read an icon and be
// refused a tray all the same), so the map is shared under a lock; each
// reference is only ever used on its own environment's thread.
std::mutex decodersLock;

std::map<napi_env, Napi::FunctionReference>& Decoders() {
  static auto* decoders = new std::map<napi_env, Napi::FunctionReference>();
  return *decoders;
}

void Forget(void* env) {
  std::lock_guard<std::mutex> hold(decodersLock);
  Decoders().erase(static_cast<napi_env>(env));
}

// The environment's decoder, or null when the package registered none.
Napi::FunctionReference* DecoderOf(napi_env env) {
  std::lock_guard<std::mutex> hold(decodersLock);
  auto found = Decoders().find(env);
  return found == Decoders().end() ? nullptr : &found->second;
}

bool StartsWithData(const Napi::Value& value) {
  // Five characters and the terminator are all the prefix needs.
  char head[6] = {0};
  size_t copied = 0;
  if (napi_get_value_string_utf8(value.Env(), value, head, sizeof(head),
                                 &copied) != napi_ok ||
      copied < 5)
    return false;
  const char* prefix = "data:";
  for (int i = 0; i < 5; ++i) {
    const char c = head[i] >= 'A' && head[i] <= 'Z' ? head[i] - 'A' + 'a' : head[i];
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

Napi::Value SetDecoder(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  if (!info[0].IsFunction()) {
    RefuseType(env, "quillbox: the data URL decoder must be a function");
    return Napi::Value();
  }
  Napi::FunctionReference decoder = Napi::Persistent(info[0].As<Napi::Function>());
  bool first = false;
  {
    std::lock_guard<std::mutex> hold(decodersLock);
    auto& decoders = Decoders();
    first = decoders.find(env) == decoders.end();
    decoders[env] = std::move(decoder);
  }
  if (first) napi_add_env_cleanup_hook(env, Forget, static_cast<napi_env>(env));
  return env.Undefined();
}

bool Handles(const Napi::Value& value) {
  return value.IsString() && DecoderOf(value.Env()) != nullptr &&
         StartsWithData(value);
}

bool Decode(const Napi::Value& value, IconImage* out) {
  Napi::Env env = value.Env();
  Napi::FunctionReference* decoder = DecoderOf(env);
  if (decoder == nullptr)
    return RefuseType(env, "quillbox: no data URL decoder was registered");
  Napi::Value bytes = decoder->Call({value});
  if (env.IsExceptionPending()) return false;
  if (!bytes.IsTypedArray())
    return RefuseType(env, "quillbox: the data URL decoder gave no bytes");
  Napi::TypedArray array = bytes.As<Napi::TypedArray>();
  const uint8_t* data = static_cast<const uint8_t*>(array.ArrayBuffer().Data());
  out->inMemory = true;
  out->path.clear();
  if (data != nullptr)
    out->bytes.assign(data + array.ByteOffset(), data + array.ByteOffset() + array.ByteLength());
  return true;
}

}  // namespace data_url_icon
