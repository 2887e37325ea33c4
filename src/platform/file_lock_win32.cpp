#include <windows.h>

#include "platform/file_errors.h"
#include "platform/file_lock.h"

namespace platform::file_lock {

common::Result<File> OpenLockFile(const std::string& path) {
  auto file = File::Open(path, Access::kReadWrite);
  if (file) return file;
  if (SystemCode(file.error()) == static_cast<int>(ERROR_ACCESS_DENIED)) {
    if (auto readOnly = File::Open(path, Access::kRead)) return readOnly;
  }
  return file;
}

common::Result<bool> LockFile(const File& file, bool wait) {
  // The whole possible range, so any two holders overlap. The lock belongs to the
  // handle: two handles exclude each other even inside one process, and the system
  // releases it when the handle is closed or its process ends.
  OVERLAPPED at{};
  const DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
  if (LockFileEx(reinterpret_cast<HANDLE>(file.Native()), flags, 0, MAXDWORD, MAXDWORD, &at)) return true;
  const DWORD code = GetLastError();
  if (!wait && code == ERROR_LOCK_VIOLATION) return false;
  return common::Fail(NewPathError("lock", file.Path(), static_cast<int>(code)));
}

}  // namespace platform::file_lock
