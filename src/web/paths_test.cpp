#include "web/paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/test_support/captured_log.h"
#include "common/test_support/memory_folders.h"
#include "platform/real_path.h"
#include "platform/test_support/special_files.h"
#include "platform/test_support/volume_table.h"
#include "common/test_support/tar_reader.h"
#include "compress/gzip/gzip.h"
#include "common/test_support/scoped_override.h"
#include "common/test_support/test_dir.h"
#include "common/test_support/utf8_path.h"

namespace web {
namespace {

namespace fs = std::filesystem;
namespace ts = common::test_support;
using platform::path::Style;
constexpr Style W = Style::kWindows;
constexpr Style P = Style::kPosix;

using WorkingDirScope = ts::ScopedOverride<decltype(getWorkingDir)>;

// getWorkingDir answering `wd` until the scope ends.
WorkingDirScope WorkingDir(std::string wd) {
  return WorkingDirScope(getWorkingDir, [wd]() -> common::Result<std::string> { return wd; });
}

TEST(InstallRootTest, IsTheWorkingDirectoryUpToTheNameAndOneCharacter) {
  struct Case {
    Style style;
    std::string wd;
    std::string root;
  };
  const Case cases[] = {
      {W, R"(C:\Program Files (x86)\Orvandelium\plugins\upload)", R"(C:\Program Files (x86)\Orvandelium\)"},
      {W, R"(C:\Program Files (x86)\Orvandelium)", R"(C:\Program Files (x86)\Orvandelium\)"},
      {W, "C:/A/Orvandelium/B", "C:/A/Orvandelium/"},
      {W, R"(C:\A\Orvandelium\B\Orvandelium\C)", R"(C:\A\Orvandelium\)"},
      {W, R"(C:\A\OrvandeliumX\B)", R"(C:\A\OrvandeliumX)"},
      {W, R"(C:\Data\orvandelium\x)", ""},
      {P, "/opt/Orvandelium/plugins/upload", "/opt/Orvandelium/"},
      {P, "/opt/Orvandelium", "/opt/Orvandelium/"},
      {P, "/opt/ORVANDELIUM/x", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(installRoot(c.wd, c.style), c.root) << c.wd;
}

TEST(ValidatePathTest, KeepsCandidatesInsideTheRootByEitherRules) {
  const std::string wdW = R"(C:\Program Files (x86)\Orvandelium\plugins\upload)";
  const std::string rootW = R"(C:\Program Files (x86)\Orvandelium\)";
  struct Case {
    Style style;
    std::string wd;
    std::string root;
    std::string candidate;
    std::string want;
  };
  const Case cases[] = {
      // Forward slashes become backslashes, "." and ".." steps go, repeated separators collapse.
      {W, wdW, rootW, rootW + "plugins/upload/logs/../a.log",
       R"(C:\Program Files (x86)\Orvandelium\plugins\upload\a.log)"},
      {W, wdW, rootW, rootW + R"(logs\\.\x.log)", R"(C:\Program Files (x86)\Orvandelium\logs\x.log)"},
      {W, wdW, rootW, rootW, R"(C:\Program Files (x86)\Orvandelium)"},
      // A relative path is taken against the working directory, a rooted one against its drive.
      {W, wdW, rootW, R"(logs\a.log)", R"(C:\Program Files (x86)\Orvandelium\plugins\upload\logs\a.log)"},
      {W, wdW, rootW, R"(\Program Files (x86)\Orvandelium\x)", R"(C:\Program Files (x86)\Orvandelium\x)"},
      // Climbing out is refused, into a sibling whose name starts alike too.
      {W, wdW, rootW, rootW + R"(..\..\Windows\win.ini)", ""},
      {W, wdW, rootW, rootW + "../../Windows/win.ini", ""},
      {W, wdW, rootW, rootW + R"(..\OrvandeliumSetupLogs\x)", ""},
      {W, wdW, rootW, R"(D:\Program Files (x86)\Orvandelium\x)", ""},
      {W, wdW, rootW, std::string("C:\\Program Files (x86)\\Orvandelium\\a\0b", 38), ""},
      {P, "/w", "/r/Orvandelium/", "/r/Orvandelium/a/../b.log", "/r/Orvandelium/b.log"},
      {P, "/w", "/r/Orvandelium/", "/r/Orvandelium/", "/r/Orvandelium"},
      {P, "/w", "/r/Orvandelium/", "/r/Orvandelium/../Orvandelium/x", "/r/Orvandelium/x"},
      {P, "/w", "/r/Orvandelium/", "/r/Orvandelium/../OrvandeliumSetupLogs/x", ""},
      {P, "/w", "/r/Orvandelium/", "/r/Orvandelium/../../s/Orvandelium/x", ""},
      {P, "/w", "/r/Orvandelium/", "/r/Orvandelium/../../..", ""},
      {P, "/w", "/r/Orvandelium/", "rel/x", ""},
      {P, "/r/Orvandelium/B", "/r/Orvandelium/", "rel/x", "/r/Orvandelium/B/rel/x"},
      // A backslash is an ordinary character to POSIX rules.
      {P, "/w", "/r/Orvandelium/", R"(/r/Orvandelium/a\..\..\x)", R"(/r/Orvandelium/a\..\..\x)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(validatePath(c.candidate, c.root, c.wd, c.style), c.want) << c.candidate;
  }
}

// getAbsFilePaths by Windows rules over an in-memory install tree, on every host.
class WindowsPathsTest : public ::testing::Test {
 protected:
  const ts::MemoryFolders tree_{
      W,
      {R"(C:\Program Files (x86)\Orvandelium\plugins\upload\logs\b.log)",
       R"(C:\Program Files (x86)\Orvandelium\plugins\upload\logs\a.log)",
       R"(C:\Program Files (x86)\Orvandelium\plugins\upload\logs\c.txt)",
       R"(C:\Program Files (x86)\SetupLogs\setup.log)", R"(C:\Program Files (x86)\OrvandeliumSetupLogs\o.txt)",
       R"(C:\Program Files (x86)\OrvandeliumSetupLogs\noext)", R"(C:\Windows\win.ini)", R"(C:\A\SetupLogs\s2.log)",
       R"(C:\A\SetupLogs\s1.log)", R"(C:\A\KessaSetupLogs\k.log)", R"(C:\A\OrvandeliumSetupLogs\o.log)",
       R"(C:\A\Orvandelium\B\y.txt)", R"(C:\A\Orvandelium\B\x.txt)", R"(C:\A\Orvandelium\B\z.log)",
       R"(C:\A1\Orvandelium\B\x.txt)", R"(C:\A[1]\Orvandelium\B\w.txt)"}};
};

// What links, junctions and special files do to resolution, by Windows rules on every
// host: the tree tells where each path really lies.
TEST(WindowsRealPathsTest, TakesOnlyWhatReallyLiesInsideTheRootOrTheSetupLogFolders) {
  ts::MemoryFolders tree{
      W,
      {R"(C:\A\Orvandelium\B\a.log)", R"(C:\A\Orvandelium\B\in.log)", R"(C:\A\Orvandelium\B\out.log)",
       R"(C:\A\Orvandelium\B\etc\hosts)", R"(C:\A\Orvandelium\B\pipe.log)", R"(C:\A\Orvandelium\B\share.log)",
       R"(C:\A\SetupLogs\s.log)", R"(C:\A\SetupLogs\t.log)", R"(C:\A\KessaSetupLogs\k.log)",
       R"(C:\A\OrvandeliumSetupLogs\o.log)", R"(C:\Windows\win.ini)"}};
  tree.SetLocation(R"(C:\A\Orvandelium\B\in.log)", R"(C:\A\Orvandelium\B\a.log)");
  tree.SetLocation(R"(C:\A\Orvandelium\B\out.log)", R"(C:\Windows\win.ini)");
  // B\etc is a junction to the system's folder.
  tree.SetLocation(R"(C:\A\Orvandelium\B\etc)", R"(C:\Windows\System32\drivers\etc)");
  tree.SetLocation(R"(C:\A\Orvandelium\B\etc\hosts)", R"(C:\Windows\System32\drivers\etc\hosts)");
  tree.SetLocation(R"(C:\A\Orvandelium\B\share.log)", R"(\\host\share\A\Orvandelium\B\a.log)");
  tree.SetKind(R"(C:\A\Orvandelium\B\pipe.log)", platform::FileKind::kPipe);
  // A setup log may stay in its folders, not leave them.
  tree.SetLocation(R"(C:\A\SetupLogs\t.log)", R"(C:\Users\x\secret.txt)");
  tree.SetLocation(R"(C:\A\KessaSetupLogs\k.log)", R"(C:\A\SetupLogs\s.log)");

  const auto wd = WorkingDir(R"(C:\A\Orvandelium\B)");
  const ts::CapturedLog log;
  const auto got = getAbsFilePaths({R"(B\*.log)", R"(B\etc\hosts)", "InstallationLogs", R"(RuvOrazoro\..\x)"}, W, tree);
  ASSERT_TRUE(got.ok()) << got.error().Text();
  EXPECT_EQ(*got, (std::vector<std::string>{R"(C:\A\Orvandelium\B\a.log)", R"(C:\A\Orvandelium\B\in.log)",
                                            R"(C:\A\SetupLogs\s.log)", R"(C:\A\KessaSetupLogs\k.log)",
                                            R"(C:\A\OrvandeliumSetupLogs\o.log)", R"(RuvOrazoro\..\x)"}));
  // Only the pipe is named; what lies outside goes without a word, as ".." does.
  EXPECT_EQ(
      log.Messages("ERROR"),
      std::vector<std::string>{R"(File Error Source file C:\A\Orvandelium\B\pipe.log left out: it is a named pipe)"});

  // Without the keyword the setup-log folders are outside too.
  tree.SetLocation(R"(C:\A\Orvandelium\B\a.log)", R"(C:\A\SetupLogs\s.log)");
  const auto alone = getAbsFilePaths({R"(B\a.log)", R"(B\out.log)", R"(B\etc\*)"}, W, tree);
  ASSERT_FALSE(alone.ok());
  EXPECT_EQ(alone.error().Text(), "File not found");
}

// An install root that is itself a junction: what lies in its target is inside.
TEST(WindowsRealPathsTest, TheRootIsTakenAtItsRealLocation) {
  ts::MemoryFolders tree{W, {R"(C:\J\Orvandelium\B\x.txt)", R"(C:\J\Orvandelium\B\y.txt)"}};
  tree.SetLocation(R"(C:\J\Orvandelium)", R"(D:\Real\Orvandelium)");
  tree.SetLocation(R"(C:\J\Orvandelium\B\x.txt)", R"(D:\Real\Orvandelium\B\x.txt)");
  const auto wd = WorkingDir(R"(C:\J\Orvandelium\B)");
  const auto got = getAbsFilePaths({R"(B\*.txt)"}, W, tree);
  ASSERT_TRUE(got.ok()) << got.error().Text();
  EXPECT_EQ(*got, std::vector<std::string>{R"(C:\J\Orvandelium\B\x.txt)"});
}

// A volume mounted in more than one folder gives each place on it a name per folder: a
// place counts as inside when one of them lies inside, be it the folder or a file in it.
TEST(WindowsRealPathsTest, APlaceIsInsideByAnyOfItsNames) {
  ts::MemoryFolders tree{W, {R"(C:\A\Orvandelium\B\disk\c.log)", R"(C:\A\Orvandelium\B\far\f.log)"}};
  // B\disk reaches a volume mounted at D:\ and at C:\A\Orvandelium\disk; B\far one
  // mounted at D:\far and at C:\Elsewhere alone.
  tree.SetLocation(R"(C:\A\Orvandelium\B\disk)", R"(D:\)", {R"(C:\A\Orvandelium\disk)"});
  tree.SetLocation(R"(C:\A\Orvandelium\B\disk\c.log)", R"(D:\c.log)", {R"(C:\A\Orvandelium\disk\c.log)"});
  tree.SetLocation(R"(C:\A\Orvandelium\B\far)", R"(D:\far)", {R"(C:\Elsewhere)"});
  tree.SetLocation(R"(C:\A\Orvandelium\B\far\f.log)", R"(D:\far\f.log)", {R"(C:\Elsewhere\f.log)"});
  const auto wd = WorkingDir(R"(C:\A\Orvandelium\B)");
  const auto got = getAbsFilePaths({R"(B\disk\*)", R"(B\disk)", R"(B\far\*)"}, W, tree);
  ASSERT_TRUE(got.ok()) << got.error().Text();
  EXPECT_EQ(*got, (std::vector<std::string>{R"(C:\A\Orvandelium\B\disk\c.log)", R"(C:\A\Orvandelium\B\disk)"}));

  // An install root on such a volume is inside by each of its names.
  ts::MemoryFolders twice{W, {R"(C:\Data\Orvandelium\B\x.txt)"}};
  twice.SetLocation(R"(C:\Data\Orvandelium)", R"(E:\Orvandelium)", {R"(C:\Data\Orvandelium)"});
  const auto wdTwice = WorkingDir(R"(C:\Data\Orvandelium\B)");
  const auto scope = sourceScope({R"(B\x.txt)"}, W, twice);
  ASSERT_TRUE(scope.ok()) << scope.error().Text();
  EXPECT_TRUE(scope->Refusal(R"(C:\Data\Orvandelium\B\x.txt)", R"(E:\Orvandelium\B\x.txt)").ok());
  EXPECT_TRUE(scope->Refusal(R"(C:\Data\Orvandelium\B\x.txt)", R"(C:\Data\Orvandelium\B\x.txt)").ok());
  EXPECT_FALSE(scope->Refusal(R"(C:\Data\Orvandelium\B\x.txt)", R"(E:\Other\x.txt)").ok());
}

TEST(SourceScopeTest, RefusesWhatLiesOutsideItsFoldersExceptVerbatimEntries) {
  ts::MemoryFolders tree{W, {R"(C:\A\Orvandelium\B\a.log)", R"(C:\A\SetupLogs\s.log)"}};
  const auto wd = WorkingDir(R"(C:\A\Orvandelium\B)");
  const auto plain = sourceScope({R"(B\a.log)", R"(x\RuvOrazoro.log)"}, W, tree);
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(plain->folders, std::vector<std::string>{R"(C:\A\Orvandelium)"});
  const auto withLogs = sourceScope({"installationlogs"}, W, tree);
  ASSERT_TRUE(withLogs.ok());
  EXPECT_EQ(withLogs->folders, (std::vector<std::string>{R"(C:\A\Orvandelium)", R"(C:\A\SetupLogs)"}));

  struct Case {
    const SourceScope* scope;
    std::string path;
    std::string real;
    bool refused;
  };
  const Case cases[] = {
      {&*plain, R"(C:\A\Orvandelium\B\a.log)", R"(C:\A\Orvandelium\B\a.log)", false},
      {&*plain, R"(C:\A\Orvandelium\B\a.log)", R"(C:\A\OrvandeliumX\a.log)", true},
      {&*plain, R"(C:\A\Orvandelium\B\a.log)", R"(C:\A\SetupLogs\s.log)", true},
      {&*plain, R"(x\RuvOrazoro.log)", R"(C:\Windows\win.ini)", false},
      {&*plain, R"(C:\A\Orvandelium\B\RuvOrazoro.log)", R"(C:\Windows\win.ini)", true},
      {&*withLogs, R"(C:\A\SetupLogs\s.log)", R"(C:\A\SetupLogs\s.log)", false},
      {&*withLogs, R"(C:\A\SetupLogs\s.log)", R"(C:\A\KessaSetupLogs\k.log)", true},
  };
  for (const auto& c : cases) {
    const auto why = c.scope->Refusal(c.path, c.real);
    EXPECT_EQ(!why.ok(), c.refused) << c.path << " at " << c.real;
    if (!why.ok()) {
      EXPECT_EQ(why.error().Text(), "its real location " + c.real + " is outside the install tree");
    }
  }
}

TEST_F(WindowsPathsTest, ResolvesEntriesInOrder) {
  const std::string upload = R"(C:\Program Files (x86)\Orvandelium\plugins\upload)";
  struct Case {
    std::string wd;
    std::vector<std::string> entries;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {R"(C:\A\Orvandelium\B)",
       {"InstallationLogs", "B/*.txt"},
       {R"(C:\A\SetupLogs\s1.log)", R"(C:\A\SetupLogs\s2.log)", R"(C:\A\KessaSetupLogs\k.log)",
        R"(C:\A\OrvandeliumSetupLogs\o.log)", R"(C:\A\Orvandelium\B\x.txt)", R"(C:\A\Orvandelium\B\y.txt)"}},
      {upload,
       {R"(plugins\upload\logs\*.log)", R"(..\..\Windows\win.ini)", "plugins/upload/logs/c.txt"},
       {upload + R"(\logs\a.log)", upload + R"(\logs\b.log)", upload + R"(\logs\c.txt)"}},
      {upload,
       {"installationlogs", R"(RuvOrazoro\*.bin)", ""},
       {R"(C:\Program Files (x86)\SetupLogs\setup.log)", R"(C:\Program Files (x86)\OrvandeliumSetupLogs\o.txt)",
        R"(RuvOrazoro\*.bin)", R"(C:\Program Files (x86)\Orvandelium)"}},
      // A working directory that ends with the name gets the backslash as its separator.
      {R"(C:\A\Orvandelium)", {R"(B\z.log)"}, {R"(C:\A\Orvandelium\B\z.log)"}},
  };
  for (const auto& c : cases) {
    const auto wd = WorkingDir(c.wd);
    const auto got = getAbsFilePaths(c.entries, W, tree_);
    ASSERT_TRUE(got.ok()) << c.entries[0] << ": " << got.error().Text();
    EXPECT_EQ(*got, c.want) << c.entries[0];
  }
}

// However many entries a task has, the working directory is read once.
TEST_F(WindowsPathsTest, ReadsTheWorkingDirectoryOnce) {
  int reads = 0;
  const WorkingDirScope wd(getWorkingDir, [&reads]() -> common::Result<std::string> {
    ++reads;
    return std::string(R"(C:\A\Orvandelium\B)");
  });
  const auto got = getAbsFilePaths({"B/x.txt", "B/y.txt", "InstallationLogs", R"(B\*.log)"}, W, tree_);
  ASSERT_TRUE(got.ok()) << got.error().Text();
  EXPECT_EQ(got->size(), 7U);
  EXPECT_EQ(reads, 1);
}

TEST_F(WindowsPathsTest, Failures) {
  struct Case {
    std::string wd;
    std::vector<std::string> entries;
    std::string error;
  };
  const Case cases[] = {
      {R"(C:\Data\orvandelium\x)", {"x"}, "Invalid Path"},
      {R"(C:\Program Files (x86)\Orvandelium\plugins\upload)", {R"(..\..\Windows\win.ini)"}, "File not found"},
      {R"(C:\Program Files (x86)\Orvandelium\plugins\upload)", {"../../Windows/win.ini"}, "File not found"},
      // The root's own "[1]" is read as part of the pattern, and what it matches lies in
      // another folder than the root.
      {R"(C:\A[1]\Orvandelium\B)", {R"(B\x.txt)"}, "File not found"},
  };
  for (const auto& c : cases) {
    const auto wd = WorkingDir(c.wd);
    const auto got = getAbsFilePaths(c.entries, W, tree_);
    ASSERT_FALSE(got.ok()) << c.entries[0];
    EXPECT_EQ(got.error().Text(), c.error);
  }
}

// A real install tree:
//   <tmp>/A/Orvandelium/B/{x.txt,y.txt,z.log,sub/}   the install root and a plugin folder
//   <tmp>/A/Orvandelium/ログ/記録.log                  names outside ASCII
//   <tmp>/A/SetupLogs/{s2.log,s1.log,noext}           setup logs beside it
//   <tmp>/A/OrvandeliumSetupLogs/o.txt                (no KessaSetupLogs)
//   <tmp>/Other/Orvandelium/evil.txt                  a folder of the same name elsewhere
class PathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp_ = common::test_support::TestDir("paths");
    for (const char* f :
         {"A/Orvandelium/B/x.txt", "A/Orvandelium/B/y.txt", "A/Orvandelium/B/z.log", "A/SetupLogs/s2.log",
          "A/SetupLogs/s1.log", "A/SetupLogs/noext", "A/OrvandeliumSetupLogs/o.txt", "Other/Orvandelium/evil.txt",
          "A/Orvandelium/\u30ed\u30b0/\u8a18\u9332.log"}) {
      const fs::path p = tmp_ / ts::PathOf(f);
      fs::create_directories(p.parent_path());
      std::ofstream(p) << f;
    }
    fs::create_directories(tmp_ / "A/Orvandelium/B/sub");
    SetWorkingDir(T("A/Orvandelium/B"));
  }
  void TearDown() override { fs::remove_all(tmp_); }
  // The path in the host's form, as resolution writes it.
  std::string T(const std::string& rel) const { return ts::HostForm(tmp_ / ts::PathOf(rel)); }
  void SetWorkingDir(const std::string& wd) {
    getWorkingDir = [wd]() -> common::Result<std::string> { return wd; };
  }

  fs::path tmp_;
  const WorkingDirScope realWorkingDir_{getWorkingDir, getWorkingDir};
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
       {T("A/Orvandelium/B/sub"), T("A/Orvandelium/B/x.txt"), T("A/Orvandelium/B/y.txt"), T("A/Orvandelium/B/z.log")}},
      {{""}, {T("A/Orvandelium")}},
      {{"../Orvandelium/B/../B/y.txt"}, {T("A/Orvandelium/B/y.txt")}},
      {{"../../Other/Orvandelium/evil.txt", "B/[x", "B/missing", "B/y.txt"}, {T("A/Orvandelium/B/y.txt")}},
  };
  for (const auto& c : cases) {
    const auto got = getAbsFilePaths(c.entries);
    ASSERT_TRUE(got.ok()) << c.entries[0] << ": " << got.error().Text();
    EXPECT_EQ(*got, c.want) << c.entries[0];
  }
}

TEST_F(PathsTest, Failures) {
  struct Case {
    std::function<common::Result<std::string>()> wd;
    std::vector<std::string> entries;
    std::string error;
  };
  const auto at = [](std::string wd) { return [wd]() -> common::Result<std::string> { return wd; }; };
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
    ASSERT_FALSE(got.ok()) << c.entries[0];
    EXPECT_EQ(got.error().Text(), c.error);
  }
}

// Links made by whoever can write to a log folder: one that stays inside works, one that
// leads out (to a file, or a folder on the way) is skipped, a FIFO is named and skipped.
TEST_F(PathsTest, TakesFilesByWhereTheyReallyLie) {
  std::error_code ec;
  fs::create_symlink("x.txt", tmp_ / "A/Orvandelium/B/in.log", ec);
  if (!ec) fs::create_symlink("../../../Other/Orvandelium/evil.txt", tmp_ / "A/Orvandelium/B/out.log", ec);
  if (!ec) fs::create_directory_symlink(tmp_ / "Other", tmp_ / "A/Orvandelium/B/etc", ec);
  if (ec) GTEST_SKIP() << "symbolic links cannot be made here: " << ec.message();
  const bool fifo = platform::test_support::MakeFifo(tmp_ / "A/Orvandelium/B/fifo.log");

  const ts::CapturedLog log;
  const auto got = getAbsFilePaths({"B/*.log", "B/etc/Orvandelium/evil.txt", "B/etc/*/*.txt"});
  ASSERT_TRUE(got.ok()) << got.error().Text();
  EXPECT_EQ(*got, (std::vector<std::string>{T("A/Orvandelium/B/in.log"), T("A/Orvandelium/B/z.log")}));
  std::vector<std::string> named;
  if (fifo)
    named.push_back("File Error Source file " + T("A/Orvandelium/B/fifo.log") + " left out: it is a named pipe");
  EXPECT_EQ(log.Messages("ERROR"), named);

  const auto outside = getAbsFilePaths({"B/out.log", "B/etc/Orvandelium/evil.txt"});
  ASSERT_FALSE(outside.ok());
  EXPECT_EQ(outside.error().Text(), "File not found");
}

TEST_F(PathsTest, WorkingDirectoryEndingWithTheRootName) {
  SetWorkingDir(T("A/Orvandelium"));
  const auto got = getAbsFilePaths({"B/x.txt"});
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, std::vector<std::string>{T("A/Orvandelium/B/x.txt")});
}

TEST_F(PathsTest, NonAsciiFoldersAreExpandedAndResolved) {
  const std::string log = T("A/Orvandelium/\u30ed\u30b0/\u8a18\u9332.log");
  struct Case {
    std::vector<std::string> entries;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {{"\u30ed\u30b0/*.log"}, {log}},
      {{"\u30ed\u30b0/\u8a18\u9332.log"}, {log}},
      {{"*/\u8a18?.log"}, {log}},
  };
  for (const auto& c : cases) {
    const auto got = getAbsFilePaths(c.entries);
    ASSERT_TRUE(got.ok()) << c.entries[0] << ": " << got.error().Text();
    EXPECT_EQ(*got, c.want) << c.entries[0];
  }
}

TEST_F(PathsTest, RealWorkingDirectoryWithANonAsciiName) {
  getWorkingDir = realWorkingDir_.Saved();
  const fs::path before = fs::current_path();
  fs::current_path(tmp_ / ts::PathOf("A/Orvandelium/\u30ed\u30b0"));
  const auto got = getAbsFilePaths({"\u30ed\u30b0/*.log", "B/x.txt"});
  fs::current_path(before);
  ASSERT_TRUE(got.ok()) << got.error().Text();
  EXPECT_EQ(*got,
            (std::vector<std::string>{T("A/Orvandelium/\u30ed\u30b0/\u8a18\u9332.log"), T("A/Orvandelium/B/x.txt")}));
}

// Volumes without a drive letter, mounted in folders, and junctions, laid over real
// files (the system's answers replaced where a folder is declared a mount folder or a
// junction). The tree:
//   A/Orvandelium/B/a.log          on the usual volume
//   A/Orvandelium/data/d.log       data: the one folder of a volume without a letter
//   Out/disk/secret.log            disk: the one folder of another such volume,
//   A/Orvandelium/B/disk -> Out/disk   reached through a junction in the tree
//   Out/plain.log, A/Orvandelium/B/out -> Out   a junction out on the usual volume
//   Out/both/c.log                 both: a volume mounted at Out/both and, through a
//   A/Orvandelium/both -> Out/both     junction, at A/Orvandelium/both as well
// Resolution and the archive step's check of each open source agree: what lies in the
// tree by one of its names is taken, what a junction leads out to is not.
TEST_F(PathsTest, VolumesMountedInFoldersAreComparedByTheFoldersTheyAreMountedAt) {
  if (platform::path::kHostStyle != Style::kWindows) GTEST_SKIP() << "volume GUID paths are Windows' own";
  for (const char* file :
       {"A/Orvandelium/data/d.log", "A/Orvandelium/B/a.log", "Out/disk/secret.log", "Out/plain.log", "Out/both/c.log",
        "A/Orvandelium/B/disk/secret.log", "A/Orvandelium/B/out/plain.log", "A/Orvandelium/both/c.log"}) {
    fs::create_directories((tmp_ / ts::PathOf(file)).parent_path());
    std::ofstream(tmp_ / ts::PathOf(file)) << file;
  }
  const auto real = [&](const std::string& rel) {
    const auto where = platform::Locate(T(rel));
    EXPECT_TRUE(where.ok()) << rel;
    return where ? where->path : std::string();
  };
  const std::string data = real("A/Orvandelium/data"), disk = real("Out/disk"), out = real("Out"),
                    both = real("Out/both"), diskLink = real("A/Orvandelium/B/disk"),
                    outLink = real("A/Orvandelium/B/out"), bothLink = real("A/Orvandelium/both");
  platform::test_support::VolumeTable volumes;
  volumes.Link(diskLink, disk);
  volumes.Link(outLink, out);
  volumes.Link(bothLink, both);
  volumes.Mount("{11111111-0000-0000-0000-000000000001}", {data});
  volumes.Mount("{11111111-0000-0000-0000-000000000002}", {disk});
  volumes.Mount("{11111111-0000-0000-0000-000000000003}", {both, bothLink});

  const std::vector<std::string> entries = {"B/a.log", "data/d.log", "B/disk/secret.log", "B/out/plain.log",
                                            "both/c.log"};
  const std::vector<std::string> inside = {T("A/Orvandelium/B/a.log"), T("A/Orvandelium/data/d.log"),
                                           T("A/Orvandelium/both/c.log")};
  const platform::pattern::HostListing folders;
  const auto scope = sourceScope(entries, platform::path::kHostStyle, folders);
  ASSERT_TRUE(scope.ok()) << scope.error().Text();
  const auto got = getAbsFilePaths(*scope, entries, folders);
  ASSERT_TRUE(got.ok()) << got.error().Text();
  EXPECT_EQ(*got, inside);

  // The archive step is handed every source, the ones outside too, and leaves those out.
  std::vector<std::string> sources;
  for (const std::string& entry : entries) sources.push_back(T("A/Orvandelium/" + entry));
  compress::gzip::Impl zip(
      [&](const std::string& path, const std::string& finalPath) -> std::optional<compress::gzip::SourceRefusal> {
        const common::Status refusal = scope->Refusal(path, finalPath);
        if (refusal.ok()) return std::nullopt;
        return compress::gzip::SourceRefusal{.reason = refusal.error().Text(), .quiet = true};
      });
  const ts::CapturedLog log;
  const std::string archive = T("archive.tar.gz");
  ASSERT_TRUE(zip.ZipFiles(archive, sources).ok());
  EXPECT_EQ(log.Messages("ERROR"), std::vector<std::string>{});
  std::ifstream in(ts::PathOf(archive), std::ios::binary);
  const auto member = ts::Gunzip(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  ASSERT_TRUE(member.ok()) << member.error().Text();
  const auto listed = ts::ReadTar(member->data);
  ASSERT_TRUE(listed.ok()) << listed.error().Text();
  std::vector<std::string> names;
  for (const auto& entry : listed->entries) names.push_back(entry.name);
  EXPECT_EQ(names, (std::vector<std::string>{"a.log", "d.log", "c.log"}));
}

}  // namespace
}  // namespace web
