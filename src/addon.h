// The module's entry: what every environment that loads the module gets,
// and the process-wide state that only the main environment sets up.
#ifndef QUILLBOX_ADDON_H_
#define QUILLBOX_ADDON_H_

#include <node_api.h>

// The module's initialiser, registered by the platform's module code.
napi_value InitModule(napi_env env, napi_value exports);

#endif  // QUILLBOX_ADDON_H_
