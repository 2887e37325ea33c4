#include "platform/pattern.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>

#include "common/test_support/test_dir.h"

namespace platform::pattern {
namespace {

namespace fs = std::filesystem;
constexpr path::Style W = path::Style::kWindows;
constexpr path::Style P = path::Style::kPosix;

TEST(PatternTest, Match) {
  struct Case {
    path::Style style;
    std::string pattern;
    std::string name;
    bool want;
  };
  const Case cases[] = {
      {P, "*.*", "a.log", true},
      {P, "*.*", "README", false},
      {P, "*.*", ".profile", true},
      {P, "*.LOG", "a.log", false},
      {P, "a?c", "abc", true},
      {P, "a?c", "a/c", false},
      {P, "a*", "ab/c", false},
      {P, "a*b*c", "axxbyyc", true},
      {P, "a*b", "abxb", true},
      {P, "a*b", "abx", false},
      {P, "[a-c]x", "bx", true},
      {P, "[^a-c]x", "bx", false},
      {P, "[^a-c]x", "dx", true},
      {P, "x[é]y", "xéy", true},
      {P, "x?y", "xéy", true},
      {P, R"(\*)", "*", true},
      {P, R"(\*)", "a", false},
      {P, R"([\]])", "]", true},
      {W, "a?c", R"(a\c)", false},
      {W, "a?c", "a/c", false},
      {W, R"(x\*)", R"(x\yz)", true},
      {W, "*.txt", "b.txt", true},
  };
  for (const auto& c : cases) {
    const auto got = Match(c.pattern, c.name, c.style);
    ASSERT_TRUE(got.has_value()) << c.pattern;
    EXPECT_EQ(*got, c.want) << c.pattern << " " << c.name;
  }
}

TEST(PatternTest, MalformedPatternsFailWhateverTheName) {
  struct Case {
    path::Style style;
    std::string pattern;
  };
  const Case cases[] = {
      {P, "["}, {P, "a[b"}, {P, "[]"}, {P, "[]a]"}, {P, "[-a]"}, {P, "[a-]"}, {P, "x\\"}, {P, "zz*[^"},
      {W, "["}, {W, "[x"},  {W, "nomatch/[a-"},
  };
  for (const auto& c : cases) {
    const auto got = Match(c.pattern, "completely different", c.style);
    ASSERT_FALSE(got.has_value()) << c.pattern;
    EXPECT_EQ(got.error().Text(), kBadPattern);
  }
  // A backslash is no escape under Windows rules, so a trailing one is fine there.
  EXPECT_TRUE(Match("x\\", "x\\", W).has_value());
}

class ExpandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = common::test_support::TestDir("pattern");
    fs::create_directories(root_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(root_ / "locked", fs::perms::owner_all, ec);
    fs::remove_all(root_, ec);
  }
  void Touch(const std::string& rel) {
    fs::create_directories((root_ / rel).parent_path());
    std::ofstream(root_ / rel) << "x";
  }
  std::string P(const std::string& rel) const { return (root_ / rel).string(); }

  fs::path root_;
};

TEST_F(ExpandTest, ListsMatchesElementByElementInByteOrder) {
  for (const char* f : {"b/z.txt", "b/a.txt", "b/B.txt", "b/c.TXT", "b/sub.txt/inner", "a/y.txt",
                        "c/x.log", "b/noext"}) {
    Touch(f);
  }
  struct Case {
    std::string pattern;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {P("b/*.txt"), {P("b/B.txt"), P("b/a.txt"), P("b/sub.txt"), P("b/z.txt")}},
      {P("*/[a-y].txt"), {P("a/y.txt"), P("b/a.txt")}},
      {P("?/*.log"), {P("c/x.log")}},
      {P("b/noext"), {P("b/noext")}},
      {P("b/missing"), {}},
      {P("missing/*"), {}},
      {P("b/noext/*"), {}},
      {P("b//a.t?t"), {P("b/a.txt")}},
  };
  for (const auto& c : cases) {
    const auto got = Expand(c.pattern);
    ASSERT_TRUE(got.has_value()) << c.pattern;
    EXPECT_EQ(*got, c.want) << c.pattern;
  }
  const auto bad = Expand(P("b/[z"));
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Text(), kBadPattern);
}

TEST_F(ExpandTest, UnreadableFolderYieldsNothing) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX permission bits";
#else
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  Touch("locked/a.txt");
  fs::permissions(root_ / "locked", fs::perms::none);
  const auto got = Expand(P("locked/*"));
  ASSERT_TRUE(got.has_value());
  EXPECT_TRUE(got->empty());
#endif
}

}  // namespace
}  // namespace platform::pattern
