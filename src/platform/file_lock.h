// An exclusive lock that processes take on a file they open by the same path. The
// system holds it for the open handle, so it ends when the holder closes it or exits
// in any way, a killed process included: a lock never outlives its holder. POSIX takes
// it with flock, Windows with LockFileEx over the whole byte range.
#pragma once

#include <optional>
#include <string>

#include "base/error.h"
#include "platform/file.h"

namespace platform {

class FileLock {
 public:
  // Opens the file at path (made when missing, left in place afterwards) and takes its
  // exclusive lock, waiting without a bound while another handle holds it. Fails with
  // an "open" or "lock" error (NewPathError) when the file cannot be opened or locked.
  static common::Result<FileLock> Acquire(const std::string& path);
  // As Acquire, but never waits: no lock (an empty optional) while another holds it.
  static common::Result<std::optional<FileLock>> TryAcquire(const std::string& path);

  // Closing the file, when the lock goes, releases the lock.
  FileLock(FileLock&&) noexcept = default;
  FileLock& operator=(FileLock&&) noexcept = default;

 private:
  explicit FileLock(File file) : file_(std::move(file)) {}
  static common::Result<std::optional<FileLock>> acquire(const std::string& path, bool wait);

  File file_;
};

namespace file_lock {

// The system's side of FileLock: the lock file opened for reading and writing (made
// when missing), or for reading alone where the file exists but may not be written (a
// lock needs no write access). Fails with an "open" error.
common::Result<File> OpenLockFile(const std::string& path);
// Takes the exclusive lock on the open file; with wait false, false while another
// handle holds it. Fails with a "lock" error.
common::Result<bool> LockFile(const File& file, bool wait);

}  // namespace file_lock

}  // namespace platform
