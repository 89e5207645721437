// Windows only. The module imports Node-API from "node.exe" with delayed
// binding; when the first call binds it, this hook hands over the module that
// really holds Node-API: libnode.dll when the host has loaded it (hosts built
// on Node's library), otherwise the host's own executable, whatever its name
// (node.exe copied or renamed, electron.exe, ...).
#include <windows.h>

#include <delayimp.h>

namespace {

FARPROC WINAPI RedirectNodeHost(unsigned notification, PDelayLoadInfo info) {
  if (notification != dliNotePreLoadLibrary ||
      lstrcmpiA(info->szDll, "node.exe") != 0) {
    return nullptr;
  }
  HMODULE host = GetModuleHandleA("libnode.dll");
  if (host == nullptr) host = GetModuleHandleA(nullptr);
  return reinterpret_cast<FARPROC>(host);
}

}  // namespace

// Not const: <delayimp.h> declares it as a plain variable.
extern "C" {
PfnDliHook __pfnDliNotifyHook2 = RedirectNodeHost;
}
