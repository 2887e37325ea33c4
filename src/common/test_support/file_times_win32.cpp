/*
 * Sets a file's modification time by converting Unix time to the 100-nanosecond ticks since 1601
 * that Windows uses.
 */
#include <windows.h>

#include <string>

#include "platform/file_errors.h"
#include "platform/wide.h"
#include "common/test_support/file_times.h"

namespace common::test_support {

namespace {

// 100-nanosecond ticks between 1601-01-01 and 1970-01-01.
constexpr int64_t kEpochTicks = 116444736000000000;
constexpr int64_t kTicksPerSecond = 10000000;

}  // namespace

// Works on folders as well, since the backup semantics flag lets CreateFileW open them. Creation
// and access times are passed as null and stay unchanged.
common::Status SetModificationTime(const std::filesystem::path& path, int64_t seconds, int64_t nanos) {
  // The wide path reaches the system unchanged, whatever the ANSI code page.
  const HANDLE h = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return platform::NewPathError("open", platform::Utf8(path), static_cast<int>(GetLastError()));
  // Nanoseconds below a full tick are dropped: 1 second and 250 ns give 116444736000000000 +
  // 10000000 + 2.
  const uint64_t ticks = static_cast<uint64_t>(kEpochTicks + seconds * kTicksPerSecond + nanos / 100);
  FILETIME written;
  written.dwLowDateTime = static_cast<DWORD>(ticks);
  written.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  const bool ok = SetFileTime(h, nullptr, nullptr, &written) != 0;
  // Read before CloseHandle, which may overwrite the thread's last error.
  const DWORD code = GetLastError();
  CloseHandle(h);
  if (!ok) return platform::NewPathError("settime", platform::Utf8(path), static_cast<int>(code));
  return std::nullopt;
}

}  // namespace common::test_support
