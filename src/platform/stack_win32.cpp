#include <windows.h>
#include <unwind.h>

#include <cstring>
#include <string>
#include <string_view>

#include "platform/stack.h"
#include "platform/symbol_name.h"
#include "platform/symbol_table.h"

namespace platform {

namespace {

// Frames searched for the first wanted return address; the machinery above it is
// never deeper than a few frames.
constexpr size_t kSearchDepth = 64;

// The return addresses that the unwinder has shown so far, up to limit.
struct Walk {
  size_t limit;
  std::vector<uintptr_t> pcs;
};

_Unwind_Reason_Code Collect(_Unwind_Context* context, void* arg) {
  auto* walk = static_cast<Walk*>(arg);
  const uintptr_t pc = _Unwind_GetIP(context);
  if (pc == 0) return _URC_END_OF_STACK;  // past the outermost frame
  walk->pcs.push_back(pc);
  return walk->pcs.size() < walk->limit ? _URC_NO_REASON : _URC_END_OF_STACK;
}

// This program's own image as the loader mapped it: where its code lies, and the
// symbol table that the build embedded. All of the program's code is linked into it.
class Image {
 public:
  Image() : base_(reinterpret_cast<uintptr_t>(GetModuleHandleW(nullptr))), symbols_(ReadSections()) {}

  Frame Resolve(uintptr_t pc) const {
    if (pc < base_ || pc - base_ > UINT32_MAX) return {};
    const auto offset = static_cast<uint32_t>(pc - base_);
    if (!InCode(offset)) return {};
    const std::string_view symbol = symbols_.Find(offset);
    if (symbol.empty()) return {};
    Frame frame;
    frame.known = true;
    frame.function = FunctionName(std::string(symbol).c_str());
    return frame;
  }

 private:
  struct Range {
    uint32_t begin;
    uint32_t end;
  };

  // Notes the executable sections and returns the symbol table's text, empty when the
  // image carries none.
  std::string_view ReadSections() {
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base_);
    if (dos == nullptr || dos->e_magic != IMAGE_DOS_SIGNATURE) return {};
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base_ + dos->e_lfanew);
    if (nt->Signature != IMAGE_NT_SIGNATURE) return {};
    const IMAGE_SECTION_HEADER* sections = IMAGE_FIRST_SECTION(nt);
    std::string_view table;
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i) {
      const IMAGE_SECTION_HEADER& s = sections[i];
      // A name of all eight bytes has no terminating zero.
      const auto* raw_name = reinterpret_cast<const char*>(s.Name);
      const std::string_view name(raw_name, strnlen(raw_name, sizeof(s.Name)));
      if ((s.Characteristics & IMAGE_SCN_MEM_EXECUTE) != 0) {
        code_.push_back({s.VirtualAddress, s.VirtualAddress + s.Misc.VirtualSize});
      }
      if (name == kSymbolSection) {
        table = std::string_view(reinterpret_cast<const char*>(base_ + s.VirtualAddress), s.Misc.VirtualSize);
      }
    }
    return table;
  }

  bool InCode(uint32_t offset) const {
    for (const Range& r : code_) {
      if (offset >= r.begin && offset < r.end) return true;
    }
    return false;
  }

  uintptr_t base_;
  std::vector<Range> code_;  // before symbols_: ReadSections fills it while symbols_ is made
  SymbolTable symbols_;
};

const Image& TheImage() {
  static const Image* image = new Image();  // kept until exit: printing may run in late destructors
  return *image;
}

}  // namespace

// The unwinder that C++ exceptions use knows every frame of this compiler's code: the
// x86-64 build describes its frames in the system's unwind tables, the x86 build in
// its own. The system's frame-pointer walk would lose x86 frames, which keep no frame
// pointer.
std::vector<uintptr_t> CaptureStack(uintptr_t first_return, size_t max) {
  Walk walk{kSearchDepth + max, {}};
  _Unwind_Backtrace(Collect, &walk);
  const std::vector<uintptr_t>& raw = walk.pcs;
  size_t start = 1;  // without a match, at least this function is left out
  for (size_t i = 0; i < raw.size() && i < kSearchDepth; ++i) {
    if (raw[i] == first_return) {
      start = i;
      break;
    }
  }
  std::vector<uintptr_t> out;
  for (size_t i = start; i < raw.size() && out.size() < max; ++i) out.push_back(raw[i]);
  return out;
}

Frame ResolveFrame(uintptr_t return_address) {
  if (return_address == 0) return {};
  return TheImage().Resolve(return_address - 1);
}

bool FramesFromDebugData() { return false; }

}  // namespace platform
