#include "tray_options.h"

#include <string>

#include "guid_text.h"
#include "js_values.h"

bool ReadTrayOptions(const Napi::Value& options,
                     platform::TrayIdentity* identity) {
  Napi::Env env = options.Env();
  if (options.IsUndefined()) return true;
  // null is refused with the rest: an options object left out is undefined.
  if (!options.IsObject() || options.IsNull() || options.IsFunction())
    return RefuseType(env, "quillbox: a NodeTray's options must be an object");
  const Napi::Value guid = options.As<Napi::Object>().Get("guid");
  if (env.IsExceptionPending()) return false;
  if (guid.IsUndefined()) return true;
  // A GUID that is converted rather than checked would give a silently
  // different identity, and the user's placement of the icon would be lost.
  std::string text;
  if (!guid.IsString() || !ToUtf8(guid, &text) ||
      !guid_text::Parse(text, &identity->guid))
    return RefuseType(env,
                      "quillbox: options.guid must be a GUID string such as "
                      "\"6b3a4f0e-2c1d-4e5f-9a8b-7c6d5e4f3a2b\", with or "
                      "without braces");
  identity->hasGuid = true;
  return true;
}
