#include "common/plugin/protocol/http/buffered_reader.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace common::plugin::protocol::http {
namespace {

// A line at the limit is whole wherever the buffer splits it, a CR LF ending included;
// a longer one comes back over the limit and leaves the rest of itself unread.
TEST(BufferedReaderReadLine, KeepsToTheLimitWhereverTheBufferSplits) {
  struct Case {
    std::string input;
    std::string first;  // the first line; ReadLine(4) gives it whole or, over 4 bytes, a cut of the raw bytes
    std::string next;   // what a second ReadLine gives
  };
  const Case cases[] = {
      {"abcd\r\nz\n", "abcd", "z"}, {"abcd\nz\n", "abcd", "z"},     {"abc\r\nz", "abc", "z"},
      {"abcd", "abcd", ""},         {"abcde\r\nz\n", "abcde", "z"}, {"abcd\rz\n", "abcd\rz", "z"},
  };
  for (size_t buffer = 1; buffer <= 8; ++buffer) {
    for (const Case& c : cases) {
      std::istringstream in(c.input);
      BufferedReader reader(in, buffer);
      const auto first = reader.ReadLine(4);
      ASSERT_TRUE(first.has_value());
      const std::string where = testing::PrintToString(c.input) + " buffer " + std::to_string(buffer);
      if (c.first.size() <= 4) {
        EXPECT_EQ(*first, c.first) << where;
      } else {
        // Over the limit: cut, and the caller sees it by the size.
        EXPECT_GT(first->size(), 4U) << where;
        EXPECT_TRUE(c.input.starts_with(*first)) << where;
        continue;
      }
      EXPECT_EQ(reader.ReadLine(4).value_or(""), c.next) << where;
    }
  }
}

TEST(BufferedReaderReadLine, AnEndlessLineIsNeverReadWhole) {
  std::istringstream in(std::string(100000, 'x'));
  BufferedReader reader(in, 4096);
  const auto line = reader.ReadLine(1000);
  ASSERT_TRUE(line.has_value());
  EXPECT_GT(line->size(), 1000U);
  EXPECT_LE(line->size(), 1002U);
}

}  // namespace
}  // namespace common::plugin::protocol::http
