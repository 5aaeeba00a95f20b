/*
 * Keeps a process-wide map from id to tray pointer without owning the trays; lookups answer only
 * while a main environment is set.
 */
#include "tray_registry.h"

#include <unordered_map>


namespace tray_registry {
namespace {

napi_env mainEnv = nullptr;
uint32_t nextId = 2;

std::unordered_map<uint32_t, LiveTray*>& Trays() {
  static auto* trays = new std::unordered_map<uint32_t, LiveTray*>();
  return *trays;
}

}  // namespace

napi_env MainEnv() { return mainEnv; }
void SetMainEnv(napi_env env) { mainEnv = env; }
uint32_t NextId() { return nextId++; }
void Add(uint32_t id, LiveTray* tray) { Trays()[id] = tray; }
void Remove(uint32_t id) { Trays().erase(id); }

LiveTray* Find(uint32_t id) {
  if (mainEnv == nullptr) return nullptr;
  auto found = Trays().find(id);
  return found == Trays().end() ? nullptr : found->second;
}

void ShutdownAll() {
  // Entries stay listed here; a Shutdown that called Add or Remove could invalidate the loop's
  // iterator.
  for (auto& entry : Trays()) entry.second->Shutdown();
}

}  // namespace tray_registry
