#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include "platform/test_support/stream_pipe.h"

namespace platform::test_support {

StreamPipe::StreamPipe(int fd) : fd_(fd) {
  int ends[2];
  if (_pipe(ends, 65536, _O_BINARY) != 0) return;
  saved_ = _dup(fd_);
  if (saved_ < 0 || _dup2(ends[1], fd_) != 0) {
    _close(ends[0]);
    _close(ends[1]);
    return;
  }
  _close(ends[1]);
  reader_ = ends[0];
}

StreamPipe::~StreamPipe() {
  if (saved_ >= 0) {
    _dup2(saved_, fd_);
    _close(saved_);
  }
  CloseReader();
}

void StreamPipe::CloseReader() {
  if (reader_ >= 0) _close(reader_);
  reader_ = -1;
}

std::string StreamPipe::Take() {
  std::string got;
  if (reader_ < 0) return got;
  const HANDLE pipe = reinterpret_cast<HANDLE>(_get_osfhandle(reader_));
  char buf[4096];
  // Only what is there already: a read of an empty pipe would wait for the writer.
  for (DWORD available = 0; PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) && available > 0;) {
    const int n = _read(reader_, buf, available < sizeof buf ? available : sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

}  // namespace platform::test_support
