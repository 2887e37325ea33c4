#include <windows.h>

#include <cwchar>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/file_errors.h"
#include "platform/file_time.h"
#include "platform/files.h"
#include "platform/path_rules.h"
#include "platform/volume_names.h"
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
std::string SystemPathWithinVolume(std::intptr_t handle) {
  // The longest path the system allows, in bytes, after the record's length field.
  std::vector<char> buf(sizeof(FILE_NAME_INFO) + 32768 * sizeof(wchar_t));
  if (!GetFileInformationByHandleEx(Win(handle), FileNameInfo, buf.data(), static_cast<DWORD>(buf.size()))) return "";
  const auto* info = reinterpret_cast<const FILE_NAME_INFO*>(buf.data());
  return Narrow(std::wstring_view(info->FileName, info->FileNameLength / sizeof(wchar_t)));
}

// Where the open file lies when the system cannot name its final path (wine cannot for
// paths beyond MAX_PATH): its path within the volume, put behind the share or the drive
// it was opened through (a relative path: the working directory's drive), and kept only
// where that path opens the very same file. No other drive is looked at: an empty card
// reader or a mapped drive whose server is gone would hold the run up.
std::optional<std::string> FinalPathByVolume(HANDLE h, const std::string& path) {
  const std::optional<FileId> id = IdOf(h);
  const std::string inVolume = volume::pathWithinVolume(reinterpret_cast<std::intptr_t>(h));
  if (!id || inVolume.empty()) return std::nullopt;
  std::string candidate;
  std::string opened = path::WithoutVerbatimPrefix(path);
  if (path::VolumeLength(opened, path::Style::kWindows) == 0) {
    if (const auto wd = WorkingDir()) opened = *wd;
  }
  const size_t volume = path::VolumeLength(opened, path::Style::kWindows);
  // A share's path within the volume already names its server.
  if (volume > 2) candidate = "\\" + inVolume;
  if (volume == 2) candidate = opened.substr(0, 2) + inVolume;
  if (candidate.empty()) return std::nullopt;
  const auto other = File::Open(candidate, Access::kInspect);
  if (other && IdOf(Win(other->Native())) == id) return path::Clean(candidate, path::Style::kWindows);
  return std::nullopt;
}

volume::FinalName SystemFinalPathName(std::intptr_t handle, volume::Naming naming) {
  const DWORD flags = FILE_NAME_NORMALIZED | (naming == volume::Naming::kGuid ? VOLUME_NAME_GUID : VOLUME_NAME_DOS);
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetFinalPathNameByHandleW(Win(handle), buf.data(), static_cast<DWORD>(buf.size()), flags);
    if (n == 0) return {"", LastError()};
    // A buffer too small is answered with the size needed, its end included.
    if (n < buf.size()) {
      buf.resize(n);
      return {Narrow(buf), 0};
    }
    buf.resize(n);
  }
}

// The mount folders of a volume, asked of the system once per volume and process: the
// mount points do not move while one request is served, and every source is located.
std::vector<std::string> SystemMountFolders(const std::string& volumeName) {
  static std::mutex lock;
  static std::map<std::string, std::vector<std::string>> known;
  const std::lock_guard hold(lock);
  if (const auto at = known.find(volumeName); at != known.end()) return at->second;
  const std::wstring wide = Widen(volumeName);
  std::vector<wchar_t> buf(MAX_PATH + 1);
  DWORD needed = 0;
  while (!GetVolumePathNamesForVolumeNameW(wide.c_str(), buf.data(), static_cast<DWORD>(buf.size()), &needed)) {
    if (GetLastError() != ERROR_MORE_DATA || needed <= buf.size()) return {};
    buf.resize(needed);
  }
  // One name after another, each ended by a NUL, the list by one more.
  std::vector<std::string> folders;
  for (const wchar_t* name = buf.data(); *name != L'\0'; name += std::wcslen(name) + 1) folders.push_back(Narrow(name));
  return known.emplace(volumeName, std::move(folders)).first->second;
}

}  // namespace

namespace volume {

std::function<FinalName(std::intptr_t, Naming)> finalPathName = SystemFinalPathName;
std::function<std::string(std::intptr_t)> pathWithinVolume = SystemPathWithinVolume;
std::function<std::vector<std::string>(const std::string&)> mountFolders = SystemMountFolders;

}  // namespace volume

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
  // Just what an entry's header takes: GetFileInformationByHandle would also ask the
  // volume for its serial number, once per file (under wine a round trip to its mount
  // manager).
  FILE_BASIC_INFO basic{};
  FILE_STANDARD_INFO standard{};
  if (!GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic) ||
      !GetFileInformationByHandleEx(h, FileStandardInfo, &standard, sizeof standard)) {
    return common::Fail(NewPathError("stat", path_, LastError()));
  }
  const bool folder = (basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (folder) info.kind = FileKind::kFolder;
  info.size = standard.EndOfFile.QuadPart;
  info.mode = (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  if (folder) info.mode |= kFolderFlag | 0111;
  const UnixTime written = UnixTimeOfTicks(basic.LastWriteTime.QuadPart);
  info.mtimeSeconds = written.seconds;
  info.mtimeNanos = written.nanos;
  return info;
}

common::Result<std::string> File::FinalPath() const {
  auto names = FinalPaths();
  if (!names) return common::Fail(names.error());
  return std::move(names->front());
}

// The final path by drive letter fails for a volume that has none, as a data disk
// mounted in a folder often has not; the volume GUID path every volume has, behind each
// folder the volume is mounted at, names the place as a path through those folders.
common::Result<std::vector<std::string>> File::FinalPaths() const {
  if (!finalPath_.empty()) return std::vector<std::string>{finalPath_};
  const volume::FinalName dos = volume::finalPathName(Native(), volume::Naming::kDriveLetter);
  const volume::FinalName guid = volume::finalPathName(Native(), volume::Naming::kGuid);
  const std::string_view guidVolume = volume::GuidVolumeOf(guid.path);
  const std::vector<std::string> mounts =
      guidVolume.empty() ? std::vector<std::string>{} : volume::mountFolders(std::string(guidVolume));
  std::vector<std::string> names = volume::LocationNames(dos.path, guid.path, mounts);
  // A GUID path alone is the last resort: it lies in no folder of a drive.
  if (!names.empty() && volume::GuidVolumeOf(names.front()).empty()) return names;
  if (auto found = FinalPathByVolume(Win(Native()), path_)) names.insert(names.begin(), std::move(*found));
  if (!names.empty()) return names;
  return common::Fail(NewPathError("realpath", path_, dos.error));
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

common::Status File::Close() { return handle_.Close(path_); }

}  // namespace platform
