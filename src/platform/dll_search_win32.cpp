#include <windows.h>
#include <bcrypt.h>
#include <delayimp.h>

#include <string>

#include "platform/dll_search.h"
#include "platform/error_mode.h"

#ifdef VELO_STACK_PROTECTOR
// The runtime's stack protector guard (libssp).
extern "C" void* __stack_chk_guard;
#endif

namespace platform {
namespace {

// The system folder's copy of a delay-loaded DLL, named by its full path, so that the
// search order never comes into it. LOAD_WITH_ALTERED_SEARCH_PATH makes the DLL's own
// imports resolve from its folder first, so they too come from the system folder. This
// needs no KB2533623, unlike LOAD_LIBRARY_SEARCH_SYSTEM32.
HMODULE LoadFromSystemFolder(const char* name) {
  wchar_t folder[MAX_PATH];
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return nullptr;
  std::wstring path(folder, length);
  path += L'\\';
  // The names are those the linker wrote into the delay import table: ASCII.
  for (const char* c = name; *c != '\0'; ++c) path += static_cast<wchar_t>(static_cast<unsigned char>(*c));
  return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

FARPROC WINAPI DelayLoadNotify(unsigned notification, PDelayLoadInfo info) {
  if (notification != dliNotePreLoadLibrary) return nullptr;
  if (HMODULE module = LoadFromSystemFolder(info->szDll)) return reinterpret_cast<FARPROC>(module);
  // Returning nothing would let the helper try LoadLibraryA with the bare name, which
  // searches the program's folder first where the search is not restricted. A system
  // DLL missing from the system folder ends the program as the helper's own failure
  // does: with the delay-load exception.
  info->dwLastError = GetLastError();
  ULONG_PTR argument = reinterpret_cast<ULONG_PTR>(info);
  RaiseException(VcppException(ERROR_SEVERITY_ERROR, ERROR_MOD_NOT_FOUND), 0, 1, &argument);
  return nullptr;
}

}  // namespace

void RestrictDllSearch() {
  using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
  const HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  // Looked up, since Windows 7 has it only with KB2533623.
  const auto set_default = reinterpret_cast<SetDefaultDllDirectoriesFn>(
      reinterpret_cast<void (*)()>(GetProcAddress(kernel32, "SetDefaultDllDirectories")));
  if (set_default != nullptr && set_default(LOAD_LIBRARY_SEARCH_SYSTEM32)) return;
  // Without it the program's folder stays in the search; the working directory at least
  // goes.
  SetDllDirectoryW(L"");
}

namespace {

#ifdef VELO_STACK_PROTECTOR
// Seeds the stack protector's guard from the system's random number generator. The
// runtime (libssp) seeds it in a constructor of its own only where it is still 0, and
// asks the CryptoAPI's provider for it, which loads that provider and, under wine, user32
// and gdi32 with their font set-up: on every start, a cost that has no part in what the
// program does. Where the generator fails the guard stays 0 and the runtime's set-up
// seeds it as before. Itself unprotected: a frame that saved the guard before it changed
// would fail its check on return.
[[gnu::no_stack_protector]] void SeedStackGuard() {
  if (__stack_chk_guard != nullptr) return;
  const NTSTATUS status = BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&__stack_chk_guard),
                                          sizeof __stack_chk_guard, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (status < 0) __stack_chk_guard = nullptr;
}
#endif

// The stack protector's guard is seeded in a constructor, through a DLL that loads
// further DLLs by name before main runs: the search is narrowed before any constructor
// of the default priority. The error mode comes first, so that a DLL searched for along
// a drive without its disk fails quietly from the first load on.
[[gnu::constructor(101), gnu::no_stack_protector]] void PrepareBeforeConstructors() {
  FailCriticalErrors();
  RestrictDllSearch();
#ifdef VELO_STACK_PROTECTOR
  SeedStackGuard();
#endif
}

}  // namespace

}  // namespace platform

// The delay-load helper asks this hook before it loads a DLL. Linked into every program
// of velo_core (cmake/delay_load.cmake names it to the linker), in place of the C
// runtime's empty one.
extern "C" {
PfnDliHook __pfnDliNotifyHook2 = platform::DelayLoadNotify;
}
