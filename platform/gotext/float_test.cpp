/*
 * Compares formatted doubles with fixed texts, covering both switches between plain and exponent
 * form, the extremes of the type and the special values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/gotext/gotext.h"

namespace vorund::platform {
namespace {

TEST(FormatFloatTest, MatchesGoShortestG) {
  // 9007199254740993 is 2^53 + 1, which no double holds; the literal rounds to the even neighbour,
  // hence the final 2 in the text.
  const struct {
    double x;
    const char* text;
  } cases[] = {
      {0, "0"},
      {-0.0, "-0"},
      {1, "1"},
      {-1.5, "-1.5"},
      {0.1, "0.1"},
      {0.3, "0.3"},
      {3.14159, "3.14159"},
      {1.0 / 3, "0.3333333333333333"},
      {100000, "100000"},
      {123456, "123456"},
      {123456.7, "123456.7"},
      {999999, "999999"},
      {1e6, "1e+06"},
      {1234567, "1.234567e+06"},
      {123456789, "1.23456789e+08"},
      {1e21, "1e+21"},
      {1e23, "1e+23"},
      {0.0001, "0.0001"},
      {0.00012345, "0.00012345"},
      {0.00001, "1e-05"},
      {0.000012345, "1.2345e-05"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {9007199254740993.0, "9.007199254740992e+15"},
      {std::numeric_limits<double>::infinity(), "+Inf"},
      {-std::numeric_limits<double>::infinity(), "-Inf"},
      {std::nan(""), "NaN"},
  };
  // Comparing text tells "-0" from "0" and lets NaN be checked, which comparing numbers could not
  // do.
  for (const auto& c : cases) EXPECT_EQ(FormatFloat(c.x), c.text) << c.text;
}

}  // namespace
}  // namespace vorund::platform
