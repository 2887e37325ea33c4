#include <sys/file.h>

#include <cerrno>

#include "platform/file_errors.h"
#include "platform/file_lock.h"

namespace platform::file_lock {

common::Result<File> OpenLockFile(const std::string& path) {
  auto file = File::Open(path, Access::kReadWrite);
  if (file) return file;
  const std::optional<int> code = SystemCode(file.error());
  if (code == EACCES || code == EROFS) {
    if (auto readOnly = File::Open(path, Access::kRead)) return readOnly;
  }
  return file;
}

common::Result<bool> LockFile(const File& file, bool wait) {
  const int fd = static_cast<int>(file.Native());
  // flock's lock belongs to the open file, not to the process: two opens of the same
  // file exclude each other even inside one process, and a closed or killed holder
  // releases at once.
  const int op = LOCK_EX | (wait ? 0 : LOCK_NB);
  for (;;) {
    if (::flock(fd, op) == 0) return true;
    if (errno == EINTR) continue;
    if (!wait && errno == EWOULDBLOCK) return false;
    return common::Fail(NewPathError("lock", file.Path(), errno));
  }
}

}  // namespace platform::file_lock
