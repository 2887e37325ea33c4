#include "platform/file_lock.h"

#include <utility>

namespace platform {

// Opens the lock file and locks it; no lock while another holds it and wait is false.
common::Result<std::optional<FileLock>> FileLock::acquire(const std::string& path, bool wait) {
  const common::Result<std::intptr_t> handle = file_lock::OpenLockFile(path);
  if (!handle) return common::Fail(handle.error());
  const common::Result<bool> locked = file_lock::LockHandle(*handle, path, wait);
  if (!locked || !*locked) file_lock::CloseLockFile(*handle);
  if (!locked) return common::Fail(locked.error());
  if (!*locked) return std::optional<FileLock>();
  return std::optional<FileLock>(FileLock(*handle));
}

common::Result<FileLock> FileLock::Acquire(const std::string& path) {
  auto lock = acquire(path, true);
  if (!lock) return common::Fail(lock.error());
  return std::move(**lock);
}

common::Result<std::optional<FileLock>> FileLock::TryAcquire(const std::string& path) { return acquire(path, false); }

FileLock::FileLock(FileLock&& other) noexcept : handle_(std::exchange(other.handle_, file_lock::kNoHandle)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    release();
    handle_ = std::exchange(other.handle_, file_lock::kNoHandle);
  }
  return *this;
}

FileLock::~FileLock() { release(); }

void FileLock::release() {
  if (handle_ != file_lock::kNoHandle) file_lock::CloseLockFile(std::exchange(handle_, file_lock::kNoHandle));
}

}  // namespace platform
