#include "common/runtime/logger/writer.h"

#include <gtest/gtest.h>

#include <iostream>

#include "platform/stdio.h"
#include "platform/test_support/stream_pipe.h"

namespace common::runtime::logger {
namespace {

using platform::test_support::StreamPipe;

// Puts standard error's stream state and failure mask back however a test ends.
struct RestoreStderrState {
  ~RestoreStderrState() {
    std::cerr.clear();
    std::cerr.exceptions(std::ios::goodbit);
  }
};

// Standard error whose reader has gone, as when the agent closes the plugin's end: the
// record is lost with an error, the process goes on, and once standard error leads
// somewhere again the next record arrives.
TEST(LoggerWriter, StandardErrorWithoutReaderLosesTheRecordAndKeepsWorking) {
  platform::IgnoreBrokenPipes();
  const RestoreStderrState restore;
  nopCloser writer(std::cerr);
  StreamPipe closed(2);
  ASSERT_TRUE(closed.ok());
  closed.CloseReader();

  EXPECT_FALSE(writer.Write("lost record\n").ok());
  EXPECT_FALSE(writer.Write("lost again\n").ok());
  {
    StreamPipe open(2);
    ASSERT_TRUE(open.ok());
    EXPECT_TRUE(writer.Write("kept record\n").ok());
    EXPECT_TRUE(writer.Write("and the next\n").ok());
    EXPECT_EQ(open.Take(), "kept record\nand the next\n");
  }
}

TEST(LoggerWriter, StreamSetToThrowStillReportsTheFailureAsAValue) {
  platform::IgnoreBrokenPipes();
  const RestoreStderrState restore;
  std::cerr.exceptions(std::ios::badbit | std::ios::failbit);
  nopCloser writer(std::cerr);
  StreamPipe closed(2);
  ASSERT_TRUE(closed.ok());
  closed.CloseReader();

  common::Status lost;
  EXPECT_NO_THROW(lost = writer.Write("lost record\n"));
  EXPECT_FALSE(lost.ok());
  StreamPipe open(2);
  ASSERT_TRUE(open.ok());
  EXPECT_NO_THROW(EXPECT_TRUE(writer.Write("kept record\n").ok()));
  EXPECT_EQ(open.Take(), "kept record\n");
}

}  // namespace
}  // namespace common::runtime::logger
