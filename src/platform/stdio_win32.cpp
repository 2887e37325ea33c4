#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdio>
#include <iostream>

#include "platform/scoped_handle.h"
#include "platform/stdio.h"

namespace platform {

namespace {

// A descriptor of the C run-time library (not a system HANDLE).
struct CrtDescriptorTraits {
  using Handle = int;
  static constexpr Handle Invalid() { return -1; }
  static int Close(Handle fd) { return _close(fd) == 0 ? 0 : errno; }
};

}  // namespace

void SetBinaryStdio() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  // Log records end in "\n" alone on every system.
  _setmode(_fileno(stderr), _O_BINARY);
}

void IgnoreBrokenPipes() {}

void CloseStdout() {
  std::cout.flush();
  std::fflush(stdout);
  // Putting the null device in its place closes the original stream without leaving
  // descriptor 1 free for the next file that is opened.
  const ScopedHandle<CrtDescriptorTraits> null(_open("NUL", _O_WRONLY | _O_BINARY));
  if (!null.Valid()) {
    _close(1);
    return;
  }
  _dup2(null.Get(), 1);
}

}  // namespace platform
