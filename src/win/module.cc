// Module registration and the binding to the host's functions on Windows.
//
// Every Node-API and libuv function is a delay-loaded import from
// "node.exe". The hook below answers that name (and "iojs.exe") with the
// process's main executable, so the add-on binds to whichever program
// started the process, whatever its file name.
#include <windows.h>
// delayimp.h needs the Windows types declared first.
#include <delayimp.h>

#include <cstring>

#include <node_api.h>

#include "addon.h"

namespace {

FARPROC WINAPI HostModuleHook(unsigned notification, PDelayLoadInfo info) {
  if (notification == dliNotePreLoadLibrary && info != nullptr &&
      info->szDll != nullptr &&
      (_stricmp(info->szDll, "node.exe") == 0 ||
       _stricmp(info->szDll, "iojs.exe") == 0)) {
    return reinterpret_cast<FARPROC>(GetModuleHandleW(nullptr));
  }
  return nullptr;
}

napi_module moduleRecord = {
    1,           // nm_version
    0,           // nm_flags
    __FILE__,    // nm_filename
    InitModule,  // nm_register_func
    "quillbox",  // nm_modname
    nullptr,     // nm_priv
    {nullptr, nullptr, nullptr, nullptr},
};

void RegisterModule() { napi_module_register(&moduleRecord); }

}  // namespace

// The delay-load helper reads this pointer at every binding, including the
// first one, which happens while the library is still loading. Placed in the
// C runtime's table of static initialisers, the registration entry runs while
// the library loads; it is also the library's only export.
#ifdef _MSC_VER
extern "C" const PfnDliHook __pfnDliNotifyHook2 = HostModuleHook;
#pragma section(".CRT$XCU", read)
extern "C" __declspec(dllexport) __declspec(allocate(".CRT$XCU")) void (
    *_register_quillbox_)(void) = RegisterModule;
#else
extern "C" PfnDliHook __pfnDliNotifyHook2 = HostModuleHook;
extern "C" __declspec(dllexport) void (*_register_quillbox_)(void)
    __attribute__((section(".CRT$XCU"), used)) = RegisterModule;
#endif
