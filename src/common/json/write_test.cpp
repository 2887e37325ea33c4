/*
 * Checks the JSON writer's output byte for byte, first for single strings given to AppendString,
 * then for values that Parse builds and AppendValue writes back. The second test therefore depends
 * on the parser too.
 */
#include "common/json/write.h"

#include <gtest/gtest.h>

#include "common/json/value.h"

namespace common::json {
namespace {

TEST(JsonWrite, EscapesTextSafely) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\n\r\t", R"("\n\r\t")"},
      {std::string("\x00\x01\x08\x0c\x1f", 5), R"("\u0000\u0001\u0008\u000c\u001f")"},
      {"<a href=\"x\">&</a>", R"("\u003ca href=\"x\"\u003e\u0026\u003c/a\u003e")"},
      {"\x7f", "\"\x7f\""},
      {"\xE2\x80\xA8|\xE2\x80\xA9|\xE2\x80\xAA", "\"\\u2028|\\u2029|\xE2\x80\xAA\""},
      {"\xC3\xA9\xF0\x9F\x98\x80", "\"\xC3\xA9\xF0\x9F\x98\x80\""},
      {"a\xFF"
       "b",
       R"("a\ufffdb")"},
      {"\xC3", R"("\ufffd")"},
      {"\xE2\x82"
       "A",
       R"("\ufffd\ufffdA")"},
      {"\xC0\xAF", R"("\ufffd\ufffd")"},
      {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},
      {"\xF4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
      {"C:\\Orvandelium\\x.log", R"("C:\\Orvandelium\\x.log")"},
  };
  for (const Case& c : cases) {
    std::string out;
    AppendString(out, c.in);
    EXPECT_EQ(out, c.out);
  }
}

TEST(JsonWrite, ParsedValueWritesBackCompactly) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Spacing goes, while member order and the repeated key b stay. 1.50 and 1E+2 keep their
  // spelling, but -0 is expected as 0.
  const Case cases[] = {
      {" \"debug\" ", R"("debug")"},
      {"[1.50, -0, 1E+2, true, null]", "[1.50,0,1E+2,true,null]"},
      {R"({ "b" : {"x": []}, "a": "<&>", "b": 1 })", R"({"b":{"x":[]},"a":"\u003c\u0026\u003e","b":1})"},
  };
  for (const Case& c : cases) {
    const auto v = Parse(c.in, ParseMode::WholeDocument);
    ASSERT_TRUE(v.ok()) << c.in;
    std::string out;
    AppendValue(out, *v);
    EXPECT_EQ(out, c.out);
  }
}

}  // namespace
}  // namespace common::json
