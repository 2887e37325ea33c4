#include <windows.h>

#include <string>

#include "platform/file_errors.h"
#include "platform/path_rules.h"
#include "platform/real_path.h"
#include "platform/wide.h"

namespace platform {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

}  // namespace

common::Result<FileKind> HandleKind(intptr_t handle, const std::string& path) {
  const HANDLE h = reinterpret_cast<HANDLE>(handle);
  switch (GetFileType(h)) {
    case FILE_TYPE_DISK: break;
    case FILE_TYPE_PIPE: return FileKind::kPipe;
    default: return FileKind::kDevice;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) return common::Fail(NewPathError("stat", path, GetLastError()));
  return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::kFolder : FileKind::kRegular;
}

common::Result<Location> Locate(const std::string& path) {
  // Attribute access alone reads nothing; backup semantics let a folder open; links
  // and junctions are followed to their target.
  const Handle h(CreateFileW(Widen(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (h.get() == INVALID_HANDLE_VALUE) return common::Fail(NewPathError("realpath", path, GetLastError()));
  const auto kind = HandleKind(reinterpret_cast<intptr_t>(h.get()), path);
  if (!kind) return common::Fail(kind.error());
  // A pipe or a device has no place in a folder tree to report.
  if (IsSpecial(*kind)) return Location{"", *kind};
  auto real = FinalPath(reinterpret_cast<intptr_t>(h.get()), path);
  if (!real) return common::Fail(real.error());
  return Location{std::move(*real), *kind};
}

common::Result<std::string> FinalPath(intptr_t handle, const std::string& path) {
  const HANDLE h = reinterpret_cast<HANDLE>(handle);
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return common::Fail(NewPathError("realpath", path, GetLastError()));
    if (n < buf.size()) {
      buf.resize(n);
      return path::WithoutVerbatimPrefix(Narrow(buf));
    }
    buf.resize(n);
  }
}

}  // namespace platform
