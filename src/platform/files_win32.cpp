#include <windows.h>

#include <string>
#include <vector>

#include "platform/file_errors.h"
#include "platform/files.h"
#include "platform/scoped_handle.h"
#include "platform/wide.h"

namespace platform {

namespace {

int LastError() { return static_cast<int>(GetLastError()); }

// A folder search in progress.
struct SearchTraits {
  using Handle = HANDLE;
  static Handle Invalid() { return INVALID_HANDLE_VALUE; }
  static int Close(Handle h) { return FindClose(h) ? 0 : LastError(); }
};

// The long form of a path whose elements may be short (8.3) names, such as
// C:\PROGRA~2\ORVAND~1 for C:\Program Files (x86)\Orvandelium; the path itself when
// it cannot be expanded (a folder gone, or one that cannot be listed).
std::wstring LongForm(const std::wstring& path) {
  std::vector<wchar_t> buf(path.size() + 1);
  for (;;) {
    const DWORD n = GetLongPathNameW(path.c_str(), buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return path;
    // A buffer too small is answered with the size needed, its end included.
    if (n < buf.size()) return std::wstring(buf.data(), n);
    buf.resize(n);
  }
}

}  // namespace

common::Status SetFileMode(const std::string& path, int mode) {
  const std::wstring wide = WidenPath(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return NewPathError("chmod", path, LastError());
  const DWORD wanted =
      (mode & 0200) ? (attributes & ~DWORD{FILE_ATTRIBUTE_READONLY}) : (attributes | FILE_ATTRIBUTE_READONLY);
  if (wanted == attributes || SetFileAttributesW(wide.c_str(), wanted)) return common::Ok();
  return NewPathError("chmod", path, LastError());
}

common::Status RemoveFile(const std::string& path) {
  const std::wstring wide = WidenPath(path);
  if (DeleteFileW(wide.c_str())) return common::Ok();
  int code = LastError();
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    // A folder's own failure tells more than the file call's "access denied".
    if (RemoveDirectoryW(wide.c_str())) return common::Ok();
    code = LastError();
  }
  return NewPathError("remove", path, code);
}

common::Status RenameFile(const std::string& from, const std::string& to) {
  if (MoveFileExW(WidenPath(from).c_str(), WidenPath(to).c_str(), MOVEFILE_REPLACE_EXISTING)) return common::Ok();
  return NewPathError("rename", from + " " + to, LastError());
}

common::Status MakeFolder(const std::string& path, int) {
  if (CreateDirectoryW(WidenPath(path).c_str(), nullptr)) return common::Ok();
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
  // A path's attributes cannot be trusted to show every link: wine shows a link of the
  // host's file system as the plain file it leads to. Such a path is located by itself.
  return std::nullopt;
}

common::Result<std::vector<FolderEntry>> ListFolder(const std::string& path) {
  // The pattern is joined before the path takes its system form, so that a long folder
  // is listed through the extended form too.
  const std::string pattern = path + (path.empty() || path.ends_with('\\') || path.ends_with('/') ? "*" : "\\*");
  WIN32_FIND_DATAW found{};
  const ScopedHandle<SearchTraits> search(FindFirstFileExW(WidenPath(pattern).c_str(), FindExInfoBasic, &found,
                                                           FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH));
  std::vector<FolderEntry> entries;
  if (!search.Valid()) {
    const DWORD code = GetLastError();
    // An empty folder on a drive's root has no "." to find.
    if (code == ERROR_FILE_NOT_FOUND && IsFolder(path)) return entries;
    return common::Fail(NewPathError("open", path, static_cast<int>(code)));
  }
  DWORD code = ERROR_SUCCESS;
  while (code == ERROR_SUCCESS) {
    const std::wstring_view name = found.cFileName;
    if (name != L"." && name != L"..") {
      // Windows marks every link and junction as a reparse point. Wine does not mark a
      // host link to a file, nor a host FIFO: both look plain here, and the archive step,
      // which checks every source on the handle it reads, tells what they are.
      constexpr DWORD kNotPlain = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
      entries.push_back(FolderEntry{.name = Narrow(name),
                                    .folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                                    .plainFile = (found.dwFileAttributes & kNotPlain) == 0});
    }
    if (!FindNextFileW(search.Get(), &found)) code = GetLastError();
  }
  if (code != ERROR_NO_MORE_FILES) return common::Fail(NewPathError("readdir", path, static_cast<int>(code)));
  return entries;
}

common::Result<std::string> WorkingDir() {
  std::vector<wchar_t> buf(MAX_PATH);
  for (;;) {
    const DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(buf.size()), buf.data());
    if (n == 0) return common::Fail(NewSystemError("getwd", LastError()));
    // A buffer too small is answered with the size needed, its end included. The
    // working directory keeps the form it was given in; the install root is found by
    // its name, which a short form lacks.
    if (n < buf.size()) return Narrow(LongForm(std::wstring(buf.data(), n)));
    buf.resize(n);
  }
}

}  // namespace platform
