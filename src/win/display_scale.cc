#include "win/display_scale.h"

namespace display_scale {
namespace {

// Windows 10 1607 added these; they are looked up so that the add-on still
// loads where they are missing and falls back to the system's metrics.
using SetThreadContextFn = DPI_AWARENESS_CONTEXT(WINAPI*)(DPI_AWARENESS_CONTEXT);
using WindowContextFn = DPI_AWARENESS_CONTEXT(WINAPI*)(HWND);
using DpiForWindowFn = UINT(WINAPI*)(HWND);
using MetricsForDpiFn = int(WINAPI*)(int, UINT);
// shcore.dll's GetDpiForMonitor, with MDT_EFFECTIVE_DPI (0) as its type.
using DpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);

template <typename Fn>
Fn User32(const char* name) {
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  if (user32 == nullptr) return nullptr;
  return reinterpret_cast<Fn>(
      reinterpret_cast<void*>(GetProcAddress(user32, name)));
}

int MetricAt(UINT dpi, int metric) {
  static const auto metricsForDpi =
      User32<MetricsForDpiFn>("GetSystemMetricsForDpi");
  if (dpi == 0 || metricsForDpi == nullptr) return GetSystemMetrics(metric);
  return metricsForDpi(metric, dpi);
}

int IconSize(HWND window, int metric) {
  static const auto dpiForWindow = User32<DpiForWindowFn>("GetDpiForWindow");
  const UINT dpi =
      window != nullptr && dpiForWindow != nullptr ? dpiForWindow(window) : 0;
  return MetricAt(dpi, metric);
}

}  // namespace

void UsePerMonitorDpi() {
  static const auto setContext =
      User32<SetThreadContextFn>("SetThreadDpiAwarenessContext");
  if (setContext != nullptr)
    setContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
}

WindowDpiScope::WindowDpiScope(HWND window) {
  static const auto setContext =
      User32<SetThreadContextFn>("SetThreadDpiAwarenessContext");
  static const auto windowContext =
      User32<WindowContextFn>("GetWindowDpiAwarenessContext");
  if (setContext == nullptr || windowContext == nullptr || window == nullptr)
    return;
  const DPI_AWARENESS_CONTEXT context = windowContext(window);
  if (context != nullptr) previous = setContext(context);
}

WindowDpiScope::~WindowDpiScope() {
  static const auto setContext =
      User32<SetThreadContextFn>("SetThreadDpiAwarenessContext");
  if (previous != nullptr && setContext != nullptr) setContext(previous);
}

int SmallIconSize(HWND window) { return IconSize(window, SM_CXSMICON); }

int SmallIconSizeAt(POINT point) {
  // shcore.dll is loaded on first use and kept; every process that shows
  // windows has it loaded already on the systems that have it at all.
  static const auto dpiForMonitor = [] {
    HMODULE shcore = LoadLibraryW(L"shcore.dll");
    return shcore == nullptr
               ? nullptr
               : reinterpret_cast<DpiForMonitorFn>(reinterpret_cast<void*>(
                     GetProcAddress(shcore, "GetDpiForMonitor")));
  }();
  UINT dpiX = 0;
  UINT dpiY = 0;
  HMONITOR monitor = MonitorFromPoint(point, MONITOR_DEFAULTTONEAREST);
  if (monitor == nullptr || dpiForMonitor == nullptr ||
      FAILED(dpiForMonitor(monitor, 0, &dpiX, &dpiY)))
    dpiX = 0;
  return MetricAt(dpiX, SM_CXSMICON);
}

int LargeIconSize(HWND window) { return IconSize(window, SM_CXICON); }

}  // namespace display_scale
