#include <windows.h>

#include <cstdint>

#include "platform/file_time.h"
#include "platform/local_time.h"

namespace platform {

namespace {

int64_t Ticks(const FILETIME& t) { return static_cast<int64_t>((uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime); }

// Fills zone with the system's zone and the rules it had in that year; false when the
// system keeps none for the year.
bool ZoneOfYear(WORD year, TIME_ZONE_INFORMATION& zone) {
  DYNAMIC_TIME_ZONE_INFORMATION dynamic{};
  if (GetDynamicTimeZoneInformation(&dynamic) == TIME_ZONE_ID_INVALID) return false;
  return GetTimeZoneInformationForYear(year, &dynamic, &zone);
}

}  // namespace

int32_t LocalOffsetSeconds(int64_t unixSeconds) {
  // The zone comes from the system's settings with the rules of the moment's year,
  // not from the C library, which reads only a TZ variable or this year's rules.
  if (unixSeconds < -kUnixEpochTicks / kTicksPerSecond ||
      unixSeconds > (INT64_MAX - kUnixEpochTicks) / kTicksPerSecond) {
    return 0;
  }
  const int64_t ticks = TicksOfUnixTime(unixSeconds);
  FILETIME utcTime{static_cast<DWORD>(ticks & 0xffffffff), static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32)};
  SYSTEMTIME utc{};
  if (!FileTimeToSystemTime(&utcTime, &utc)) return 0;
  TIME_ZONE_INFORMATION zone{};
  // Without the year's rules, the zone's present ones (null) are the best there is.
  const TIME_ZONE_INFORMATION* rules = ZoneOfYear(utc.wYear, zone) ? &zone : nullptr;
  SYSTEMTIME local{};
  if (!SystemTimeToTzSpecificLocalTime(rules, &utc, &local)) return 0;
  FILETIME localTime{};
  if (!SystemTimeToFileTime(&local, &localTime)) return 0;
  return static_cast<int32_t>((Ticks(localTime) - ticks) / kTicksPerSecond);
}

}  // namespace platform
