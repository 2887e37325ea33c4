#include <windows.h>
// dbghelp.h needs the declarations of windows.h first.
#include <dbghelp.h>

#include <mutex>

#include "platform/stack.h"

namespace platform {

namespace {

constexpr ULONG kSearchDepth = 64;

// DbgHelp is single-threaded: every call into it holds this lock.
std::mutex& SymbolsLock() {
  static std::mutex* mu = new std::mutex();
  return *mu;
}

bool SymbolsReady() {
  static const bool ready = [] {
    SymSetOptions(SymGetOptions() | SYMOPT_LOAD_LINES | SYMOPT_UNDNAME | SYMOPT_DEFERRED_LOADS);
    return SymInitialize(GetCurrentProcess(), nullptr, TRUE) != FALSE;
  }();
  return ready;
}

}  // namespace

std::vector<uintptr_t> CaptureStack(uintptr_t first_return, size_t max) {
  void* raw[kSearchDepth + 32];
  const USHORT n = CaptureStackBackTrace(0, static_cast<DWORD>(std::size(raw)), raw, nullptr);
  USHORT start = 1;
  for (USHORT i = 0; i < n && i < kSearchDepth; ++i) {
    if (reinterpret_cast<uintptr_t>(raw[i]) == first_return) {
      start = i;
      break;
    }
  }
  std::vector<uintptr_t> out;
  for (USHORT i = start; i < n && out.size() < max; ++i) out.push_back(reinterpret_cast<uintptr_t>(raw[i]));
  return out;
}

Frame ResolveFrame(uintptr_t return_address) {
  if (return_address == 0) return {};
  const std::lock_guard lock(SymbolsLock());
  if (!SymbolsReady()) return {};
  const DWORD64 addr = static_cast<DWORD64>(return_address - 1);
  alignas(SYMBOL_INFO) char storage[sizeof(SYMBOL_INFO) + MAX_SYM_NAME];
  auto* symbol = reinterpret_cast<SYMBOL_INFO*>(storage);
  symbol->SizeOfStruct = sizeof(SYMBOL_INFO);
  symbol->MaxNameLen = MAX_SYM_NAME;
  DWORD64 offset = 0;
  if (!SymFromAddr(GetCurrentProcess(), addr, &offset, symbol)) return {};
  Frame frame;
  frame.known = true;
  frame.function.assign(symbol->Name, symbol->NameLen);
  IMAGEHLP_LINE64 line{};
  line.SizeOfStruct = sizeof(line);
  DWORD displacement = 0;
  if (SymGetLineFromAddr64(GetCurrentProcess(), addr, &displacement, &line) && line.FileName != nullptr) {
    frame.file = line.FileName;
    frame.line = static_cast<int>(line.LineNumber);
  }
  return frame;
}

}  // namespace platform
