/*
 * Reads the offset, daylight saving included, from the tm_gmtoff that localtime_r fills in for the
 * moment.
 */
#include <ctime>

#include "platform/local_time.h"

namespace platform {

int32_t LocalOffsetSeconds(int64_t unixSeconds) {
  const time_t t = static_cast<time_t>(unixSeconds);
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) return 0;
  return static_cast<int32_t>(local.tm_gmtoff);
}

}  // namespace platform
