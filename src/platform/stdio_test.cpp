#include "platform/stdio.h"

#include <gtest/gtest.h>

#include <cstdio>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace platform {
namespace {

// Each standard stream passes bytes unchanged, standard error's "\n" included.
TEST(Stdio, AllThreeStreamsBinaryOnWindows) {
#ifdef _WIN32
  SetBinaryStdio();
  for (FILE* stream : {stdin, stdout, stderr}) {
    // Setting a mode answers with the one before.
    EXPECT_EQ(_setmode(_fileno(stream), _O_BINARY), _O_BINARY) << _fileno(stream);
  }
#else
  GTEST_SKIP() << "POSIX streams never translate line ends";
#endif
}

}  // namespace
}  // namespace platform
