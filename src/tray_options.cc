#include "tray_options.h"

#include <string>

#include "guid_text.h"
#include "js_values.h"

namespace {

bool ReadGuid(const Napi::Value& guid, platform::TrayIdentity* identity) {
  if (guid.IsUndefined()) return true;
  // A GUID that is converted rather than checked would give a silently
  // different identity, and the user's placement of the icon would be lost.
  std::string text;
  if (!guid.IsString() || !ToUtf8(guid, &text) ||
      !guid_text::Parse(text, &identity->guid))
    return RefuseType(guid.Env(),
                      "quillbox: options.guid must be a GUID string such as "
                      "\"6b3a4f0e-2c1d-4e5f-9a8b-7c6d5e4f3a2b\", with or "
                      "without braces");
  identity->hasGuid = true;
  return true;
}

bool ReadClickDelay(const Napi::Value& clickDelay, bool* into) {
  if (clickDelay.IsUndefined()) return true;
  // Checked rather than converted: a string such as "false" would otherwise
  // turn the delay on.
  if (!clickDelay.IsBoolean())
    return RefuseType(clickDelay.Env(),
                      "quillbox: options.clickDelay must be a boolean");
  *into = clickDelay.As<Napi::Boolean>().Value();
  return true;
}

}  // namespace

bool ReadTrayOptions(const Napi::Value& options, platform::TrayOptions* into) {
  Napi::Env env = options.Env();
  if (options.IsUndefined()) return true;
  // null is refused with the rest: an options object left out is undefined.
  if (!options.IsObject() || options.IsNull() || options.IsFunction())
    return RefuseType(env, "quillbox: a NodeTray's options must be an object");
  const Napi::Object object = options.As<Napi::Object>();
  const Napi::Value guid = object.Get("guid");
  if (env.IsExceptionPending() || !ReadGuid(guid, &into->identity))
    return false;
  const Napi::Value clickDelay = object.Get("clickDelay");
  if (env.IsExceptionPending()) return false;
  return ReadClickDelay(clickDelay, &into->clickDelay);
}
