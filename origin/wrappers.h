#pragma once

// The two wrappers around every origin proper. batchingOrigin (outermost) sends a client's list
// of queries as separate single queries, at the same time, to an origin that does not accept
// lists, and joins the answers. rateLimitedOrigin caps the number of batches in flight, refuses
// the excess at once with a 503 error batch, and runs each admitted exchange on the caller's
// worker, in the caller's task.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "origin/origin.h"

namespace vorund::origin {

class batchingOrigin final : public Origin {
 public:
  explicit batchingOrigin(std::shared_ptr<Origin> origin);

  Task<void> ProxyHTTP(vorundhttp::ResponseWriter& w, vorundhttp::Request& r) override;
  Task<graphql::ResponseBatch> Query(std::shared_ptr<const graphql::QueryBatch> batch) override;
  void SetConfig(const OriginConfig& config) override;
  Origin* unwrap() override;
  std::string Name() const override;

 private:
  // Sends each query of the batch as a batch of its own, each in a task of its own on this
  // worker, and joins the answers in query order.
  Task<graphql::ResponseBatch> parallelProcessBatch(
      std::shared_ptr<const graphql::QueryBatch> batch);

  const std::shared_ptr<Origin> origin_;
  std::atomic<bool> batchingEnabled_{false};
  std::atomic<std::shared_ptr<const std::string>> name_{std::make_shared<const std::string>()};
};

// The most batches in flight when the configuration gives 0.
inline constexpr uint64_t kDefaultMaxConcurrentRequests = 9999;

class rateLimitedOrigin final : public Origin {
 public:
  explicit rateLimitedOrigin(std::shared_ptr<Origin> origin);

  Task<void> ProxyHTTP(vorundhttp::ResponseWriter& w, vorundhttp::Request& r) override;
  Task<graphql::ResponseBatch> Query(std::shared_ptr<const graphql::QueryBatch> batch) override;
  void SetConfig(const OriginConfig& config) override;
  Origin* unwrap() override;

  // Admitted batches not yet answered (for diagnostics and tests).
  uint64_t requestsInFlight() const { return requestsInFlight_.load(); }

 private:
  // Raises requestsInFlight_ when it is below the limit, in one atomic step.
  bool admit(uint64_t limit);

  const std::shared_ptr<Origin> origin_;
  std::atomic<uint64_t> maxConcurrentRequests_{kDefaultMaxConcurrentRequests};
  std::atomic<uint64_t> requestsInFlight_{0};
};

}  // namespace vorund::origin
