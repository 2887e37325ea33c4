// The owner of a block that a Windows call allocated with LocalAlloc for its caller
// (FormatMessageW with FORMAT_MESSAGE_ALLOCATE_BUFFER, CommandLineToArgvW).
#pragma once

#include <windows.h>

#include "platform/scoped_handle.h"

namespace platform {

template <typename T>
struct LocalMemoryTraits {
  using Handle = T*;
  static Handle Invalid() { return nullptr; }
  static int Close(Handle h) { return LocalFree(h) == nullptr ? 0 : static_cast<int>(GetLastError()); }
};

template <typename T>
using LocalMemory = ScopedHandle<LocalMemoryTraits<T>>;

}  // namespace platform
