#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "platform/file_errors.h"

namespace platform {

std::string SystemMessage(int code) {
  char buf[256] = {};
  // GNU strerror_r may return a static text instead of filling buf.
  std::string text = strerror_r(code, buf, sizeof buf);
  // System texts read in lower case inside a sentence: "open x: no such file or directory".
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

bool IsNotExistCode(int code) { return IsNotExistPosixCode(code); }

bool IsAccessDeniedCode(int code) { return IsAccessDeniedPosixCode(code); }

common::Result<std::string> ReadWholeFile(const std::string& path, std::size_t maxBytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return common::Fail(NewPathError("open", path, errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  std::string data;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) return data;
    if (n < 0) {
      if (errno == EINTR) continue;
      return common::Fail(NewPathError("read", path, errno));
    }
    if (static_cast<size_t>(n) > maxBytes - data.size()) return common::Fail(FileTooLong(path, maxBytes));
    data.append(buf, static_cast<size_t>(n));
  }
}

}  // namespace platform
