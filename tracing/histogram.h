#pragma once

// Duration histograms of the usage reports: 384 buckets on a logarithmic scale of base 1.1
// starting at one microsecond, and the compact form in which the reports carry them (runs of
// zeros written as one negative count).

#include <google/protobuf/repeated_field.h>

#include <cstdint>

namespace vorund::tracing {

inline constexpr int kHistogramBuckets = 384;

using Histogram = google::protobuf::RepeatedField<int64_t>;

// The bucket of a duration in nanoseconds: 0 up to 1 µs (and for negative durations), bucket i
// for (1000·1.1^(i−1), 1000·1.1^i] ns, 383 for everything longer. Exact double arithmetic:
// ceil(ln(d / 1000) / ln(1.1)).
uint16_t Bucket(int64_t duration_ns);
// The same computed by the formula itself (Bucket looks it up among bounds taken from it).
uint16_t BucketByRule(int64_t duration_ns);

// A histogram of kHistogramBuckets zero counters.
void ResetHistogram(Histogram* h);

// Rewrites a histogram in place: each run of k ≥ 2 zero counters before a non-zero counter
// becomes −k, a single zero stays 0, trailing zeros are dropped (an all-zero histogram becomes
// empty).
void CompactHistogram(Histogram* h);

}  // namespace vorund::tracing
