#pragma once

// What the request path hands to reporting for one answered batch: the batch, its answer and
// the few facts of the client's HTTP request that traces show. Made once per batch and shared,
// read-only, by the stats and the traces tasks.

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
};

using MutationPtr = std::shared_ptr<const Mutation>;

}  // namespace vorund::tracing
