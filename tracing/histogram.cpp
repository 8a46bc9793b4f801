#include "tracing/histogram.h"

#include <array>
#include <cmath>
#include <limits>

namespace vorund::tracing {

namespace {

// Computed once; the bucket rule depends on this exact value.
const double kLogBase = std::log(1.1);

// The longest duration of each bucket but the last: the rule is monotonic in the duration, so
// a binary search over the rule itself finds each bound, and looking a duration up among the
// bounds gives what the rule gives without taking a logarithm per duration.
using Bounds = std::array<int64_t, kHistogramBuckets - 1>;

Bounds makeBounds() {
  Bounds bounds{};
  for (int i = 0; i < kHistogramBuckets - 1; ++i) {
    int64_t lo = i == 0 ? 0 : bounds[i - 1];           // BucketByRule(lo) <= i
    int64_t hi = std::numeric_limits<int64_t>::max();  // BucketByRule(hi) > i
    while (hi - lo > 1) {
      const int64_t mid = lo + (hi - lo) / 2;
      if (BucketByRule(mid) <= i) {
        lo = mid;
      } else {
        hi = mid;
      }
    }
    bounds[i] = lo;
  }
  return bounds;
}

}  // namespace

uint16_t BucketByRule(int64_t duration_ns) {
  if (duration_ns < 0) return 0;
  double v = std::ceil(std::log(static_cast<double>(duration_ns) / 1000.0) / kLogBase);
  // d = 0 gives -inf, which is below 0.
  if (!(v >= 0)) return 0;
  if (v >= kHistogramBuckets) return kHistogramBuckets - 1;
  return static_cast<uint16_t>(v);
}

uint16_t Bucket(int64_t duration_ns) {
  static const Bounds bounds = makeBounds();
  // The first bound not below the duration, by halving without branches (durations vary too
  // little for a branch to be predicted on them); past the last bound it is the last bucket.
  const int64_t* base = bounds.data();
  size_t n = bounds.size();
  while (n > 1) {
    const size_t half = n / 2;
    base = base[half - 1] < duration_ns ? base + half : base;
    n -= half;
  }
  return static_cast<uint16_t>(base - bounds.data() + (*base < duration_ns ? 1 : 0));
}

void ResetHistogram(Histogram* h) {
  h->Clear();
  h->Resize(kHistogramBuckets, 0);
}

void CompactHistogram(Histogram* h) {
  int out = 0;
  int last = -1;
  const int n = h->size();
  for (int j = 0; j < n; ++j) {
    const int64_t count = h->Get(j);
    if (count == 0) continue;
    const int k = j - last - 1;
    // The write position never passes j: a run of k zeros takes at most one slot.
    if (k == 1) {
      h->Set(out++, 0);
    } else if (k >= 2) {
      h->Set(out++, -static_cast<int64_t>(k));
    }
    h->Set(out++, count);
    last = j;
  }
  h->Truncate(out);
}

}  // namespace vorund::tracing
