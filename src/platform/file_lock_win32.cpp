#include <windows.h>

#include "platform/file_errors.h"
#include "platform/file_lock.h"
#include "platform/wide.h"

namespace platform::file_lock {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE open(const std::string& path, DWORD access, DWORD disposition) {
  return CreateFileW(WidenPath(path).c_str(), access, kShareAll, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

HANDLE toHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

common::Result<std::intptr_t> OpenLockFile(const std::string& path) {
  HANDLE h = open(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
  const DWORD code = GetLastError();
  if (h == INVALID_HANDLE_VALUE && code == ERROR_ACCESS_DENIED) h = open(path, GENERIC_READ, OPEN_EXISTING);
  if (h == INVALID_HANDLE_VALUE) return common::Fail(NewPathError("open", path, static_cast<int>(code)));
  return reinterpret_cast<std::intptr_t>(h);
}

common::Result<bool> LockHandle(std::intptr_t handle, const std::string& path, bool wait) {
  // The whole possible range, so any two holders overlap. The lock belongs to the
  // handle: two handles exclude each other even inside one process, and the system
  // releases it when the handle is closed or its process ends.
  OVERLAPPED at{};
  const DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
  if (LockFileEx(toHandle(handle), flags, 0, MAXDWORD, MAXDWORD, &at)) return true;
  const DWORD code = GetLastError();
  if (!wait && code == ERROR_LOCK_VIOLATION) return false;
  return common::Fail(NewPathError("lock", path, static_cast<int>(code)));
}

void CloseLockFile(std::intptr_t handle) { CloseHandle(toHandle(handle)); }

}  // namespace platform::file_lock
