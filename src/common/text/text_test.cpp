#include "common/text/text.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace common::text {
namespace {

TEST(TextTest, Utf8SequenceLength) {
  struct Case {
    std::string bytes;
    size_t want;
  };
  const Case cases[] = {
      {"a", 1},
      {"\xc3\xa9", 2},
      {"\xe2\x82\xac", 3},
      {"\xf0\x9f\x98\x80", 4},
      {"\xf4\x8f\xbf\xbf", 4},  // U+10FFFF
      {"\x80", 0},              // stray continuation byte
      {"\xc0\xaf", 0},          // overlong "/"
      {"\xe0\x9f\xbf", 0},      // overlong
      {"\xed\xa0\x80", 0},      // surrogate
      {"\xf4\x90\x80\x80", 0},  // above U+10FFFF
      {"\xe2\x82", 0},          // cut short
      {"\xe2\x28\xa1", 0},      // second byte no continuation
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8SequenceLength(c.bytes, 0), c.want) << testing::PrintToString(c.bytes);
  EXPECT_EQ(Utf8SequenceLength("x\xc3\xa9", 1), 2U);
}

TEST(TextTest, FoldingTokensAndBlanks) {
  EXPECT_TRUE(EqualFold("Content-LENGTH", "content-length"));
  EXPECT_FALSE(EqualFold("abc", "abcd"));
  EXPECT_FALSE(EqualFold("\xc3\x89", "\xc3\xa9"));               // only ASCII letters fold
  EXPECT_FALSE(EqualFold("[", "{"));                             // 0x5b and 0x7b differ by the case bit alone
  EXPECT_EQ(ToLower("HTTPS@[Z]\xc3\x89"), "https@[z]\xc3\x89");  // '@' and '[' stand next to 'A' and 'Z'

  EXPECT_TRUE(IsToken("X-Request-Id"));
  EXPECT_TRUE(IsToken("!#$%&'*+-.^_`|~09azAZ"));
  for (const std::string& bad :
       std::initializer_list<std::string>{"", "a b", "a:b", "a\"b", std::string("a\0b", 3), "\xc3\xa9", "(x)"}) {
    EXPECT_FALSE(IsToken(bad)) << testing::PrintToString(bad);
  }

  for (const char c : {' ', '\t', '\r', '\n'}) EXPECT_TRUE(IsBlank(c));
  for (const char c : {'\v', '\f', 'x', '\0'}) EXPECT_FALSE(IsBlank(c));
}

}  // namespace
}  // namespace common::text
