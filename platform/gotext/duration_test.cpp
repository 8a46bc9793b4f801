/*
 * Checks duration parsing and formatting against fixed tables, then against each other. Accepted
 * texts are compared by nanosecond count and rejected ones by exact message, which also pins the
 * choice between an invalid duration, a missing unit and an unknown unit. Formatting cases run
 * back through the parser, and a seeded random sweep repeats that round trip over many magnitudes.
 * The tables lean on the int64 limits, where the negative side reaches one nanosecond further than
 * the positive.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "platform/gotext/gotext.h"

namespace vorund::platform {
namespace {

constexpr int64_t kNs = 1, kUs = 1000, kMs = 1000000, kS = 1000000000, kM = 60 * kS, kH = 60 * kM;
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

struct ParseCase {
  const char* text;
  int64_t nanos;
};

TEST(ParseDurationTest, AcceptsGoSyntax) {
  // Fraction digits past the nineteenth are dropped when they no longer fit 63 bits:
  // "0.100000000000000000000h" keeps 10^18 over a scale of 10^19, still exactly 6 minutes. The
  // kMin rows sum to 2^63, a magnitude that is accepted only with a minus sign. Units may come in
  // any order, as "10.5s4m" shows.
  const ParseCase cases[] = {
      {"0", 0},
      {"5s", 5 * kS},
      {"30s", 30 * kS},
      {"1478s", 1478 * kS},
      {"-5s", -5 * kS},
      {"+5s", 5 * kS},
      {"-0", 0},
      {"+0", 0},
      {"0s", 0},
      {"5.0s", 5 * kS},
      {"5.6s", 5 * kS + 600 * kMs},
      {"5.s", 5 * kS},
      {".5s", 500 * kMs},
      {"1.0s", kS},
      {"1.00s", kS},
      {"1.004s", kS + 4 * kMs},
      {"1.0040s", kS + 4 * kMs},
      {"100.00100s", 100 * kS + kMs},
      {"10ns", 10 * kNs},
      {"11us", 11 * kUs},
      {"12\u00b5s", 12 * kUs},
      {"12\u03bcs", 12 * kUs},
      {"13ms", 13 * kMs},
      {"14s", 14 * kS},
      {"15m", 15 * kM},
      {"16h", 16 * kH},
      {"3h30m", 3 * kH + 30 * kM},
      {"1m30s", kM + 30 * kS},
      {"1.5h", 90 * kM},
      {"10.5s4m", 4 * kM + 10 * kS + 500 * kMs},
      {"-2m3.4s", -(2 * kM + 3 * kS + 400 * kMs)},
      {"1h2m3s4ms5us6ns", kH + 2 * kM + 3 * kS + 4 * kMs + 5 * kUs + 6 * kNs},
      {"39h9m14.425s", 39 * kH + 9 * kM + 14 * kS + 425 * kMs},
      {"52763797000ns", 52763797000},
      {"0.3333333333333333333h", 20 * kM},
      {"9007199254740993ns", (int64_t{1} << 53) + 1},
      {"9223372036854775807ns", kMax},
      {"9223372036854775.807us", kMax},
      {"9223372036s854ms775us807ns", kMax},
      {"-9223372036854775808ns", kMin},
      {"-9223372036854775.808us", kMin},
      {"-9223372036s854ms775us808ns", kMin},
      {"-2562047h47m16.854775808s", kMin},
      {"0.100000000000000000000h", 6 * kM},
      {"0.830103483285477580700h", 49 * kM + 48 * kS + 372539827},
  };
  for (const auto& c : cases) {
    Result<Duration> d = ParseDuration(c.text);
    // ASSERT leaves the test here on failure; going on would make d-> throw, as no value is held.
    ASSERT_TRUE(d.ok()) << c.text << ": " << d.error().Message();
    EXPECT_EQ(d->count(), c.nanos) << c.text;
  }
}

struct ErrorCase {
  const char* text;
  const char* message;
};

TEST(ParseDurationTest, RejectsWithGoMessages) {
  // A unit runs up to the next digit or point, so "1 s" reports " s" and "1h2mins" reports "mins".
  // Text that does not start with a number, such as "s", is invalid and not a missing unit. In
  // "9223372036854ms775us808ns" each part fits and only the sum, 2^63, is too large. A hex escape
  // takes in all hex digits after it, so "\xff" stands in a literal apart from "ff".
  const ErrorCase cases[] = {
      {"", R"(time: invalid duration "")"},
      {"3", R"(time: missing unit in duration "3")"},
      {"30", R"(time: missing unit in duration "30")"},
      {"1.5", R"(time: missing unit in duration "1.5")"},
      {"1s2", R"(time: missing unit in duration "1s2")"},
      {"-", R"(time: invalid duration "-")"},
      {"s", R"(time: invalid duration "s")"},
      {".", R"(time: invalid duration ".")"},
      {"-.", R"(time: invalid duration "-.")"},
      {".s", R"(time: invalid duration ".s")"},
      {"+.s", R"(time: invalid duration "+.s")"},
      {"abc", R"(time: invalid duration "abc")"},
      {" 1s", R"(time: invalid duration " 1s")"},
      {"--1s", R"(time: invalid duration "--1s")"},
      {"1d", R"(time: unknown unit "d" in duration "1d")"},
      {"1x", R"(time: unknown unit "x" in duration "1x")"},
      {"1S", R"(time: unknown unit "S" in duration "1S")"},
      {"1 s", R"(time: unknown unit " s" in duration "1 s")"},
      {"1h2mins", R"(time: unknown unit "mins" in duration "1h2mins")"},
      {"3\u00e9", R"(time: unknown unit "\xc3\xa9" in duration "3\xc3\xa9")"},
      {"\x85\x85", R"(time: invalid duration "\x85\x85")"},
      {"\xff"
       "ff",
       R"(time: invalid duration "\xffff")"},
      {"hello \xff"
       "ff world",
       R"(time: invalid duration "hello \xffff world")"},
      {"\uFFFD", R"(time: invalid duration "\xef\xbf\xbd")"},
      {"\uFFFD hello \uFFFD world",
       R"(time: invalid duration "\xef\xbf\xbd hello \xef\xbf\xbd world")"},
      {"\"1\\", R"(time: invalid duration "\"1\\")"},
      {"\n", R"(time: invalid duration "\x0a")"},
      {"\x7f", "time: invalid duration \"\x7f\""},  // DEL passes through, as in Go
      // Beyond the int64 range of nanoseconds.
      {"9223372036854775810ns", R"(time: invalid duration "9223372036854775810ns")"},
      {"9223372036854775808ns", R"(time: invalid duration "9223372036854775808ns")"},
      {"-9223372036854775809ns", R"(time: invalid duration "-9223372036854775809ns")"},
      {"9223372036854776us", R"(time: invalid duration "9223372036854776us")"},
      {"3000000h", R"(time: invalid duration "3000000h")"},
      {"9223372036854775.808us", R"(time: invalid duration "9223372036854775.808us")"},
      {"9223372036854ms775us808ns", R"(time: invalid duration "9223372036854ms775us808ns")"},
      {"99999999999999999999s", R"(time: invalid duration "99999999999999999999s")"},
  };
  for (const auto& c : cases) {
    Result<Duration> d = ParseDuration(c.text);
    // The streamed text is built only when the assertion fails, which is when a value is held, so
    // d->count() cannot throw here.
    ASSERT_FALSE(d.ok()) << c.text << " gave " << d->count();
    EXPECT_EQ(d.error().Message(), c.message) << c.text;
  }
}

TEST(FormatDurationTest, MatchesGoString) {
  // Trailing zeros of a fraction are dropped, so 1500 ns gives "1.5µs", but zero minutes and
  // seconds stay below a larger unit, as in "1h0m0s". One nanosecond under a second still prints
  // in milliseconds. The kMin row needs its magnitude taken in unsigned arithmetic, because 2^63
  // does not fit in int64_t.
  const ParseCase cases[] = {
      {"0s", 0},
      {"1ns", 1},
      {"999ns", 999},
      {"1µs", kUs},
      {"1.1µs", 1100},
      {"1.5µs", 1500},
      {"2.2ms", 2200 * kUs},
      {"300ms", 300 * kMs},
      {"999.999999ms", kS - 1},
      {"1s", kS},
      {"3.3s", 3300 * kMs},
      {"1m0s", kM},
      {"4m5s", 4 * kM + 5 * kS},
      {"4m5.001s", 4 * kM + 5001 * kMs},
      {"1h0m0s", kH},
      {"1h2m3.5s", kH + 2 * kM + 3500 * kMs},
      {"5h6m7.001s", 5 * kH + 6 * kM + 7001 * kMs},
      {"8m0.000000001s", 8 * kM + 1},
      {"-1ns", -1},
      {"-1.5µs", -1500},
      {"-2s", -2 * kS},
      {"-1h30m0s", -(kH + 30 * kM)},
      {"2562047h47m16.854775807s", kMax},
      {"-2562047h47m16.854775808s", kMin},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatDuration(Duration(c.nanos)), c.text) << c.nanos;
    // Every written form reads back as the same duration.
    Result<Duration> back = ParseDuration(c.text);
    ASSERT_TRUE(back.ok()) << c.text;
    EXPECT_EQ(back->count(), c.nanos) << c.text;
  }
}

// The round trip can be exact although the parser scales fractions in double: the formatter writes
// no more fraction digits than the unit has decimal places, so unit / scale is a whole number. For
// "1.5µs" that is 1000 / 10 = 100, times 5 gives 500 ns.
TEST(FormatDurationTest, RoundTripsRandomDurations) {
  // A fixed seed gives the same sequence on each run, so a failure can be repeated.
  std::mt19937_64 rng(12345);
  for (int i = 0; i < 20000; ++i) {
    // Spread over every magnitude, not just the huge values a uniform draw gives.
    const int64_t n = static_cast<int64_t>(rng() >> (rng() % 64)) * (i % 2 ? 1 : -1);
    const std::string text = FormatDuration(Duration(n));
    Result<Duration> back = ParseDuration(text);
    ASSERT_TRUE(back.ok()) << text << ": " << back.error().Message();
    ASSERT_EQ(back->count(), n) << text;
  }
}

}  // namespace
}  // namespace vorund::platform
