// Points in time with the zone offset they were taken in, as the version report
// shows them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace common::app {

struct Time {
  int64_t unixSeconds = 0;    // seconds since 1970-01-01T00:00:00Z
  int32_t nanos = 0;          // 0 to 999999999
  int32_t offsetSeconds = 0;  // zone offset east of UTC

  friend bool operator==(const Time&, const Time&) = default;
};

// Year 1, January 1, midnight, UTC: the time that was never set.
Time ZeroTime();

// The current time in the local zone with its offset.
Time Now();

// Parses "Mon, 02 Jan 2006 15:04:05 -0700" (RFC 1123 with a numeric zone), keeping the
// offset written in the text. Fails with a text naming the input and what did not fit.
common::Result<Time> ParseRFC1123Z(std::string_view text);

// "2006-01-02T15:04:05.999999999-07:00": trailing zeros of the fraction dropped, no
// fraction when it is zero, "Z" for offset zero. Fails for a year outside 0 to 9999.
common::Result<std::string> FormatRFC3339Nano(const Time& t);

}  // namespace common::app
