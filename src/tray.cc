#include "tray.h"

#include <shellapi.h>

#include <cstdio>
#include <string>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "async_call.h"
#include "text.h"

namespace {

constexpr UINT WM_TRAYICON = WM_USER + 100;
// Posted by Shutdown to the tray's own window; see HandleMessage.
constexpr UINT WM_TRAY_STOP = WM_USER + 101;
constexpr WORD TRAY_SHOW_POPUP = WM_USER + 102;
constexpr WORD NIN_BALLOONUSERCLICK_CODE = WM_USER + 5;
constexpr UINT_PTR TIMER_ID = 0;
constexpr DWORD DEFAULT_BALLOON_MS = 5000;
constexpr wchar_t CLASS_NAME[] = L"node_trayicon_msg_window_2a0b1c8d";
constexpr wchar_t WINDOW_TITLE[] = L"trayicon_msg_window";

static_assert(sizeof(NOTIFYICONDATAW) == 976, "the full 64-bit record");
static_assert(sizeof(WNDCLASSEXW) == 80, "WNDCLASSEXW");

uint32_t nextTrayId = 2;
const UINT taskbarCreatedMessage = RegisterWindowMessageW(L"TaskbarCreated");

// One popup in flight per process: the menu being shown, or null. Each
// popup's outcome travels in its own request, so no outcome is shared.
std::atomic<HMENU> pendingPopupMenu{nullptr};

// Trays by icon id, for the closures that the UI threads post: a closure
// names its tray by id, which is never reused, and finds it here only while
// the native object exists. Touched on the JavaScript thread only.
std::unordered_map<uint32_t, NodeTray*>& LiveTrays() {
  static auto* trays = new std::unordered_map<uint32_t, NodeTray*>();
  return *trays;
}

// The environment whose loop is the host's default loop, the only one in
// which trays can run, until it starts to tear down.
napi_env mainEnv = nullptr;

async_queue& Queue() { return *asyncCall.queue; }

void ReportLastError() {
  std::fprintf(stderr, "err:%lu\n", static_cast<unsigned long>(GetLastError()));
  std::fflush(stderr);
}

std::wstring Utf8ToWide(const std::string& utf8) {
  if (utf8.empty()) return std::wstring();
  const int size = static_cast<int>(utf8.size());
  const int units =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<size_t>(units), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), units);
  return wide;
}

// ToString, taken out as UTF-8. False when the conversion threw; its
// exception is then pending.
bool ToUtf8(const Napi::Value& value, std::string* out) {
  Napi::String text = value.ToString();
  if (value.Env().IsExceptionPending()) return false;
  *out = text.Utf8Value();
  return !value.Env().IsExceptionPending();
}

bool ToWide(const Napi::Value& value, std::wstring* out) {
  std::string utf8;
  if (!ToUtf8(value, &utf8)) return false;
  *out = Utf8ToWide(utf8);
  return true;
}

// ToNumber, read as a signed 32-bit integer.
bool ToInt32(const Napi::Value& value, int32_t* out) {
  Napi::Number number = value.ToNumber();
  if (value.Env().IsExceptionPending()) return false;
  *out = number.Int32Value();
  return !value.Env().IsExceptionPending();
}

NOTIFYICONDATAW IconRecord(HWND window, uint32_t id, UINT flags) {
  NOTIFYICONDATAW data = {sizeof(data)};
  data.hWnd = window;
  data.uID = id;
  data.uFlags = flags;
  return data;
}

HICON LoadIconFile(const std::wstring& path) {
  return static_cast<HICON>(LoadImageW(nullptr, path.c_str(), IMAGE_ICON, 0, 0,
                                       LR_LOADFROMFILE));
}

HWND FindWindowByTitle(const std::string& title) {
  const std::wstring wide = Utf8ToWide(title);
  return FindWindowW(nullptr, wide.c_str());
}

// The window classes this module registered, unregistered when it unloads.
class RegisteredClasses {
 public:
  ~RegisteredClasses() {
    for (const std::wstring& name : names)
      UnregisterClassW(name.c_str(), GetModuleHandleW(nullptr));
  }
  std::vector<std::wstring> names;
};

// Registers the message window class under `name`; 0 on failure.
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

Napi::Error NativeError(Napi::Env env, const char* what, DWORD code) {
  char message[160];
  std::snprintf(message, sizeof(message), "quillbox: %s (system error %lu)",
                what, static_cast<unsigned long>(code));
  return Napi::Error::New(env, message);
}

bool IsMainEnv(napi_env env) {
  uv_loop_t* loop = nullptr;
  return napi_get_uv_event_loop(env, &loop) == napi_ok &&
         loop == uv_default_loop();
}

// Takes the exception that a listener left behind so that it neither
// surfaces in an unrelated later call nor blocks the next event, and tells
// the developer about it.
void ReportListenerException(napi_env env, const std::string& event) {
  napi_value error = nullptr;
  if (napi_get_and_clear_last_exception(env, &error) != napi_ok ||
      error == nullptr)
    return;
  std::string text = "(unprintable)";
  napi_value stack = nullptr;
  bool hasStack = false;
  napi_valuetype type = napi_undefined;
  if (napi_typeof(env, error, &type) == napi_ok && type == napi_object &&
      napi_has_named_property(env, error, "stack", &hasStack) == napi_ok &&
      hasStack && napi_get_named_property(env, error, "stack", &stack) == napi_ok)
    error = stack;
  napi_value string = nullptr;
  size_t length = 0;
  if (napi_coerce_to_string(env, error, &string) == napi_ok &&
      napi_get_value_string_utf8(env, string, nullptr, 0, &length) == napi_ok) {
    text.assign(length, '\0');
    napi_get_value_string_utf8(env, string, text.data(), length + 1, &length);
  }
  // Reading the stack or the text may itself have thrown.
  napi_value ignored = nullptr;
  napi_get_and_clear_last_exception(env, &ignored);
  std::fprintf(stderr, "quillbox: the \"%s\" listener threw: %s\n",
               event.c_str(), text.c_str());
  std::fflush(stderr);
}

}  // namespace

// One showPopup call: the menu and where its outcome goes. Owned by its
// PopupWorker; the tray's UI thread uses it only between taking it from
// `popupRequest` and signalling `done`.
struct PopupRequest {
  HMENU menu = nullptr;
  HANDLE done = nullptr;
  int32_t outcome = -1;

  // Publishes the outcome and wakes the worker. The request must not be
  // touched afterwards: the worker may free it at once.
  void Finish(int32_t result) {
    if (menu != nullptr) DestroyMenu(menu);
    outcome = result;
    pendingPopupMenu.store(nullptr, std::memory_order_release);
    SetEvent(done);
  }
};

namespace {

// Waits on a pool thread for the outcome of one popup, then calls the
// script's callback with it on the JavaScript thread.
class PopupWorker : public Napi::AsyncWorker {
 public:
  PopupWorker(Napi::Env env, const Napi::Value& callback)
      : Napi::AsyncWorker(env) {
    if (callback.IsFunction())
      this->callback = Napi::Persistent(callback.As<Napi::Function>());
  }
  ~PopupWorker() override {
    if (request.done != nullptr) CloseHandle(request.done);
  }

  // Prepares a request that the UI thread will answer; false when the
  // wake-up event cannot be had.
  bool Prepare(HMENU menu) {
    request.done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (request.done == nullptr) return false;
    request.menu = menu;
    return true;
  }

  PopupRequest* Request() { return &request; }

  void Execute() override {
    if (request.done != nullptr) WaitForSingleObject(request.done, INFINITE);
    result = request.outcome;
  }

  void OnOK() override {
    if (callback.IsEmpty()) return;
    Napi::Env env = Env();
    Napi::HandleScope scope(env);
    napi_value args[] = {env.Undefined(), Napi::Number::New(env, result)};
    napi_value ignored = nullptr;
    if (napi_call_function(env, env.Undefined(), callback.Value(), 2, args,
                           &ignored) == napi_pending_exception) {
      // A callback that throws is an uncaught exception, as for any callback
      // called from the event loop; handed over explicitly, it no longer
      // counts as pending while an "uncaughtException" handler runs.
      napi_value error = nullptr;
      napi_get_and_clear_last_exception(env, &error);
      napi_fatal_exception(env, error);
    }
  }

 private:
  PopupRequest request;
  Napi::FunctionReference callback;
  int32_t result = -1;
};

// Builds the menu from the items. Returns null, with the exception pending
// and nothing left behind, when an item cannot be read; an items value that
// is not an array gives an empty menu and a pending exception.
HMENU BuildPopupMenu(const Napi::Value& items) {
  napi_env env = items.Env();
  HMENU menu = CreatePopupMenu();
  for (uint32_t index = 0;; ++index) {
    // Read anew every time: a getter may lengthen or shorten the array.
    uint32_t length = 0;
    if (napi_get_array_length(env, items, &length) != napi_ok) {
      Napi::Error::New(env).ThrowAsJavaScriptException();
      length = 0;
    }
    if (index >= length) return menu;
    napi_value element = nullptr;
    napi_value id = nullptr;
    napi_value title = nullptr;
    int32_t itemId = 0;
    std::string itemTitle;
    if (napi_get_element(env, items, index, &element) != napi_ok ||
        napi_get_named_property(env, element, "id", &id) != napi_ok ||
        !ToInt32(Napi::Value(env, id), &itemId) ||
        napi_get_named_property(env, element, "title", &title) != napi_ok ||
        !ToUtf8(Napi::Value(env, title), &itemTitle)) {
      if (!Napi::Env(env).IsExceptionPending())
        Napi::Error::New(env).ThrowAsJavaScriptException();
      DestroyMenu(menu);
      return nullptr;
    }
    const UINT flags = IsSeparatorTitle(itemTitle) ? MF_SEPARATOR : MF_STRING;
    AppendMenuW(menu, flags,
                static_cast<UINT_PTR>(static_cast<intptr_t>(itemId)),
                Utf8ToWide(itemTitle).c_str());
  }
}

}  // namespace

void NodeTray::ShutdownAll() {
  for (auto& entry : LiveTrays()) entry.second->Shutdown();
}

// The environment's clean-up runs when the loop ends by itself; it also keeps
// closures from reaching the environment afterwards.
void NodeTray::OnMainEnvCleanup(void*) {
  ShutdownAll();
  mainEnv = nullptr;
}

// process.exit() and an uncaught exception end the process without cleaning
// up the environment, but they do emit "exit". Without this, the icons of
// trays still alive would stay in the notification area as ghosts.
Napi::Value NodeTray::OnProcessExit(const Napi::CallbackInfo& info) {
  ShutdownAll();
  return info.Env().Undefined();
}

namespace {

void ListenForProcessExit(Napi::Env env, Napi::Function listener) {
  Napi::Value process = env.Global().Get("process");
  if (!process.IsObject()) return;
  Napi::Value on = process.As<Napi::Object>().Get("on");
  if (!on.IsFunction()) return;
  on.As<Napi::Function>().Call(process, {Napi::String::New(env, "exit"), listener});
}

}  // namespace

void NodeTray::Init(Napi::Env env, Napi::Object exports) {
  Napi::HandleScope scope(env);
  Napi::Function constructor = DefineClass(
      env, "NodeTray",
      {
          InstanceMethod("destroy", &NodeTray::Destroy),
          InstanceMethod("setIcon", &NodeTray::SetIcon),
          InstanceMethod("setToolTip", &NodeTray::SetToolTip),
          InstanceMethod("toggleWindow", &NodeTray::ToggleWindow),
          InstanceMethod("isWindowVisible", &NodeTray::IsWindowVisible),
          InstanceMethod("isWindowMinimized", &NodeTray::IsWindowMinimized),
          InstanceMethod("balloon", &NodeTray::Balloon),
          InstanceMethod("showPopup", &NodeTray::ShowPopup),
      });
  // The class reference lives as long as its environment and is released
  // with it, so no environment is ever used after it has ended.
  if (!constructor.IsEmpty()) {
    auto* reference = new Napi::FunctionReference(Napi::Persistent(constructor));
    env.SetInstanceData(reference);
  }
  if (IsMainEnv(env) && mainEnv == nullptr) {
    mainEnv = env;
    napi_add_env_cleanup_hook(env, OnMainEnvCleanup, nullptr);
    ListenForProcessExit(env, Napi::Function::New(env, OnProcessExit));
  }
  exports.Set("NodeTray", constructor);
}

NodeTray::NodeTray(const Napi::CallbackInfo& info)
    : Napi::ObjectWrap<NodeTray>(info) {
  Napi::Env env = info.Env();
  if (env.IsExceptionPending()) return;
  // The events of every tray are delivered on the host's main loop, and the
  // tray registry belongs to the main thread.
  if (env != mainEnv) {
    Napi::Error::New(env,
                     "quillbox: a NodeTray can only be created on the main "
                     "thread")
        .ThrowAsJavaScriptException();
    return;
  }
  iconId = nextTrayId++;
  Napi::Object object = info.This().ToObject();
  if (env.IsExceptionPending()) return;
  self = Napi::Weak(object);
  if (!ToWide(info[0], &iconPath)) return;
  LiveTrays()[iconId] = this;
  registered = true;
  Start();
}

NodeTray::~NodeTray() {
  Shutdown();
  // An icon loaded by setIcon after destroy() has no other owner left.
  if (icon != nullptr) DestroyIcon(icon);
  if (registered) LiveTrays().erase(iconId);
}

bool NodeTray::Start() {
  Napi::Env env = Env();
  // Without its queue the tray could show an icon but never deliver an
  // event or a popup's outcome.
  if (!Queue().ready()) {
    NativeError(env, "could not set up the event queue", ERROR_INVALID_HANDLE)
        .ThrowAsJavaScriptException();
    return false;
  }
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (ready == nullptr) {
    NativeError(env, "could not create the tray's start-up event",
                GetLastError())
        .ThrowAsJavaScriptException();
    return false;
  }
  try {
    uiThread = std::make_shared<std::thread>(RunUiThread, this, ready);
  } catch (const std::system_error& error) {
    CloseHandle(ready);
    NativeError(env, "could not start the tray's UI thread",
                static_cast<DWORD>(error.code().value()))
        .ThrowAsJavaScriptException();
    return false;
  }
  WaitForSingleObject(ready, INFINITE);
  CloseHandle(ready);
  if (hwnd == nullptr) {
    StopUiThread();
    NativeError(env, "could not create the tray's message window", windowError)
        .ThrowAsJavaScriptException();
    return false;
  }
  // A running tray keeps the process alive, as a listening server would.
  Queue().hold();
  icon = LoadIconFile(iconPath);
  return AddIcon();
}

void NodeTray::RunUiThread(NodeTray* tray, HANDLE ready) {
  MSG message;
  // Gives the thread its message queue before anyone may post to it.
  PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
  tray->uiThreadId = GetCurrentThreadId();
  tray->CreateMessageWindow();
  if (tray->hwnd != nullptr) SetTimer(tray->hwnd, TIMER_ID, 200, nullptr);
  SetEvent(ready);
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  // A popup handed over but never shown must not leave its worker waiting.
  tray->CancelPendingPopup();
  if (tray->hwnd != nullptr) {
    KillTimer(tray->hwnd, TIMER_ID);
    DestroyWindow(tray->hwnd);
    tray->hwnd = nullptr;
  }
}

void NodeTray::CreateMessageWindow() {
  const std::wstring className = MessageClassName(WindowProc);
  if (className.empty()) {
    windowError = GetLastError();
    return;
  }
  hwnd = CreateWindowExW(0, className.c_str(), WINDOW_TITLE, WS_POPUP, 0, 0, 0,
                         0, nullptr, nullptr, GetModuleHandleW(nullptr), this);
  if (hwnd == nullptr) windowError = GetLastError();
}

LRESULT CALLBACK NodeTray::WindowProc(HWND window, UINT message, WPARAM wParam,
                                      LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* tray =
      reinterpret_cast<NodeTray*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (tray == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  return tray->HandleMessage(window, message, wParam, lParam);
}

LRESULT NodeTray::HandleMessage(HWND window, UINT message, WPARAM wParam,
                                LPARAM lParam) {
  if (message == WM_TRAYICON) {
    switch (LOWORD(lParam)) {
      case WM_LBUTTONDOWN:
        PostEvent("click");
        break;
      case WM_RBUTTONUP:
        PostEvent("right-click");
        break;
      case NIN_BALLOONUSERCLICK_CODE:
        PostEvent("balloon-click");
        break;
      case TRAY_SHOW_POPUP:
        ShowPendingPopup();
        break;
    }
    return 1;
  }
  if (message == taskbarCreatedMessage && message != 0) {
    // The icon and its handle belong to the JavaScript thread, so the icon
    // is added again there, in turn with setIcon and destroy().
    const uint32_t id = iconId;
    Queue().post([id] {
      auto& trays = LiveTrays();
      auto found = trays.find(id);
      if (found != trays.end() && found->second->uiThread)
        found->second->AddIcon();
    });
    return 1;
  }
  if (message == WM_TRAY_STOP) {
    if (!stopRequested.load()) return 0;
    // A menu being tracked runs a loop of its own, which a quit message
    // does not end; close it first, and quit once it has returned.
    if (trackingPopup.load())
      EndMenu();
    else
      PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

void NodeTray::PostEvent(const char* name) {
  // The closure names the tray by id, not by address: the tray may be freed
  // before the closure runs.
  const uint32_t id = iconId;
  Queue().post([id, name] {
    if (mainEnv == nullptr) return;
    auto& trays = LiveTrays();
    auto found = trays.find(id);
    if (found != trays.end()) found->second->Emit(name);
  });
}

void NodeTray::Emit(const std::string& name) {
  napi_env env = self.Env();
  if (env == nullptr) return;
  Napi::HandleScope scope(env);
  Napi::Object object = self.Value();
  // The object has been collected and its finalizer has yet to run.
  if (object.IsEmpty()) return;
  napi_value emit = nullptr;
  if (napi_get_named_property(env, object, "emit", &emit) != napi_ok) {
    ReportListenerException(env, name);
    return;
  }
  napi_valuetype type = napi_undefined;
  // An object without a callable emit has nobody listening.
  if (napi_typeof(env, emit, &type) != napi_ok || type != napi_function) return;
  napi_value event = nullptr;
  if (napi_create_string_utf8(env, name.data(), name.size(), &event) != napi_ok)
    return;
  napi_value result = nullptr;
  if (napi_make_callback(env, nullptr, object, emit, 1, &event, &result) !=
      napi_ok)
    ReportListenerException(env, name);
}

bool NodeTray::AddIcon() {
  NOTIFYICONDATAW data = IconRecord(hwnd, iconId, NIF_MESSAGE | NIF_ICON);
  data.uCallbackMessage = WM_TRAYICON;
  data.hIcon = icon;
  return Shell_NotifyIconW(NIM_ADD, &data) != 0;
}

void NodeTray::Shutdown() {
  if (!uiThread) return;
  NOTIFYICONDATAW data = IconRecord(hwnd, iconId, 0);
  if (!Shell_NotifyIconW(NIM_DELETE, &data)) ReportLastError();
  if (icon != nullptr) {
    DestroyIcon(icon);
    icon = nullptr;
  }
  StopUiThread();
  // Every event the UI thread posted is queued by now; releasing the loop
  // through the same queue lets them all run first.
  Queue().post([] { Queue().release(); });
}

void NodeTray::StopUiThread() {
  stopRequested.store(true);
  if (hwnd == nullptr || !PostMessageW(hwnd, WM_TRAY_STOP, 0, 0)) {
    PostThreadMessageW(uiThreadId, WM_QUIT, 0, 0);
  }
  uiThread->join();
  uiThread.reset();
}

Napi::Value NodeTray::Destroy(const Napi::CallbackInfo& info) {
  Shutdown();
  return info.Env().Undefined();
}

Napi::Value NodeTray::SetIcon(const Napi::CallbackInfo& info) {
  std::wstring path;
  if (!ToWide(info[0], &path)) return Napi::Value();
  iconPath = std::move(path);
  if (icon != nullptr) {
    DestroyIcon(icon);
    icon = nullptr;
  }
  icon = LoadIconFile(iconPath);
  NOTIFYICONDATAW data = IconRecord(hwnd, iconId, NIF_ICON);
  data.hIcon = icon;
  if (!Shell_NotifyIconW(NIM_MODIFY, &data)) ReportLastError();
  return info.Env().Undefined();
}

Napi::Value NodeTray::SetToolTip(const Napi::CallbackInfo& info) {
  std::wstring tip;
  if (!ToWide(info[0], &tip)) return Napi::Value();
  NOTIFYICONDATAW data = IconRecord(hwnd, iconId, NIF_TIP);
  CopyTruncated(tip, data.szTip);
  if (!Shell_NotifyIconW(NIM_MODIFY, &data)) ReportLastError();
  return info.Env().Undefined();
}

Napi::Value NodeTray::Balloon(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  std::wstring title;
  std::wstring text;
  int32_t milliseconds = 0;
  // The display time is the third argument. Without one it is read from the
  // text, as earlier releases did, so that a call written for them keeps
  // its display time; a text that is not a number gives the default.
  const Napi::Value time = info[2].IsUndefined() ? info[1] : info[2];
  if (!ToWide(info[0], &title) || !ToWide(info[1], &text) ||
      !ToInt32(time, &milliseconds))
    return Napi::Value();
  // Without a window there is no icon to show the balloon beside.
  if (hwnd == nullptr) return Napi::Boolean::New(env, false);
  NOTIFYICONDATAW data = IconRecord(hwnd, iconId, NIF_INFO);
  CopyTruncated(title, data.szInfoTitle);
  CopyTruncated(text, data.szInfo);
  data.uTimeout =
      milliseconds == 0 ? DEFAULT_BALLOON_MS : static_cast<UINT>(milliseconds);
  data.dwInfoFlags = NIIF_INFO;
  return Napi::Boolean::New(env, Shell_NotifyIconW(NIM_MODIFY, &data) != 0);
}

Napi::Value NodeTray::ToggleWindow(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  std::string title;
  if (!ToUtf8(info[0], &title)) return Napi::Value();
  HWND window = FindWindowByTitle(title);
  if (window == nullptr) return Napi::Boolean::New(env, true);
  if (::IsWindowVisible(window))
    return Napi::Boolean::New(env, ShowWindow(window, SW_HIDE) == 0);
  const bool wasHidden = ShowWindow(window, SW_SHOWNORMAL) == 0;
  SetForegroundWindow(window);
  return Napi::Boolean::New(env, wasHidden);
}

Napi::Value NodeTray::IsWindowVisible(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  std::string title;
  if (!ToUtf8(info[0], &title)) return Napi::Value();
  HWND window = FindWindowByTitle(title);
  return Napi::Boolean::New(env, window != nullptr && ::IsWindowVisible(window));
}

Napi::Value NodeTray::IsWindowMinimized(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  std::string title;
  if (!ToUtf8(info[0], &title)) return Napi::Value();
  HWND window = FindWindowByTitle(title);
  if (window == nullptr) return Napi::Boolean::New(env, false);
  WINDOWPLACEMENT placement = {sizeof(placement)};
  const bool placed = GetWindowPlacement(window, &placement) != 0;
  const bool visible = ::IsWindowVisible(window) != 0;
  return Napi::Boolean::New(
      env, placed && visible && placement.showCmd == SW_SHOWMINIMIZED);
}

Napi::Value NodeTray::ShowPopup(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  HMENU menu = BuildPopupMenu(info[0]);
  // The callback is called once for every call, also when reading the items
  // threw; that exception is set aside while the worker is made and queued.
  napi_value error = nullptr;
  const bool failed = env.IsExceptionPending();
  if (failed) napi_get_and_clear_last_exception(env, &error);
  auto* worker = new PopupWorker(env, info[1]);
  HMENU idle = nullptr;
  // The menu is shown only if this tray can show it and no other popup is in
  // flight; otherwise it is destroyed here and the callback hears -1.
  if (menu != nullptr && hwnd != nullptr && uiThread &&
      pendingPopupMenu.compare_exchange_strong(idle, menu,
                                               std::memory_order_acq_rel)) {
    if (!worker->Prepare(menu)) {
      DestroyMenu(menu);
      pendingPopupMenu.store(nullptr, std::memory_order_release);
    } else {
      popupRequest.store(worker->Request(), std::memory_order_release);
      if (!PostMessageW(hwnd, WM_TRAYICON, 0, TRAY_SHOW_POPUP)) {
        PopupRequest* request = popupRequest.exchange(nullptr);
        if (request != nullptr) request->Finish(-1);
      }
    }
  } else if (menu != nullptr) {
    DestroyMenu(menu);
  }
  worker->Queue();
  if (failed) napi_throw(env, error);
  return env.Undefined();
}

void NodeTray::ShowPendingPopup() {
  // Takes the request only if one was handed over; a stray message finds
  // nothing to show.
  PopupRequest* request = popupRequest.exchange(nullptr, std::memory_order_acq_rel);
  if (request == nullptr) return;
  int32_t outcome = -1;
  POINT cursor;
  // A tray that is being destroyed shows nothing more.
  if (!stopRequested.load() && GetCursorPos(&cursor)) {
    SetForegroundWindow(hwnd);
    trackingPopup.store(true);
    outcome = TrackPopupMenu(request->menu, TPM_RETURNCMD | TPM_RIGHTBUTTON,
                             cursor.x, cursor.y, 0, hwnd, nullptr);
    trackingPopup.store(false);
    PostMessageW(hwnd, WM_NULL, 0, 0);
  }
  request->Finish(outcome);
  if (stopRequested.load()) PostQuitMessage(0);
}

void NodeTray::CancelPendingPopup() {
  PopupRequest* request = popupRequest.exchange(nullptr, std::memory_order_acq_rel);
  if (request != nullptr) request->Finish(-1);
}
