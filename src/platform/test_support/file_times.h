// Setting a file's modification time, so that tests can give files known times.
#pragma once

#include <cstdint>
#include <filesystem>

#include "base/error.h"

namespace platform::test_support {

// Sets the modification time of the file at path to seconds and nanoseconds since 1970
// (UTC). Windows keeps 100-nanosecond ticks and drops the nanoseconds below them.
// Fails with the system's text when the file cannot be opened or changed.
common::Status SetModificationTime(const std::filesystem::path& path, int64_t seconds, int64_t nanos);

}  // namespace platform::test_support
