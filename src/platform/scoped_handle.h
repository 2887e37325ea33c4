// One owner for every kind of system handle: a file descriptor, a HANDLE, a search
// handle, a C library object. Traits name the handle type, the value that holds
// nothing, and how to close one:
//   struct Traits {
//     using Handle = ...;
//     static Handle Invalid();
//     static int Close(Handle h);  // 0, or the system's code of the failure
//   };
// The owner closes what it holds when it goes; Close does the same and tells how it
// went, for writes whose last failure only the close reports.
#pragma once

#include <cstdlib>
#include <string_view>
#include <utility>

#include "base/error.h"

namespace platform {

// The error of operation op on path for the host's error code (platform/file_errors.h,
// which needs the file types that are built on this owner).
common::Error NewPathError(std::string_view op, std::string_view path, int code);

template <typename Traits>
class ScopedHandle {
 public:
  using Handle = typename Traits::Handle;

  ScopedHandle() = default;
  explicit ScopedHandle(Handle h) : handle_(h) {}
  ScopedHandle(ScopedHandle&& other) noexcept : handle_(other.Release()) {}
  ScopedHandle& operator=(ScopedHandle&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  ~ScopedHandle() { Reset(); }

  bool Valid() const { return handle_ != Traits::Invalid(); }
  Handle Get() const { return handle_; }
  // Gives up the handle without closing it.
  Handle Release() { return std::exchange(handle_, Traits::Invalid()); }
  // Closes what is held (a failure goes unheard) and holds h instead.
  void Reset(Handle h = Traits::Invalid()) {
    const Handle old = std::exchange(handle_, h);
    if (old != Traits::Invalid()) (void)Traits::Close(old);
  }
  // Closes what is held, which is path's handle; a failure is path's "close" error with
  // the system's code. Nothing held is no failure.
  common::Status Close(std::string_view path) {
    const Handle old = Release();
    if (old == Traits::Invalid()) return common::Ok();
    if (const int code = Traits::Close(old); code != 0) return NewPathError("close", path, code);
    return common::Ok();
  }

 private:
  Handle handle_ = Traits::Invalid();
};

// Traits for a block that the C library's allocator handed out (malloc, or a library
// call documented to allocate with it), freed by std::free.
template <typename T>
struct MallocTraits {
  using Handle = T*;
  static Handle Invalid() { return nullptr; }
  static int Close(Handle h) {
    std::free(h);
    return 0;
  }
};

}  // namespace platform
