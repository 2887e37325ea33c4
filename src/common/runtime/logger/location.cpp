#include "common/runtime/logger/location.h"

#include "platform/stack.h"

namespace common::runtime::logger {

namespace {

constexpr size_t kMaxFrames = 64;

// The base name of a file path; the names that debug information and
// std::source_location give for one file may differ in their folders.
std::string_view Base(std::string_view path) {
  const size_t cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

}  // namespace

SourceLocation CallerOf(const CallSite& site, int levels) {
  // Without source lines neither the call site's frame nor the caller's line can be
  // found.
  if (!platform::FramesFromDebugData()) return SourceLocation{};
  const auto stack = platform::CaptureStack(reinterpret_cast<uintptr_t>(__builtin_return_address(0)), kMaxFrames);
  // The logging operations are never inlined, so one frame returns to the very line of
  // the call site; its callers follow it on the stack.
  for (size_t i = 0; i < stack.size(); ++i) {
    const platform::Frame frame = platform::ResolveFrame(stack[i]);
    if (!frame.known || frame.line != static_cast<int>(site.line) || Base(frame.file) != Base(site.file)) continue;
    const size_t target = i + static_cast<size_t>(levels);
    if (target >= stack.size()) break;
    const platform::Frame caller = platform::ResolveFrame(stack[target]);
    if (!caller.known || caller.file.empty() || caller.line <= 0) break;
    return SourceLocation{caller.file, static_cast<uint32_t>(caller.line)};
  }
  return SourceLocation{};
}

}  // namespace common::runtime::logger
