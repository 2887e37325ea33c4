/*
 * Implements file access on POSIX descriptors, turning each failed system call into an error that
 * carries the operation, the path and errno. File::Open and Folder::OpenEntry both take their
 * flags from OpenFlags and add close-on-exec. A Folder keeps a descriptor with its resolved path,
 * so entries opened from it get their final path by joining names, while other files ask /proc for
 * theirs.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/file.h"
#include "platform/file_errors.h"
#include "platform/volume_names.h"

namespace platform {

// Whatever matches none of the tests, such as a character or block device, counts as a device.
FileKind KindOfMode(unsigned mode) {
  if (S_ISREG(mode)) return FileKind::kRegular;
  if (S_ISDIR(mode)) return FileKind::kFolder;
  if (S_ISFIFO(mode)) return FileKind::kPipe;
  if (S_ISSOCK(mode)) return FileKind::kSocket;
  return FileKind::kDevice;
}

// Not retried on EINTR: Linux has freed the descriptor by then, and its number may already belong
// to another open file.
int FileHandleTraits::Close(Handle h) { return ::close(static_cast<int>(h)) == 0 ? 0 : errno; }

namespace {

int OpenFlags(Access access) {
  switch (access) {
    case Access::kRead: return O_RDONLY;
    // A FIFO that was swapped in since it was looked at must not wait here for a writer.
    case Access::kReadNoWait: return O_RDONLY | O_NONBLOCK | O_NOCTTY;
    // Such a descriptor serves fstat, /proc and openat, but read() on it fails with EBADF.
    case Access::kInspect: return O_PATH;
    case Access::kCreate: return O_WRONLY | O_CREAT | O_TRUNC;
    case Access::kAppend: return O_WRONLY | O_CREAT | O_APPEND;
    // No O_TRUNC, so an existing file keeps its content.
    case Access::kReadWrite: return O_RDWR | O_CREAT;
  }
  return O_RDONLY;
}

}  // namespace

common::Result<File> File::Open(const std::string& path, Access access, std::string_view op) {
  // Not inherited by child processes.
  const int fd = ::open(path.c_str(), OpenFlags(access) | O_CLOEXEC, 0666);
  if (fd < 0) return common::Fail(NewPathError(op, path, errno));
  return File(FileHandle(fd), path);
}

common::Result<FileInfo> File::Stat() const {
  struct stat st {};
  if (::fstat(static_cast<int>(Native()), &st) != 0) return common::Fail(NewPathError("stat", path_, errno));
  FileInfo info;
  info.kind = KindOfMode(st.st_mode);
  info.size = static_cast<int64_t>(st.st_size);
  // Drops the file type bits and keeps permissions, setuid, setgid and sticky: 0100644 becomes
  // 0644.
  info.mode = static_cast<int64_t>(st.st_mode & 07777);
  if (S_ISDIR(st.st_mode)) info.mode |= kFolderFlag;
  info.mtimeSeconds = static_cast<int64_t>(st.st_mtim.tv_sec);
  info.mtimeNanos = static_cast<int64_t>(st.st_mtim.tv_nsec);
  return info;
}

common::Result<std::string> File::FinalPath() const {
  if (!finalPath_.empty()) return finalPath_;
  // The kernel's name for the open file; realpath() of the path when /proc is missing
  // would look at the path again, so there is no such fallback.
  const std::string link = "/proc/self/fd/" + std::to_string(Native());
  std::vector<char> buf(4096);
  for (;;) {
    const ssize_t n = ::readlink(link.c_str(), buf.data(), buf.size());
    if (n < 0) return common::Fail(NewPathError("realpath", path_, errno));
    // readlink cuts a long name silently and adds no NUL, so a completely filled buffer may hold
    // only part of it: 4096 bytes returned means another try with 8192.
    if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<size_t>(n));
    buf.resize(buf.size() * 2);
  }
}

namespace volume {

std::function<FinalName(std::intptr_t, Naming)> finalPathName = [](std::intptr_t, Naming) {
  return FinalName{"", ENOSYS};
};
std::function<std::string(std::intptr_t)> pathWithinVolume = [](std::intptr_t) { return std::string(); };
std::function<std::vector<std::string>(const std::string&)> mountFolders = [](const std::string&) {
  return std::vector<std::string>();
};

}  // namespace volume

common::Result<std::vector<std::string>> File::FinalPaths() const {
  auto path = FinalPath();
  if (!path) return common::Fail(path.error());
  return std::vector<std::string>{std::move(*path)};
}

common::Result<Folder> Folder::Open(const std::string& path) {
  auto folder = File::Open(path, Access::kInspect);
  if (!folder) return common::Fail(folder.error());
  auto where = folder->FinalPath();
  if (!where) return common::Fail(where.error());
  // The path had to be asked for first, since moving the handle out leaves the File without its
  // descriptor.
  return Folder(std::move(folder->handle_), std::move(*where));
}

common::Result<File> Folder::OpenEntry(std::string_view name, const std::string& path, Access access) const {
  // When opening for reading, a link at the name fails with ELOOP instead of being followed;
  // otherwise the path joined below could name the link, not its target.
  const int fd = ::openat(static_cast<int>(handle_.Get()), std::string(name).c_str(),
                          OpenFlags(access) | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return common::Fail(NewPathError("open", path, errno));
  std::string finalPath = finalPath_;
  // The root already ends in a slash: "/" gives "/a.log", "/var" gives "/var/a.log".
  if (finalPath.back() != '/') finalPath += '/';
  finalPath += name;
  return File(FileHandle(fd), path, std::move(finalPath));
}

// May return fewer bytes than asked; 0 means the end of the file when size is not 0.
common::Result<size_t> File::Read(char* data, size_t size) {
  for (;;) {
    const ssize_t n = ::read(static_cast<int>(Native()), data, size);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return common::Fail(NewPathError("read", path_, errno));
  }
}

// Loops because write() may take only part: 4 of 10 bytes written leaves 6 for the next round.
// After an error, earlier parts stay written.
common::Status File::Write(std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(static_cast<int>(Native()), data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return NewPathError("write", path_, errno);
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return common::Ok();
}

common::Status File::Rewind() {
  if (::lseek(static_cast<int>(Native()), 0, SEEK_SET) < 0) return NewPathError("seek", path_, errno);
  return common::Ok();
}

common::Status File::Close() { return handle_.Close(path_); }

}  // namespace platform
