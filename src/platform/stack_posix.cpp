#include <dwarf.h>
#include <elfutils/libdw.h>
#include <elfutils/libdwfl.h>
#include <execinfo.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "platform/scoped_handle.h"
#include "platform/stack.h"
#include "platform/symbol_name.h"

namespace platform {

namespace {

// Frames searched for the first wanted return address; the machinery above it is
// never deeper than a few frames.
constexpr int kSearchDepth = 64;

// The mangled (or plain) name of a function's debug entry, following abstract origins.
const char* DieName(Dwarf_Die* die) {
  Dwarf_Attribute attr;
  for (const int at : {DW_AT_linkage_name, DW_AT_MIPS_linkage_name}) {
    if (dwarf_attr_integrate(die, at, &attr) != nullptr) {
      if (const char* name = dwarf_formstring(&attr)) return name;
    }
  }
  return dwarf_diename(die);
}

// The function inlined at addr, when the innermost function there is an inlined one;
// null otherwise (the symbol table then names the function).
const char* InlinedFunction(Dwfl_Module* mod, Dwarf_Addr addr) {
  Dwarf_Addr bias = 0;
  Dwarf_Die* cu = dwfl_module_addrdie(mod, addr, &bias);
  if (cu == nullptr) return nullptr;
  Dwarf_Die* scopes = nullptr;
  const int n = dwarf_getscopes(cu, addr - bias, &scopes);
  const ScopedHandle<MallocTraits<Dwarf_Die>> ownScopes(scopes);
  const char* name = nullptr;
  for (int i = 0; i < n; ++i) {
    const int tag = dwarf_tag(&scopes[i]);
    if (tag == DW_TAG_inlined_subroutine) name = DieName(&scopes[i]);
    if (tag == DW_TAG_inlined_subroutine || tag == DW_TAG_subprogram) break;
  }
  return name;
}

// The session over this process's own modules, made on first use and kept for the
// life of the process; libdw sessions are not safe for concurrent use, hence the lock.
class Symbols {
 public:
  Frame Resolve(uintptr_t pc) {
    const std::lock_guard lock(mu_);
    if (!Ready()) return {};
    auto addr = static_cast<Dwarf_Addr>(pc);
    Dwfl_Module* mod = dwfl_addrmodule(dwfl_, addr);
    if (mod == nullptr) {
      Report();  // a library loaded after the first report
      mod = dwfl_addrmodule(dwfl_, addr);
      if (mod == nullptr) return {};
    }
    // Prefer the debug data, which knows about inlined calls; the symbol table names
    // only the function the code was compiled into.
    const char* name = InlinedFunction(mod, addr);
    if (name == nullptr) name = dwfl_module_addrname(mod, addr);
    if (name == nullptr) return {};
    Frame frame;
    frame.known = true;
    frame.function = FunctionName(name);
    if (Dwfl_Line* line = dwfl_module_getsrc(mod, addr)) {
      int lineno = 0;
      if (const char* file = dwfl_lineinfo(line, nullptr, &lineno, nullptr, nullptr, nullptr)) {
        frame.file = file;
        frame.line = lineno;
      }
    }
    return frame;
  }

 private:
  bool Ready() {
    if (dwfl_ != nullptr) return true;
    if (failed_) return false;
    callbacks_.find_elf = dwfl_linux_proc_find_elf;
    callbacks_.find_debuginfo = dwfl_standard_find_debuginfo;
    dwfl_ = dwfl_begin(&callbacks_);
    if (dwfl_ == nullptr || !Report()) {
      failed_ = true;
      return false;
    }
    return true;
  }

  bool Report() {
    dwfl_report_begin(dwfl_);
    const int rc = dwfl_linux_proc_report(dwfl_, getpid());
    dwfl_report_end(dwfl_, nullptr, nullptr);
    return rc == 0;
  }

  std::mutex mu_;
  Dwfl_Callbacks callbacks_{};
  Dwfl* dwfl_ = nullptr;
  bool failed_ = false;
};

Symbols& TheSymbols() {
  static Symbols* symbols = new Symbols();  // kept until exit: printing may run in late destructors
  return *symbols;
}

}  // namespace

std::vector<uintptr_t> CaptureStack(uintptr_t first_return, size_t max) {
  void* raw[kSearchDepth + 32];
  const int n = backtrace(raw, static_cast<int>(std::size(raw)));
  int start = 1;  // without a match, at least this function is left out
  for (int i = 0; i < n && i < kSearchDepth; ++i) {
    if (reinterpret_cast<uintptr_t>(raw[i]) == first_return) {
      start = i;
      break;
    }
  }
  std::vector<uintptr_t> out;
  for (int i = start; i < n && out.size() < max; ++i) out.push_back(reinterpret_cast<uintptr_t>(raw[i]));
  return out;
}

Frame ResolveFrame(uintptr_t return_address) {
  if (return_address == 0) return {};
  return TheSymbols().Resolve(return_address - 1);
}

bool FramesFromDebugData() {
  // A build without debug data (plain Release) still has the symbol table, which names
  // functions but knows no lines; look at one address of this program to tell.
  static const bool has_lines = ResolveFrame(reinterpret_cast<uintptr_t>(&FramesFromDebugData) + 1).line > 0;
  return has_lines;
}

}  // namespace platform
