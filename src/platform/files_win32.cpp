#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/file_errors.h"
#include "platform/files.h"
#include "platform/wide.h"

namespace platform {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

int LastError() { return static_cast<int>(GetLastError()); }

// Opens the path for the given access; backup semantics let a folder open too.
HANDLE OpenExisting(const std::string& path, DWORD access) {
  return CreateFileW(WidenPath(path).c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// The error a failed C stream call left: the system's code behind it when the C
// library kept one, else the C library's own text.
common::Error StreamError(const char* op) {
  const unsigned long code = _doserrno;
  if (code != 0) return NewSystemError(op, static_cast<int>(code));
  return common::Error(std::string(op) + ": " + std::strerror(errno));
}

void ClearStreamError() {
  _doserrno = 0;
  errno = 0;
}

}  // namespace

common::Result<std::FILE*> OpenForReading(const std::string& path) {
  // The C library's own open shares neither deletion nor renaming.
  const HANDLE h = OpenExisting(path, GENERIC_READ);
  if (h == INVALID_HANDLE_VALUE) return common::Fail(NewPathError("open", path, LastError()));
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    return common::Fail(NewPathError("open", path, ERROR_TOO_MANY_OPEN_FILES));
  }
  std::FILE* file = _fdopen(fd, "rb");
  if (file == nullptr) {
    _close(fd);
    return common::Fail(NewPathError("open", path, ERROR_TOO_MANY_OPEN_FILES));
  }
  return file;
}

namespace {

// What the system reports about the file at path; no access is asked, so a file whose
// content cannot be read still answers.
common::Result<BY_HANDLE_FILE_INFORMATION> FileInformation(const std::string& path) {
  const HANDLE h = OpenExisting(path, 0);
  if (h == INVALID_HANDLE_VALUE) return common::Fail(NewPathError("stat", path, LastError()));
  BY_HANDLE_FILE_INFORMATION info{};
  const bool ok = GetFileInformationByHandle(h, &info);
  const int code = LastError();
  CloseHandle(h);
  if (!ok) return common::Fail(NewPathError("stat", path, code));
  return info;
}

}  // namespace

common::Result<std::uint64_t> FileSize(const std::string& path) {
  const common::Result<BY_HANDLE_FILE_INFORMATION> info = FileInformation(path);
  if (!info) return common::Fail(info.error());
  return (static_cast<std::uint64_t>(info->nFileSizeHigh) << 32) | info->nFileSizeLow;
}

common::Result<int> FileMode(const std::string& path) {
  const common::Result<BY_HANDLE_FILE_INFORMATION> found = FileInformation(path);
  if (!found) return common::Fail(found.error());
  const BY_HANDLE_FILE_INFORMATION& info = *found;
  const int mode = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? mode | 0111 : mode;
}

common::Status SetFileMode(const std::string& path, int mode) {
  const std::wstring wide = WidenPath(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return NewPathError("chmod", path, LastError());
  const DWORD wanted =
      (mode & 0200) ? (attributes & ~DWORD{FILE_ATTRIBUTE_READONLY}) : (attributes | FILE_ATTRIBUTE_READONLY);
  if (wanted == attributes || SetFileAttributesW(wide.c_str(), wanted)) return std::nullopt;
  return NewPathError("chmod", path, LastError());
}

common::Status RemoveFile(const std::string& path) {
  const std::wstring wide = WidenPath(path);
  if (DeleteFileW(wide.c_str())) return std::nullopt;
  int code = LastError();
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    // A folder's own failure tells more than the file call's "access denied".
    if (RemoveDirectoryW(wide.c_str())) return std::nullopt;
    code = LastError();
  }
  return NewPathError("remove", path, code);
}

common::Status RenameFile(const std::string& from, const std::string& to) {
  if (MoveFileExW(WidenPath(from).c_str(), WidenPath(to).c_str(), MOVEFILE_REPLACE_EXISTING)) return std::nullopt;
  return NewPathError("rename", from + " " + to, LastError());
}

common::Status MakeFolder(const std::string& path, int) {
  if (CreateDirectoryW(WidenPath(path).c_str(), nullptr)) return std::nullopt;
  return NewPathError("mkdir", path, LastError());
}

bool IsFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(WidenPath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool PathExists(const std::string& path) {
  // The attributes of a link are its own; its target is not looked at.
  return GetFileAttributesW(WidenPath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::optional<FileKind> PlainKind(const std::string&) {
  // Attributes cannot be trusted to show every link: wine shows a link of the host's
  // file system as the plain file it leads to. Every match is located by itself.
  return std::nullopt;
}

common::Result<std::vector<FolderEntry>> ListFolder(const std::string& path) {
  // The pattern is joined before the path takes its system form, so that a long folder
  // is listed through the extended form too.
  const std::string pattern = path + (path.empty() || path.ends_with('\\') || path.ends_with('/') ? "*" : "\\*");
  WIN32_FIND_DATAW found{};
  const HANDLE h = FindFirstFileExW(WidenPath(pattern).c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                    FIND_FIRST_EX_LARGE_FETCH);
  std::vector<FolderEntry> entries;
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    // An empty folder on a drive's root has no "." to find.
    if (code == ERROR_FILE_NOT_FOUND && IsFolder(path)) return entries;
    return common::Fail(NewPathError("open", path, static_cast<int>(code)));
  }
  DWORD code = ERROR_SUCCESS;
  while (code == ERROR_SUCCESS) {
    const std::wstring_view name = found.cFileName;
    if (name != L"." && name != L"..") {
      entries.push_back(FolderEntry{Narrow(name), (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    }
    if (!FindNextFileW(h, &found)) code = GetLastError();
  }
  FindClose(h);
  if (code != ERROR_NO_MORE_FILES) return common::Fail(NewPathError("readdir", path, static_cast<int>(code)));
  return entries;
}

common::Result<std::string> WorkingDir() {
  std::vector<wchar_t> buf(MAX_PATH);
  for (;;) {
    const DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(buf.size()), buf.data());
    if (n == 0) return common::Fail(NewSystemError("getwd", LastError()));
    // A buffer too small is answered with the size needed, its end included.
    if (n < buf.size()) return Narrow(std::wstring_view(buf.data(), n));
    buf.resize(n);
  }
}

common::Result<std::size_t> ReadStream(std::FILE* file, char* data, std::size_t size) {
  ClearStreamError();
  const std::size_t got = std::fread(data, 1, size, file);
  if (got == 0 && std::ferror(file)) return common::Fail(StreamError("read"));
  return got;
}

common::Status RewindStream(std::FILE* file) {
  ClearStreamError();
  if (std::fseek(file, 0, SEEK_SET) != 0) return StreamError("seek");
  return std::nullopt;
}

}  // namespace platform
