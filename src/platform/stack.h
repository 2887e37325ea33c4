// Call-stack capture and the resolution of code addresses to function, file and line.
//
// On Windows the walk is the unwinder that C++ exceptions use (_Unwind_Backtrace), and
// names come from the symbol table the build embeds in the program (symbol_table.h),
// since the system's debug helpers cannot read this compiler's debug data: frames
// there carry no file or line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Return addresses of the current call stack, innermost first. The list starts at
// the frame whose return address is first_return (normally the value of
// __builtin_return_address(0) in the function that asks), so the capture machinery
// and its callers inside the asking module are left out. At most max entries.
std::vector<uintptr_t> CaptureStack(uintptr_t first_return, size_t max);

// Where a return address leads: the function that made the call, its source file and
// line. known is false when no function contains the address; a known frame may still
// lack its file (empty) and line (0).
struct Frame {
  bool known = false;
  std::string function;
  std::string file;
  int line = 0;
};

// Resolves a return address; the position is looked up one byte before it so that it
// names the call instruction. Safe to call from several threads.
Frame ResolveFrame(uintptr_t return_address);

// Whether ResolveFrame reads the program's debug data: on this system and in a build
// that has it (a plain Release build has none). Then frames carry their source file and
// line, and an address in code that the compiler inlined names the inlined function.
// Otherwise a frame names only the function the code was compiled into, without file
// and line.
bool FramesFromDebugData();

}  // namespace platform
