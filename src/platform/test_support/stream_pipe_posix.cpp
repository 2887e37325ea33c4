#include <fcntl.h>
#include <unistd.h>

#include "platform/test_support/stream_pipe.h"

namespace platform::test_support {

StreamPipe::StreamPipe(int fd) : fd_(fd) {
  int ends[2];
  if (::pipe(ends) != 0) return;
  saved_ = ::dup(fd_);
  if (saved_ < 0 || ::dup2(ends[1], fd_) < 0) {
    ::close(ends[0]);
    ::close(ends[1]);
    return;
  }
  ::close(ends[1]);
  reader_ = ends[0];
  ::fcntl(reader_, F_SETFL, ::fcntl(reader_, F_GETFL) | O_NONBLOCK);
}

StreamPipe::~StreamPipe() {
  if (saved_ >= 0) {
    ::dup2(saved_, fd_);
    ::close(saved_);
  }
  CloseReader();
}

void StreamPipe::CloseReader() {
  if (reader_ >= 0) ::close(reader_);
  reader_ = -1;
}

std::string StreamPipe::Take() {
  std::string got;
  char buf[4096];
  for (ssize_t n; reader_ >= 0 && (n = ::read(reader_, buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  return got;
}

}  // namespace platform::test_support
