/*
 * Checks the path rules by feeding literal texts to the functions and comparing the results with
 * expected texts. Tests walk a local table of cases in a loop and use EXPECT_EQ, so a failing row
 * is reported and the following rows still run. The style is passed explicitly as W or P, and the
 * inputs are plain text, so Windows and POSIX expectations run side by side on one host. Besides
 * fixed texts, some checks tie functions together: a prefixed path with its prefix taken off must
 * equal Clean, and JoinName must equal Join.
 */
#include "platform/path_rules.h"

#include <gtest/gtest.h>

namespace platform::path {
namespace {

constexpr Style W = Style::kWindows;
constexpr Style P = Style::kPosix;

// What ".." does depends on whether a root stops it. "C:\..\..\x" becomes "C:\x" because nothing
// lies above the root. In "C:x\..\..\y" the first ".." removes x, and the second finds neither an
// element nor a root, so it is kept and the result is "C:..\y".
TEST(PathRulesTest, Clean) {
  struct Case {
    Style style;
    std::string in;
    std::string want;
  };
  // A volume is never consumed by "..": in "\\host\share\a\..\..\b" the second ".." stops at the
  // share. A bare "C:" has nothing after the drive, and that empty rest is written ".", hence
  // "C:.".
  const Case cases[] = {
      {W, R"(C:\A\Orvandelium\logs\..\x.log)", R"(C:\A\Orvandelium\x.log)"},
      {W, "C:/A//B/./c/", R"(C:\A\B\c)"},
      {W, R"(C:\..\..\x)", R"(C:\x)"},
      {W, R"(C:\A\Orvandelium\)", R"(C:\A\Orvandelium)"},
      {W, "C:", "C:."},
      {W, R"(C:\)", R"(C:\)"},
      {W, R"(C:x\..\..\y)", R"(C:..\y)"},
      {W, R"(\\host\share\a\..\..\b)", R"(\\host\share\b)"},
      {W, "//host/share", R"(\\host\share)"},
      {W, R"(a\b\..\..\..\c)", R"(..\c)"},
      {W, "", "."},
      {P, "/opt//Orvandelium/./logs/../a.log", "/opt/Orvandelium/a.log"},
      {P, "/../x", "/x"},
      {P, "a/../../b/", "../b"},
      {P, R"(a\..\b)", R"(a\..\b)"},
      {P, "", "."},
      {P, "//", "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(Clean(c.in, c.style), c.want) << c.in;
}

// The Windows rows cover the half-absolute forms. "\x\y" takes only the volume of the working
// directory, so "D:\w\v" gives "D:\x\y". "c:x" is on the same drive as "C:\w" despite the letter
// case and lands below it, while "E:x" is on another drive and is taken from that drive's root.
TEST(PathRulesTest, AbsTakesRelativePathsAgainstTheWorkingDirectory) {
  struct Case {
    Style style;
    std::string path;
    std::string wd;
    std::optional<std::string> want;
  };
  // The row with the NUL byte passes the length 6 explicitly. Built from the literal alone, the
  // string would end at the NUL and become "C:\a", which does have an absolute form, so the
  // rejection would go untested.
  const Case cases[] = {
      {W, R"(C:\A\Orvandelium\..\Orvandelium\x)", R"(D:\w)", R"(C:\A\Orvandelium\x)"},
      {W, R"(logs\a.log)", R"(C:\A\Orvandelium\B)", R"(C:\A\Orvandelium\B\logs\a.log)"},
      {W, R"(\x\y)", R"(D:\w\v)", R"(D:\x\y)"},
      {W, "c:x", R"(C:\w)", R"(C:\w\x)"},
      {W, "E:x", R"(C:\w)", R"(E:\x)"},
      {W, R"(..\..\..\y)", R"(C:\w)", R"(C:\y)"},
      {W, "x", "relative", std::nullopt},
      {W, std::string("C:\\a\0b", 6), R"(C:\w)", std::nullopt},
      {P, "logs/../a.log", "/opt/Orvandelium", "/opt/Orvandelium/a.log"},
      {P, "/abs/./x", "/w", "/abs/x"},
      {P, "x", "w", std::nullopt},
  };
  // The comparison is between optionals, so an empty string would not pass where nullopt is
  // wanted.
  for (const auto& c : cases) EXPECT_EQ(Abs(c.path, c.wd, c.style), c.want) << c.path;
}

TEST(PathRulesTest, JoinBaseDirAndIsAbs) {
  EXPECT_EQ(Join({R"(C:\A\Orvandelium\)", "../", "SetupLogs", "*.*"}, W), R"(C:\A\SetupLogs\*.*)");
  // No separator goes between a bare drive and the next element: "C:\x\y" would be a rooted path,
  // which means something other than the drive-relative "C:x\y".
  EXPECT_EQ(Join({"C:", "x", "", "y"}, W), R"(C:x\y)");
  // Join keeps "no elements" apart from "the current folder": it gives "" here, whereas Clean
  // turns an empty path into ".".
  EXPECT_EQ(Join({"", ""}, W), "");
  EXPECT_EQ(Join({"/opt/Orvandelium/", "../", "SetupLogs", "*.*"}, P), "/opt/SetupLogs/*.*");

  struct Case {
    Style style;
    std::string path;
    std::string base;
    std::string dir;
    bool abs;
  };
  // Base and Dir are not a lossless split. For "dir\" Base drops the trailing separator and gives
  // "dir", while Dir cuts after that separator and also gives "dir", so joining the two would
  // yield "dir\dir". The Dir of "\\host\share\x" keeps its last separator because it is the root
  // of the share.
  const Case cases[] = {
      {W, R"(C:\A\logs\a.log)", "a.log", R"(C:\A\logs)", true},
      {W, "C:/A/logs/a.log", "a.log", R"(C:\A\logs)", true},
      {W, "C:a.log", "a.log", "C:.", false},
      {W, R"(\\host\share\x)", "x", R"(\\host\share\)", true},
      {W, R"(\x)", "x", R"(\)", false},
      {W, R"(dir\)", "dir", "dir", false},
      {W, R"(\\\)", R"(\)", R"(\)", false},
      {W, "", ".", ".", false},
      {P, "/opt/logs/a.log", "a.log", "/opt/logs", true},
      {P, R"(logs\a.log)", R"(logs\a.log)", ".", false},
      {P, "/", "/", "/", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Base(c.path, c.style), c.base) << c.path;
    EXPECT_EQ(Dir(c.path, c.style), c.dir) << c.path;
    EXPECT_EQ(IsAbs(c.path, c.style), c.abs) << c.path;
  }
}

// Paths as the plugin meets them in a Windows install tree.
TEST(PathRulesTest, WindowsInstallTree) {
  // This folder is both the start of some inputs and the working directory for Abs. It has to be
  // absolute and clean already, because expected results are built by appending to it.
  const std::string upload = R"(C:\Program Files (x86)\Orvandelium\plugins\upload)";
  const std::string root = R"(C:\Program Files (x86)\Orvandelium\)";
  struct Case {
    std::string path;
    std::optional<std::string> abs;  // against the upload folder
    std::string base;
    std::string dir;
  };
  // The base and dir columns come from the path as given, not from its absolute form. So
  // "logs\a.log" has the folder "logs", although its absolute form lies below the upload folder.
  const Case cases[] = {
      {upload + "/temp/AgentFile.tar.gz", upload + R"(\temp\AgentFile.tar.gz)", "AgentFile.tar.gz",
       upload + R"(\temp)"},
      {root + R"(..\..\Windows\win.ini)", R"(C:\Windows\win.ini)", "win.ini", R"(C:\Windows)"},
      {root + "plugins//upload/./logs/../a.log", upload + R"(\a.log)", "a.log", upload},
      {R"(logs\a.log)", upload + R"(\logs\a.log)", "a.log", "logs"},
      {"logs/a.log", upload + R"(\logs\a.log)", "a.log", "logs"},
      {"C:a.log", upload + R"(\a.log)", "a.log", "C:."},
      {R"(D:a.log)", R"(D:\a.log)", "a.log", "D:."},
      {R"(\\host\share\logs\a.log)", R"(\\host\share\logs\a.log)", "a.log", R"(\\host\share\logs)"},
      {"//host/share/a.log", R"(\\host\share\a.log)", "a.log", R"(\\host\share\)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Abs(c.path, upload, W), c.abs) << c.path;
    EXPECT_EQ(Base(c.path, W), c.base) << c.path;
    EXPECT_EQ(Dir(c.path, W), c.dir) << c.path;
  }
  EXPECT_EQ(Join({root, "../", "SetupLogs", "*.*"}, W), R"(C:\Program Files (x86)\SetupLogs\*.*)");
  EXPECT_EQ(Join({"C:/Program Files (x86)/Orvandelium/", "../", "KessaSetupLogs", "*.*"}, W),
            R"(C:\Program Files (x86)\KessaSetupLogs\*.*)");
}

// The whole Windows folder in the first row counts as a single element, so its backslashes survive
// and only the joins are written "/".
TEST(PathRulesTest, SlashJoinTreatsBackslashAsOrdinary) {
  struct Case {
    std::vector<std::string_view> elements;
    std::string want;
  };
  const Case cases[] = {
      {{R"(C:\Program Files (x86)\Orvandelium\plugins\upload)", "temp", "AgentFile.tar.gz"},
       R"(C:\Program Files (x86)\Orvandelium\plugins\upload/temp/AgentFile.tar.gz)"},
      {{"", "temp"}, "temp"},
      {{"/w//x/", "./temp"}, "/w/x/temp"},
      {{"/w/x", "../temp"}, "/w/temp"},
      {{"", ""}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(SlashJoin(c.elements), c.want);
  // The two elements cancel out, and the empty result is written ".", so a caller testing for ""
  // would not notice it.
  EXPECT_EQ(SlashClean("PaxHeaders.0/.."), ".");
}

// A plain prefix test would get two rows wrong. "/r/OrvandeliumSetupLogs/a.log" starts with the
// folder's text but continues in the middle of an element. "/r/Orvandelium/../etc/hostname" starts
// with the whole folder yet cleans to "/r/etc/hostname", which lies outside it.
TEST(PathRulesTest, IsWithinComparesWholeElements) {
  struct Case {
    Style style;
    std::string path;
    std::string folder;
    bool want;
  };
  const Case cases[] = {
      {P, "/r/Orvandelium/logs/a.log", "/r/Orvandelium", true},
      {P, "/r/Orvandelium/logs/a.log", "/r/Orvandelium/", true},
      {P, "/r/Orvandelium", "/r/Orvandelium/", true},
      {P, "/r/OrvandeliumSetupLogs/a.log", "/r/Orvandelium", false},
      {P, "/r/Orvandelium/../etc/hostname", "/r/Orvandelium", false},
      {P, "/r/orvandelium/a.log", "/r/Orvandelium", false},
      {P, "/etc/hostname", "/", true},
      {P, "/r", "/r/Orvandelium", false},
      {W, R"(C:\A\Orvandelium\logs\a.log)", R"(C:\A\Orvandelium\)", true},
      {W, "C:/A/Orvandelium/logs/a.log", R"(C:\A\Orvandelium)", true},
      {W, R"(C:\A\OrvandeliumX\a.log)", R"(C:\A\Orvandelium)", false},
      {W, R"(D:\A\Orvandelium\a.log)", R"(C:\A\Orvandelium)", false},
      {W, R"(C:\Windows\win.ini)", R"(C:\)", true},
      {W, R"(\\host\share\Orvandelium\a.log)", R"(\\host\share\Orvandelium)", true},
      {W, R"(\\host\share2\Orvandelium\a.log)", R"(\\host\share)", false},
      {W, R"(\\host\share\a.log)", R"(\\host\share)", true},
  };
  for (const auto& c : cases) EXPECT_EQ(IsWithin(c.path, c.folder, c.style), c.want) << c.path << " in " << c.folder;
}

// The volume row must keep its prefix: without it the text would start with "Volume{0b1c}" and
// read as a relative path.
TEST(PathRulesTest, WithoutVerbatimPrefixGivesTheUsualForm) {
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {R"(\\?\C:\Program Files (x86)\Orvandelium\logs\a.log)", R"(C:\Program Files (x86)\Orvandelium\logs\a.log)"},
      {R"(\\?\UNC\host\share\Orvandelium\a.log)", R"(\\host\share\Orvandelium\a.log)"},
      {R"(\\?\Volume{0b1c}\a.log)", R"(\\?\Volume{0b1c}\a.log)"},
      {R"(C:\x)", R"(C:\x)"},
      {R"(\\host\share\x)", R"(\\host\share\x)"},
      {R"(\\.\pipe\x)", R"(\\.\pipe\x)"},
  };
  for (const auto& c : cases) EXPECT_EQ(WithoutVerbatimPrefix(c.in), c.want) << c.in;
}

// Unlike Dir, FolderOf leaves "logs/./x" uncleaned and gives "" rather than "." for a bare name,
// so callers can tell that no folder was written.
TEST(PathRulesTest, FolderOfKeepsTheFolderAsWritten) {
  struct Case {
    Style style;
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {P, "/var/log//a.log", "/var/log"},
      {P, "/a.log", "/"},
      {P, "a.log", ""},
      {P, "logs/./x/a.log", "logs/./x"},
      {W, R"(C:\a.log)", R"(C:\)"},
      {W, R"(C:\logs/a.log)", R"(C:\logs)"},
      {W, R"(\\host\share\a.log)", R"(\\host\share\)"},
  };
  for (const auto& c : cases) EXPECT_EQ(FolderOf(c.in, c.style), c.want) << c.in;
}

TEST(PathRulesTest, WithVerbatimPrefixCleansAndPrefixesAbsolutePaths) {
  struct Case {
    std::string in;
    std::string want;
  };
  // The third row has three ".." for two elements, and the surplus one is dropped at the root
  // before the prefix goes on. "//?/C:/a.log" shows that the extended form is also recognised when
  // written with forward slashes.
  const Case cases[] = {
      {R"(C:\Program Files\Orvandelium\logs\a.log)", R"(\\?\C:\Program Files\Orvandelium\logs\a.log)"},
      {"C:/Orvandelium//logs/./a.log", R"(\\?\C:\Orvandelium\logs\a.log)"},
      {R"(C:\Orvandelium\logs\..\..\..\a.log)", R"(\\?\C:\a.log)"},
      {R"(C:\)", R"(\\?\C:\)"},
      {R"(\\host\share\Orvandelium\a.log)", R"(\\?\UNC\host\share\Orvandelium\a.log)"},
      {"//host/share/x/../a.log", R"(\\?\UNC\host\share\a.log)"},
      // Already taken as written by the system, or not absolute: unchanged.
      {R"(\\?\C:\x\..\a.log)", R"(\\?\C:\x\..\a.log)"},
      {R"(\\?\UNC\host\share\a.log)", R"(\\?\UNC\host\share\a.log)"},
      {"//?/C:/a.log", "//?/C:/a.log"},
      {R"(\\.\pipe\x)", R"(\\.\pipe\x)"},
      {R"(logs\a.log)", R"(logs\a.log)"},
      {R"(\logs\a.log)", R"(\logs\a.log)"},
      {"C:a.log", "C:a.log"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WithVerbatimPrefix(c.in), c.want) << c.in;
    // What the system hands back in the extended form reads as the cleaned usual form.
    if (IsAbs(c.in, W) && c.want != c.in) {
      // Only rows that gained a prefix take part: those returned unchanged were not cleaned, so
      // the round trip need not hold for them.
      EXPECT_EQ(WithoutVerbatimPrefix(c.want), Clean(c.in, W)) << c.in;
    }
  }
}

// Paths on their way to the Windows file calls: every kind of path, on both sides of
// the length where the plain form stops being enough.
TEST(PathRulesTest, SystemFormPrefixesOnlyPathsTooLongForThePlainForm) {
  const std::string wd = R"(C:\Orvandelium)";
  // An absolute path of exactly n bytes: the drive, then one long element.
  const auto drivePath = [](size_t n, std::string_view head = R"(C:\)") {
    return std::string(head) + std::string(n - head.size(), 'a');
  };
  struct Case {
    std::string name;
    std::string in;
    std::string want;
  };
  // The limit is exclusive: 247 bytes is the longest text that stays plain, and 248 is the first
  // that gets the prefix.
  const std::string justShort = drivePath(kPlainPathLimit - 1);
  const std::string atLimit = drivePath(kPlainPathLimit);
  const std::string unc = R"(\\host\share\)" + std::string(300, 'u');
  const std::string deep = R"(C:\Orvandelium\logs\..\)" + std::string(300, 'd');
  // 248 - 14 - 1 = 233 letters, short enough alone. With the 14-byte working directory and a
  // separator the absolute form has exactly 248 bytes, so this row fails if the length is measured
  // on the path as written.
  const std::string relative = std::string(kPlainPathLimit - wd.size() - 1, 'r');
  // Short inputs must come back byte for byte, even with forward slashes and dots; cleaning
  // happens only together with the prefix. The path already extended keeps its final "\..",
  // because there it is not resolved.
  const Case cases[] = {
      {"short drive path", R"(C:\Orvandelium\logs\a.log)", R"(C:\Orvandelium\logs\a.log)"},
      {"short path with forward slashes and dots", "C:/Orvandelium/./logs/../a.log", "C:/Orvandelium/./logs/../a.log"},
      {"one byte under the limit", justShort, justShort},
      {"exactly at the limit", atLimit, R"(\\?\)" + atLimit},
      {"long drive path with dot segments", deep, R"(\\?\C:\Orvandelium\)" + std::string(300, 'd')},
      {"long path with forward slashes", "C:/" + std::string(300, 'f') + "/a.log",
       R"(\\?\C:\)" + std::string(300, 'f') + R"(\a.log)"},
      {"long UNC path", unc, R"(\\?\UNC\host\share\)" + std::string(300, 'u')},
      {"long path already extended", R"(\\?\C:\)" + std::string(300, 'x') + R"(\..)",
       R"(\\?\C:\)" + std::string(300, 'x') + R"(\..)"},
      {"long device path", R"(\\.\)" + std::string(300, 'p'), R"(\\.\)" + std::string(300, 'p')},
      {"short relative path", R"(logs\a.log)", R"(logs\a.log)"},
      {"relative path long once taken against the working directory", relative, R"(\\?\C:\Orvandelium\)" + relative},
      {"long path rooted without a drive", R"(\)" + std::string(300, 'o'), R"(\\?\C:\)" + std::string(300, 'o')},
  };
  for (const Case& c : cases) EXPECT_EQ(SystemForm(c.in, wd), c.want) << c.name;
  // Without a working directory a long relative path has no absolute form to give.
  const std::string longRelative(300, 'r');
  // An empty working directory is not absolute, so the 300 bytes pass through unprefixed despite
  // being over the limit.
  EXPECT_EQ(SystemForm(longRelative, ""), longRelative);
}

// Invocation paths as the logger takes them apart: each case says what POSIX and what
// Windows make of the same text.
TEST(PathRulesTest, InvocationPathParts) {
  struct Case {
    std::string_view path;
    std::string posixBase;
    std::string posixFolder;
    std::string windowsBase;
    std::string windowsFolder;
  };
  const Case cases[] = {
      {"/opt/plugins/velo-dray-plugin", "velo-dray-plugin", "/opt/plugins", "velo-dray-plugin", R"(\opt\plugins)"},
      {"velo-dray-plugin.exe", "velo-dray-plugin.exe", ".", "velo-dray-plugin.exe", "."},
      {"./agent", "agent", ".", "agent", "."},
      {"/agent", "agent", "/", "agent", R"(\)"},
      {"a//b", "b", "a", "b", "a"},
      {"dir/", "dir", "dir", "dir", "dir"},
      {R"(C:\Program Files (x86)\Orvandelium\plugins\upload\velo-dray-plugin.exe)",
       R"(C:\Program Files (x86)\Orvandelium\plugins\upload\velo-dray-plugin.exe)", ".", "velo-dray-plugin.exe",
       R"(C:\Program Files (x86)\Orvandelium\plugins\upload)"},
      {"C:velo-dray-plugin.exe", "C:velo-dray-plugin.exe", ".", "velo-dray-plugin.exe", "C:."},
      {R"(C:\agent.exe)", R"(C:\agent.exe)", ".", "agent.exe", R"(C:\)"},
      {R"(plugins\upload/velo-dray-plugin)", "velo-dray-plugin", R"(plugins\upload)", "velo-dray-plugin",
       R"(plugins\upload)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Base(c.path, P), c.posixBase) << c.path;
    EXPECT_EQ(Dir(c.path, P), c.posixFolder) << c.path;
    EXPECT_EQ(Base(c.path, W), c.windowsBase) << c.path;
    EXPECT_EQ(Dir(c.path, W), c.windowsFolder) << c.path;
  }
}

// The two folders vanish in different ways: "" is skipped before joining, while "." is joined and
// then removed by cleaning.
TEST(PathRulesTest, JoinDropsTheDotFolder) {
  for (const Style s : {P, W}) {
    EXPECT_EQ(Join({".", "a.log"}, s), "a.log");
    EXPECT_EQ(Join({"", "a.log"}, s), "a.log");
  }
  // A root already ends in a separator, so the join must not leave a second one.
  EXPECT_EQ(Join({"/", "a.log"}, P), "/a.log");
  EXPECT_EQ(Join({"/", "a.log"}, W), R"(\a.log)");
  EXPECT_EQ(Join({"/x", "a.log"}, P), "/x/a.log");
  EXPECT_EQ(Join({"/x", "a.log"}, W), R"(\x\a.log)");
  EXPECT_EQ(Join({R"(C:\x)", "a.log"}, P), R"(C:\x/a.log)");
  EXPECT_EQ(Join({R"(C:\x)", "a.log"}, W), R"(C:\x\a.log)");
}

// Joining a name to a cleaned folder without cleaning again gives what Join gives.
TEST(PathRulesTest, JoinNameAgreesWithJoin) {
  struct Case {
    Style style;
    std::string folder;
    bool prefixed;  // whether NamePrefix has a prefix for it
  };
  // The rows without a prefix are the folders that are not absolute. That includes "C:", which
  // cleans to "C:.", and "\x", which has a root but no drive.
  const Case cases[] = {
      {P, "/opt/Orvandelium/logs", true},
      {P, "/opt//logs/./", true},
      {P, "/", true},
      {P, "/a/../b", true},
      {P, "logs", false},
      {P, ".", false},
      {P, "", false},
      {W, R"(C:\A\logs)", true},
      {W, "C:/A/logs/", true},
      {W, R"(C:\)", true},
      {W, R"(\\host\share)", true},
      {W, R"(\\host\share\x)", true},
      {W, "C:", false},
      {W, R"(\x)", false},
      {W, "logs", false},
  };
  // The names from "." on test the fallback to Join. Appending ".." to the prefix
  // "/opt/Orvandelium/logs/" would leave it in the text, where Join gives "/opt/Orvandelium".
  // "x\y" is one element under POSIX but two under Windows, while "..." and ".hidden" are ordinary
  // names despite their dots.
  const std::string names[] = {"a.log", "M\xC3\xBCller.log", ".hidden", "...", "a:b", ".", "..", "", "x/y", R"(x\y)"};
  for (const Case& c : cases) {
    // An empty folder must stay empty here. Clean would make it ".", and with an empty name Join
    // would then give "." instead of the "" expected from two empty elements.
    const std::string clean = c.folder.empty() ? "" : Clean(c.folder, c.style);
    EXPECT_EQ(NamePrefix(clean, c.style).empty(), !c.prefixed) << c.folder;
    for (const std::string& name : names) {
      // Join gets the folder as first written, so this also shows that cleaning the folder
      // beforehand does not change the result.
      EXPECT_EQ(JoinName(clean, name, c.style), Join({c.folder, name}, c.style)) << c.folder << " + " << name;
    }
  }
}

}  // namespace
}  // namespace platform::path
