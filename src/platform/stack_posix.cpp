#include <cxxabi.h>
#include <elfutils/libdwfl.h>
#include <execinfo.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "platform/stack.h"

namespace platform {

namespace {

// Frames searched for the first wanted return address; the machinery above it is
// never deeper than a few frames.
constexpr int kSearchDepth = 64;

std::string Demangle(const char* name) {
  int status = 0;
  char* plain = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  if (status != 0 || plain == nullptr) return name;
  std::string text(plain);
  std::free(plain);
  return text;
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
    const char* name = dwfl_module_addrname(mod, addr);
    if (name == nullptr) return {};
    Frame frame;
    frame.known = true;
    frame.function = Demangle(name);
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

}  // namespace platform
