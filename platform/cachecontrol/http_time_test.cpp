/*
 * Tests for parsing, formatting and time arithmetic, with expected values taken from fixed Unix
 * times, the standard library's calendar and the limits of 64-bit counts. Table-driven cases cover
 * accepted and refused texts, and a random sweep over years 1 to 9999 sends each time through
 * calendar fields and text and back. The remaining cases look at fractions of a second, saturation
 * and the system clock.
 */
#include "platform/cachecontrol/http_time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>

namespace vorund::platform {
namespace {

using std::chrono::nanoseconds;

// 1994-11-06T08:49:37Z, the RFC's own example.
constexpr int64_t kExample = 784111777;
// Seconds from 0001-01-01T00:00:00Z to 9999-12-31T23:59:59Z.
constexpr int64_t kLastSecondOf9999 = 315537897599;

// Expected values are Unix seconds, so rows written in different forms can share one number and
// are thereby shown to mean the same instant.
TEST(ParseHTTPTime, AcceptsTheThreeForms) {
  struct Case {
    const char* text;
    int64_t unix;
  };
  const Case cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", kExample},
      {"Sunday, 06-Nov-94 08:49:37 GMT", kExample},
      {"Sun Nov  6 08:49:37 1994", kExample},
      {"Sun Nov 6 08:49:37 1994", kExample},
      {"Sun Nov 06 08:49:37 1994", kExample},
      // Names in any letter case, runs of blanks, a one-digit hour.
      {"sun, 06 NOV 1994 08:49:37 GMT", kExample},
      {"Sun,  06  Nov  1994  08:49:37  GMT", kExample},
      {"Sun, 06 Nov 1994 8:49:37 GMT", kExample},
      // The weekday is not checked against the date.
      {"Wed, 06 Nov 1994 08:49:37 GMT", kExample},
      // Two-digit years: 69..99 are 19xx, 00..68 are 20xx.
      {"Wednesday, 31-Dec-69 23:59:59 GMT", -1},
      {"Thursday, 01-Jan-70 00:00:00 GMT", 0},
      {"Saturday, 01-Jan-00 00:00:00 GMT", 946684800},
      {"Sunday, 01-Jan-68 00:00:00 GMT", 3092601600},
      // Leap days.
      {"Thu, 29 Feb 2024 12:00:00 GMT", 1709208000},
      {"Tue, 29 Feb 2000 00:00:00 GMT", 951782400},
  };
  for (const Case& c : cases) {
    Result<Time> t = ParseHTTPTime(c.text);
    // Has to stop the test on failure, since the lines below read the value out of the result.
    ASSERT_TRUE(t.ok()) << c.text << ": " << t.error().Message();
    EXPECT_EQ(t->Unix(), c.unix) << c.text;
    EXPECT_EQ(t->Nanosecond(), 0) << c.text;
  }
}

TEST(ParseHTTPTime, SpansYearsOneTo9999) {
  Result<Time> first = ParseHTTPTime("Mon, 01 Jan 0001 00:00:00 GMT");
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->SecondsSinceYear1(), 0);
  // A default Time holds zero seconds and zero nanoseconds, which is the very start of year 1.
  EXPECT_EQ(*first, Time());

  Result<Time> last = ParseHTTPTime("Fri, 31 Dec 9999 23:59:59 GMT");
  ASSERT_TRUE(last.ok());
  EXPECT_EQ(last->SecondsSinceYear1(), kLastSecondOf9999);
  EXPECT_EQ(FormatHTTPTime(*last), "Fri, 31 Dec 9999 23:59:59 GMT");
  Time::Civil c = last->ToCivil();
  EXPECT_EQ(c.year, 9999);
  EXPECT_EQ(c.month, 12);
  EXPECT_EQ(c.day, 31);
  // 5 is Friday, worked out from the date; the weekday in the text plays no part in it.
  EXPECT_EQ(c.weekday, 5);

  // asctime carries a four-digit year and so reaches 9999 as well. The RFC 850 form cannot, as its
  // two digits end at 2068.
  Result<Time> asc = ParseHTTPTime("Fri Dec 31 23:59:59 9999");
  ASSERT_TRUE(asc.ok());
  EXPECT_EQ(*asc, *last);
}

// The first sixteen rows match none of the forms. The other eight have the right shape but a value
// out of range, and must get the message naming that field. 29 February 1900 is among them because
// a century year is a leap year only when 400 divides it; the same day in 2000 is accepted above.
TEST(ParseHTTPTime, RejectsMalformedAndOutOfRange) {
  struct Case {
    const char* text;
    const char* detail;  // expected at the end of the message
  };
  const Case cases[] = {
      {"", "not in IMF-fixdate, RFC 850 or asctime form"},
      {"0", "not in IMF-fixdate, RFC 850 or asctime form"},
      {"-1", "not in IMF-fixdate, RFC 850 or asctime form"},
      {"Sun, 06 Nov 1994 08:49:37 UTC", "not in IMF-fixdate, RFC 850 or asctime form"},
      {"Sun, 06 Nov 1994 08:49:37 gmt", "not in IMF-fixdate, RFC 850 or asctime form"},
      {"Sun, 6 Nov 1994 08:49:37 GMT", "not in IMF-fixdate, RFC 850 or asctime form"},
      {"Sun, 06 Nov 94 08:49:37 GMT", "not in IMF-fixdate, RFC 850 or asctime form"},
      {"Sun, 06 Nov 1994 08:49:37 GMT ", "not in IMF-fixdate, RFC 850 or asctime form"},
      {" Sun, 06 Nov 1994 08:49:37 GMT", "not in IMF-fixdate, RFC 850 or asctime form"},
      {"Sun, 06 Nov 1994 08:49 GMT", "not in IMF-fixdate, RFC 850 or asctime form"},
      {"Sun, 06 Nov 1994 08:49:37.5 GMT", "not in IMF-fixdate, RFC 850 or asctime form"},
      {"Sun, 06 Foo 1994 08:49:37 GMT", "not in IMF-fixdate, RFC 850 or asctime form"},
      {"Sun, 06 Nov 11994 08:49:37 GMT", "not in IMF-fixdate, RFC 850 or asctime form"},
      {"Sun, 06-Nov-94 08:49:37 GMT", "not in IMF-fixdate, RFC 850 or asctime form"},
      {"Sunday, 06-Nov-1994 08:49:37 GMT", "not in IMF-fixdate, RFC 850 or asctime form"},
      {"Sun Nov  6 08:49:37 1994 GMT", "not in IMF-fixdate, RFC 850 or asctime form"},
      {"Sun, 06 Nov 1994 24:00:00 GMT", "hour out of range"},
      {"Sun, 06 Nov 1994 08:60:00 GMT", "minute out of range"},
      {"Sun, 06 Nov 1994 08:49:60 GMT", "second out of range"},
      {"Tue, 29 Feb 2023 00:00:00 GMT", "day out of range"},
      {"Thu, 29 Feb 1900 00:00:00 GMT", "day out of range"},
      {"Thu, 31 Apr 2024 00:00:00 GMT", "day out of range"},
      {"Thu, 00 Apr 2024 00:00:00 GMT", "day out of range"},
      {"Sun Nov 32 08:49:37 1994", "day out of range"},
  };
  for (const Case& c : cases) {
    Result<Time> t = ParseHTTPTime(c.text);
    ASSERT_FALSE(t.ok()) << c.text;
    const std::string& msg = t.error().Message();
    // rfind with position 0 can only match at the start, so this checks the prefix, including the
    // quote that opens the echoed text.
    EXPECT_EQ(msg.rfind("invalid HTTP date \"", 0), 0u) << msg;
    EXPECT_TRUE(msg.ends_with(c.detail)) << c.text << " -> " << msg;
  }
}

// The input is 505 bytes long and starts with an escape character. 64 bytes of it are echoed, the
// first as four characters, which with quotes and dots makes 72, and 135 for the whole message.
TEST(ParseHTTPTime, ErrorTextIsShortAndPrintable) {
  std::string hostile = "\x1b[31m" + std::string(500, 'x');
  Result<Time> t = ParseHTTPTime(hostile);
  ASSERT_FALSE(t.ok());
  const std::string& msg = t.error().Message();
  EXPECT_LT(msg.size(), 160u);
  EXPECT_EQ(msg.find('\x1b'), std::string::npos);
  // The backslash is doubled for the C++ literal: the message holds the four visible characters
  // \x1b and not the control byte.
  EXPECT_NE(msg.find("\\x1b[31m"), std::string::npos);
}

TEST(FormatHTTPTime, WritesImfFixdate) {
  EXPECT_EQ(FormatHTTPTime(Time::FromUnix(kExample)), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(FormatHTTPTime(Time()), "Mon, 01 Jan 0001 00:00:00 GMT");
  // Fractions are cut off, also before 1970.
  EXPECT_EQ(FormatHTTPTime(Time::FromUnix(0, 999'999'999)), "Thu, 01 Jan 1970 00:00:00 GMT");
  // One nanosecond before 1970 is stored as second -1 plus 999,999,999 ns, so dropping the
  // fraction goes back to 23:59:59 and not forward to midnight.
  EXPECT_EQ(FormatHTTPTime(Time::FromUnix(0, -1)), "Wed, 31 Dec 1969 23:59:59 GMT");
  // The RFC 850 and asctime forms come back in the preferred form.
  EXPECT_EQ(FormatHTTPTime(*ParseHTTPTime("Sunday, 06-Nov-94 08:49:37 GMT")),
            "Sun, 06 Nov 1994 08:49:37 GMT");
  // The wrong weekday in the input does not survive, because formatting derives it from the date.
  EXPECT_EQ(FormatHTTPTime(*ParseHTTPTime("Wed, 06 Nov 1994 08:49:37 GMT")),
            "Sun, 06 Nov 1994 08:49:37 GMT");
}

// The calendar arithmetic against the standard library's, and formatting against
// parsing, at random seconds of the years 1 to 9999.
TEST(Time, CalendarAgreesWithStandardLibraryOverWholeRange) {
  using namespace std::chrono;
  // A fixed seed draws the same times on each run with a given standard library, so a failure can
  // be repeated.
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<int64_t> pick(0, kLastSecondOf9999);
  for (int i = 0; i < 20000; ++i) {
    // The draw counts from year 1, so the distance from year 1 to 1970 is taken off before adding
    // to the Unix epoch. A draw of 0 thus moves back 62,135,596,800 seconds, to the start of year
    // 1.
    Time t = Time::FromUnix(0).AddSeconds(pick(rng) - Time::FromUnix(0).SecondsSinceYear1());
    Time::Civil c = t.ToCivil();
    year_month_day ymd{year{static_cast<int>(c.year)}, month{static_cast<unsigned>(c.month)},
                       day{static_cast<unsigned>(c.day)}};
    // Fails if ToCivil gives a day its month does not have; converting such a date to sys_days
    // would silently roll into the next month.
    ASSERT_TRUE(ymd.ok());
    sys_days d{ymd};
    // Rebuilds the Unix time from the library's day count and the clock fields, so an error in
    // either the date or the time of day shows up.
    int64_t expected_unix =
        d.time_since_epoch().count() * int64_t{86400} + c.hour * 3600 + c.minute * 60 + c.second;
    ASSERT_EQ(t.Unix(), expected_unix);
    // c_encoding numbers Sunday as 0 through Saturday as 6, the same as Civil::weekday.
    ASSERT_EQ(c.weekday, static_cast<int>(weekday{d}.c_encoding()));
    ASSERT_EQ(Time::FromCivil(c.year, c.month, c.day, c.hour, c.minute, c.second), t);
    Result<Time> back = ParseHTTPTime(FormatHTTPTime(t));
    ASSERT_TRUE(back.ok()) << FormatHTTPTime(t);
    // Whole equality is possible because the times drawn have no fraction of a second, which the
    // text form would lose.
    ASSERT_EQ(*back, t);
  }
}

TEST(Time, ArithmeticIsExactOrSaturates) {
  Time first;
  Time last = *ParseHTTPTime("Fri, 31 Dec 9999 23:59:59 GMT");
  // Eight thousand years do not fit a 64-bit nanosecond count: Sub saturates,
  // SubSeconds is exact.
  EXPECT_EQ(last.Sub(first), nanoseconds::max());
  EXPECT_EQ(first.Sub(last), nanoseconds::min());
  EXPECT_EQ(last.SubSeconds(first), kLastSecondOf9999);
  EXPECT_EQ(first.SubSeconds(last), -kLastSecondOf9999);
  // Lands exactly on the last second of 9999, tying the constant to what the parser gives.
  EXPECT_EQ(first.AddSeconds(kLastSecondOf9999), last);

  // 10.25 s and 12.1 s: the later time has the smaller fraction, so the differences and sums below
  // have to borrow or carry across the second.
  Time a = Time::FromUnix(10, 250'000'000);
  Time b = Time::FromUnix(12, 100'000'000);
  EXPECT_EQ(b.Sub(a), nanoseconds(1'850'000'000));
  EXPECT_EQ(a.Sub(b), nanoseconds(-1'850'000'000));
  EXPECT_EQ(b.SubSeconds(a), 1);   // cut toward zero
  EXPECT_EQ(a.SubSeconds(b), -1);  // cut toward zero
  EXPECT_EQ(a.Add(nanoseconds(1'850'000'000)), b);
  EXPECT_EQ(b.Add(nanoseconds(-1'850'000'000)), a);
  // Takes one nanosecond more than the fraction holds, so the time drops to second 9 with
  // 999,999,999 ns.
  EXPECT_EQ(a.Add(nanoseconds(-250'000'001)).Unix(), 9);
  EXPECT_EQ(a.Add(nanoseconds(-250'000'001)).Nanosecond(), 999'999'999);
  EXPECT_TRUE(a.Before(b));
  EXPECT_TRUE(b.After(a));

  // The ends of the range saturate instead of wrapping.
  Time huge = first.AddSeconds(std::numeric_limits<int64_t>::max());
  // The seconds are already at the largest 64-bit value and must stay there.
  EXPECT_EQ(huge.AddSeconds(1), huge);
  EXPECT_TRUE(huge.Add(nanoseconds::max()).After(last));
  // Only the seconds saturate; the fraction of the added duration, 854,775,807 ns, is kept. The
  // result is therefore later than huge and not equal to it, which is why order is tested here.
  EXPECT_FALSE(huge.Add(nanoseconds::max()).Before(huge));
}

TEST(Time, SystemClockRoundTrip) {
  auto now = std::chrono::system_clock::now();
  Time t = Time::FromSystemClock(now);
  // Exact equality needs each clock tick to be a whole number of nanoseconds, so that neither
  // conversion drops anything.
  EXPECT_EQ(t.ToSystemClock(), now);
  EXPECT_GT(t.ToCivil().year, 2000);
  // Beyond what the system clock holds, the conversion clamps.
  Time last = *ParseHTTPTime("Fri, 31 Dec 9999 23:59:59 GMT");
  // Both limits expect a clock that counts 64-bit nanoseconds from 1970, which reaches about 292
  // years each way and so holds neither year 9999 nor year 1.
  EXPECT_EQ(last.ToSystemClock(), std::chrono::system_clock::time_point::max());
  EXPECT_EQ(Time().ToSystemClock(), std::chrono::system_clock::time_point::min());
}

}  // namespace
}  // namespace vorund::platform
