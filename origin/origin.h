#pragma once

// The one interface through which every GraphQL origin is reached. A registry entry is a chain of
// three origins: the batching wrapper, the concurrency limit and the origin proper; callers only
// ever hold the outermost object.

#include <memory>
#include <string>

#include "graphql/query_batch.h"
#include "graphql/response_batch.h"
#include "pb/config/config.pb.h"
#include "platform/io/io.h"
#include "vorundhttp/http.h"

namespace vorund::origin {

using OriginConfig = zuv::vorund::config::proto::Config::Origin;
using Defaults = zuv::vorund::config::proto::Defaults;
using platform::io::Task;

class Origin {
 public:
  virtual ~Origin() = default;

  // Passes an HTTP request that is not GraphQL through to the origin and writes the origin's
  // answer to `w`. Wrappers pass it inward without locking or counting it.
  virtual Task<void> ProxyHTTP(vorundhttp::ResponseWriter& w, vorundhttp::Request& r) = 0;

  // Sends a query batch and gives the answer: the one batch the exchange produced, which may be
  // an error batch (one response holding one GraphQL error, with an HTTP status) that answers
  // every query of the request. Runs on the caller's worker.
  virtual Task<graphql::ResponseBatch> Query(std::shared_ptr<const graphql::QueryBatch> batch) = 0;

  // Applies one origin configuration to this object and everything inside it.
  virtual void SetConfig(const OriginConfig& config) = 0;

  // The innermost origin of the chain (the origin proper itself for an origin proper).
  virtual Origin* unwrap() = 0;

  // The configured name of the origin ("" for an unnamed one), which keeps the answers of
  // different origins apart in the response cache.
  virtual std::string Name() const { return {}; }
};

}  // namespace vorund::origin
