#include "base/text/text.h"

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
  EXPECT_EQ(ToUpper("debug`{z}\xc3\xa9"), "DEBUG`{Z}\xc3\xa9");  // '`' and '{' stand next to 'a' and 'z'

  EXPECT_TRUE(IsToken("X-Request-Id"));
  EXPECT_TRUE(IsToken("!#$%&'*+-.^_`|~09azAZ"));
  for (const std::string& bad :
       std::initializer_list<std::string>{"", "a b", "a:b", "a\"b", std::string("a\0b", 3), "\xc3\xa9", "(x)"}) {
    EXPECT_FALSE(IsToken(bad)) << testing::PrintToString(bad);
  }

  for (const char c : {' ', '\t', '\r', '\n'}) EXPECT_TRUE(IsBlank(c));
  for (const char c : {'\v', '\f', 'x', '\0'}) EXPECT_FALSE(IsBlank(c));
}

TEST(TextTest, Trim) {
  struct Case {
    std::string_view text, leading, trailing, want;
  };
  const Case cases[] = {
      {" \t a b \t ", " \t", " \t", "a b"},
      {"\r\n x \r\n", " \t", " \t", "\r\n x \r\n"},  // only the bytes given go
      {" \t\r\n", kBlanks, kBlanks, ""},
      {"\v\"x\"\f", kBlanks, kBlanks, "\v\"x\"\f"},  // \v and \f are no JSON blanks
      {"  200 OK \r\n", " ", "\r\n ", "200 OK"},
      {"\r\n200 OK", " ", "\r\n ", "\r\n200 OK"},  // the sides may differ
      {"", " ", " ", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Trim(c.text, c.leading, c.trailing), c.want) << testing::PrintToString(c.text);
  }
  EXPECT_EQ(Trim(" \tx\t ", " \t"), "x");
}

TEST(TextTest, Quote) {
  struct Case {
    std::string text, want;
  };
  const Case cases[] = {
      {"plain text", "\"plain text\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\a\b\f\n\r\t\v", "\"\\a\\b\\f\\n\\r\\t\\v\""},
      {std::string("\0\x1f\x7f", 3), "\"\\x00\\x1f\\x7f\""},
      {"\xc2\x85\xc2\xa0\xc3\xa9", "\"\\u0085\xc2\xa0\xc3\xa9\""},  // C1 control escaped, other UTF-8 kept
      {"\xff\xe2\x82", "\"\\xff\\xe2\\x82\""},                      // not UTF-8
  };
  for (const Case& c : cases) EXPECT_EQ(Quote(c.text), c.want) << testing::PrintToString(c.text);
}

}  // namespace
}  // namespace common::text
