// NodeTray: one notification-area icon, its UI thread and hidden message
// window, and the JavaScript methods that act on it.
#ifndef QUILLBOX_TRAY_H_
#define QUILLBOX_TRAY_H_

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include <napi.h>

struct PopupRequest;

class NodeTray : public Napi::ObjectWrap<NodeTray> {
 public:
  static void Init(Napi::Env env, Napi::Object exports);

  explicit NodeTray(const Napi::CallbackInfo& info);
  ~NodeTray() override;

  // Calls the instance's own `emit` with the event name. JavaScript thread.
  void Emit(const std::string& name);

  // Environment clean-up hook of the main environment.
  static void OnMainEnvCleanup(void* unused);
  // Listener for the process's "exit" event.
  static Napi::Value OnProcessExit(const Napi::CallbackInfo& info);
  // Shuts down every tray that still exists.
  static void ShutdownAll();

 private:
  Napi::Value Destroy(const Napi::CallbackInfo& info);
  Napi::Value SetIcon(const Napi::CallbackInfo& info);
  Napi::Value SetToolTip(const Napi::CallbackInfo& info);
  Napi::Value ToggleWindow(const Napi::CallbackInfo& info);
  Napi::Value IsWindowVisible(const Napi::CallbackInfo& info);
  Napi::Value IsWindowMinimized(const Napi::CallbackInfo& info);
  Napi::Value Balloon(const Napi::CallbackInfo& info);
  Napi::Value ShowPopup(const Napi::CallbackInfo& info);

  bool Start();
  bool AddIcon();
  void Shutdown();
  void StopUiThread();

  static void RunUiThread(NodeTray* tray, HANDLE ready);
  void CreateMessageWindow();
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam,
                                     LPARAM lParam);
  LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam,
                        LPARAM lParam);
  void PostEvent(const char* name);
  void ShowPendingPopup();
  void CancelPendingPopup();

  std::wstring iconPath;
  HICON icon = nullptr;
  uint32_t iconId = 0;
  std::shared_ptr<std::thread> uiThread;
  HWND hwnd = nullptr;
  Napi::ObjectReference self;

  // Set by the UI thread when its window could not be made, before it
  // signals readiness.
  DWORD windowError = 0;
  // True while the tray is listed for the closures that look trays up.
  bool registered = false;
  // The UI thread's id, for a quit message when it has no window.
  DWORD uiThreadId = 0;
  // Set by Shutdown before it asks the UI thread to stop; a stop request
  // that arrives without it did not come from this tray.
  std::atomic<bool> stopRequested{false};
  // True while the UI thread is inside TrackPopupMenu.
  std::atomic<bool> trackingPopup{false};
  // The popup waiting for this tray's UI thread, handed over by showPopup.
  std::atomic<PopupRequest*> popupRequest{nullptr};
};

#endif  // QUILLBOX_TRAY_H_
