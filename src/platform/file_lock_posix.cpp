#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_errors.h"
#include "platform/file_lock.h"

namespace platform::file_lock {

common::Result<std::intptr_t> OpenLockFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  const int code = errno;
  if (fd < 0 && (code == EACCES || code == EROFS)) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return common::Fail(NewPathError("open", path, code));
  return fd;
}

common::Result<bool> LockHandle(std::intptr_t handle, const std::string& path, bool wait) {
  const int fd = static_cast<int>(handle);
  // flock's lock belongs to the open file, not to the process: two opens of the same
  // file exclude each other even inside one process, and a closed or killed holder
  // releases at once.
  const int op = LOCK_EX | (wait ? 0 : LOCK_NB);
  for (;;) {
    if (::flock(fd, op) == 0) return true;
    if (errno == EINTR) continue;
    if (!wait && errno == EWOULDBLOCK) return false;
    return common::Fail(NewPathError("lock", path, errno));
  }
}

void CloseLockFile(std::intptr_t handle) { ::close(static_cast<int>(handle)); }

}  // namespace platform::file_lock
