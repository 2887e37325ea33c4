/*
 * Checks RewriteConfigPath against a table of paths: the backslash and slash passes work
 * independently, each renaming one folder, and a different letter case or a missing separator
 * leaves the path unchanged.
 */
#include "main/plugin.h"

#include <gtest/gtest.h>

namespace plugin {
namespace {

TEST(StartUp, ConfigPathRewrite) {
  struct Case {
    std::string path;
    std::string rewritten;
  };
  const Case cases[] = {
      {"C:\\agent\\velo-dray\\cfg.json", "C:\\agent\\velodray\\cfg.json"},
      {"C:\\velo-dray\\velo-dray\\cfg.json", "C:\\velodray\\velo-dray\\cfg.json"},
      {"/opt/velo-dray/velo-dray/cfg.json", "/opt/velodray/velo-dray/cfg.json"},
      {"C:\\velo-dray\\x/velo-dray/cfg.json", "C:\\velodray\\x/velodray/cfg.json"},
      {"C:\\Velo-Dray\\cfg.json", "C:\\Velo-Dray\\cfg.json"},
      {"velo-dray\\cfg.json", "velo-dray\\cfg.json"},
      {"/x/velo-dray.json", "/x/velo-dray.json"},
      {"", ""},
  };
  for (const Case& c : cases) {
    // The input path is printed on a mismatch, and the remaining cases still run.
    EXPECT_EQ(RewriteConfigPath(c.path), c.rewritten) << c.path;
  }
}

}  // namespace
}  // namespace plugin
