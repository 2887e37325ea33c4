/*
 * Converts between build-time text, the clock and RFC 3339 text. A Time keeps UTC seconds,
 * nanoseconds and a zone offset apart, so an instant can be compared by its seconds and still be
 * shown in its own zone. Parsing subtracts the offset from the written clock time, and formatting
 * adds it back. The small readers share a position that moves forward only on a match, which lets
 * a parse error quote the text from where reading stopped.
 */
#include "common/app/timestamp.h"

#include <array>
#include <chrono>
#include <cstdio>

#include "platform/local_time.h"

namespace common::app {

namespace {

// Opens the text of every parse failure; the quoted input follows.
constexpr std::string_view kParsingTime = "parsing time \"";

using std::chrono::days;
using std::chrono::sys_days;
using std::chrono::year_month_day;

constexpr int64_t kSecondsPerDay = 86400;
constexpr std::array<std::string_view, 7> kWeekdays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
// Calendar order matters: the index plus one is the month number.
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Rounds down instead of towards zero, which keeps remainders non-negative for times before 1970:
// -1 / 86400 is 0, but FloorDiv gives -1. The divisor must not be 0.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Reads exactly n decimal digits at pos.
bool ReadDigits(std::string_view text, size_t& pos, size_t n, int& value) {
  // On failure pos stays where it was, but value may already have been overwritten.
  if (pos + n > text.size()) return false;
  value = 0;
  for (size_t i = 0; i < n; ++i) {
    const char c = text[pos + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  pos += n;
  return true;
}

// pos must not be beyond the end of text, or substr throws. The readers keep to this by advancing
// only over characters they have matched.
bool Expect(std::string_view text, size_t& pos, std::string_view literal) {
  if (text.substr(pos, literal.size()) != literal) return false;
  pos += literal.size();
  return true;
}

template <size_t N>
int ReadName(std::string_view text, size_t& pos, const std::array<std::string_view, N>& names) {
  for (size_t i = 0; i < N; ++i) {
    // Names are three letters and case matters; near the end of the text the shorter piece simply
    // matches none.
    if (text.substr(pos, 3) == names[i]) {
      pos += 3;
      return static_cast<int>(i);
    }
  }
  return -1;
}

}  // namespace

Time ZeroTime() {
  const sys_days d{year_month_day{std::chrono::year{1}, std::chrono::January, std::chrono::day{1}}};
  return Time{static_cast<int64_t>(d.time_since_epoch().count()) * kSecondsPerDay, 0, 0};
}

Time Now() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
  // Rounding down keeps nanos within 0 to 999999999 even for a clock before 1970.
  const int64_t seconds = FloorDiv(ns, 1'000'000'000);
  const auto nanos = static_cast<int32_t>(ns - seconds * 1'000'000'000);
  return Time{seconds, nanos, platform::LocalOffsetSeconds(seconds)};
}

common::Result<Time> ParseRFC1123Z(std::string_view text) {
  // Quotes the whole input and then the unread rest; for "Mon, 02 Jan 2006 xx" the rest is "xx".
  const auto fail = [&](size_t pos) {
    return common::Fail(std::string(kParsingTime) + std::string(text) +
                        "\" as RFC 1123 with numeric zone: cannot parse \"" +
                        std::string(text.substr(std::min(pos, text.size()))) + "\"");
  };
  size_t pos = 0;
  int day = 0, yearValue = 0, hour = 0, minute = 0, second = 0, zh = 0, zm = 0;
  // The weekday must be a known name, but which one it is does not affect the result.
  if (ReadName(text, pos, kWeekdays) < 0 || !Expect(text, pos, ", ")) return fail(pos);
  if (!ReadDigits(text, pos, 2, day) || !Expect(text, pos, " ")) return fail(pos);
  const int month = ReadName(text, pos, kMonths);
  if (month < 0 || !Expect(text, pos, " ")) return fail(pos);
  if (!ReadDigits(text, pos, 4, yearValue) || !Expect(text, pos, " ")) return fail(pos);
  if (!ReadDigits(text, pos, 2, hour) || !Expect(text, pos, ":")) return fail(pos);
  if (!ReadDigits(text, pos, 2, minute) || !Expect(text, pos, ":")) return fail(pos);
  if (!ReadDigits(text, pos, 2, second) || !Expect(text, pos, " ")) return fail(pos);
  if (pos >= text.size() || (text[pos] != '+' && text[pos] != '-')) return fail(pos);
  const int sign = text[pos++] == '-' ? -1 : 1;
  if (!ReadDigits(text, pos, 2, zh) || !ReadDigits(text, pos, 2, zm)) return fail(pos);
  // Text left after the offset, even one space, is an error.
  if (pos != text.size()) return fail(pos);

  const year_month_day date{std::chrono::year{yearValue}, std::chrono::month{static_cast<unsigned>(month + 1)},
                            std::chrono::day{static_cast<unsigned>(day)}};
  // The digits alone allow values such as 30 Feb or minute 75, so ranges are checked once
  // everything is read.
  if (!date.ok() || hour > 23 || minute > 59 || second > 59 || zm > 59) {
    return common::Fail(std::string(kParsingTime) + std::string(text) + "\": value out of range");
  }
  const int32_t offset = sign * (zh * 3600 + zm * 60);
  const int64_t localSeconds = static_cast<int64_t>(sys_days{date}.time_since_epoch().count()) * kSecondsPerDay +
                               hour * 3600 + minute * 60 + second;
  // With -0700 the offset is -25200, so 15:04:05 becomes 22:04:05 UTC; the offset is kept for
  // formatting.
  return Time{localSeconds - offset, 0, offset};
}

common::Result<std::string> FormatRFC3339Nano(const Time& t) {
  const int64_t local = t.unixSeconds + t.offsetSeconds;
  // For second -1 in UTC the day is -1 and the second of the day 86399, which gives 1969-12-31 at
  // 23:59:59.
  const int64_t dayCount = FloorDiv(local, kSecondsPerDay);
  const int64_t secondOfDay = local - dayCount * kSecondsPerDay;
  const year_month_day date{sys_days{days{dayCount}}};
  const int yearValue = static_cast<int>(date.year());
  if (yearValue < 0 || yearValue > 9999) {
    return common::Fail("Time.MarshalJSON: year outside of range [0,9999]");
  }
  char buf[64];
  int n =
      std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d", yearValue, static_cast<unsigned>(date.month()),
                    static_cast<unsigned>(date.day()), static_cast<int>(secondOfDay / 3600),
                    static_cast<int>(secondOfDay / 60 % 60), static_cast<int>(secondOfDay % 60));
  std::string out(buf, static_cast<size_t>(n));
  if (t.nanos != 0) {
    n = std::snprintf(buf, sizeof buf, ".%09d", t.nanos);
    std::string fraction(buf, static_cast<size_t>(n));
    while (fraction.back() == '0') fraction.pop_back();
    out += fraction;
  }
  if (t.offsetSeconds == 0) return out + "Z";
  // The sign is printed separately, so hours and minutes come from the absolute value: -25200
  // gives "-07:00".
  const int32_t magnitude = t.offsetSeconds < 0 ? -t.offsetSeconds : t.offsetSeconds;
  n = std::snprintf(buf, sizeof buf, "%c%02d:%02d", t.offsetSeconds < 0 ? '-' : '+', magnitude / 3600,
                    magnitude / 60 % 60);
  return out + std::string(buf, static_cast<size_t>(n));
}

}  // namespace common::app
