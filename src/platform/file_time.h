// Windows keeps a file's times as 100-nanosecond ticks since 1601-01-01 (UTC); the rest
// of the plugin counts seconds and nanoseconds since 1970-01-01. The conversions are
// plain arithmetic, so they live here for every host and its tests.
#pragma once

#include <cstdint>

namespace platform {

// Ticks between 1601-01-01 and 1970-01-01.
inline constexpr int64_t kUnixEpochTicks = 116444736000000000;
inline constexpr int64_t kTicksPerSecond = 10000000;

struct UnixTime {
  int64_t seconds = 0;
  int64_t nanos = 0;  // 0 to 999999999
};

// The moment ticks since 1601 names, since 1970; before 1970 the seconds go negative
// and the nanoseconds stay positive.
constexpr UnixTime UnixTimeOfTicks(int64_t ticks) {
  const int64_t since = ticks - kUnixEpochTicks;
  int64_t seconds = since / kTicksPerSecond;
  int64_t rest = since % kTicksPerSecond;
  if (rest < 0) {
    rest += kTicksPerSecond;
    --seconds;
  }
  return UnixTime{seconds, rest * 100};
}

// Ticks since 1601 of seconds and nanoseconds since 1970; nanoseconds below a tick are
// dropped.
constexpr int64_t TicksOfUnixTime(int64_t seconds, int64_t nanos = 0) {
  return kUnixEpochTicks + seconds * kTicksPerSecond + nanos / 100;
}

}  // namespace platform
