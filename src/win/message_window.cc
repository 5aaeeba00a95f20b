#include "win/message_window.h"

#include <string>
#include <system_error>
#include <vector>

#include "win/display_scale.h"

namespace {

constexpr UINT_PTR TIMER_ID = 0;
constexpr UINT TIMER_MS = 200;
constexpr wchar_t CLASS_NAME[] = L"node_trayicon_msg_window_2a0b1c8d";
constexpr wchar_t WINDOW_TITLE[] = L"trayicon_msg_window";

// The window classes this module registered, unregistered when it unloads.
class RegisteredClasses {
 public:
  ~RegisteredClasses() {
    for (const std::wstring& name : names)
      UnregisterClassW(name.c_str(), GetModuleHandleW(nullptr));
  }
  std::vector<std::wstring> names;
};

ATOM RegisterMessageClass(const wchar_t* name, WNDPROC procedure) {
  WNDCLASSEXW windowClass = {sizeof(windowClass)};
  windowClass.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  windowClass.lpszClassName = name;
  return RegisterClassExW(&windowClass);
}

// A name of this copy of the module alone, for when another copy loaded from
// another file has registered the usual one with its own window procedure.
std::wstring PerCopyClassName() {
  HMODULE self = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                         GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&PerCopyClassName), &self);
  std::wstring name = std::wstring(CLASS_NAME) + L"_";
  auto address = reinterpret_cast<uintptr_t>(self);
  for (int shift = 60; shift >= 0; shift -= 4)
    name += L"0123456789abcdef"[(address >> shift) & 0xF];
  return name;
}

// The class name this module uses, registering it on first use. Empty when
// no class could be registered. Runs on a UI thread, only while the
// constructor that started it waits, so calls never overlap.
std::wstring MessageClassName(WNDPROC procedure) {
  static RegisteredClasses registered;
  if (!registered.names.empty()) return registered.names.front();
  std::wstring name = CLASS_NAME;
  if (RegisterMessageClass(name.c_str(), procedure) == 0) {
    if (GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return std::wstring();
    name = PerCopyClassName();
    if (RegisterMessageClass(name.c_str(), procedure) == 0)
      return std::wstring();
  }
  registered.names.push_back(name);
  return name;
}

}  // namespace

MessageWindow::MessageWindow(Client* client) : client(client) {}

MessageWindow::~MessageWindow() { Stop(); }

DWORD MessageWindow::Start(const char** what) {
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (ready == nullptr) {
    *what = "could not create the tray's start-up event";
    return GetLastError();
  }
  try {
    thread = std::make_unique<std::thread>(Run, this, ready);
  } catch (const std::system_error& error) {
    CloseHandle(ready);
    *what = "could not start the tray's UI thread";
    return static_cast<DWORD>(error.code().value());
  }
  WaitForSingleObject(ready, INFINITE);
  CloseHandle(ready);
  if (window() == nullptr) {
    const DWORD error = windowError;
    Stop();
    *what = "could not create the tray's message window";
    return error != 0 ? error : ERROR_INVALID_WINDOW_HANDLE;
  }
  return 0;
}

void MessageWindow::Stop() {
  if (!thread) return;
  stopRequested.store(true);
  HWND target = window();
  if (target == nullptr || !PostMessageW(target, WM_TRAY_STOP, 0, 0))
    PostThreadMessageW(threadId, WM_QUIT, 0, 0);
  thread->join();
  thread.reset();
}

void MessageWindow::Run(MessageWindow* self, HANDLE ready) {
  MSG message;
  // Gives the thread its message queue before anyone may post to it.
  PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
  self->threadId = GetCurrentThreadId();
  self->Create();
  HWND window = self->window();
  // The tray has always had this timer, and keeps it: it wakes the loop
  // every 200 ms even when nothing else happens. Nothing handles its
  // messages; they pass to DefWindowProcW and change nothing.
  if (window != nullptr) SetTimer(window, TIMER_ID, TIMER_MS, nullptr);
  SetEvent(ready);
  if (window == nullptr) return;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  self->client->OnLoopEnded(self->stopRequested.load());
  if (IsWindow(window)) {
    KillTimer(window, TIMER_ID);
    self->destroying = true;
    DestroyWindow(window);
  }
  self->hwnd.store(nullptr, std::memory_order_release);
}

// A top-level window, hidden, rather than a message-only one: the shell's
// "TaskbarCreated" broadcast reaches top-level windows only, and without it
// the icon could not come back after the shell restarts.
void MessageWindow::Create() {
  const std::wstring className = MessageClassName(WindowProc);
  if (className.empty()) {
    windowError = GetLastError();
    return;
  }
  // The tray's icon is drawn at the DPI of the display the window is on,
  // which the window sees only if it is made aware of it.
  display_scale::UsePerMonitorDpi();
  HWND created = CreateWindowExW(0, className.c_str(), WINDOW_TITLE, WS_POPUP,
                                 0, 0, 0, 0, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), this);
  if (created == nullptr) {
    windowError = GetLastError();
    return;
  }
  hwnd.store(created, std::memory_order_release);
  client->OnWindowCreated(created);
}

void MessageWindow::EndLoop() {
  endRequested.store(true);
  if (client->OnLoopEnding()) Quit();
}

LRESULT CALLBACK MessageWindow::WindowProc(HWND window, UINT message,
                                           WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self =
      reinterpret_cast<MessageWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  return self->Handle(window, message, wParam, lParam);
}

LRESULT MessageWindow::Handle(HWND window, UINT message, WPARAM wParam,
                              LPARAM lParam) {
  switch (message) {
    case WM_TRAY_STOP:
      if (stopRequested.load()) EndLoop();
      return 0;
    case WM_CLOSE:
      // Closed from outside (a graceful taskkill, a "close all windows"
      // tool): the tray ends itself in order rather than let the window be
      // destroyed under a loop that would go on serving nothing.
      EndLoop();
      return 0;
    case WM_DESTROY:
      // Destroyed by anyone but the loop's own end: the loop must not go on
      // without its window.
      if (!destroying) EndLoop();
      break;
  }
  LRESULT result = 0;
  if (client->OnMessage(message, wParam, lParam, &result)) return result;
  return DefWindowProcW(window, message, wParam, lParam);
}
