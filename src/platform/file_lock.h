// An exclusive lock that processes take on a file they open by the same path. The
// system holds it for the open handle, so it ends when the holder closes it or exits
// in any way, a killed process included: a lock never outlives its holder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/error.h"

namespace platform {

class FileLock {
 public:
  // Opens the file at path (made when missing, left in place afterwards) and takes its
  // exclusive lock, waiting without a bound while another handle holds it. Fails with
  // an "open" or "lock" error (NewPathError) when the file cannot be opened or locked.
  static common::Result<FileLock> Acquire(const std::string& path);
  // As Acquire, but never waits: no lock (an empty optional) while another holds it.
  static common::Result<std::optional<FileLock>> TryAcquire(const std::string& path);

  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  // Closing the handle releases the lock.
  ~FileLock();

 private:
  explicit FileLock(std::intptr_t handle) : handle_(handle) {}
  static common::Result<std::optional<FileLock>> acquire(const std::string& path, bool wait);
  void release();

  std::intptr_t handle_;
};

namespace file_lock {

// The system's side of FileLock: a handle on the lock file, opened for reading and
// writing (made when missing), or for reading alone where the file exists but may not
// be written (a lock needs no write access). Fails with an "open" error.
common::Result<std::intptr_t> OpenLockFile(const std::string& path);
// Takes the exclusive lock on the open handle; with wait false, false while another
// handle holds it. Fails with a "lock" error.
common::Result<bool> LockHandle(std::intptr_t handle, const std::string& path, bool wait);
// Closes the handle, which releases its lock.
void CloseLockFile(std::intptr_t handle);
// The value of a handle that holds nothing.
inline constexpr std::intptr_t kNoHandle = -1;

}  // namespace file_lock

}  // namespace platform
