/*
 * Checks LocalOffsetSeconds against a known answer: on Windows the system's current bias,
 * elsewhere fixed moments under TZ rules set for the test. Each test skips itself on the other
 * platform.
 */
#include "platform/local_time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace platform {
namespace {

// The offset is the one the system reports for its zone, not one the C library works
// out on its own.
TEST(LocalTime, WindowsOffsetIsTheSystemsZone) {
#ifdef _WIN32
  TIME_ZONE_INFORMATION zone{};
  const DWORD id = GetTimeZoneInformation(&zone);
  ASSERT_NE(id, TIME_ZONE_ID_INVALID);
  // Windows counts minutes to add to local time to reach UTC, so the expected value is negated:
  // 300 gives -18000.
  const LONG bias = zone.Bias + (id == TIME_ZONE_ID_DAYLIGHT ? zone.DaylightBias : zone.StandardBias);
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  EXPECT_EQ(LocalOffsetSeconds(std::chrono::duration_cast<std::chrono::seconds>(now).count()), -bias * 60);
#else
  GTEST_SKIP() << "Windows time zones";
#endif
}

TEST(LocalTime, PosixOffsetFollowsTheZoneRules) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX TZ rules";
#else
  const char* before = std::getenv("TZ");
  // Copied into a string because setenv below may invalidate the pointer from getenv.
  const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
  struct Case {
    const char* tz;
    int64_t moment;
    int32_t offset;
  };
  const Case cases[] = {
      {"UTC0", 1500000000, 0},
      {"IST-5:30", 1500000000, 19800},
      {"EST5EDT,M3.2.0,M11.1.0", 1610712000, -18000},  // 2021-01-15
      {"EST5EDT,M3.2.0,M11.1.0", 1626350400, -14400},  // 2021-07-15
  };
  for (const Case& c : cases) {
    setenv("TZ", c.tz, 1);
    // localtime_r need not reread TZ by itself, so each change is followed by tzset.
    tzset();
    EXPECT_EQ(LocalOffsetSeconds(c.moment), c.offset) << c.tz << " " << c.moment;
  }
  if (saved) {
    setenv("TZ", saved->c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
#endif
}

}  // namespace
}  // namespace platform
