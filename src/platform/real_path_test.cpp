/*
 * Tests Locate on a scratch tree of files and links that SetUp builds anew for each test. The tree
 * may lack its links where the system refuses them, so links_ records whether they exist and the
 * tests leave out the cases that need them. Expected paths start from locations that Locate itself
 * gave for existing folders, so a scratch folder reached through a link still compares equal.
 */
#include "platform/real_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/test_support/special_files.h"
#include "common/test_support/test_dir.h"
#include "common/test_support/utf8_path.h"
#include "platform/path_rules.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
namespace ts = common::test_support;
using path::kHostStyle;
using path::Style;

constexpr bool kWindows = kHostStyle == Style::kWindows;

// A scratch tree with links that stay inside the install root and links that lead out:
//   outside/secret.txt
//   A/Orvandelium/logs/a.log
//   A/Orvandelium/logs/in.log   -> a.log                 (file link inside)
//   A/Orvandelium/conf          -> logs                  (folder link inside)
//   A/Orvandelium/logs/out.log  -> ../../../outside/secret.txt
//   A/Orvandelium/logs/etc      -> <tmp>/outside         (folder link out, absolute)
//   A/Orvandelium/logs/gone.log -> missing.log           (dangling)
class LocateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp_ = ts::TestDir("realpath");
    fs::create_directories(tmp_ / "outside");
    fs::create_directories(tmp_ / "A/Orvandelium/logs");
    std::ofstream(tmp_ / "outside/secret.txt") << "secret";
    std::ofstream(tmp_ / "A/Orvandelium/logs/a.log") << "a";
    std::error_code ec;
    // A relative target is stored as written and read from the link's own folder, so a.log here
    // means logs/a.log.
    fs::create_symlink("a.log", tmp_ / "A/Orvandelium/logs/in.log", ec);
    // Each call resets ec, so the chain stops at the first failure; otherwise a later success
    // would hide it and links_ would claim a complete tree.
    if (!ec) fs::create_directory_symlink("logs", tmp_ / "A/Orvandelium/conf", ec);
    // From logs, three steps up pass Orvandelium and A and end at the scratch folder, which holds
    // outside.
    if (!ec) fs::create_symlink("../../../outside/secret.txt", tmp_ / "A/Orvandelium/logs/out.log", ec);
    if (!ec) fs::create_directory_symlink(tmp_ / "outside", tmp_ / "A/Orvandelium/logs/etc", ec);
    if (!ec) fs::create_symlink("missing.log", tmp_ / "A/Orvandelium/logs/gone.log", ec);
    links_ = !ec;
    const auto root = Locate(T("A/Orvandelium"));
    // A fatal failure here keeps the test body from running with an empty root_.
    ASSERT_TRUE(root.ok()) << root.error().Text();
    root_ = root->path;
  }
  void TearDown() override {
    // With an error code, a failed removal does not throw out of the teardown; links are removed
    // themselves, not what they lead to.
    std::error_code ec;
    fs::remove_all(tmp_, ec);
  }
  std::string T(const std::string& rel) const { return ts::HostForm(tmp_ / ts::PathOf(rel)); }

  fs::path tmp_;
  std::string root_;
  bool links_ = false;
};

TEST_F(LocateTest, FollowsLinksAndDotDotToWhereTheFileLies) {
  struct Case {
    std::string path;         // below the scratch folder
    bool link;                // needs symbolic links
    std::string real;         // below the root's real location, "" for outside
    std::string outsideReal;  // below the scratch folder's real location when outside
    FileKind kind;
  };
  // The root's own case has "." as its real path, because an empty one would mark it as outside.
  const Case cases[] = {
      {"A/Orvandelium/logs/a.log", false, "logs/a.log", "", FileKind::kRegular},
      {"A/Orvandelium/logs/../logs/./a.log", false, "logs/a.log", "", FileKind::kRegular},
      {"A/Orvandelium", false, ".", "", FileKind::kFolder},
      {"A/Orvandelium/logs/in.log", true, "logs/a.log", "", FileKind::kRegular},
      {"A/Orvandelium/conf/a.log", true, "logs/a.log", "", FileKind::kRegular},
      {"A/Orvandelium/conf", true, "logs", "", FileKind::kFolder},
      {"A/Orvandelium/logs/out.log", true, "", "outside/secret.txt", FileKind::kRegular},
      {"A/Orvandelium/logs/etc/secret.txt", true, "", "outside/secret.txt", FileKind::kRegular},
      {"A/Orvandelium/logs/etc", true, "", "outside", FileKind::kFolder},
  };
  // Targets outside the root are compared below the scratch folder's real location, which may
  // differ from tmp_ as spelled.
  const auto tmpReal = Locate(ts::HostForm(tmp_));
  ASSERT_TRUE(tmpReal.ok());
  for (const auto& c : cases) {
    if (c.link && !links_) continue;
    const auto got = Locate(T(c.path));
    ASSERT_TRUE(got.ok()) << c.path << ": " << got.error().Text();
    EXPECT_EQ(got->kind, c.kind) << c.path;
    const bool inside = !c.real.empty();
    // The exact comparison below would not show that IsWithin agrees: logs/out.log is spelled
    // below the root, yet its result must count as outside.
    EXPECT_EQ(path::IsWithin(got->path, root_, kHostStyle), inside) << c.path << " -> " << got->path;
    // For conf/a.log this gives root_ plus logs/a.log; for logs/out.log, whose real is empty, the
    // scratch folder's location plus outside/secret.txt.
    const std::string want =
        inside ? path::Join({root_, c.real}, kHostStyle) : path::Join({tmpReal->path, c.outsideReal}, kHostStyle);
    EXPECT_EQ(got->path, want) << c.path;
  }
  // Skipping only after the loop lets the cases without links run and still shows that the others
  // did not.
  if (!links_) GTEST_SKIP() << "symbolic links cannot be made here; only the cases without links ran";
}

TEST_F(LocateTest, FailsForWhatDoesNotExist) {
  for (const std::string rel : {"A/Orvandelium/missing.log", "A/Orvandelium/logs/gone.log"}) {
    if (rel.ends_with("gone.log") && !links_) continue;
    const auto got = Locate(T(rel));
    ASSERT_FALSE(got.ok()) << rel;
    // The error names the path as the caller gave it: for the dangling link that is gone.log, not
    // missing.log. What follows depends on the system's error code, so only the beginning is
    // compared.
    EXPECT_TRUE(got.error().Text().starts_with("realpath " + T(rel) + ": ")) << got.error().Text();
  }
}

// Pipes and devices are named without being opened for reading: a FIFO without a
// writer would otherwise hold the caller forever.
TEST_F(LocateTest, TellsPipesAndDevicesWithoutReadingThem) {
  struct Case {
    std::string path;
    FileKind kind;
    std::string real;  // where the system puts it
  };
  std::vector<Case> cases;
  if (kWindows) {
    // On Windows, Locate gives special files an empty path.
    cases.push_back({R"(\\.\NUL)", FileKind::kDevice, ""});
  } else {
    ASSERT_TRUE(test_support::MakeFifo(tmp_ / "A/Orvandelium/logs/fifo.log"));
    cases.push_back(
        {T("A/Orvandelium/logs/fifo.log"), FileKind::kPipe, path::Join({root_, "logs/fifo.log"}, kHostStyle)});
    cases.push_back({"/dev/null", FileKind::kDevice, "/dev/null"});
    if (links_) {
      // The overload that throws will do here, since links_ shows that links can be made.
      fs::create_symlink("/dev/zero", tmp_ / "A/Orvandelium/logs/zero.log");
      cases.push_back({T("A/Orvandelium/logs/zero.log"), FileKind::kDevice, "/dev/zero"});
    }
  }
  for (const auto& c : cases) {
    const auto got = Locate(c.path);
    ASSERT_TRUE(got.ok()) << c.path << ": " << got.error().Text();
    EXPECT_EQ(got->kind, c.kind) << c.path;
    // Both kinds must count as special, as the Windows Locate relies on this to leave out their
    // path.
    EXPECT_TRUE(IsSpecial(got->kind)) << c.path;
    EXPECT_EQ(got->path, c.real) << c.path;
  }
}

}  // namespace
}  // namespace platform
