#include "web/archive.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "common/test_support/test_dir.h"
#include "web/paths.h"

namespace web {
namespace {

namespace fs = std::filesystem;

class ArchivePathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp_ = common::test_support::TestDir("archive-path");
    fs::create_directories(tmp_);
    saved_ = getWorkingDir;
  }
  void TearDown() override {
    getWorkingDir = saved_;
    fs::remove_all(tmp_);
  }
  void SetWorkingDir(const std::string& wd) {
    getWorkingDir = [wd]() -> common::Result<std::string> { return wd; };
  }
  std::string T(const std::string& rel) const { return (tmp_ / rel).string(); }

  fs::path tmp_;
  std::function<common::Result<std::string>()> saved_;
};

TEST_F(ArchivePathTest, MakesTheTempFolderWithItsParents) {
  SetWorkingDir(T("plugins/upload"));
  const auto got = createOutputZip();
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, T("plugins/upload") + "/temp/AgentFile.tar.gz");
  EXPECT_TRUE(fs::is_directory(T("plugins/upload/temp")));
  EXPECT_FALSE(fs::exists(*got));
}

TEST_F(ArchivePathTest, TempThatIsAFileIsLeftToTheWriter) {
  std::ofstream(T("temp")) << "in the way";
  SetWorkingDir(tmp_.string());
  const auto got = createOutputZip();
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, T("temp/AgentFile.tar.gz"));
}

TEST_F(ArchivePathTest, FolderThatCannotBeMadeFails) {
  std::ofstream(T("file")) << "x";
  SetWorkingDir(T("file/below"));
  const auto got = createOutputZip();
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Text(), "mkdir " + T("file/below/temp") + ": Not a directory");
}

TEST_F(ArchivePathTest, UnreadableWorkingDirectoryGivesARelativePath) {
  const fs::path before = fs::current_path();
  fs::current_path(tmp_);
  getWorkingDir = []() -> common::Result<std::string> { return common::Fail("gone"); };
  const auto got = createOutputZip();
  const bool made = fs::is_directory(tmp_ / "temp");
  fs::current_path(before);
  ASSERT_TRUE(got.has_value());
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
      {T("file"), true},
      {tmp_.string(), true},
      {T("missing"), false},
      {T("missing/below"), false},
      {T("file/below"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(isPathExist(c.path), c.want) << c.path;
}

}  // namespace
}  // namespace web
