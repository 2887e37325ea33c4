/*
 * Checks the process facts against the running test program, and the host name cache against a
 * counted stub.
 */
#include "common/runtime/util/util.h"

#include <gtest/gtest.h>

#include "common/test_support/scoped_override.h"

namespace common::runtime::util {
namespace {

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
  // Drops any name cached before the stub was installed.
  ForgetHostname();
  EXPECT_EQ(Hostname("fallback"), "fallback");
  EXPECT_EQ(Hostname("other"), "other");
  answer = "HOST01";
  EXPECT_EQ(Hostname("fallback"), "HOST01");
  answer = "HOST02";
  EXPECT_EQ(Hostname("fallback"), "HOST01");
  // Two failures and the first success each asked the stub; the last call was served from the
  // cache.
  EXPECT_EQ(lookups, 3);
  ForgetHostname();
}

}  // namespace
}  // namespace common::runtime::util
