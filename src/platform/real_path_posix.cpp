#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/file_errors.h"
#include "platform/real_path.h"

namespace platform {

FileKind KindOfMode(unsigned mode) {
  if (S_ISREG(mode)) return FileKind::kRegular;
  if (S_ISDIR(mode)) return FileKind::kFolder;
  if (S_ISFIFO(mode)) return FileKind::kPipe;
  if (S_ISSOCK(mode)) return FileKind::kSocket;
  return FileKind::kDevice;
}

namespace {

// The kernel's name for the open file; realpath() of the path when /proc is missing
// would look at the path again, so there is no such fallback.
common::Result<std::string> ProcLink(int fd, const std::string& path) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::vector<char> buf(4096);
  for (;;) {
    const ssize_t n = ::readlink(link.c_str(), buf.data(), buf.size());
    if (n < 0) return common::Fail(NewPathError("realpath", path, errno));
    if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<size_t>(n));
    buf.resize(buf.size() * 2);
  }
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

common::Result<Location> Locate(const std::string& path) {
  // O_PATH follows links but opens nothing for reading: a FIFO does not wait for a
  // writer and a device sees no open.
  const Fd fd(::open(path.c_str(), O_PATH | O_CLOEXEC));
  if (fd.get() < 0) return common::Fail(NewPathError("realpath", path, errno));
  const auto kind = HandleKind(fd.get(), path);
  if (!kind) return common::Fail(kind.error());
  auto real = ProcLink(fd.get(), path);
  if (!real) return common::Fail(real.error());
  return Location{std::move(*real), *kind};
}

common::Result<FileKind> HandleKind(intptr_t handle, const std::string& path) {
  struct stat st {};
  if (::fstat(static_cast<int>(handle), &st) != 0) return common::Fail(NewPathError("stat", path, errno));
  return KindOfMode(st.st_mode);
}

common::Result<std::string> FinalPath(intptr_t handle, const std::string& path) {
  return ProcLink(static_cast<int>(handle), path);
}

}  // namespace platform
