#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "platform/file_errors.h"
#include "platform/test_support/file_times.h"

namespace platform::test_support {

namespace {

std::string Utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace

common::Status SetModificationTime(const std::filesystem::path& path, int64_t seconds, int64_t nanos) {
  // The access time is left as it is.
  const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), static_cast<long>(nanos)}};
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
    return NewPathError("settime", Utf8(path), errno);
  }
  return common::Ok();
}

}  // namespace platform::test_support
