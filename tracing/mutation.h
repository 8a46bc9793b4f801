#pragma once

// What the request path hands to reporting for one answered batch: the batch, its answer and
// the few facts of the client's HTTP request that traces show. Made once per batch and shared,
// read-only, by the stats and the traces tasks.

#include <deque>
#include <memory>
#include <string>

#include "graphql/query_batch.h"
#include "graphql/response_batch.h"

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

struct Mutation {
  std::shared_ptr<const graphql::QueryBatch> batch;
  std::shared_ptr<const graphql::ResponseBatch> answer;
  RequestFacts request;
  // The worker whose request made it (-1: none), which frees it in the end.
  int worker = -1;
};

using MutationPtr = std::shared_ptr<const Mutation>;

// Drops the reporting tasks' references to these mutations on the workers that made them, so
// that a batch's memory goes back to the allocator on the thread that took it: freeing it on a
// reporting task would contend with the workers for the allocator's locks on every request.
void ReleaseOnWorkers(std::deque<MutationPtr>* mutations);

}  // namespace vorund::tracing
