#include <ctime>

#include "platform/local_time.h"

namespace platform {

int32_t LocalOffsetSeconds(int64_t unixSeconds) {
  const __time64_t t = unixSeconds;
  std::tm local{};
  if (_localtime64_s(&local, &t) != 0) return 0;
  // Reading the local fields back as if they were UTC gives the offset.
  const __time64_t asUtc = _mkgmtime64(&local);
  if (asUtc == -1) return 0;
  return static_cast<int32_t>(asUtc - t);
}

}  // namespace platform
