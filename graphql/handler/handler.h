#pragma once

// The GraphQL request pipeline shared by every front end: for one decoded query batch it
// settles the client's session, resolves persisted queries, answers what it can from the
// response cache, sends every remaining query to the origin in one call, places the answers by
// query index, sets the client caching headers and hands the batch and its answer on to
// reporting and the query log.
//
// The session comes from the configured header or cookie, checked against the token service
// when one is configured, with the results kept in the session cache. The persisted-query
// processor and the response cache are made from the store registry when the configuration
// enables them; without a registry the pipeline runs with neither: hash-only queries get
// "PersistedQueryNotSupported" and every query goes to the origin. Reporting sits behind the
// small interface below.

#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "auth/auth.h"
#include "caching/session_cache.h"
#include "caching/persisted_queries.h"
#include "caching/query_response_cache.h"
#include "caching/stores.h"
#include "graphql/query_batch.h"
#include "graphql/response_batch.h"
#include "logging/logs.h"
#include "origin/origin.h"
#include "pb/config/config.pb.h"
#include "platform/error/error.h"
#include "platform/io/io.h"
#include "vorundhttp/http.h"

namespace vorund::graphql::handler {

using Config = zuv::vorund::config::proto::Config;
using NameSet = std::set<std::string>;
using platform::io::Task;

// The session ID of a request without a session.
inline constexpr std::string_view kNoSession = auth::NoSession;

// The rejection of a session token: answered with 401 "unauthorized".
using auth::ErrAuthenticationFailed;

// Where every handled batch goes for usage reporting. Only enqueues; never blocks.
// The request is valid only during the call: a sink copies what it keeps.
class ReportSink {
 public:
  virtual ~ReportSink() = default;
  virtual void Process(std::shared_ptr<const QueryBatch> batch,
                       std::shared_ptr<const ResponseBatch> answer,
                       const vorundhttp::Request& request) = 0;
};

// The sink that drops what it gets (reporting switched off).
class NullReportSink final : public ReportSink {
 public:
  void Process(std::shared_ptr<const QueryBatch>, std::shared_ptr<const ResponseBatch>,
               const vorundhttp::Request&) override {}
};

// Cache writes in flight at most; past this a fresh answer is not stored (with a warning)
// rather than queue up memory without bound.
inline constexpr size_t kMaxBackgroundTasks = 10000;

class Handler {
 public:
  // `stores` holds the stores of the session cache, the persisted queries and the response
  // cache; without it none of them is ever on. `reports` may be null: every batch is then
  // dropped after the answer is made.
  Handler(std::shared_ptr<caching::Stores> stores, std::shared_ptr<logging::Logs> logs,
          std::shared_ptr<ReportSink> reports);
  Handler(std::shared_ptr<logging::Logs> logs, std::shared_ptr<ReportSink> reports)
      : Handler(nullptr, std::move(logs), std::move(reports)) {}
  Handler(const Handler&) = delete;
  Handler& operator=(const Handler&) = delete;

  // Applies the whole configuration: the query logger, the persisted-query processor, the
  // response cache and the session settings (a new token check and session cache whenever a
  // token service is named). Requests that started before keep the components they started
  // with; an apply never waits for them.
  void SetConfig(const Config& config);

  // Answers the batch. The answer has been handed to reporting and the query log when this
  // returns; nothing changes the batch or the answer afterwards.
  Task<std::shared_ptr<ResponseBatch>> Query(origin::Origin& origin,
                                             const vorundhttp::Request& request,
                                             std::shared_ptr<QueryBatch> batch);

  // Hands an answer that the front end made itself to reporting and the query log.
  void Log(std::shared_ptr<QueryBatch> batch, std::shared_ptr<ResponseBatch> answer,
           const vorundhttp::Request& request);

  // The request's session ID under the current configuration: NoSession without session
  // settings or without a token; ErrAuthenticationFailed when the token is refused; any other
  // error when it could not be checked.
  Task<Result<std::string>> getValidatedSessionID(const vorundhttp::Request& request);

  // The cache writes, persisted-query saves and session-cache writes still running (shutdown
  // waits for them).
  platform::io::TaskGroup& BackgroundTasks() { return background_; }

  // What one request uses, taken once when it starts.
  struct Components {
    std::shared_ptr<const Config::SessionAuth> sessionAuth;  // none: no sessions
    std::shared_ptr<auth::TokenCheck> tokenCheck;            // none: the token is the ID
    std::shared_ptr<caching::SessionCache> sessionCache;     // none: every token is checked
    std::shared_ptr<caching::QueryResponseCache> responseCache;
    std::shared_ptr<caching::PersistedQueryProcessor> persistedQueries;
    std::shared_ptr<logging::QueryLogger> queryLogger;
  };

 private:
  std::shared_ptr<const Components> components() const;
  Task<Result<std::string>> validatedSessionID(const Components& c,
                                               const vorundhttp::Request& request);
  Task<void> run(const Components& c, origin::Origin& origin, const vorundhttp::Request& request,
                 QueryBatch& batch, ResponseBatch& answer);
  void handOff(const Components& c, std::shared_ptr<QueryBatch> batch,
               std::shared_ptr<ResponseBatch> answer, const vorundhttp::Request& request);

  const std::shared_ptr<caching::Stores> stores_;
  const std::shared_ptr<logging::Logs> logs_;
  const std::shared_ptr<ReportSink> reports_;
  platform::io::TaskGroup background_{kMaxBackgroundTasks};

  mutable std::mutex configMu_;  // guards the pointers only, never held across a wait
  std::shared_ptr<const Components> components_;
  // Kept with their contents (and the Vary names) while configurations keep them enabled.
  std::shared_ptr<caching::QueryResponseCache> responseCache_;
  std::shared_ptr<caching::PersistedQueryProcessor> persistedQueries_;
};

// The answer to a query with a processing error (syntax errors, "query not found"): those
// errors as records and in their map form, in order, ended now.
std::shared_ptr<Response> ProcessingErrorResponse(const graphqlerr::ProcessingError& error);

// Whether some store user relies on the default store: false exactly when the persisted
// queries name their store, the query cache names its public store, and either there is no
// session authentication or the cache names its private store and, with a token service, the
// session store is named. "disabled" counts as a name.
bool NeedsDefaultStore(const Config& config);

// Checks the session-auth, query-cache and persisted-query sections against the names of the
// configured stores; the first error found.
Error CheckHandlerConfig(const NameSet& store_names, const Config& config);

}  // namespace vorund::graphql::handler
