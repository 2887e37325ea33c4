#include "platform/process_args.h"

#include <gtest/gtest.h>

#include "platform/hostname.h"

namespace platform {
namespace {

// The logger's process name and the command line see the same argument 0, both read
// from the wide command line.
TEST(ProcessArgs, WindowsProgramArgumentIsArgumentZero) {
#ifdef _WIN32
  const std::vector<std::string> args = ProcessArgs(0, nullptr);
  ASSERT_FALSE(args.empty());
  const std::optional<std::string> program = ProgramArgument();
  ASSERT_TRUE(program.has_value());
  EXPECT_EQ(*program, args[0]);
  EXPECT_NE(program->find("velo-dray-plugin-tests"), std::string::npos) << *program;
#else
  GTEST_SKIP() << "POSIX hands the arguments to main alone";
#endif
}

}  // namespace
}  // namespace platform
