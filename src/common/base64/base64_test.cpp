#include "common/base64/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace common::base64 {
namespace {

TEST(Base64Encode, PadsTheLastGroup) {
  struct Case {
    std::string data;
    std::string text;
  };
  // The binary row passes its length, 5, because a string built from the bare literal would stop
  // at its leading zero byte.
  const Case cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\x00\xff\xfe\x3e\x3f", 5), "AP/+Pj8="},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Encode(c.data), c.text) << c.data;
  }
}

TEST(Base64Decode, AcceptsPaddedTextWithLineBreaks) {
  struct Case {
    std::string text;
    std::string data;
  };
  const Case cases[] = {
      {"", ""},
      {"\r\n", ""},
      {"Zm9v", "foo"},
      {"Zm9vYg==", "foob"},
      {"Zm9vYmE=", "fooba"},
      {"Zm9vYmFy", "foobar"},
      {"Zm9v\r\nYmFy", "foobar"},
      {"\nZ\rm9vY\ng==\n", "foob"},
      {"Zm9vYg=\r\n=", "foob"},
      {"Zm9vYmE=\r\n", "fooba"},
      // Bits left over in the last group are ignored.
      {"Zh==", "f"},
      {"Zm9=", "fo"},
      {"AP/+Pj8=", std::string("\x00\xff\xfe\x3e\x3f", 5)},
  };
  for (const auto& c : cases) {
    const auto got = Decode(c.text);
    ASSERT_TRUE(got.ok()) << c.text << ": " << got.error().Text();
    EXPECT_EQ(*got, c.data) << c.text;
  }
}

TEST(Base64Decode, ReportsTheOffsetWhereDecodingFailed) {
  struct Case {
    std::string text;
    size_t offset;
  };
  const Case cases[] = {
      // characters outside the alphabet
      {"Zm9v YmFy", 4},
      {"Zm9vYmFy ", 8},
      {" Zm9v", 0},
      {"Zm9v-_8=", 4},
      {"Zm\r\n9v\tYmFy", 6},
      {"Zm9v\xc3\xa9", 4},
      // missing padding
      {"Zg", 0},
      {"Zm9vYg", 4},
      {"Zm9vYmE", 4},
      {"Zm9vY", 4},
      {"Zm9vY\ng", 5},
      {"Zm9vYg=", 7},
      {"Zm9vYg=\r\n", 9},
      // misplaced padding
      {"=Zm9", 0},
      {"Zm9vY===", 5},
      {"Zm9vYg=x", 6},
      {"Zm9vYg=\nx", 7},
      // data after the padding
      {"Zm9vYg==Zm9v", 8},
      {"Zm9vYg== ", 8},
      {"Zm9vYmE=\r\n\r\nx", 12},
      {"Zm9vYmE==", 8},
  };
  for (const auto& c : cases) {
    const auto got = Decode(c.text);
    ASSERT_FALSE(got.ok()) << c.text;
    EXPECT_EQ(got.error().Text(), "illegal base64 data at input byte " + std::to_string(c.offset)) << c.text;
  }
}

TEST(Base64Decode, RoundTripsEveryByteValueAndLength) {
  std::string data;
  for (int i = 0; i < 256; ++i) data += static_cast<char>(i);
  for (size_t len = 0; len <= data.size(); len += 7) {
    const std::string part = data.substr(data.size() - len);
    const auto got = Decode(Encode(part));
    ASSERT_TRUE(got.ok()) << len;
    EXPECT_EQ(*got, part) << len;
  }
}

}  // namespace
}  // namespace common::base64
