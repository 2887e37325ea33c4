#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <iostream>

#include "platform/file.h"
#include "platform/stdio.h"

namespace platform {

void SetBinaryStdio() {}

void IgnoreBrokenPipes() { std::signal(SIGPIPE, SIG_IGN); }

void CloseStdout() {
  std::cout.flush();
  std::fflush(stdout);
  // Putting the null device in its place closes the original stream without leaving
  // descriptor 1 free for the next file that is opened.
  const FileHandle null(open("/dev/null", O_WRONLY));
  if (!null.Valid()) {
    close(STDOUT_FILENO);
    return;
  }
  dup2(static_cast<int>(null.Get()), STDOUT_FILENO);
}

}  // namespace platform
