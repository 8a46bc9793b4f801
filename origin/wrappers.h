#pragma once

// The two wrappers around every origin proper. batchingOrigin (outermost) sends a client's list
// of queries as separate single queries, at the same time, to an origin that does not accept
// lists, and joins the answers. rateLimitedOrigin caps the number of batches in flight, refuses
// the excess at once with a 503 error batch, and runs each admitted exchange outside its lock on
// the calling thread, which waits for the answer anyway.

#include <atomic>
#include <cstdint>
#include <memory>

#include "origin/origin.h"
#include "origin/task_pool.h"
#include "platform/sync/rwmutex.h"

namespace vorund::origin {

class batchingOrigin final : public Origin {
 public:
  explicit batchingOrigin(std::shared_ptr<Origin> origin);

  void ProxyHTTP(vorundhttp::ResponseWriter& w, vorundhttp::Request& r) override;
  ResultQueue Query(std::shared_ptr<const graphql::QueryBatch> batch) override;
  void SetConfig(const OriginConfig& config) override;
  Origin* unwrap() override;

 private:
  // Sends each query of the batch as a batch of its own and joins the answers in query order.
  graphql::ResponseBatch parallelProcessBatch(const graphql::QueryBatch& batch);

  const std::shared_ptr<Origin> origin_;
  platform::RWMutex configMu_;
  bool batchingEnabled_ = false;
  // The tasks of split batches. Unbounded: each waits on the inner origin, and a bound shared by
  // concurrent batches could leave every worker waiting on a query queued behind it.
  TaskPool tasks_{0};
};

// The most batches in flight when the configuration gives 0.
inline constexpr uint64_t kDefaultMaxConcurrentRequests = 9999;

class rateLimitedOrigin final : public Origin {
 public:
  explicit rateLimitedOrigin(std::shared_ptr<Origin> origin);

  void ProxyHTTP(vorundhttp::ResponseWriter& w, vorundhttp::Request& r) override;
  ResultQueue Query(std::shared_ptr<const graphql::QueryBatch> batch) override;
  void SetConfig(const OriginConfig& config) override;
  Origin* unwrap() override;

  // Admitted batches not yet answered (for diagnostics and tests).
  uint64_t requestsInFlight() const { return requestsInFlight_.load(); }

 private:
  // Raises requestsInFlight_ when it is below the limit, in one atomic step.
  bool admit(uint64_t limit);

  const std::shared_ptr<Origin> origin_;
  platform::RWMutex configMu_;
  uint64_t maxConcurrentRequests_ = kDefaultMaxConcurrentRequests;
  std::atomic<uint64_t> requestsInFlight_{0};
};

}  // namespace vorund::origin
