/*
 * Passes GraphQL batches through two layers to an inner origin. One layer forwards a batch whole
 * or splits a list into tasks that leave their answers in a shared SplitBatch, where the last one
 * wakes the joining task. The other takes a slot from an atomic counter before it forwards a batch
 * and gives it back when the exchange ends. SetConfig and unwrap go down the same chain.
 */
#include "origin/wrappers.h"

#include <boost/asio/co_spawn.hpp>
#include <utility>
#include <vector>

#include "logging/logger.h"

namespace vorund::origin {

namespace asio = boost::asio;
namespace io = platform::io;

// ---- batchingOrigin ----

batchingOrigin::batchingOrigin(std::shared_ptr<Origin> origin) : origin_(std::move(origin)) {}

Task<void> batchingOrigin::ProxyHTTP(vorundhttp::ResponseWriter& w, vorundhttp::Request& r) {
  return origin_->ProxyHTTP(w, r);
}

Task<graphql::ResponseBatch> batchingOrigin::Query(
    std::shared_ptr<const graphql::QueryBatch> batch) {
  // A single query goes whole even while the flag is false, which it is until a SetConfig turns it
  // on.
  if (!batch->Batched || batchingEnabled_.load(std::memory_order_relaxed)) {
    return origin_->Query(std::move(batch));
  }
  return parallelProcessBatch(std::move(batch));
}

namespace {

// What the tasks of one split batch share with the task that waits for them. Shared, so that
// a waiting task cancelled early leaves nothing dangling behind for the tasks still running.
struct SplitBatch {
  // These members have no lock: the completion handlers and the waiting task run on ex, which must
  // therefore run them one at a time.
  explicit SplitBatch(io::Executor ex, size_t n) : done(ex), answers(n) {}
  io::Event done;
  std::vector<graphql::ResponseBatch> answers;
  std::vector<size_t> arrival;  // query indices in the order their answers came
  size_t left = 0;
};

}  // namespace

Task<graphql::ResponseBatch> batchingOrigin::parallelProcessBatch(
    std::shared_ptr<const graphql::QueryBatch> batch) {
  const size_t n = batch->Queries.size();
  graphql::ResponseBatch joined;
  joined.Responses.resize(n);
  if (n == 0) co_return joined;

  io::Executor ex = co_await asio::this_coro::executor;
  auto split = std::make_shared<SplitBatch>(ex, n);
  split->left = n;
  split->arrival.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    std::shared_ptr<graphql::QueryBatch> single =
        batch->NewBatchWithSameHTTPMetadata({batch->Queries[i]});
    // The lambda takes its values as parameters, which the coroutine frame keeps. Captures would
    // die with the temporary lambda while the task still runs.
    asio::co_spawn(
        ex,
        [](std::shared_ptr<Origin> inner,
           std::shared_ptr<graphql::QueryBatch> single) -> Task<graphql::ResponseBatch> {
          co_return co_await inner->Query(std::move(single));
        }(origin_, std::move(single)),
        [split, i](std::exception_ptr e, graphql::ResponseBatch answer) {
          // A query that throws becomes an error answer of its own, so the others survive and left
          // still reaches 0.
          if (e) answer = graphql::NewInternalErrorResponseBatch(Error::New(io::ExceptionText(e)));
          split->answers[i] = std::move(answer);
          split->arrival.push_back(i);
          if (--split->left == 0) split->done.Set();
        });
  }
  while (split->left > 0) co_await split->done.Wait();

  // Answers are joined in the order in which they arrived.
  for (size_t i : split->arrival) {
    // With arrival {2, 0, 1}, answer 2 is merged first but lands in slot 2: arrival decides the
    // order of merging, the index decides the place.
    graphql::ResponseBatch& r = split->answers[i];
    std::shared_ptr<graphql::Response> response;
    if (!r.Responses.empty()) response = r.Responses.front();
    // Every single-query answer holds one response; an empty one must not leave a hole.
    if (!response) response = graphql::NewErrorResponse("Internal error");
    joined.Responses[i] = std::move(response);
    joined.MergeHTTPMetadata(r);
  }
  co_return joined;
}

void batchingOrigin::SetConfig(const OriginConfig& config) {
  batchingEnabled_.store(config.supportsbatch());
  if (*name_.load() != config.name())
    name_.store(std::make_shared<const std::string>(config.name()));
  origin_->SetConfig(config);
}

// The loaded pointer keeps the string alive during the copy, even if SetConfig swaps it meanwhile.
std::string batchingOrigin::Name() const { return *name_.load(); }

Origin* batchingOrigin::unwrap() { return origin_->unwrap(); }

// ---- rateLimitedOrigin ----

rateLimitedOrigin::rateLimitedOrigin(std::shared_ptr<Origin> origin) : origin_(std::move(origin)) {}

Task<void> rateLimitedOrigin::ProxyHTTP(vorundhttp::ResponseWriter& w, vorundhttp::Request& r) {
  return origin_->ProxyHTTP(w, r);
}

// A failed exchange puts the fresh count into current, and the loop checks it again. With limit 5
// and count 4, two callers racing for the slot end with one admitted and the other refused at 5.
bool rateLimitedOrigin::admit(uint64_t limit) {
  uint64_t current = requestsInFlight_.load();
  while (current < limit) {
    if (requestsInFlight_.compare_exchange_weak(current, current + 1)) return true;
  }
  return false;
}

Task<graphql::ResponseBatch> rateLimitedOrigin::Query(
    std::shared_ptr<const graphql::QueryBatch> batch) {
  logging::ProcessLogger().Debug("Origin about to start query...");
  if (!admit(maxConcurrentRequests_.load(std::memory_order_relaxed))) {
    co_return graphql::NewErrorResponseBatch("server busy, too many requests", 503);
  }
  // The admitted exchange runs in the caller's task: the caller waits for the answer anyway.
  struct Release {
    std::atomic<uint64_t>& inFlight;
    // Exists only after admission, so a refusal gives nothing back. It also runs when the inner
    // query throws or this coroutine is destroyed early.
    ~Release() { inFlight.fetch_sub(1); }
  } release{requestsInFlight_};
  co_return co_await origin_->Query(std::move(batch));
}

void rateLimitedOrigin::SetConfig(const OriginConfig& config) {
  const uint64_t max = config.maxconcurrentrequests();
  maxConcurrentRequests_.store(max == 0 ? kDefaultMaxConcurrentRequests : max);
  origin_->SetConfig(config);
}

Origin* rateLimitedOrigin::unwrap() { return origin_->unwrap(); }

}  // namespace vorund::origin
