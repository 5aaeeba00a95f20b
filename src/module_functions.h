// The module's functions that belong to no tray: trayAvailable, which asks
// the desktop, and setDataUrlDecoder, with which the package registers its
// decoder once, on loading. The add-on keeps them on the prototype of its
// exports object, out of its own keys, which are NodeTray alone.
#ifndef QUILLBOX_MODULE_FUNCTIONS_H_
#define QUILLBOX_MODULE_FUNCTIONS_H_

#include <napi.h>

namespace module_functions {

// Gives `exports` a prototype that holds the module's functions.
void Attach(Napi::Env env, Napi::Object exports);

}  // namespace module_functions

#endif  // QUILLBOX_MODULE_FUNCTIONS_H_
