// The local zone of the machine.
#pragma once

#include <cstdint>

namespace platform {

// The local zone's offset east of UTC, in seconds, at a moment given in seconds since
// 1970-01-01T00:00:00Z; 0 when the moment cannot be converted.
int32_t LocalOffsetSeconds(int64_t unixSeconds);

}  // namespace platform
