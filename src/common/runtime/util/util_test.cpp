#include "common/runtime/util/util.h"

#include <gtest/gtest.h>

#include "common/test_support/scoped_override.h"
#include "platform/path_rules.h"

namespace common::runtime::util {
namespace {

// The helpers follow the host's rules: each case says what POSIX and what Windows make
// of the same text.
TEST(LoggerUtilTest, PathParts) {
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
  const bool windows = platform::path::kHostStyle == platform::path::Style::kWindows;
  for (const Case& c : cases) {
    EXPECT_EQ(BaseName(c.path), windows ? c.windowsBase : c.posixBase) << c.path;
    EXPECT_EQ(FolderOf(c.path), windows ? c.windowsFolder : c.posixFolder) << c.path;
  }
}

TEST(LoggerUtilTest, JoinDropsTheDotFolder) {
  const bool windows = platform::path::kHostStyle == platform::path::Style::kWindows;
  EXPECT_EQ(JoinPath(".", "a.log"), "a.log");
  EXPECT_EQ(JoinPath("", "a.log"), "a.log");
  EXPECT_EQ(JoinPath("/", "a.log"), windows ? R"(\a.log)" : "/a.log");
  EXPECT_EQ(JoinPath("/x", "a.log"), windows ? R"(\x\a.log)" : "/x/a.log");
  EXPECT_EQ(JoinPath(R"(C:\x)", "a.log"), windows ? R"(C:\x\a.log)" : R"(C:\x/a.log)");
}

TEST(LoggerUtilTest, ProcessNameIsTheInvokedProgram) {
  EXPECT_TRUE(ProcessName().starts_with("velo-dray-plugin-tests")) << ProcessName();
  EXPECT_NE(InvocationPath(), "");
}

TEST(LoggerUtilTest, HostnameCachesOnlySuccess) {
  int lookups = 0;
  std::optional<std::string> answer;
  const test_support::ScopedOverride lookup(lookupHostname, [&] {
    ++lookups;
    return answer;
  });
  ForgetHostname();
  EXPECT_EQ(Hostname("fallback"), "fallback");
  EXPECT_EQ(Hostname("other"), "other");
  answer = "HOST01";
  EXPECT_EQ(Hostname("fallback"), "HOST01");
  answer = "HOST02";
  EXPECT_EQ(Hostname("fallback"), "HOST01");
  EXPECT_EQ(lookups, 3);
  ForgetHostname();
}

}  // namespace
}  // namespace common::runtime::util
