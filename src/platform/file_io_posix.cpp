/*
 * Implements the input and output files over POSIX descriptors. Open, Create and Append turn a
 * path into a descriptor, which the object owns until Close, its destructor or a move gives it up.
 * The path is kept only to word errors, and errno is read right after the failing call, before
 * anything can overwrite it.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_errors.h"
#include "platform/file_io.h"
#include "platform/real_path.h"

namespace platform {

namespace {

constexpr intptr_t kClosed = -1;

common::Error OsError(const char* op, const std::string& path, int err) { return NewPathError(op, path, err); }

int Fd(intptr_t handle) { return static_cast<int>(handle); }

// Marks the handle closed before calling close, so a failed close is not repeated: the number may
// already belong to another file. A second call finds kClosed and succeeds, which lets the
// destructor run after Close.
common::Status CloseFd(intptr_t& handle, const std::string& path) {
  if (handle == kClosed) return std::nullopt;
  const int fd = Fd(handle);
  handle = kClosed;
  if (::close(fd) != 0) return OsError("close", path, errno);
  return std::nullopt;
}

}  // namespace

common::Result<InputFile> InputFile::Open(const std::string& path) {
  // A FIFO that was swapped in since it was looked at must not wait here for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return common::Fail(OsError("open", path, errno));
  return InputFile(fd, path);
}

// Without the mark, both destructors would close the same descriptor.
InputFile::InputFile(InputFile&& other) noexcept : handle_(other.handle_), path_(std::move(other.path_)) {
  other.handle_ = kClosed;
}

// An error is dropped here; call Close to learn of it.
InputFile::~InputFile() { (void)CloseFd(handle_, path_); }

common::Result<FileInfo> InputFile::Stat() const {
  struct stat st {};
  if (::fstat(Fd(handle_), &st) != 0) return common::Fail(OsError("stat", path_, errno));
  FileInfo info;
  info.kind = KindOfMode(st.st_mode);
  info.size = static_cast<int64_t>(st.st_size);
  // Drops the file type bits: 040755 becomes 0755, and the folder flag is added below.
  info.mode = static_cast<int64_t>(st.st_mode & 07777);
  if (S_ISDIR(st.st_mode)) info.mode |= kFolderFlag;
  info.mtimeSeconds = static_cast<int64_t>(st.st_mtim.tv_sec);
  info.mtimeNanos = static_cast<int64_t>(st.st_mtim.tv_nsec);
  return info;
}

common::Result<size_t> InputFile::Read(char* data, size_t size) {
  for (;;) {
    const ssize_t n = ::read(Fd(handle_), data, size);
    if (n >= 0) return static_cast<size_t>(n);
    // A signal before any byte arrived is no failure, so the read starts again.
    if (errno != EINTR) return common::Fail(OsError("read", path_, errno));
  }
}

common::Status InputFile::Close() { return CloseFd(handle_, path_); }

common::Result<OutputFile> OutputFile::Create(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return common::Fail(OsError("open", path, errno));
  return OutputFile(fd, path);
}

common::Result<OutputFile> OutputFile::Append(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return common::Fail(OsError("open", path, errno));
  return OutputFile(fd, path);
}

OutputFile::OutputFile(OutputFile&& other) noexcept : handle_(other.handle_), path_(std::move(other.path_)) {
  other.handle_ = kClosed;
}

OutputFile::~OutputFile() { (void)CloseFd(handle_, path_); }

common::Status OutputFile::Write(std::string_view data) {
  // One write may take only part: if 4 of 10 bytes go out, the loop continues with the other 6.
  // Empty data succeeds without a call.
  while (!data.empty()) {
    const ssize_t n = ::write(Fd(handle_), data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return OsError("write", path_, errno);
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return std::nullopt;
}

common::Status OutputFile::Close() { return CloseFd(handle_, path_); }

}  // namespace platform
