// Module registration on Linux, where an add-on binds to the host's Node-API
// and libuv functions as any shared object binds to its executable's
// symbols.
//
// The process hooks are empty: every tray's item lives on the tray's own bus
// connection, which the kernel closes however the process ends, and the
// watcher then forgets the item.
#include <node_api.h>

#include "addon.h"
#include "platform.h"

void platform::InstallProcessHooks() {}
void platform::NoteSignalListeners(bool, bool) {}

NAPI_MODULE(quillbox, InitModule)
