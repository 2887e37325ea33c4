#include "web/paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "common/test_support/test_dir.h"

namespace web {
namespace {

namespace fs = std::filesystem;

// A real install tree:
//   <tmp>/A/Orvandelium/B/{x.txt,y.txt,z.log,sub/}   the install root and a plugin folder
//   <tmp>/A/SetupLogs/{s2.log,s1.log,noext}           setup logs beside it
//   <tmp>/A/OrvandeliumSetupLogs/o.txt                (no KessaSetupLogs)
//   <tmp>/Other/Orvandelium/evil.txt                  a folder of the same name elsewhere
class PathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp_ = common::test_support::TestDir("paths");
    for (const char* f : {"A/Orvandelium/B/x.txt", "A/Orvandelium/B/y.txt", "A/Orvandelium/B/z.log",
                          "A/SetupLogs/s2.log", "A/SetupLogs/s1.log", "A/SetupLogs/noext",
                          "A/OrvandeliumSetupLogs/o.txt", "Other/Orvandelium/evil.txt"}) {
      fs::create_directories((tmp_ / f).parent_path());
      std::ofstream(tmp_ / f) << f;
    }
    fs::create_directories(tmp_ / "A/Orvandelium/B/sub");
    saved_ = getWorkingDir;
    SetWorkingDir(T("A/Orvandelium/B"));
  }
  void TearDown() override {
    getWorkingDir = saved_;
    fs::remove_all(tmp_);
  }
  std::string T(const std::string& rel) const { return (tmp_ / rel).string(); }
  void SetWorkingDir(const std::string& wd) {
    getWorkingDir = [wd]() -> common::Result<std::string> { return wd; };
  }

  fs::path tmp_;
  std::function<common::Result<std::string>()> saved_;
};

TEST_F(PathsTest, ResolvesEntriesInOrder) {
  const std::vector<std::string> setupLogs = {T("A/SetupLogs/s1.log"), T("A/SetupLogs/s2.log"),
                                              T("A/OrvandeliumSetupLogs/o.txt")};
  struct Case {
    std::vector<std::string> entries;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {{"InstallationLogs", "B/*.txt"},
       {setupLogs[0], setupLogs[1], setupLogs[2], T("A/Orvandelium/B/x.txt"), T("A/Orvandelium/B/y.txt")}},
      {{"iNSTALLATIONlOGS"}, setupLogs},
      {{"B/x.txt", "B//./x.txt", "B/?.txt"},
       {T("A/Orvandelium/B/x.txt"), T("A/Orvandelium/B/x.txt"), T("A/Orvandelium/B/x.txt"),
        T("A/Orvandelium/B/y.txt")}},
      {{"RuvOrazoro/*.bin", "no/RuvOrazoro", "B/z.log"},
       {"RuvOrazoro/*.bin", "no/RuvOrazoro", T("A/Orvandelium/B/z.log")}},
      {{"ruvorazoro", "B/z.log"}, {T("A/Orvandelium/B/z.log")}},
      {{"B/*"},
       {T("A/Orvandelium/B/sub"), T("A/Orvandelium/B/x.txt"), T("A/Orvandelium/B/y.txt"),
        T("A/Orvandelium/B/z.log")}},
      {{""}, {T("A/Orvandelium")}},
      {{"../Orvandelium/B/../B/y.txt"}, {T("A/Orvandelium/B/y.txt")}},
      {{"../../Other/Orvandelium/evil.txt", "B/[x", "B/missing", "B/y.txt"}, {T("A/Orvandelium/B/y.txt")}},
  };
  for (const auto& c : cases) {
    const auto got = getAbsFilePaths(c.entries);
    ASSERT_TRUE(got.has_value()) << c.entries[0] << ": " << got.error().Text();
    EXPECT_EQ(*got, c.want) << c.entries[0];
  }
}

TEST_F(PathsTest, Failures) {
  struct Case {
    std::function<common::Result<std::string>()> wd;
    std::vector<std::string> entries;
    std::string error;
  };
  const auto at = [](std::string wd) {
    return [wd]() -> common::Result<std::string> { return wd; };
  };
  const Case cases[] = {
      {[]() -> common::Result<std::string> { return common::Fail("getcwd: gone"); },
       {"B/x.txt"},
       "failed to get working directory; error getcwd: gone"},
      {at(T("A/orvandelium/B")), {"B/x.txt"}, "Invalid Path"},
      {at(T("A/Orvandelium/B")), {"InstallationLogs ", "B/[x"}, "File not found"},
      // Climbing out into another folder of the same name is refused.
      {at(T("A/Orvandelium/B")), {"../../Other/Orvandelium/evil.txt"}, "File not found"},
      {at(T("A/Orvandelium/B")), {"../Orvandelium2/../../Other/Orvandelium/*.txt"}, "File not found"},
  };
  for (const auto& c : cases) {
    getWorkingDir = c.wd;
    const auto got = getAbsFilePaths(c.entries);
    ASSERT_FALSE(got.has_value()) << c.entries[0];
    EXPECT_EQ(got.error().Text(), c.error);
  }
}

TEST_F(PathsTest, WorkingDirectoryEndingWithTheRootName) {
  SetWorkingDir(T("A/Orvandelium"));
  const auto got = getAbsFilePaths({"B/x.txt"});
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, std::vector<std::string>{T("A/Orvandelium/B/x.txt")});
}

TEST_F(PathsTest, ValidatePathKeepsCandidatesInsideTheRoot) {
  struct Case {
    std::string candidate;
    std::string want;
  };
  const Case cases[] = {
      {"/r/Orvandelium/a/../b.log", "/r/Orvandelium/b.log"},
      {"/r/Orvandelium/", "/r/Orvandelium"},
      {"/r/Orvandelium/../Orvandelium/x", "/r/Orvandelium/x"},
      {"/r/Orvandelium/../OrvandeliumSetupLogs/x", ""},
      {"/r/Orvandelium/../../s/Orvandelium/x", ""},
      {"/r/Orvandelium/../../..", ""},
      {"rel/x", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(validatePath(c.candidate, "/r/Orvandelium/"), c.want) << c.candidate;
}

}  // namespace
}  // namespace web
