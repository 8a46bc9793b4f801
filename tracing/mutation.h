#pragma once

// What the request path hands to reporting for one answered batch. The statistics take a few
// facts of each query and its answer, copied on the worker at hand-off, so that the request's
// own objects are freed there and then, while still in the worker's caches; only a batch with a
// query chosen for a trace also carries the batch, its answer and the few facts of the client's
// HTTP request that traces show. Made once per batch and shared, read-only, by the stats and
// the traces tasks.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "graphql/query_batch.h"
#include "graphql/response_batch.h"
#include "tracing/errors_index.h"

namespace vorund::tracing {

// The parts of the client's request that a trace shows; its header map is the batch's.
struct RequestFacts {
  std::string method;
  std::string host;
  std::string path;
  std::string proto;
  bool tls = false;
  bool present = false;  // false for a batch that came with no request
};

// A statistics signature with its hash, taken once on the worker: the reporting maps keyed by
// signature look it up with the hash they are given instead of hashing the text again.
struct SignatureRef {
  std::string_view text;
  size_t hash = 0;
};
struct OwnedSignature {
  std::string text;
  size_t hash = 0;
};
struct SignatureHasher {
  using is_transparent = void;
  size_t operator()(const SignatureRef& s) const { return s.hash; }
  size_t operator()(const OwnedSignature& s) const { return s.hash; }
};
struct SignatureEqual {
  using is_transparent = void;
  template <class A, class B>
  bool operator()(const A& a, const B& b) const {
    return a.hash == b.hash && std::string_view(a.text) == std::string_view(b.text);
  }
};
template <class V>
using SignatureMap = std::unordered_map<OwnedSignature, V, SignatureHasher, SignatureEqual>;

// The value kept under `key`, made (default) when there is none.
template <class V>
V& SignatureSlot(SignatureMap<V>& map, SignatureRef key) {
  auto it = map.find(key);
  if (it == map.end()) {
    it = map.emplace(std::piecewise_construct,
                     std::forward_as_tuple(OwnedSignature{std::string(key.text), key.hash}),
                     std::forward_as_tuple())
             .first;
  }
  return it->second;
}

// One query of a batch that has an answer, as reporting counts it.
struct QueryFacts {
  size_t index = 0;  // the query's position in the batch
  // The statistics signature, valid UTF-8: the query's own text (shared with its parse, which
  // requests of the same text share too) unless it had to be repaired.
  std::shared_ptr<const std::string> signature;
  // The text of *signature and its hash, kept here so that the reporting tasks need not read
  // the string object, which sits next to the reference counts of its parse that the worker
  // changes on every request.
  std::string_view signatureText;
  size_t signatureHash = 0;
  SignatureRef key() const { return {signatureText, signatureHash}; }
  bool fromPersisted = false;
  graphql::Time end{};     // the answer's end time (zero: it has none)
  int64_t durationNs = 0;  // from the query's start to the answer's end; 0 without an end
  bool isCacheHit = false;
  bool onlyPersistedQueryError = false;  // the answer's one error says a hash had no text
  bool hasErrors = false;
  graphql::CacheScope cachePolicy = graphql::kScopeUnknown;
  graphql::Duration cacheMaxAge{0};
  IndexedErrors errors;
  // The answer itself, kept only when it carries the origin's resolver timings.
  std::shared_ptr<const graphql::Response> timed;
};

// The facts of every query of the batch that has an answer, in batch order, put into *out
// (emptied first; its room is kept).
void FactsOf(const graphql::QueryBatch& batch, const graphql::ResponseBatch& answer,
             std::vector<QueryFacts>* out);

struct Mutation {
  std::vector<QueryFacts> queries;
  bool codeError = false;  // the batch's HTTP status is not 2xx
  // Set only when traces are to be built from this batch.
  std::shared_ptr<const graphql::QueryBatch> batch;
  std::shared_ptr<const graphql::ResponseBatch> answer;
  RequestFacts request;
  // Per query of the batch: a trace is to be built of it. Empty: the traces task samples the
  // batch itself.
  std::vector<bool> traced;
  // The worker whose request made it (-1: none), which frees it in the end.
  int worker = -1;
};

using MutationPtr = std::shared_ptr<const Mutation>;
// The mutations a reporting task takes in one go.
using MutationRun = std::vector<MutationPtr>;

// A mutation of the whole batch and answer, the queries' facts taken, none chosen for a trace
// yet (tests and benchmarks hand these to the aggregators directly).
std::shared_ptr<Mutation> MutationOf(std::shared_ptr<const graphql::QueryBatch> batch,
                                     std::shared_ptr<const graphql::ResponseBatch> answer);

// An empty mutation for a request of this thread. On a worker it is one of the worker's spent
// mutations when there is one (see ReleaseOnWorkers), so that a warmed-up request path
// allocates nothing for reporting.
std::shared_ptr<Mutation> NewMutation();

// Drops the reporting tasks' references to these mutations on the workers that made them.
// A mutation nobody else holds is emptied there and kept for the worker's next NewMutation;
// its memory never crosses to another thread's allocator, and the allocator does not see a
// run of frees after every run of the task.
void ReleaseOnWorkers(MutationRun* mutations);

}  // namespace vorund::tracing
