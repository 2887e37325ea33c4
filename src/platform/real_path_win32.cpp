#include <windows.h>

#include <optional>
#include <string>
#include <vector>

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
  const Handle h(CreateFileW(WidenPath(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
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

namespace {

// The identity of an open file: its volume and its number there.
struct FileId {
  DWORD volume = 0;
  DWORD high = 0;
  DWORD low = 0;
  bool operator==(const FileId&) const = default;
};

std::optional<FileId> IdOf(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) return std::nullopt;
  return FileId{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

// The file's path within its volume ("\Orvandelium\logs\a.log"), as the system keeps it
// for the open handle.
std::optional<std::wstring> PathWithinVolume(HANDLE h) {
  // The longest path the system allows, in bytes, after the record's length field.
  std::vector<char> buf(sizeof(FILE_NAME_INFO) + 32768 * sizeof(wchar_t));
  if (!GetFileInformationByHandleEx(h, FileNameInfo, buf.data(), static_cast<DWORD>(buf.size()))) return std::nullopt;
  const auto* info = reinterpret_cast<const FILE_NAME_INFO*>(buf.data());
  return std::wstring(info->FileName, info->FileNameLength / sizeof(wchar_t));
}

// Where the open file lies when the system cannot name its final path (wine cannot for
// paths beyond MAX_PATH): its path within the volume, put behind each drive that could
// hold it, the one it was opened through first, and kept only where that path opens
// the very same file. A share's path within the volume already names its server.
std::optional<std::string> FinalPathByVolume(HANDLE h, const std::string& path) {
  const std::optional<FileId> id = IdOf(h);
  const std::optional<std::wstring> within = PathWithinVolume(h);
  if (!id || !within || within->empty()) return std::nullopt;
  const std::string inVolume = Narrow(*within);
  std::vector<std::string> candidates;
  if (path::VolumeLength(path, path::Style::kWindows) > 2) candidates.push_back("\\" + inVolume);
  const std::string opened = path::WithoutVerbatimPrefix(path);
  if (path::VolumeLength(opened, path::Style::kWindows) == 2) candidates.push_back(opened.substr(0, 2) + inVolume);
  const DWORD drives = GetLogicalDrives();
  for (int letter = 0; letter < 26; ++letter) {
    if (drives & (DWORD{1} << letter))
      candidates.push_back(std::string(1, static_cast<char>('A' + letter)) + ":" + inVolume);
  }
  for (const std::string& candidate : candidates) {
    const Handle other(CreateFileW(WidenPath(candidate).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (other.get() != INVALID_HANDLE_VALUE && IdOf(other.get()) == id)
      return path::Clean(candidate, path::Style::kWindows);
  }
  return std::nullopt;
}

}  // namespace

common::Result<std::string> FinalPath(intptr_t handle, const std::string& path) {
  const HANDLE h = reinterpret_cast<HANDLE>(handle);
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) {
      const DWORD code = GetLastError();
      if (auto found = FinalPathByVolume(h, path)) return std::move(*found);
      return common::Fail(NewPathError("realpath", path, static_cast<int>(code)));
    }
    if (n < buf.size()) {
      buf.resize(n);
      return path::WithoutVerbatimPrefix(Narrow(buf));
    }
    buf.resize(n);
  }
}

}  // namespace platform
