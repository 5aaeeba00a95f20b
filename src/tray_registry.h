// The live trays of the process, by id, and the main environment they run
// in. The platform's threads post closures that name a tray by id, which is
// never reused; a closure finds its tray here only while the native object
// exists. Touched on the main JavaScript thread only.
#ifndef QUILLBOX_TRAY_REGISTRY_H_
#define QUILLBOX_TRAY_REGISTRY_H_

#include <cstdint>

#include <napi.h>

class NodeTray;

namespace tray_registry {

// The environment whose loop is the host's default loop, the only one in
// which trays can run, until it starts to tear down; null otherwise.
napi_env MainEnv();
void SetMainEnv(napi_env env);

uint32_t NextId();
void Add(uint32_t id, NodeTray* tray);
void Remove(uint32_t id);
// The tray with this id, or null once it is gone or the environment ended.
NodeTray* Find(uint32_t id);
// Shuts down every tray that still exists.
void ShutdownAll();

}  // namespace tray_registry

#endif  // QUILLBOX_TRAY_REGISTRY_H_
