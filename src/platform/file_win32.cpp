#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/file_errors.h"
#include "platform/file_time.h"
#include "platform/path_rules.h"
#include "platform/wide.h"

namespace platform {

int FileHandleTraits::Close(Handle h) {
  return CloseHandle(reinterpret_cast<HANDLE>(h)) ? 0 : static_cast<int>(GetLastError());
}

namespace {

HANDLE Win(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

int LastError() { return static_cast<int>(GetLastError()); }

// The largest single read or write asked of the system.
constexpr DWORD kMaxTransfer = 0x40000000;

struct OpenMode {
  DWORD access;
  DWORD disposition;
  DWORD flags;
};

OpenMode ModeOf(Access access) {
  // Backup semantics let a folder open for reading or inspection, so that it fails on
  // reading as on POSIX instead of looking like a denied access.
  constexpr DWORD kFolderToo = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS;
  switch (access) {
    case Access::kRead:
    case Access::kReadNoWait: return {GENERIC_READ, OPEN_EXISTING, kFolderToo};
    // Attribute access alone reads nothing; links and junctions are followed.
    case Access::kInspect: return {FILE_READ_ATTRIBUTES, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS};
    case Access::kCreate: return {GENERIC_WRITE, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL};
    // Appending rights alone make the system put every write at the end of the file.
    case Access::kAppend: return {FILE_APPEND_DATA | SYNCHRONIZE, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL};
    case Access::kReadWrite: return {GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL};
  }
  return {GENERIC_READ, OPEN_EXISTING, kFolderToo};
}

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
    const auto other = File::Open(candidate, Access::kInspect);
    if (other && IdOf(Win(other->Native())) == id) return path::Clean(candidate, path::Style::kWindows);
  }
  return std::nullopt;
}

}  // namespace

common::Result<File> File::Open(const std::string& path, Access access, std::string_view op) {
  const OpenMode mode = ModeOf(access);
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  const HANDLE h =
      CreateFileW(WidenPath(path).c_str(), mode.access, share, nullptr, mode.disposition, mode.flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) return common::Fail(NewPathError(op, path, LastError()));
  return File(FileHandle(reinterpret_cast<std::intptr_t>(h)), path);
}

common::Result<FileInfo> File::Stat() const {
  const HANDLE h = Win(Native());
  FileInfo info;
  switch (GetFileType(h)) {
    case FILE_TYPE_DISK: break;
    case FILE_TYPE_PIPE: info.kind = FileKind::kPipe; return info;
    default: info.kind = FileKind::kDevice; return info;
  }
  BY_HANDLE_FILE_INFORMATION st{};
  if (!GetFileInformationByHandle(h, &st)) return common::Fail(NewPathError("stat", path_, LastError()));
  const bool folder = (st.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (folder) info.kind = FileKind::kFolder;
  info.size = static_cast<int64_t>((uint64_t{st.nFileSizeHigh} << 32) | st.nFileSizeLow);
  info.mode = (st.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  if (folder) info.mode |= kFolderFlag | 0111;
  const UnixTime written = UnixTimeOfTicks(
      static_cast<int64_t>((uint64_t{st.ftLastWriteTime.dwHighDateTime} << 32) | st.ftLastWriteTime.dwLowDateTime));
  info.mtimeSeconds = written.seconds;
  info.mtimeNanos = written.nanos;
  return info;
}

common::Result<std::string> File::FinalPath() const {
  if (!finalPath_.empty()) return finalPath_;
  const HANDLE h = Win(Native());
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) {
      const int code = LastError();
      if (auto found = FinalPathByVolume(h, path_)) return std::move(*found);
      return common::Fail(NewPathError("realpath", path_, code));
    }
    if (n < buf.size()) {
      buf.resize(n);
      return path::WithoutVerbatimPrefix(Narrow(buf));
    }
    buf.resize(n);
  }
}

// A host link under wine looks like the file it leads to, and a name cannot be opened
// without following a link through CreateFileW, so each entry is opened by its path and
// asked where it lies.
common::Result<Folder> Folder::Open(const std::string&) { return Folder(FileHandle(), ""); }

common::Result<File> Folder::OpenEntry(std::string_view, const std::string& path, Access access) const {
  return File::Open(path, access);
}

common::Result<size_t> File::Read(char* data, size_t size) {
  const DWORD want = size > kMaxTransfer ? kMaxTransfer : static_cast<DWORD>(size);
  DWORD got = 0;
  if (!ReadFile(Win(Native()), data, want, &got, nullptr)) {
    const DWORD code = GetLastError();
    if (code == ERROR_HANDLE_EOF || code == ERROR_BROKEN_PIPE) return size_t{0};
    return common::Fail(NewPathError("read", path_, static_cast<int>(code)));
  }
  return static_cast<size_t>(got);
}

common::Status File::Write(std::string_view data) {
  while (!data.empty()) {
    const DWORD chunk = data.size() > kMaxTransfer ? kMaxTransfer : static_cast<DWORD>(data.size());
    DWORD written = 0;
    if (!WriteFile(Win(Native()), data.data(), chunk, &written, nullptr))
      return NewPathError("write", path_, LastError());
    data.remove_prefix(written);
  }
  return common::Ok();
}

common::Status File::Rewind() {
  if (!SetFilePointerEx(Win(Native()), LARGE_INTEGER{}, nullptr, FILE_BEGIN))
    return NewPathError("seek", path_, LastError());
  return common::Ok();
}

common::Status File::Close() {
  if (const int code = handle_.Close(); code != 0) return NewPathError("close", path_, code);
  return common::Ok();
}

}  // namespace platform
