#include "common/runtime/util/util.h"

#include <gtest/gtest.h>

namespace common::runtime::util {
namespace {

TEST(LoggerUtilTest, PathParts) {
  struct Case {
    std::string_view path;
    std::string base;
    std::string folder;
  };
  const Case cases[] = {
      {"/opt/plugins/velo-dray-plugin", "velo-dray-plugin", "/opt/plugins"},
      {"velo-dray-plugin.exe", "velo-dray-plugin.exe", "."},
      {"./agent", "agent", "."},
      {"/agent", "agent", "/"},
      {"a//b", "b", "a"},
      {"dir/", "dir", "dir"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BaseName(c.path), c.base) << c.path;
    EXPECT_EQ(FolderOf(c.path), c.folder) << c.path;
  }
}

TEST(LoggerUtilTest, JoinDropsTheDotFolder) {
  EXPECT_EQ(JoinPath(".", "a.log"), "a.log");
  EXPECT_EQ(JoinPath("", "a.log"), "a.log");
  EXPECT_EQ(JoinPath("/", "a.log"), "/a.log");
  EXPECT_EQ(JoinPath("/x", "a.log"), "/x/a.log");
}

TEST(LoggerUtilTest, ProcessNameIsTheInvokedProgram) {
  EXPECT_TRUE(ProcessName().starts_with("velo-dray-plugin-tests")) << ProcessName();
  EXPECT_NE(InvocationPath(), "");
}

TEST(LoggerUtilTest, HostnameCachesOnlySuccess) {
  const auto saved = lookupHostname;
  int lookups = 0;
  std::optional<std::string> answer;
  lookupHostname = [&] {
    ++lookups;
    return answer;
  };
  ForgetHostname();
  EXPECT_EQ(Hostname("fallback"), "fallback");
  EXPECT_EQ(Hostname("other"), "other");
  answer = "HOST01";
  EXPECT_EQ(Hostname("fallback"), "HOST01");
  answer = "HOST02";
  EXPECT_EQ(Hostname("fallback"), "HOST01");
  EXPECT_EQ(lookups, 3);
  lookupHostname = saved;
  ForgetHostname();
}

}  // namespace
}  // namespace common::runtime::util
