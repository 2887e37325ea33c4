#include "platform/file_lock.h"

#include <utility>

namespace platform {

// Opens the lock file and locks it; no lock while another holds it and wait is false.
common::Result<std::optional<FileLock>> FileLock::acquire(const std::string& path, bool wait) {
  auto file = file_lock::OpenLockFile(path);
  if (!file) return common::Fail(file.error());
  const common::Result<bool> locked = file_lock::LockFile(*file, wait);
  if (!locked) return common::Fail(locked.error());
  if (!*locked) return std::optional<FileLock>();
  return std::optional<FileLock>(FileLock(std::move(*file)));
}

common::Result<FileLock> FileLock::Acquire(const std::string& path) {
  auto lock = acquire(path, true);
  if (!lock) return common::Fail(lock.error());
  return std::move(**lock);
}

common::Result<std::optional<FileLock>> FileLock::TryAcquire(const std::string& path) { return acquire(path, false); }

}  // namespace platform
