/*
 * Checks how paths are picked from an argument list, and the Windows folder rule that the
 * executable path relies on. Both tests walk a table; the first sets up a fresh object per row and
 * the second calls the path function directly.
 */
#include "common/clar/clar.h"
#include "platform/path_rules.h"

#include <gtest/gtest.h>

namespace common::clar {
namespace {

using Args = std::vector<std::string>;

TEST(ServicePaths, FromArguments) {
  struct Case {
    Args args;
    std::string config;
    std::string log;
    std::string executable;
  };
  // Index 1 is the configuration and 2 the log, so a fourth argument has no effect. The folder is
  // split by Windows rules even for a path with forward slashes, hence "\opt\agent".
  const Case cases[] = {
      {{}, "cfg.json", "plugin.log", "keep"},
      {{"plugin.exe"}, "cfg.json", "plugin.log", "."},
      {{"", "a.json"}, "a.json", "plugin.log", "keep"},
      {{"C:\\agent\\bin\\plugin.exe", "", "x.log"}, "cfg.json", "x.log", "C:\\agent\\bin"},
      {{"C:\\agent\\bin\\plugin.exe", "a.json", "", "more"}, "a.json", "plugin.log", "C:\\agent\\bin"},
      {{"/opt/agent/plugin", "/etc/a.json", "/var/x.log"}, "/etc/a.json", "/var/x.log", "\\opt\\agent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    serviceInit s;
    // A preset value shows whether the folder was written: it must survive a missing or empty
    // argument 0.
    s.executablePath = "keep";
    s.SetupOsArgs("cfg.json", "plugin.log", c.args, 1, 2);
    EXPECT_EQ(s.GetConfigPath(), c.config);
    EXPECT_EQ(s.GetLogFilePath(), c.log);
    EXPECT_EQ(s.GetExecutablePath(), c.executable);
    EXPECT_EQ(s.configIndex, 1);
    EXPECT_EQ(s.logIndex, 2);
  }
}

TEST(ServicePaths, WindowsFolderPart) {
  struct Case {
    std::string path;
    std::string dir;
  };
  // The folder is also normalised: in "a\..\..\plugin.exe" the first ".." cancels "a" and the
  // second remains, while a ".." directly under a root is dropped.
  const Case cases[] = {
      {"plugin.exe", "."},
      {"C:plugin.exe", "C:."},
      {"C:\\plugin.exe", "C:\\"},
      {"\\plugin.exe", "\\"},
      {"a\\b\\plugin.exe", "a\\b"},
      {"a//b/./plugin.exe", "a\\b"},
      {"a\\..\\..\\plugin.exe", ".."},
      {"C:\\x\\..\\plugin.exe", "C:\\"},
      {"\\..\\plugin.exe", "\\"},
      {"C:\\Program Files (x86)\\Orvandelium\\plugins\\upload\\velo-dray-plugin.exe",
       "C:\\Program Files (x86)\\Orvandelium\\plugins\\upload"},
      {"C:/Program Files (x86)/Orvandelium/plugins/upload/velo-dray-plugin.exe",
       "C:\\Program Files (x86)\\Orvandelium\\plugins\\upload"},
      {"\\\\host\\share\\plugin.exe", "\\\\host\\share\\"},
      {"\\\\host\\share\\bin\\plugin.exe", "\\\\host\\share\\bin"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::path::Dir(c.path, platform::path::Style::kWindows), c.dir) << c.path;
  }
}

}  // namespace
}  // namespace common::clar
