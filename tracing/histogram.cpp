#include "tracing/histogram.h"

#include <cmath>

namespace vorund::tracing {

namespace {
// Computed once; the bucket rule depends on this exact value.
const double kLogBase = std::log(1.1);
}  // namespace

uint16_t Bucket(int64_t duration_ns) {
  if (duration_ns < 0) return 0;
  double v = std::ceil(std::log(static_cast<double>(duration_ns) / 1000.0) / kLogBase);
  // d = 0 gives -inf, which is below 0.
  if (!(v >= 0)) return 0;
  if (v >= kHistogramBuckets) return kHistogramBuckets - 1;
  return static_cast<uint16_t>(v);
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
