#include "platform/pattern.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>

#include "common/test_support/memory_folders.h"
#include "common/test_support/test_dir.h"
#include "common/test_support/utf8_path.h"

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
      {P, "*.*", "a.log", true},    {P, "*.*", "README", false},   {P, "*.*", ".profile", true},
      {P, "*.LOG", "a.log", false}, {P, "a?c", "abc", true},       {P, "a?c", "a/c", false},
      {P, "a*", "ab/c", false},     {P, "a*b*c", "axxbyyc", true}, {P, "a*b", "abxb", true},
      {P, "a*b", "abx", false},     {P, "[a-c]x", "bx", true},     {P, "[^a-c]x", "bx", false},
      {P, "[^a-c]x", "dx", true},   {P, "x[é]y", "xéy", true},     {P, "x?y", "xéy", true},
      {P, R"(\*)", "*", true},      {P, R"(\*)", "a", false},      {P, R"([\]])", "]", true},
      {W, "a?c", R"(a\c)", false},  {W, "a?c", "a/c", false},      {W, R"(x\*)", R"(x\yz)", true},
      {W, "*.txt", "b.txt", true},
  };
  for (const auto& c : cases) {
    const auto got = Match(c.pattern, c.name, c.style);
    ASSERT_TRUE(got.ok()) << c.pattern;
    EXPECT_EQ(*got, c.want) << c.pattern << " " << c.name;
  }
}

TEST(PatternTest, MalformedPatternsFailWhateverTheName) {
  struct Case {
    path::Style style;
    std::string pattern;
  };
  const Case cases[] = {
      {P, "["},   {P, "a[b"},   {P, "[]"}, {P, "[]a]"}, {P, "[-a]"},        {P, "[a-]"},
      {P, "x\\"}, {P, "zz*[^"}, {W, "["},  {W, "[x"},   {W, "nomatch/[a-"},
  };
  for (const auto& c : cases) {
    const auto got = Match(c.pattern, "completely different", c.style);
    ASSERT_FALSE(got.ok()) << c.pattern;
    EXPECT_EQ(got.error().Text(), kBadPattern);
  }
  // A backslash is no escape under Windows rules, so a trailing one is fine there.
  EXPECT_TRUE(Match("x\\", "x\\", W).ok());
}

// Expansion by either system's rules over in-memory trees, so both run on every host.
TEST(PatternTest, ExpandUnderEitherRules) {
  const std::string upload = R"(C:\Program Files (x86)\Orvandelium\plugins\upload)";
  const common::test_support::MemoryFolders windows(
      W, {upload + R"(\logs\b.log)", upload + R"(\logs\a.log)", upload + R"(\logs\c.LOG)", upload + R"(\logs\note.txt)",
          upload + R"(\logs\old\x.log)", R"(C:\Program Files (x86)\Orvandelium\[ab]\r.log)",
          R"(C:\Program Files (x86)\Orvandelium\a\q.log)", R"(C:\top.log)", R"(\\server\share\logs\u.log)"});
  const common::test_support::MemoryFolders posix(P, {"/opt/Orvandelium/logs/a*b.log", "/opt/Orvandelium/logs/axb.log",
                                                      "/opt/Orvandelium/[ab]/r.log", "/opt/Orvandelium/a/q.log"});
  struct Case {
    path::Style style;
    std::string pattern;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      // Letter case counts in names; sub-folders are not entered.
      {W, upload + R"(\logs\*.log)", {upload + R"(\logs\a.log)", upload + R"(\logs\b.log)"}},
      // Forward slashes separate too, and matches are joined with a backslash.
      {W, "C:/Program Files (x86)/Orvandelium/plugins/upload/logs/?.LOG", {upload + R"(\logs\c.LOG)"}},
      {W,
       upload + R"(\logs\*)",
       {upload + R"(\logs\a.log)", upload + R"(\logs\b.log)", upload + R"(\logs\c.LOG)", upload + R"(\logs\note.txt)",
        upload + R"(\logs\old)"}},
      // A backslash before "[" separates; the class matches the folder "a", not "[ab]".
      {W, R"(C:\Program Files (x86)\Orvandelium\[ab]\*.log)", {R"(C:\Program Files (x86)\Orvandelium\a\q.log)"}},
      {W,
       R"(C:\Program Files (x86)\Orvandelium\*\*.log)",
       {R"(C:\Program Files (x86)\Orvandelium\[ab]\r.log)", R"(C:\Program Files (x86)\Orvandelium\a\q.log)"}},
      {W, R"(C:\*.log)", {R"(C:\top.log)"}},
      {W, R"(\\server\share\logs\*.log)", {R"(\\server\share\logs\u.log)"}},
      {W, upload + R"(\logs\a.log)", {upload + R"(\logs\a.log)"}},
      {W, upload + R"(\missing\*.log)", {}},
      // Under POSIX rules the backslash escapes.
      {P, R"(/opt/Orvandelium/logs/a\*b.log)", {"/opt/Orvandelium/logs/a*b.log"}},
      {P, "/opt/Orvandelium/logs/a*b.log", {"/opt/Orvandelium/logs/a*b.log", "/opt/Orvandelium/logs/axb.log"}},
      {P, R"(/opt/Orvandelium/\[ab\]/*.log)", {"/opt/Orvandelium/[ab]/r.log"}},
      {P, "/opt/Orvandelium/[ab]/*.log", {"/opt/Orvandelium/a/q.log"}},
  };
  for (const auto& c : cases) {
    const auto got = Expand(c.pattern, c.style, c.style == W ? static_cast<const Folders&>(windows) : posix);
    ASSERT_TRUE(got.ok()) << c.pattern;
    EXPECT_EQ(*got, c.want) << c.pattern;
  }
  const auto bad = Expand(upload + R"(\logs\[a)", W, windows);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().Text(), kBadPattern);
}

// Under POSIX rules a backslash may escape a separator: the whole pattern is well-formed,
// but the element before the separator ends in a lone escape. Once a folder holds a name
// to try it on, that is a malformed pattern, never a match read from a failed result.
TEST(PatternTest, AnEscapedSeparatorLeavesAMalformedElement) {
  const common::test_support::MemoryFolders posix(P, {"/opt/Orvandelium/a/q.log", "/opt/Orvandelium/logs/x.log"});
  EXPECT_EQ(Match(R"(a\/b)", "a/b", P).ValueOr(false, "a failure is no match"), true);
  for (const std::string pattern :
       {R"(/opt/Orvandelium/a\/*.log)", R"(/C:\/opt/*.log)", R"(/opt/Orvandelium/*\/q.log)"}) {
    const auto got = Expand(pattern, P, posix);
    ASSERT_FALSE(got.ok()) << pattern;
    EXPECT_EQ(got.error().Text(), kBadPattern) << pattern;
  }
  // No folder, no name to try: nothing matches and nothing fails.
  const auto none = Expand(R"(/missing/a\/*.log)", P, posix);
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
}

class ExpandTest : public ::testing::Test {
 protected:
  void Touch(const std::string& rel) {
    const fs::path p = root_ / common::test_support::PathOf(rel);
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
  }
  // The path in the host's form, as the expander writes its matches.
  std::string P(const std::string& rel) const {
    return common::test_support::HostForm(root_ / common::test_support::PathOf(rel));
  }

  common::test_support::ScratchDir scratch_{"pattern"};
  const fs::path& root_ = scratch_.Root();
};

TEST_F(ExpandTest, ListsMatchesElementByElementInByteOrder) {
  for (const char* f :
       {"b/z.txt", "b/a.txt", "b/B.txt", "b/c.TXT", "b/sub.txt/inner", "a/y.txt", "c/x.log", "b/noext"}) {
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
    ASSERT_TRUE(got.ok()) << c.pattern;
    EXPECT_EQ(*got, c.want) << c.pattern;
  }
  const auto bad = Expand(P("b/[z"));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().Text(), kBadPattern);
}

TEST_F(ExpandTest, SeparatorsFollowTheHost) {
  for (const char* f : {"b/a.txt", "b/c.txt"}) Touch(f);
  const bool windows = path::kHostStyle == W;
  const std::string root = common::test_support::Utf8(root_);
  struct Case {
    std::string pattern;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      // "/" separates everywhere; matches come out with the host's separator.
      {root + "/b/*.txt", {P("b/a.txt"), P("b/c.txt")}},
      // A backslash separates only on Windows; elsewhere it escapes the next character.
      {root + R"(\b\*.txt)",
       windows ? std::vector<std::string>{P("b/a.txt"), P("b/c.txt")} : std::vector<std::string>{}},
  };
  for (const auto& c : cases) {
    const auto got = Expand(c.pattern);
    ASSERT_TRUE(got.ok()) << c.pattern;
    EXPECT_EQ(*got, c.want) << c.pattern;
  }
}

TEST_F(ExpandTest, NonAsciiNames) {
  for (const char* f :
       {"Orvandelium/\u30ed\u30b0/\u8a18\u9332.log", "Orvandelium/\u30ed\u30b0/b.txt", "Orvandelium/x/a.log"}) {
    Touch(f);
  }
  const std::string log = P("Orvandelium/\u30ed\u30b0/\u8a18\u9332.log");
  struct Case {
    std::string pattern;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {P("Orvandelium/\u30ed\u30b0/*.log"), {log}},
      // "?" takes one character, however many bytes it has.
      {P("Orvandelium/\u30ed?/??.log"), {log}},
      {P("Orvandelium/*/*.log"), {P("Orvandelium/x/a.log"), log}},
      {log, {log}},
  };
  for (const auto& c : cases) {
    const auto got = Expand(c.pattern);
    ASSERT_TRUE(got.ok()) << c.pattern;
    EXPECT_EQ(*got, c.want) << c.pattern;
  }
}

TEST_F(ExpandTest, UnreadableFolderYieldsNothing) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX permission bits";
#else
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  Touch("locked/a.txt");
  fs::permissions(root_ / "locked", fs::perms::none);
  const auto got = Expand(P("locked/*"));
  ASSERT_TRUE(got.ok());
  EXPECT_TRUE(got->empty());
#endif
}

// A task's view takes a file its listing showed to be plain from that listing: the
// entry changed into a link afterwards still reads as the plain file it was, where the
// host's view looks again. What no listing showed is looked at as before.
TEST_F(ExpandTest, ATasksListingTellsItsPlainFilesWithoutAnotherLook) {
  // Windows shows a link as a reparse point; wine shows a host link to a file as a plain
  // file, so the link rows run on POSIX only.
  const bool links = path::kHostStyle != W;
  for (const char* f : {"logs/a.log", "logs/b.log", "other/c.log"}) Touch(f);
  fs::create_directories(root_ / "logs" / "sub");
  if (links) fs::create_symlink(root_ / "other" / "c.log", root_ / "logs" / "link.log");
  const HostListing listing;
  const auto names = listing.List(P("logs"));
  const std::vector<std::string> listed = links ? std::vector<std::string>{"a.log", "b.log", "link.log", "sub"}
                                                : std::vector<std::string>{"a.log", "b.log", "sub"};
  EXPECT_EQ(names, listed);
  if (links) {
    fs::remove(root_ / "logs" / "b.log");
    fs::create_symlink(root_ / "other" / "c.log", root_ / "logs" / "b.log");
  }
  // What the host tells of a path by itself: on Windows nothing (its attributes do not
  // show every link under wine), so there the listing alone tells.
  const auto host = [&](std::optional<FileKind> kind) { return links ? kind : std::nullopt; };

  struct Case {
    const char* rel;
    std::optional<FileKind> listing;
    std::optional<FileKind> host;
    bool link = false;  // a row about a link
  };
  const Case cases[] = {
      {"logs/a.log", FileKind::kRegular, host(FileKind::kRegular)},
      {"logs/b.log", FileKind::kRegular, std::nullopt, true},  // a link now, a plain file when listed
      {"logs/link.log", std::nullopt, std::nullopt, true},
      {"logs/sub", host(FileKind::kFolder), host(FileKind::kFolder)},
      {"other/c.log", host(FileKind::kRegular), host(FileKind::kRegular)},  // never listed
      {"logs/missing.log", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    if (c.link && !links) continue;
    EXPECT_EQ(listing.PlainKind(P(c.rel)), c.listing) << c.rel;
    EXPECT_EQ(HostFolders().PlainKind(P(c.rel)), c.host) << c.rel;
  }
}

}  // namespace
}  // namespace platform::pattern
