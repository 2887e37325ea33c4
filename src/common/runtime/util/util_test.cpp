#include "common/runtime/util/util.h"

#include <gtest/gtest.h>

#include "platform/hostname.h"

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
  const std::string sep(1, platform::PathSeparator());
  EXPECT_EQ(JoinPath(".", "a.log"), "a.log");
  EXPECT_EQ(JoinPath("", "a.log"), "a.log");
  EXPECT_EQ(JoinPath("/", "a.log"), "/a.log");
  EXPECT_EQ(JoinPath("/x", "a.log"), "/x" + sep + "a.log");
}

// A program invoked as C:\Plugins\velo-dray-plugin.exe logs beside itself.
TEST(LoggerUtilTest, WindowsPathParts) {
#ifdef _WIN32
  struct Case {
    std::string_view path;
    std::string base;
    std::string folder;
  };
  const Case cases[] = {
      {"C:\\Plugins\\velo-dray-plugin.exe", "velo-dray-plugin.exe", "C:\\Plugins"},
      {"C:\\velo-dray-plugin.exe", "velo-dray-plugin.exe", "C:\\"},
      {"C:/Plugins/a\\b.exe", "b.exe", "C:/Plugins/a"},
      {"\\\\host\\share\\agent.exe", "agent.exe", "\\\\host\\share"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BaseName(c.path), c.base) << c.path;
    EXPECT_EQ(FolderOf(c.path), c.folder) << c.path;
  }
  EXPECT_EQ(JoinPath("C:\\Plugins", "velo-dray-plugin.exe.log"), "C:\\Plugins\\velo-dray-plugin.exe.log");
  EXPECT_EQ(JoinPath("C:\\Plugins\\", "a.log"), "C:\\Plugins\\a.log");
#else
  GTEST_SKIP() << "Windows separators";
#endif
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
