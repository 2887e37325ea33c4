#include "platform/symbol_table.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

TEST(SymbolTableTest, FindsTheLastSymbolAtOrBeforeTheOffset) {
  // Out of order, with two names at one address and lines that are not symbols.
  const std::string text =
      "2000 second\n"
      "1000 first\n"
      "\n"
      "zz not_hex\n"
      "1800\n"
      " 1900 leading_space\n"
      "1a00x suffixed\n"
      "3000 alias_a\n"
      "3000 alias_b\n"
      "ffffffff last";
  const SymbolTable table(text);
  struct Case {
    uint32_t offset;
    std::string_view want;
  };
  const Case cases[] = {
      {0x0, ""},          {0xfff, ""},         {0x1000, "first"},       {0x1fff, "first"},    {0x2000, "second"},
      {0x2fff, "second"}, {0x3000, "alias_b"}, {0xfffffffe, "alias_b"}, {0xffffffff, "last"},
  };
  for (const Case& c : cases) EXPECT_EQ(table.Find(c.offset), c.want) << std::hex << c.offset;
}

TEST(SymbolTableTest, EmptyOrOversizedTextFindsNothing) {
  for (const char* text : {"", "\n\n", "100000000 beyond_32_bits\n"}) {
    EXPECT_EQ(SymbolTable(text).Find(0x1000), "") << text;
  }
}

}  // namespace
}  // namespace platform
