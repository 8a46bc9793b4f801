/*
 * Converts between HTTP date text and a time kept as seconds since year 1 plus nanoseconds.
 * ParseHTTPTime tries three form matchers in turn, each walking the text with its own Scanner and
 * filling a Fields; it then checks the ranges and hands the numbers to Time::FromCivil.
 * FormatHTTPTime goes the other way through Time::ToCivil. Both directions rest on DaysFromCivil
 * and CivilFromDays, which count days from 1970, while Time counts from year 1, so the epoch
 * constants bridge the two. Seconds and nanoseconds are split with floor division, which keeps the
 * nanosecond part non-negative for times before an epoch too.
 */
#include "platform/cachecontrol/http_time.h"

#include <array>
#include <limits>
#include <optional>

#include "platform/ascii/ascii.h"
#include "platform/gotext/gotext.h"

namespace vorund::platform {
namespace {

constexpr int64_t kNanosPerSecond = 1'000'000'000;
constexpr int64_t kSecondsPerDay = 86'400;
// Days from 0001-01-01 to 1970-01-01.
constexpr int64_t kUnixEpochDays = 719'162;
constexpr int64_t kUnixEpochSeconds = kUnixEpochDays * kSecondsPerDay;

constexpr int64_t kMaxSec = std::numeric_limits<int64_t>::max();
constexpr int64_t kMinSec = std::numeric_limits<int64_t>::min();

// The index is the weekday with 0 for Sunday, the numbering ToCivil produces, so the order must
// not change.
constexpr std::array<std::string_view, 7> kShortDays = {"Sun", "Mon", "Tue", "Wed",
                                                        "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 7> kLongDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 12> kShortMonths = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Division in C++ cuts toward zero, which would put times before an epoch in the wrong day or
// second. Rounding down instead gives -1 / 86400 = -1, leaving a remainder of 86399 rather than
// -1.
int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Days since 1970-01-01 of a proleptic Gregorian date (month 1..12; day may lie
// outside its month and carries over linearly).
int64_t DaysFromCivil(int64_t y, int m, int64_t d) {
  // January and February count as the end of the previous year, so a leap day is the last day of
  // its year and shifts no other month.
  y -= m <= 2;
  const int64_t era = FloorDiv(y, 400);
  const int64_t yoe = y - era * 400;                                   // [0, 399]
  // March 1 gives (153 * 0 + 2) / 5 + 1 - 1 = 0, and February 29 gives (153 * 11 + 2) / 5 + 29 - 1
  // = 365.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;  // day of year from March 1
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146'097 + doe - 719'468;
}

// The inverse of DaysFromCivil, using the same 400-year eras and years that start in March.
void CivilFromDays(int64_t z, int64_t* year, int* month, int* day) {
  z += 719'468;
  const int64_t era = FloorDiv(z, 146'097);
  const int64_t doe = z - era * 146'097;                                        // [0, 146096]
  // The corrections keep a leap day in its own year. Day 1460 ends the fourth year: (1460 - 1) /
  // 365 = 3, whereas a plain 1460 / 365 would already give 4.
  const int64_t yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;  // [0, 399]
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);                  // [0, 365]
  const int64_t mp = (5 * doy + 2) / 153;                                       // [0, 11]
  *day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *year = yoe + era * 400 + (*month <= 2);
}

bool IsLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1..12, as it indexes the table unchecked; the parser gets it from a matched
// month name.
int DaysInMonth(int64_t y, int m) {
  static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// A sum can only overflow when both operands have the same sign, so the sign of b tells which end
// to saturate at.
int64_t SaturatingAdd(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? kMaxSec : kMinSec;
  return r;
}

// A cursor over the text of a date with the few matchers the three forms need.
class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s) {}

  bool AtEnd() const { return i_ == s_.size(); }

  bool Literal(char c) {
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  bool Literal(std::string_view lit) {
    // The cursor never passes the end of the text, so substr cannot throw; a short remainder just
    // compares unequal.
    if (s_.substr(i_, lit.size()) != lit) return false;
    i_ += lit.size();
    return true;
  }
  // One or more blanks.
  bool Blanks() {
    size_t start = i_;
    while (i_ < s_.size() && s_[i_] == ' ') ++i_;
    return i_ > start;
  }
  // One of the names, in any letter case; gives its index.
  template <size_t N>
  std::optional<int> Name(const std::array<std::string_view, N>& names) {
    // The first match wins, which is enough because no name in these tables is the beginning of
    // another. "Sunday" does match the short "Sun", and the comma expected next then rejects the
    // form.
    for (size_t k = 0; k < N; ++k) {
      std::string_view n = names[k];
      if (s_.size() - i_ < n.size()) continue;
      bool same = true;
      for (size_t j = 0; j < n.size() && same; ++j)
        same = ascii::ToLower(s_[i_ + j]) == ascii::ToLower(n[j]);
      if (same) {
        i_ += n.size();
        return static_cast<int>(k);
      }
    }
    return std::nullopt;
  }
  // Between min and max decimal digits.
  std::optional<int> Digits(size_t min, size_t max) {
    size_t start = i_;
    int v = 0;
    // Digits beyond max stay unread and make the next matcher fail, so "123:" is no two-digit
    // hour. Callers ask for at most four digits, which keeps v far from overflowing.
    while (i_ < s_.size() && i_ - start < max && s_[i_] >= '0' && s_[i_] <= '9') {
      v = v * 10 + (s_[i_] - '0');
      ++i_;
    }
    if (i_ - start < min) return std::nullopt;
    return v;
  }

 private:
  std::string_view s_;
  size_t i_ = 0;
};

// The numbers as read from the text. The matchers bound only the count of digits, so an hour of 99
// can get here; ParseHTTPTime checks the ranges.
struct Fields {
  int64_t year = 0;
  int month = 0;  // 1..12
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// "HH:MM:SS" with a one- or two-digit hour.
bool ClockTime(Scanner& sc, Fields& f) {
  auto h = sc.Digits(1, 2);
  if (!h || !sc.Literal(':')) return false;
  auto m = sc.Digits(2, 2);
  if (!m || !sc.Literal(':')) return false;
  auto s = sc.Digits(2, 2);
  if (!s) return false;
  f.hour = *h;
  f.minute = *m;
  f.second = *s;
  return true;
}

// Stores the month at once, before the rest of the form has matched, so a failed attempt can leave
// it set.
bool Month(Scanner& sc, Fields& f) {
  auto m = sc.Name(kShortMonths);
  if (!m) return false;
  f.month = *m + 1;
  return true;
}

// "Sun, 06 Nov 1994 08:49:37 GMT"
bool ImfFixdate(std::string_view text, Fields& f) {
  Scanner sc(text);
  if (!sc.Name(kShortDays) || !sc.Literal(',') || !sc.Blanks()) return false;
  auto d = sc.Digits(2, 2);
  if (!d || !sc.Blanks() || !Month(sc, f) || !sc.Blanks()) return false;
  auto y = sc.Digits(4, 4);
  // Unlike the names, "GMT" must be in upper case.
  if (!y || !sc.Blanks() || !ClockTime(sc, f) || !sc.Blanks() || !sc.Literal("GMT")) return false;
  f.day = *d;
  f.year = *y;
  return sc.AtEnd();
}

// "Sunday, 06-Nov-94 08:49:37 GMT"
bool Rfc850(std::string_view text, Fields& f) {
  Scanner sc(text);
  if (!sc.Name(kLongDays) || !sc.Literal(',') || !sc.Blanks()) return false;
  auto d = sc.Digits(2, 2);
  if (!d || !sc.Literal('-') || !Month(sc, f) || !sc.Literal('-')) return false;
  auto y = sc.Digits(2, 2);
  if (!y || !sc.Blanks() || !ClockTime(sc, f) || !sc.Blanks() || !sc.Literal("GMT")) return false;
  f.day = *d;
  // The century is settled before the day is checked, so 29-Feb-00 is tested against 2000, a leap
  // year, and accepted.
  f.year = *y >= 69 ? 1900 + *y : 2000 + *y;
  return sc.AtEnd();
}

// "Sun Nov  6 08:49:37 1994"
bool Asctime(std::string_view text, Fields& f) {
  Scanner sc(text);
  // Asctime pads a one-digit day with a second space, which Blanks takes as part of the run.
  if (!sc.Name(kShortDays) || !sc.Blanks() || !Month(sc, f) || !sc.Blanks()) return false;
  auto d = sc.Digits(1, 2);
  if (!d || !sc.Blanks() || !ClockTime(sc, f) || !sc.Blanks()) return false;
  auto y = sc.Digits(4, 4);
  if (!y) return false;
  f.day = *d;
  f.year = *y;
  return sc.AtEnd();
}

// The text for an error message: quoted, control and non-ASCII bytes escaped, long
// texts shortened.
std::string QuoteForError(std::string_view s) { return QuoteBytes(s, {.max_bytes = 64}); }

void AppendPadded(std::string& out, int64_t v, int width) {
  if (v < 0) {
    out += '-';
    // The magnitude of a year never reaches the smallest int64.
    v = -v;
  }
  std::string digits = std::to_string(v);
  // The sign is not counted in the width: -5 with width 4 becomes "-0005".
  if (static_cast<int>(digits.size()) < width) out.append(width - digits.size(), '0');
  out += digits;
}

}  // namespace

Time Time::Now() { return FromSystemClock(std::chrono::system_clock::now()); }

Time Time::FromUnix(int64_t seconds, int64_t nanoseconds) {
  // Moves whole seconds out of the nanoseconds, so -1 becomes a carry of -1 and 999999999
  // nanoseconds.
  int64_t carry = FloorDiv(nanoseconds, kNanosPerSecond);
  int64_t nsec = nanoseconds - carry * kNanosPerSecond;
  int64_t sec = SaturatingAdd(SaturatingAdd(seconds, kUnixEpochSeconds), carry);
  return Time(sec, static_cast<int32_t>(nsec));
}

Time Time::FromSystemClock(std::chrono::system_clock::time_point tp) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(tp.time_since_epoch()).count();
  return FromUnix(0, ns);
}

Time Time::FromCivil(int64_t year, int month, int day, int hour, int minute, int second,
                     int nanosecond) {
  // With a zero-based month, floor division finds the year to carry into: month 0 gives -1, hence
  // December of the year before. The year must be adjusted first, since the next line reduces m0.
  int64_t m0 = static_cast<int64_t>(month) - 1;
  year += FloorDiv(m0, 12);
  m0 -= FloorDiv(m0, 12) * 12;
  int64_t days = DaysFromCivil(year, static_cast<int>(m0 + 1), day) + kUnixEpochDays;
  int64_t secs = days * kSecondsPerDay + static_cast<int64_t>(hour) * 3600 +
                 static_cast<int64_t>(minute) * 60 + second;
  // Going through Add lets a nanosecond argument that is negative or beyond a second carry into
  // the seconds.
  return Time(secs, 0).Add(std::chrono::nanoseconds(nanosecond));
}

int64_t Time::Unix() const {
  // Saturates only for times some 292 billion years before year 1.
  return sec_ < kMinSec + kUnixEpochSeconds ? kMinSec : sec_ - kUnixEpochSeconds;
}

Time::Civil Time::ToCivil() const {
  Civil c;
  int64_t days = FloorDiv(sec_, kSecondsPerDay);
  // Between 0 and 86399 even before year 1, because the day was rounded down.
  int64_t rem = sec_ - days * kSecondsPerDay;
  // Days since 1970-01-01, which was a Thursday.
  int64_t unix_days = days - kUnixEpochDays;
  CivilFromDays(unix_days, &c.year, &c.month, &c.day);
  c.hour = static_cast<int>(rem / 3600);
  c.minute = static_cast<int>(rem / 60 % 60);
  c.second = static_cast<int>(rem % 60);
  c.nanosecond = nsec_;
  // The 4 stands for Thursday. The second modulo handles days before 1970: for -5, (-1 + 7) % 7 =
  // 6, a Saturday.
  c.weekday = static_cast<int>(((unix_days + 4) % 7 + 7) % 7);
  return c;
}

std::chrono::system_clock::time_point Time::ToSystemClock() const {
  using std::chrono::system_clock;
  // Seconds times a billion soon exceed 64 bits, so the clamping below has to be decided on a
  // 128-bit value.
  __int128 ns = (static_cast<__int128>(sec_) - kUnixEpochSeconds) * kNanosPerSecond + nsec_;
  using Dur = system_clock::duration;
  // The system clock's tick is at most a nanosecond; convert from nanoseconds, clamping.
  __int128 ticks = ns * Dur::period::den / (Dur::period::num * kNanosPerSecond);
  if (ticks > std::numeric_limits<Dur::rep>::max()) return system_clock::time_point::max();
  if (ticks < std::numeric_limits<Dur::rep>::min()) return system_clock::time_point::min();
  return system_clock::time_point(Dur(static_cast<Dur::rep>(ticks)));
}

Time Time::Add(std::chrono::nanoseconds d) const {
  int64_t n = d.count();
  int64_t carry = FloorDiv(n, kNanosPerSecond);
  // Both parts are below one second, so the sum is below two and a single carry is enough.
  int64_t nsec = nsec_ + (n - carry * kNanosPerSecond);
  if (nsec >= kNanosPerSecond) {
    nsec -= kNanosPerSecond;
    ++carry;
  }
  int64_t sec = SaturatingAdd(sec_, carry);
  if (sec == kMaxSec && carry > 0) nsec = std::min<int64_t>(nsec, kNanosPerSecond - 1);
  return Time(sec, static_cast<int32_t>(nsec));
}

Time Time::AddSeconds(int64_t seconds) const { return Time(SaturatingAdd(sec_, seconds), nsec_); }

std::chrono::nanoseconds Time::Sub(Time other) const {
  __int128 ns = (static_cast<__int128>(sec_) - other.sec_) * kNanosPerSecond +
                (static_cast<int64_t>(nsec_) - other.nsec_);
  if (ns > std::numeric_limits<int64_t>::max()) return std::chrono::nanoseconds::max();
  if (ns < std::numeric_limits<int64_t>::min()) return std::chrono::nanoseconds::min();
  return std::chrono::nanoseconds(static_cast<int64_t>(ns));
}

int64_t Time::SubSeconds(Time other) const {
  // The nanoseconds must join before the division: 10.2 s minus 8.9 s is 1.3 s and gives 1, while
  // subtracting the seconds alone would give 2.
  __int128 ns = (static_cast<__int128>(sec_) - other.sec_) * kNanosPerSecond +
                (static_cast<int64_t>(nsec_) - other.nsec_);
  __int128 s = ns / kNanosPerSecond;  // cut toward zero
  // Times near opposite ends of the range differ by more than 64 bits of seconds, and the result
  // is then clamped.
  if (s > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
  if (s < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(s);
}

Result<Time> ParseHTTPTime(std::string_view text) {
  Fields f;
  // The forms are tried until one matches, and the Fields are reset before each retry so nothing
  // from a failed attempt remains.
  if (!ImfFixdate(text, f) && !(f = Fields(), Rfc850(text, f)) &&
      !(f = Fields(), Asctime(text, f))) {
    return Error::New("invalid HTTP date " + QuoteForError(text) +
                      ": not in IMF-fixdate, RFC 850 or asctime form");
  }
  const char* range = nullptr;
  // Only the first field out of range is named in the error.
  if (f.hour > 23) {
    range = "hour";
  } else if (f.minute > 59) {
    range = "minute";
  } else if (f.second > 59) {
    // A leap second written as 60 is refused as well.
    range = "second";
  } else if (f.day < 1 || f.day > DaysInMonth(f.year, f.month)) {
    range = "day";
  }
  if (range != nullptr) {
    return Error::New("invalid HTTP date " + QuoteForError(text) + ": " + range + " out of range");
  }
  // The fields are in range by now, so FromCivil has nothing to carry over and the date stays as
  // written.
  return Time::FromCivil(f.year, f.month, f.day, f.hour, f.minute, f.second);
}

std::string FormatHTTPTime(Time t) {
  Time::Civil c = t.ToCivil();
  std::string out;
  // The length with a four-digit year. Years outside 0 to 9999 make the text longer, and
  // ParseHTTPTime does not read it back.
  out.reserve(29);
  out += kShortDays[c.weekday];
  out += ", ";
  AppendPadded(out, c.day, 2);
  out += ' ';
  out += kShortMonths[c.month - 1];
  out += ' ';
  AppendPadded(out, c.year, 4);
  out += ' ';
  AppendPadded(out, c.hour, 2);
  out += ':';
  AppendPadded(out, c.minute, 2);
  out += ':';
  AppendPadded(out, c.second, 2);
  out += " GMT";
  return out;
}

}  // namespace vorund::platform
