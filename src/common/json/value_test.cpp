/*
 * Pins down what callers of Parse may rely on: the exact wording of errors, how far each ParseMode
 * reads, and what the resulting value keeps of the input. The tests share no state; each feeds
 * text to Parse and looks at the result. Error texts are compared whole, so rewording one in the
 * parser breaks these tests.
 */
#include "common/json/value.h"

#include <gtest/gtest.h>

namespace common::json {
namespace {

TEST(JsonParse, SyntaxErrorTexts) {
  struct Case {
    std::string input;
    ParseMode mode;
    std::string error;
  };
  // After "[1," a "]" is taken for a missing value, but after {"a":1, a "}" is taken for a missing
  // key. Unprintable bytes appear in the message as four characters such as \x01, hence the
  // doubled backslash in the expected text. "01" is the number 0 followed by a stray 1, and in
  // ["]"]] the bracket inside the string closes nothing, so the last one is the extra.
  const Case cases[] = {
      {"", ParseMode::FirstValue, "unexpected end of JSON input"},
      {"  \n", ParseMode::WholeDocument, "unexpected end of JSON input"},
      {"{", ParseMode::FirstValue, "unexpected end of JSON input"},
      {"{\"a\"", ParseMode::FirstValue, "unexpected end of JSON input"},
      {"[1,", ParseMode::FirstValue, "unexpected end of JSON input"},
      {"\"abc", ParseMode::FirstValue, "unexpected end of JSON input"},
      {"tru", ParseMode::FirstValue, "unexpected end of JSON input"},
      {"-", ParseMode::FirstValue, "unexpected end of JSON input"},
      {"x", ParseMode::FirstValue, "invalid character 'x' looking for beginning of value"},
      {"}", ParseMode::FirstValue, "invalid character '}' looking for beginning of value"},
      {"[1,]", ParseMode::FirstValue, "invalid character ']' looking for beginning of value"},
      {"{\"a\":}", ParseMode::FirstValue, "invalid character '}' looking for beginning of value"},
      {"{1:2}", ParseMode::FirstValue, "invalid character '1' looking for beginning of object key string"},
      {"{\"a\":1,}", ParseMode::FirstValue, "invalid character '}' looking for beginning of object key string"},
      {"{\"a\" 1}", ParseMode::FirstValue, "invalid character '1' after object key"},
      {"{\"a\":1 \"b\":2}", ParseMode::FirstValue, "invalid character '\"' after object key:value pair"},
      {"[1 2]", ParseMode::FirstValue, "invalid character '2' after array element"},
      {"[true false]", ParseMode::FirstValue, "invalid character 'f' after array element"},
      {"trux", ParseMode::FirstValue, "invalid character 'x' in literal"},
      {"1.x", ParseMode::FirstValue, "invalid character 'x' in numeric literal"},
      {"\"a\x01\"", ParseMode::FirstValue, "invalid character '\\x01' in string literal"},
      {"\xEF\xBB\xBF{}", ParseMode::FirstValue, "invalid character '\\xef' looking for beginning of value"},
      {"{} x", ParseMode::WholeDocument, "invalid character 'x' after top-level value"},
      {"{}}", ParseMode::WholeDocument, "invalid character '}' after top-level value"},
      {"1 2", ParseMode::WholeDocument, "invalid character '2' after top-level value"},
      {"01", ParseMode::WholeDocument, "invalid character '1' after top-level value"},
      {"\"a\\\"\"x", ParseMode::WholeDocument, "invalid character 'x' after top-level value"},
      {"[\"]\"]]", ParseMode::WholeDocument, "invalid character ']' after top-level value"},
  };
  for (const Case& c : cases) {
    const auto got = Parse(c.input, c.mode);
    ASSERT_FALSE(got.ok()) << c.input;
    EXPECT_EQ(got.error().Text(), c.error) << c.input;
  }
}

TEST(JsonParse, FirstValueIgnoresWhatFollows) {
  // Each input opens with a complete value, and the rest is not even checked for syntax: 123abc
  // stops after 123, and the unclosed second string does no harm.
  for (const std::string input : {"{} x", "{}}", "1 2", "01", "123abc", "nullx", "[1] [", "\"a\"\"b"}) {
    EXPECT_TRUE(Parse(input, ParseMode::FirstValue).ok()) << input;
  }
  for (const std::string input : {" {} ", "\t[1]\r\n", "-0.5e3", "null"}) {
    EXPECT_TRUE(Parse(input, ParseMode::WholeDocument).ok()) << input;
  }
}

// The key b occurs twice and A differs from a only in case, so a parser that merged or folded keys
// would give fewer than four members.
TEST(JsonParse, KeepsMembersInDocumentOrderWithDuplicates) {
  const auto v = Parse(R"({"b":1,"a":[true,null,"x"],"b":2.5e1,"A":{}})", ParseMode::WholeDocument);
  ASSERT_TRUE(v.ok()) << v.error().Text();
  ASSERT_EQ(v->kind, Kind::Object);
  ASSERT_EQ(v->members.size(), 4u);
  EXPECT_EQ(v->members[0].key, "b");
  EXPECT_EQ(v->members[0].value.text, "1");
  EXPECT_EQ(v->members[1].key, "a");
  ASSERT_EQ(v->members[1].value.items.size(), 3u);
  EXPECT_TRUE(v->members[1].value.items[0].boolean);
  EXPECT_EQ(v->members[1].value.items[1].kind, Kind::Null);
  EXPECT_EQ(v->members[1].value.items[2].text, "x");
  EXPECT_EQ(v->members[2].value.text, "2.5e1");
  EXPECT_EQ(v->members[3].key, "A");
  EXPECT_EQ(v->members[3].value.kind, Kind::Object);
}

TEST(JsonParse, NumbersKeepTheirWrittenForm) {
  struct Case {
    std::string input;
    std::string text;
  };
  // 18446744073709551615 is the largest unsigned 64-bit integer and the next row is one more, so
  // storing it in such an integer would lose it. A floating-point type would lose the final zero
  // of 1.50.
  const Case cases[] = {
      {"-12", "-12"},
      {"18446744073709551615", "18446744073709551615"},
      {"18446744073709551616", "18446744073709551616"},
      {"1.50", "1.50"},
      {"1E+2", "1E+2"},
  };
  for (const Case& c : cases) {
    const auto v = Parse(c.input, ParseMode::WholeDocument);
    ASSERT_TRUE(v.ok()) << c.input;
    EXPECT_EQ(v->kind, Kind::Number);
    EXPECT_EQ(v->text, c.text);
  }
}

TEST(JsonParse, InvalidUtf8InStringsReadsAsReplacementCharacter) {
  // The literals are split because b is a hex digit and would otherwise be read as part of \xFF.
  // The lone lead byte \xC3 stands right before the closing quote and must not swallow it.
  const auto v = Parse(
      "\"a\xFF"
      "b\xC3\"",
      ParseMode::WholeDocument);
  ASSERT_TRUE(v.ok()) << v.error().Text();
  EXPECT_EQ(v->text,
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
  // In a raw literal the escapes reach the parser undecoded. The surrogate pair d83d, de00 joins
  // into the single code point U+1F600, which is the four bytes F0 9F 98 80.
  const auto escaped = Parse(R"("\u00e9\u2028\ud83d\ude00")", ParseMode::WholeDocument);
  ASSERT_TRUE(escaped.ok());
  EXPECT_EQ(escaped->text, "\xC3\xA9\xE2\x80\xA8\xF0\x9F\x98\x80");
}

TEST(JsonParse, NestingDeeperThanTheLimitFails) {
  // Exactly kMaxDepth levels pass and one more fails. Both texts are balanced, so depth alone can
  // cause the error.
  const std::string ok = std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']');
  EXPECT_TRUE(Parse(ok, ParseMode::WholeDocument).ok());
  const std::string deep = std::string(kMaxDepth + 1, '[') + std::string(kMaxDepth + 1, ']');
  const auto got = Parse(deep, ParseMode::WholeDocument);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().Text(), "exceeded max depth");
}

}  // namespace
}  // namespace common::json
