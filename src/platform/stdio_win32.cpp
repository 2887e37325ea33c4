#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <iostream>

#include "platform/stdio.h"

namespace platform {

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
  const int null = _open("NUL", _O_WRONLY | _O_BINARY);
  if (null < 0) {
    _close(1);
    return;
  }
  _dup2(null, 1);
  _close(null);
}

}  // namespace platform
