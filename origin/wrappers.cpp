#include "origin/wrappers.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <utility>
#include <vector>

#include "logging/logger.h"

namespace vorund::origin {

ResultQueue ReadyResult(graphql::ResponseBatch batch) {
  auto queue = std::make_shared<platform::Channel<graphql::ResponseBatch>>(1);
  queue->TrySend(std::move(batch));
  queue->Close();
  return queue;
}

graphql::ResponseBatch TakeResult(const ResultQueue& queue) {
  if (queue) {
    if (std::optional<graphql::ResponseBatch> batch = queue->Receive()) {
      // Waits for the close as well: the task that answered is then done with the origin.
      while (queue->Receive()) {
      }
      return std::move(*batch);
    }
  }
  return graphql::NewInternalErrorResponseBatch(
      Error::New("origin result queue closed without an answer"));
}

namespace {

// What one task of a split batch reports.
struct result {
  size_t queryIndex;
  graphql::ResponseBatch individualResponseBatch;
};

}  // namespace

// ---- batchingOrigin ----

batchingOrigin::batchingOrigin(std::shared_ptr<Origin> origin) : origin_(std::move(origin)) {}

void batchingOrigin::ProxyHTTP(vorundhttp::ResponseWriter& w, vorundhttp::Request& r) {
  origin_->ProxyHTTP(w, r);
}

ResultQueue batchingOrigin::Query(std::shared_ptr<const graphql::QueryBatch> batch) {
  std::shared_lock lock(configMu_);
  if (!batch->Batched || batchingEnabled_) {
    // The inner Query runs the whole exchange on this thread; the lock is not held across it,
    // so a reconfiguration does not wait for exchanges that are sent whole.
    lock.unlock();
    return origin_->Query(std::move(batch));
  }
  return ReadyResult(parallelProcessBatch(*batch));
}

graphql::ResponseBatch batchingOrigin::parallelProcessBatch(const graphql::QueryBatch& batch) {
  const size_t n = batch.Queries.size();
  graphql::ResponseBatch joined;
  joined.Responses.resize(n);

  auto results = std::make_shared<platform::Channel<result>>(0);
  size_t started = 0;
  std::vector<result> unsent;  // answers of queries whose task could not be started
  for (size_t i = 0; i < n; ++i) {
    std::shared_ptr<graphql::QueryBatch> single =
        batch.NewBatchWithSameHTTPMetadata({batch.Queries[i]});
    Error err = tasks_.Submit([inner = origin_, results, single = std::move(single), i]() mutable {
      result r{i, TakeResult(inner->Query(std::move(single)))};
      // The task holds nothing of the chain once its answer is taken.
      inner.reset();
      results->Send(std::move(r));
    });
    if (err) {
      unsent.push_back(result{i, graphql::NewInternalErrorResponseBatch(err)});
    } else {
      ++started;
    }
  }

  auto place = [&](result r) {
    std::shared_ptr<graphql::Response> response;
    if (!r.individualResponseBatch.Responses.empty()) {
      response = r.individualResponseBatch.Responses.front();
    }
    // Every single-query answer holds one response; an empty one must not leave a hole.
    if (!response) response = graphql::NewErrorResponse("Internal error");
    joined.Responses[r.queryIndex] = std::move(response);
    joined.MergeHTTPMetadata(r.individualResponseBatch);
  };
  // Answers are joined in the order in which they arrive.
  for (size_t taken = 0; taken < started; ++taken) {
    std::optional<result> r = results->Receive();
    if (!r) break;  // not reached: the channel is never closed while tasks run
    place(std::move(*r));
  }
  for (result& r : unsent) place(std::move(r));
  return joined;
}

void batchingOrigin::SetConfig(const OriginConfig& config) {
  std::unique_lock lock(configMu_);
  batchingEnabled_ = config.supportsbatch();
  origin_->SetConfig(config);
}

Origin* batchingOrigin::unwrap() { return origin_->unwrap(); }

// ---- rateLimitedOrigin ----

rateLimitedOrigin::rateLimitedOrigin(std::shared_ptr<Origin> origin) : origin_(std::move(origin)) {}

void rateLimitedOrigin::ProxyHTTP(vorundhttp::ResponseWriter& w, vorundhttp::Request& r) {
  origin_->ProxyHTTP(w, r);
}

bool rateLimitedOrigin::admit(uint64_t limit) {
  uint64_t current = requestsInFlight_.load();
  while (current < limit) {
    if (requestsInFlight_.compare_exchange_weak(current, current + 1)) return true;
  }
  return false;
}

ResultQueue rateLimitedOrigin::Query(std::shared_ptr<const graphql::QueryBatch> batch) {
  {
    std::shared_lock lock(configMu_);
    logging::ProcessLogger().Debug("Origin about to start query...");
    if (!admit(maxConcurrentRequests_)) {
      return ReadyResult(graphql::NewErrorResponseBatch("server busy, too many requests", 503));
    }
  }
  // The exchange runs on the calling thread, outside the lock. Every caller waits for the
  // answer straight away, so handing the exchange to another thread would only add two thread
  // switches to every request; the caller's thread is the exchange's task.
  struct Release {
    std::atomic<uint64_t>& inFlight;
    ~Release() { inFlight.fetch_sub(1); }
  };
  std::vector<graphql::ResponseBatch> answers;
  {
    Release release{requestsInFlight_};
    ResultQueue inner = origin_->Query(std::move(batch));
    while (std::optional<graphql::ResponseBatch> answer = inner->Receive()) {
      answers.push_back(std::move(*answer));
    }
  }
  auto queue = std::make_shared<platform::Channel<graphql::ResponseBatch>>(
      std::max<size_t>(answers.size(), 1));
  for (graphql::ResponseBatch& answer : answers) queue->TrySend(std::move(answer));
  queue->Close();
  return queue;
}

void rateLimitedOrigin::SetConfig(const OriginConfig& config) {
  std::unique_lock lock(configMu_);
  const uint64_t max = config.maxconcurrentrequests();
  maxConcurrentRequests_ = max == 0 ? kDefaultMaxConcurrentRequests : max;
  origin_->SetConfig(config);
}

Origin* rateLimitedOrigin::unwrap() { return origin_->unwrap(); }

}  // namespace vorund::origin
