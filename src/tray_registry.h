// The live trays of the process, by id, and the main environment they run
// in. The platform's threads post closures that name a tray by id, which is
// never reused; a closure finds its tray here only while the native object
// exists. Touched on the main JavaScript thread only.
#ifndef QUILLBOX_TRAY_REGISTRY_H_
#define QUILLBOX_TRAY_REGISTRY_H_

#include <cstdint>

#include <napi.h>

// What the registry's users ask of a live tray: the module's ending shuts
// it down, and a popup's outcome, arriving later, reaches the tray that
// showed it. Naming only this keeps the registry and the popups free of the
// JavaScript class.
class LiveTray {
 public:
  // Removes the icon and stops the platform's thread; a second call does
  // nothing.
  virtual void Shutdown() = 0;
  // True from a successful start until Shutdown.
  virtual bool IsRunning() const = 0;
  // The items the open standing menu shows, once it has closed; undefined
  // when it showed none.
  virtual Napi::Value TakeShownStanding() = 0;
  // Raises "menu-item" with the item chosen in the standing menu.
  virtual void EmitMenuItem(napi_value item) = 0;
  // Raises "menu-close" once the standing menu has closed, after the
  // "menu-item" of a choice made in it.
  virtual void EmitMenuClosed() = 0;
  // How many times the script has closed the tray's menu. A popup whose
  // outcome arrives after a close that came while it was open was
  // dismissed, even if the user's choice got there first.
  virtual uint32_t MenuCloses() const = 0;

 protected:
  ~LiveTray() = default;
};

namespace tray_registry {

// The environment whose loop is the host's default loop, the only one in
// which trays can run, until it starts to tear down; null otherwise.
napi_env MainEnv();
void SetMainEnv(napi_env env);

uint32_t NextId();
void Add(uint32_t id, LiveTray* tray);
void Remove(uint32_t id);
// The tray with this id, or null once it is gone or the environment ended.
LiveTray* Find(uint32_t id);
// Shuts down every tray that still exists.
void ShutdownAll();

}  // namespace tray_registry

#endif  // QUILLBOX_TRAY_REGISTRY_H_
