#include <windows.h>

#include <string>

#include "platform/file_errors.h"
#include "platform/file_time.h"
#include "platform/scoped_handle.h"
#include "platform/wide.h"
#include "platform/test_support/file_times.h"

namespace platform::test_support {

namespace {

struct Traits {
  using Handle = HANDLE;
  static Handle Invalid() { return INVALID_HANDLE_VALUE; }
  static int Close(Handle h) { return CloseHandle(h) ? 0 : static_cast<int>(GetLastError()); }
};

}  // namespace

common::Status SetModificationTime(const std::filesystem::path& path, int64_t seconds, int64_t nanos) {
  // The wide path reaches the system unchanged, whatever the ANSI code page.
  const ScopedHandle<Traits> h(CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h.Valid()) return NewPathError("open", Utf8(path), static_cast<int>(GetLastError()));
  const auto ticks = static_cast<uint64_t>(TicksOfUnixTime(seconds, nanos));
  FILETIME written;
  written.dwLowDateTime = static_cast<DWORD>(ticks);
  written.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  if (!SetFileTime(h.Get(), nullptr, nullptr, &written))
    return NewPathError("settime", Utf8(path), static_cast<int>(GetLastError()));
  return common::Ok();
}

}  // namespace platform::test_support
