// How the platform's events reach the script: the name and the details a
// listener receives for each, and the call of the tray object's own `emit`
// that delivers them. Given the object and its async context, it knows
// nothing of the tray that owns them. JavaScript thread only.
#ifndef QUILLBOX_TRAY_EVENTS_H_
#define QUILLBOX_TRAY_EVENTS_H_

#include <napi.h>

#include "platform.h"

namespace tray_events {

// The name a listener hears the event by; null for the events the script
// never sees (the shell's restart, the tray lost from outside, ...).
const char* EventName(platform::TrayEvent event);

// What produced the event ("mouse", "keyboard"), or null when the desktop
// does not say.
const char* EventSource(platform::TrayEvent event);

// Calls the object's own `emit` with the event name and, when given, one
// argument, in `context`. Nothing happens once the object has been
// collected, or when it has no callable emit.
void Emit(const Napi::ObjectReference& self, napi_async_context context,
          const char* name, napi_value argument = nullptr);

// Emits `name` with a details object that says where the pointer was
// and, when `source` is given, what produced the event.
void EmitWithDetails(const Napi::ObjectReference& self,
                     napi_async_context context, const char* name,
                     platform::EventPoint point, const char* source = nullptr);

}  // namespace tray_events

#endif  // QUILLBOX_TRAY_EVENTS_H_
