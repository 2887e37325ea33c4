/*
 * Checks the formatter by comparing finished strings, for verbs that fit and for mismatches that
 * must show in the output. Pair and DetailedError cover two ways for a type to join in: a free
 * FormatValue found by its argument's namespace, and an ErrorDetail behind an Error.
 */
#include "base/format/format.h"

#include <gtest/gtest.h>

namespace common::format {
namespace {

struct Pair {
  std::string Name;
  int Size = 0;
  std::vector<std::string> Paths;
};
void FormatValue(std::string& out, const Pair& p, Spec spec) {
  // The temporary writer lives until the end of the full expression, so its destructor adds the
  // closing brace after the last field.
  RecordWriter(out, spec).Field("Name", p.Name).Field("Size", p.Size).Field("Paths", p.Paths);
}

class DetailedError : public ErrorDetail {
 public:
  void Format(std::string& out, Spec spec) const override {
    // Staying silent for other verbs lets the "%d" case below expect an empty string, which shows
    // that BadVerb is not used once an error has a detail.
    if (spec.verb != 's' && spec.verb != 'v') return;
    out += spec.plus ? "code\n\tdetail\n" : "code\n";
  }
};

TEST(FormatTest, FillsPlaceholders) {
  const Error plain("access denied");
  const Error coded("code", std::make_shared<DetailedError>());
  const Pair pair{"a.log", 3, {"x", "y"}};
  struct Case {
    std::string got;
    std::string want;
  };
  // 18446744073709551615 is the largest unsigned 64-bit value; sent through the signed path it
  // would print as -1.
  const Case cases[] = {
      {Format("Starting %s", "VELO-DRAY-PLUGIN"), "Starting VELO-DRAY-PLUGIN"},
      {Format("%s and %s", std::string("x"), std::string_view("y")), "x and y"},
      {Format("status code %d", 201), "status code 201"},
      {Format("%d %d", -7, 18446744073709551615ull), "-7 18446744073709551615"},
      {Format("%v|%v", true, 42), "true|42"},
      {Format("Error: %s", plain), "Error: access denied"},
      {Format("%v", plain), "access denied"},
      {Format("%s", coded), "code\n"},
      {Format("%+v", coded), "code\n\tdetail\n"},
      {Format("%d", coded), ""},
      {Format("%v", pair), "{a.log 3 [x y]}"},
      {Format("%+v", pair), "{Name:a.log Size:3 Paths:[x y]}"},
      {Format("%v", std::vector<std::string>{"a", "b"}), "[a b]"},
      {Format("%v %v", std::optional<int>(), std::optional<int>(5)), "<nil> 5"},
      {Format("%q", std::string("a\"b\n")), "\"a\\\"b\\n\""},
      {Format("100%%"), "100%"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(FormatTest, MismatchesShowInTheOutput) {
  EXPECT_EQ(Format("%s and %d", "x"), "x and %!d(MISSING)");
  EXPECT_EQ(Format("done", "x", 3), "done%!(EXTRA x)%!(EXTRA 3)");
  EXPECT_EQ(Format("%d", "text"), "%!d(text)");
  EXPECT_EQ(Format("%s", 12), "%!s(12)");
  EXPECT_EQ(Format("%s", 18446744073709551615ull), "%!s(18446744073709551615)");
  EXPECT_EQ(Format("tail %"), "tail %!(NOVERB)");
}

}  // namespace
}  // namespace common::format
