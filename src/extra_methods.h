// The tray's methods that came after the add-on's own class took the shape
// scripts rely on (eight methods on its prototype, NodeTray its only export).
// The package's JavaScript puts them on NodeTray's prototype; the add-on
// keeps them on the prototype of its exports object, out of its own keys.
#ifndef QUILLBOX_EXTRA_METHODS_H_
#define QUILLBOX_EXTRA_METHODS_H_

#include <napi.h>

namespace extra_methods {

// Gives `exports` a prototype that holds the extra methods, each a function
// to call with a tray as its receiver, and trayAvailable, which takes none.
void Attach(Napi::Env env, Napi::Object exports);

}  // namespace extra_methods

#endif  // QUILLBOX_EXTRA_METHODS_H_
