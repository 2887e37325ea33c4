#include "web/archive.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "common/test_support/scoped_override.h"
#include "common/test_support/test_dir.h"
#include "common/test_support/utf8_path.h"
#include "platform/file_errors.h"
#include "platform/path_rules.h"
#include "web/paths.h"

namespace web {
namespace {

namespace fs = std::filesystem;
namespace ts = common::test_support;

constexpr bool kWindows = platform::path::kHostStyle == platform::path::Style::kWindows;

// The joining is the same on every system, so Windows working directories give the same
// text here as on Windows.
TEST(ArchiveLocationTest, JoinsWithForwardSlashes) {
  struct Case {
    std::string wd;
    std::string folder;
    std::string archive;
  };
  const Case cases[] = {
      {R"(C:\Program Files (x86)\Orvandelium\plugins\upload)",
       R"(C:\Program Files (x86)\Orvandelium\plugins\upload/temp)",
       R"(C:\Program Files (x86)\Orvandelium\plugins\upload/temp/AgentFile.tar.gz)"},
      // A backslash is an ordinary character: nothing is cleaned across it.
      {R"(C:\)", R"(C:\/temp)", R"(C:\/temp/AgentFile.tar.gz)"},
      {R"(C:\w\..\x)", R"(C:\w\..\x/temp)", R"(C:\w\..\x/temp/AgentFile.tar.gz)"},
      {"/opt/Orvandelium/plugins/upload/", "/opt/Orvandelium/plugins/upload/temp",
       "/opt/Orvandelium/plugins/upload/temp/AgentFile.tar.gz"},
      {"/w/x/..", "/w/temp", "/w/temp/AgentFile.tar.gz"},
      {"", "temp", "temp/AgentFile.tar.gz"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(archiveFolder(c.wd), c.folder) << c.wd;
    EXPECT_EQ(archivePath(c.wd), c.archive) << c.wd;
  }
}

class ArchivePathTest : public ::testing::Test {
 protected:
  void SetWorkingDir(const std::string& wd) {
    getWorkingDir = [wd]() -> common::Result<std::string> { return wd; };
  }
  // The path in the host's form, as the working directory reports it.
  std::string T(const std::string& rel) const { return ts::HostForm(tmp_ / ts::PathOf(rel)); }

  common::test_support::ScratchDir scratch_{"archive-path"};
  const fs::path& tmp_ = scratch_.Root();
  // Puts the real getWorkingDir back after the test.
  const ts::ScopedOverride<decltype(getWorkingDir)> realWorkingDir_{getWorkingDir, getWorkingDir};
};

TEST_F(ArchivePathTest, MakesTheTempFolderWithItsParents) {
  // On Windows the path mixes separators, which the file system accepts.
  for (const std::string& wd : {T("Orvandelium/plugins/upload"), T("Orvandelium/\u30ed\u30b0")}) {
    SetWorkingDir(wd);
    const auto got = createOutputZip();
    ASSERT_TRUE(got.ok()) << wd;
    EXPECT_EQ(*got, wd + "/temp/AgentFile.tar.gz");
    EXPECT_TRUE(fs::is_directory(ts::PathOf(wd + "/temp"))) << wd;
    EXPECT_FALSE(fs::exists(ts::PathOf(*got))) << wd;
    EXPECT_TRUE(isPathExist(wd + "/temp")) << wd;
  }
}

TEST_F(ArchivePathTest, TempThatIsAFileIsLeftToTheWriter) {
  std::ofstream(T("temp")) << "in the way";
  SetWorkingDir(ts::Utf8(tmp_));
  const auto got = createOutputZip();
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, ts::Utf8(tmp_) + "/temp/AgentFile.tar.gz");
}

TEST_F(ArchivePathTest, FolderThatCannotBeMadeFails) {
  std::ofstream(T("file")) << "x";
  SetWorkingDir(T("file/below"));
  const auto got = createOutputZip();
  ASSERT_FALSE(got.ok());
  // The first folder on the way that cannot be made is named, with the system's words:
  // a file is already there.
  EXPECT_EQ(got.error().Text(), "mkdir " + T("file") + ": " + platform::SystemMessage(kWindows ? 183 : EEXIST));
}

TEST_F(ArchivePathTest, UnreadableWorkingDirectoryGivesARelativePath) {
  const fs::path before = fs::current_path();
  fs::current_path(tmp_);
  getWorkingDir = []() -> common::Result<std::string> { return common::Fail("gone"); };
  const auto got = createOutputZip();
  const bool made = fs::is_directory(tmp_ / "temp");
  fs::current_path(before);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, "temp/AgentFile.tar.gz");
  EXPECT_TRUE(made);
}

TEST_F(ArchivePathTest, IsPathExist) {
  std::ofstream(T("file")) << "x";
  struct Case {
    std::string path;
    bool want;
  };
  const Case cases[] = {
      {T("file"), true},           {tmp_.string(), true},    {T("missing"), false},
      {T("missing/below"), false}, {T("file/below"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(isPathExist(c.path), c.want) << c.path;
}

}  // namespace
}  // namespace web
