#include "tracing/histogram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace vorund::tracing {
namespace {

TEST(Bucket, LogarithmicScaleFromOneMicrosecond) {
  struct Case {
    int64_t ns;
    uint16_t bucket;
  };
  const Case cases[] = {
      {std::numeric_limits<int64_t>::min(), 0},
      {-5, 0},
      {0, 0},
      {999, 0},
      {1000, 0},
      {1001, 1},
      {1100, 1},
      {1101, 2},
      {1331, 3},  // 1000 * 1.1^3: the quotient of the logarithms lands just below 3
      {1000000, 73},
      {1000000000, 145},
      {5000000000, 162},
      {60000000000, 188},
      {std::numeric_limits<int64_t>::max(), 383},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Bucket(c.ns), c.bucket) << c.ns;
    EXPECT_EQ(BucketByRule(c.ns), c.bucket) << c.ns;
  }
}

TEST(Bucket, LookupAgreesWithTheFormulaAroundEveryBound) {
  // Each bucket ends near 1000 * 1.1^i ns; the formula's own bound lies within a few ulps of
  // that, which for the last buckets is some hundreds of nanoseconds.
  for (int i = 0; i < kHistogramBuckets; ++i) {
    const double edge = 1000.0 * std::pow(1.1, i);
    if (edge > 9.2e18) break;
    const int64_t at = static_cast<int64_t>(edge);
    for (int64_t x = std::max<int64_t>(at, 2000) - 2000; x <= at + 2000; ++x) {
      ASSERT_EQ(Bucket(x), BucketByRule(x)) << x << " near the end of bucket " << i;
    }
  }
}

std::vector<int64_t> Compacted(std::vector<int64_t> counts) {
  Histogram h;
  for (int64_t c : counts) h.Add(c);
  CompactHistogram(&h);
  return {h.begin(), h.end()};
}

TEST(CompactHistogram, ZeroRunsBecomeNegativeLengthsAndTrailingZerosGo) {
  struct Case {
    std::vector<int64_t> in;
    std::vector<int64_t> out;
  };
  const Case cases[] = {
      {{0, 0, 5, 0, 3, 0, 0, 0}, {-2, 5, 0, 3}},
      {{1, 0, 0, 0, 0, 2}, {1, -4, 2}},
      {{0, 7}, {0, 7}},
      {{0, 0, 0}, {}},
      {{}, {}},
      {{4, 4, 4}, {4, 4, 4}},
  };
  for (const Case& c : cases) EXPECT_EQ(Compacted(c.in), c.out);

  // A whole histogram with one count in the last bucket.
  Histogram h;
  ResetHistogram(&h);
  ASSERT_EQ(h.size(), kHistogramBuckets);
  h.Set(383, 9);
  CompactHistogram(&h);
  EXPECT_EQ(std::vector<int64_t>(h.begin(), h.end()), (std::vector<int64_t>{-383, 9}));
}

}  // namespace
}  // namespace vorund::tracing
