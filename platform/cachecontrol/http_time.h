#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/error/error.h"

namespace vorund::platform {

// A point in time in UTC with nanosecond precision, held as whole seconds since
// 0001-01-01T00:00:00Z plus the nanoseconds within that second. Every date of the
// years 1 to 9999 (and far beyond) is representable, and the arithmetic never
// overflows there, unlike time_t conversions or 64-bit nanosecond counts, which
// end in the year 2262. The default value is 0001-01-01T00:00:00Z.
class Time {
 public:
  // The broken-down form of a time, proleptic Gregorian calendar, UTC.
  struct Civil {
    int64_t year = 1;
    int month = 1;   // 1..12
    int day = 1;     // 1..31
    int hour = 0;    // 0..23
    int minute = 0;  // 0..59
    int second = 0;  // 0..59
    int nanosecond = 0;
    int weekday = 1;  // 0 = Sunday .. 6 = Saturday
  };

  constexpr Time() = default;

  // The current wall-clock time.
  static Time Now();
  // From seconds (and nanoseconds, any sign or size) since 1970-01-01T00:00:00Z.
  static Time FromUnix(int64_t seconds, int64_t nanoseconds = 0);
  static Time FromSystemClock(std::chrono::system_clock::time_point tp);
  // From calendar fields. The fields are not range-checked; out-of-range values
  // carry over as in normalisation (month 13 is January of the next year).
  static Time FromCivil(int64_t year, int month, int day, int hour = 0, int minute = 0,
                        int second = 0, int nanosecond = 0);

  // Seconds since 0001-01-01T00:00:00Z.
  int64_t SecondsSinceYear1() const { return sec_; }
  // Seconds since 1970-01-01T00:00:00Z (negative before it).
  int64_t Unix() const;
  // Nanoseconds within the second, 0..999999999.
  int Nanosecond() const { return nsec_; }
  Civil ToCivil() const;
  // The same instant on the system clock, clamped to the range that clock holds.
  std::chrono::system_clock::time_point ToSystemClock() const;

  // This time moved by d. The result saturates at the ends of the representable range.
  Time Add(std::chrono::nanoseconds d) const;
  Time AddSeconds(int64_t seconds) const;
  // this - other as a duration, saturating at the largest and smallest 64-bit
  // nanosecond durations (about 292 years) when the exact difference is longer.
  std::chrono::nanoseconds Sub(Time other) const;
  // this - other in whole seconds, cut toward zero; exact over the whole range.
  int64_t SubSeconds(Time other) const;

  bool Before(Time other) const { return *this < other; }
  bool After(Time other) const { return *this > other; }
  auto operator<=>(const Time&) const = default;
  bool operator==(const Time&) const = default;

 private:
  constexpr Time(int64_t sec, int32_t nsec) : sec_(sec), nsec_(nsec) {}
  int64_t sec_ = 0;
  int32_t nsec_ = 0;
};

// Parses an HTTP date in any of the three forms HTTP allows:
//   IMF-fixdate  "Sun, 06 Nov 1994 08:49:37 GMT"
//   RFC 850      "Sunday, 06-Nov-94 08:49:37 GMT" (years 69..99 are 19xx, 00..68 are 20xx)
//   asctime      "Sun Nov  6 08:49:37 1994"
// Day and month names match in any letter case, the weekday is not checked
// against the date, a blank matches a run of blanks, and the hour may have one
// digit. The day must exist in its month.
Result<Time> ParseHTTPTime(std::string_view text);

// The IMF-fixdate form of the time ("Sun, 06 Nov 1994 08:49:37 GMT"); fractions of a
// second are cut off.
std::string FormatHTTPTime(Time t);

}  // namespace vorund::platform
