/*
 * Implements the input and output files over Win32 handles, kept as integers so that the header
 * needs no Windows types. Paths are widened from UTF-8 before each open, and failures carry the
 * GetLastError code with the operation and path. An object owns its handle until Close, its
 * destructor or a move gives it up. Stat translates Windows attributes and times into the
 * POSIX-like fields of FileInfo.
 */
#include <windows.h>

#include <string>

#include "platform/file_errors.h"
#include "platform/file_io.h"
#include "platform/wide.h"

namespace platform {

namespace {

// The same value as INVALID_HANDLE_VALUE, so no handle that was really opened can equal it.
constexpr intptr_t kClosed = -1;
// 100-nanosecond ticks between 1601-01-01 and 1970-01-01.
constexpr int64_t kEpochTicks = 116444736000000000;
constexpr int64_t kTicksPerSecond = 10000000;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE Handle(intptr_t h) { return reinterpret_cast<HANDLE>(h); }

common::Error OsError(const char* op, const std::string& path, DWORD code) {
  return NewPathError(op, path, static_cast<int>(code));
}

// The handle is marked closed first, so a later Close or the destructor does nothing, even after a
// failure. Closing twice could hit an unrelated handle that reuses the value.
common::Status CloseHandleOf(intptr_t& handle, const std::string& path) {
  if (handle == kClosed) return std::nullopt;
  const HANDLE h = Handle(handle);
  handle = kClosed;
  if (!CloseHandle(h)) return OsError("close", path, GetLastError());
  return std::nullopt;
}

}  // namespace

common::Result<InputFile> InputFile::Open(const std::string& path) {
  // Backup semantics let a folder open as well; reading it then fails. Sharing every
  // access lets a log that is being written, rotated or removed still be read.
  const HANDLE h = CreateFileW(WidenPath(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return common::Fail(OsError("open", path, GetLastError()));
  return InputFile(reinterpret_cast<intptr_t>(h), path);
}

InputFile::InputFile(InputFile&& other) noexcept : handle_(other.handle_), path_(std::move(other.path_)) {
  other.handle_ = kClosed;
}

InputFile::~InputFile() { (void)CloseHandleOf(handle_, path_); }

common::Result<FileInfo> InputFile::Stat() const {
  FileInfo info;
  // Pipes and devices return early with the other fields at their defaults, because the query
  // below is meant for disk files.
  switch (GetFileType(Handle(handle_))) {
    case FILE_TYPE_DISK: break;
    case FILE_TYPE_PIPE: info.kind = FileKind::kPipe; return info;
    default: info.kind = FileKind::kDevice; return info;
  }
  BY_HANDLE_FILE_INFORMATION st{};
  if (!GetFileInformationByHandle(Handle(handle_), &st)) return common::Fail(OsError("stat", path_, GetLastError()));
  if (st.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) info.kind = FileKind::kFolder;
  // The high half is widened before the shift, which would overflow 32 bits: high 1 and low 5 give
  // 4294967301.
  info.size = static_cast<int64_t>((uint64_t{st.nFileSizeHigh} << 32) | st.nFileSizeLow);
  // Windows has no permission bits, so they are derived from the read-only attribute: a file gets
  // 0444 or 0666, a folder 0555 or 0777 plus the folder flag.
  info.mode = (st.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  if (st.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) info.mode |= kFolderFlag | 0111;
  const int64_t ticks =
      static_cast<int64_t>((uint64_t{st.ftLastWriteTime.dwHighDateTime} << 32) | st.ftLastWriteTime.dwLowDateTime) -
      kEpochTicks;
  int64_t seconds = ticks / kTicksPerSecond;
  int64_t rest = ticks % kTicksPerSecond;
  // Division rounds toward zero, so times before 1970 need a step down to keep the nanoseconds
  // positive. One tick before 1970 gives 0 seconds and rest -1, which becomes -1 seconds and
  // 9999999 ticks, or 999999900 nanoseconds.
  if (rest < 0) {
    rest += kTicksPerSecond;
    --seconds;
  }
  info.mtimeSeconds = seconds;
  info.mtimeNanos = rest * 100;
  return info;
}

common::Result<size_t> InputFile::Read(char* data, size_t size) {
  // ReadFile counts in 32 bits, so a larger request is capped at 1 GiB instead of being truncated;
  // the caller sees a short read.
  const DWORD want = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  DWORD got = 0;
  if (!ReadFile(Handle(handle_), data, want, &got, nullptr)) {
    const DWORD code = GetLastError();
    // A pipe whose writer has gone reports an error where POSIX reports the end, so both codes
    // become 0 bytes.
    if (code == ERROR_HANDLE_EOF || code == ERROR_BROKEN_PIPE) return size_t{0};
    return common::Fail(OsError("read", path_, code));
  }
  return static_cast<size_t>(got);
}

common::Status InputFile::Close() { return CloseHandleOf(handle_, path_); }

common::Result<OutputFile> OutputFile::Create(const std::string& path) {
  const HANDLE h = CreateFileW(WidenPath(path).c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return common::Fail(OsError("open", path, GetLastError()));
  return OutputFile(reinterpret_cast<intptr_t>(h), path);
}

common::Result<OutputFile> OutputFile::Append(const std::string& path) {
  // Appending rights alone make the system put every write at the end of the file.
  const HANDLE h = CreateFileW(WidenPath(path).c_str(), FILE_APPEND_DATA | SYNCHRONIZE, kShareAll, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return common::Fail(OsError("open", path, GetLastError()));
  return OutputFile(reinterpret_cast<intptr_t>(h), path);
}

OutputFile::OutputFile(OutputFile&& other) noexcept : handle_(other.handle_), path_(std::move(other.path_)) {
  // Leaves the source with nothing to close, so the handle has one owner.
  other.handle_ = kClosed;
}

OutputFile::~OutputFile() { (void)CloseHandleOf(handle_, path_); }

common::Status OutputFile::Write(std::string_view data) {
  while (!data.empty()) {
    // WriteFile also counts in 32 bits: 2.5 GiB goes out in at least three writes. The loop
    // advances by what was written, not by what was asked.
    const DWORD chunk = data.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(data.size());
    DWORD written = 0;
    if (!WriteFile(Handle(handle_), data.data(), chunk, &written, nullptr)) {
      return OsError("write", path_, GetLastError());
    }
    data.remove_prefix(written);
  }
  return std::nullopt;
}

common::Status OutputFile::Close() { return CloseHandleOf(handle_, path_); }

}  // namespace platform
