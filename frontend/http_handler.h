#pragma once

// The HTTP request handler of one front end: answers the health path, maps the request path to
// an origin, sends GraphQL requests through the request pipeline and everything else through to
// the origin, answers requests it cannot decode itself, filters the response extensions each
// query may keep, and writes GraphQL answers through the header overrides and the compression
// middleware.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "graphql/handler/handler.h"
#include "graphql/query_batch.h"
#include "graphql/response_batch.h"
#include "logging/logs.h"
#include "origin/origin.h"
#include "origin/origins.h"
#include "pb/config/config.pb.h"
#include "vorundhttp/http.h"

namespace vorund::frontend {

using FrontendConfig = zuv::vorund::config::proto::Config::Frontend;
using GraphQLPaths = google::protobuf::RepeatedPtrField<std::string>;
using ExtensionSet = graphql::ExtensionSet;

// The path that answers 200 with an empty body, whatever the method, without a lock or a log.
inline constexpr std::string_view kHealthPath = "/.well-known/lorvan/vorund-health";

// The extensions removed from answers unless a query asks for them, and the ones a client may
// not ask for, when the configuration gives no list of its own.
const std::shared_ptr<const ExtensionSet>& defaultStripExtensions();
const std::shared_ptr<const ExtensionSet>& defaultBlacklistedExtensions();

// Returns the handler unchanged (compression switched off).
std::shared_ptr<vorundhttp::Handler> identityMiddleware(std::shared_ptr<vorundhttp::Handler> h);

// The 400 answer to a request that the front end rejects itself: logs "Query error" with
// `log_message`, closes the error trace (its start text when it has none yet, its end time and
// duration; queries without a start time get its start) and answers the syntax errors of a
// processing error, or "Error parsing GraphQL request: " and the error's text.
graphql::ResponseBatch badRequest(const Error& error,
                                  const std::shared_ptr<const graphqlerr::ProcessingError>& parse,
                                  graphql::QueryBatch& batch, graphql::SerializedTracing trace,
                                  std::chrono::system_clock::time_point trace_start,
                                  std::string_view log_message);

class httpHandler final : public vorundhttp::Handler {
 public:
  httpHandler(std::shared_ptr<origin::Origins> origins, std::shared_ptr<logging::Logs> logs,
              std::shared_ptr<graphql::handler::Handler> handler);

  // Applies one front end's configuration; `graphql_paths` are the default GraphQL paths, used
  // when the front end names neither endpoints nor an endpoint map. Requests that started
  // before keep the settings they started with.
  void SetConfig(const FrontendConfig& frontend, const GraphQLPaths& graphql_paths);

  vorundhttp::Task<void> ServeHTTP(vorundhttp::ResponseWriter& w, vorundhttp::Request& r) override;

  // What one request uses, taken once when it starts.
  struct Settings {
    std::shared_ptr<logging::RequestLogger> requestLogger;
    std::map<std::string, std::shared_ptr<origin::Origin>, std::less<>> originsByEndpoint;
    std::shared_ptr<origin::Origin> unknownEndpointOrigin;
    std::shared_ptr<const ExtensionSet> stripExtensions;
    std::shared_ptr<const ExtensionSet> blackListedExtensions;
    std::shared_ptr<const std::map<std::string, std::string>> overrideGraphQLResponseHeaders;
    vorundhttp::Middleware gzipMiddleware;
  };

  // Answers a GET or POST to a GraphQL path through the pipeline. False when the request holds
  // no GraphQL query; nothing has been written then and the caller passes the request through.
  vorundhttp::Task<bool> ServeGraphQL(const Settings& settings, vorundhttp::ResponseWriter& w,
                                      vorundhttp::Request& r,
                                      const std::shared_ptr<origin::Origin>& origin);

 private:
  std::shared_ptr<const Settings> settings() const;
  void filterExtensions(const Settings& settings, graphql::QueryBatch& batch);

  const std::shared_ptr<origin::Origins> origins_;
  const std::shared_ptr<logging::Logs> logs_;
  const std::shared_ptr<graphql::handler::Handler> handler_;

  mutable std::mutex configMu_;  // guards the pointer only, never held across a wait
  std::shared_ptr<const Settings> settings_;
};

}  // namespace vorund::frontend
