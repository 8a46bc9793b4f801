#include "graphql/handler/handler.h"

#include <boost/asio/this_coro.hpp>
#include <mutex>
#include <utility>
#include <vector>

#include "clocktools/clock.h"
#include "graphql/handler/query_log.h"
#include "logging/logger.h"

namespace vorund::graphql::handler {

namespace {

using Clock = std::chrono::system_clock;

constexpr std::string_view kDisabled = "disabled";

// The answer at a position that the origin's batch does not cover.
constexpr std::string_view kNoOriginAnswer = "no answer from the origin for this query";

// The answer to a GET request that would run a mutation: a link or an image on another site
// can make a browser send a GET, so only a POST may change data.
constexpr std::string_view kMutationOverGET = "mutations are not allowed over GET; use POST";

logging::Logger& log() { return logging::ProcessLogger(); }

bool debugOn() { return log().Enabled(logging::Level::kDebug); }

}  // namespace

std::shared_ptr<Response> ProcessingErrorResponse(const graphqlerr::ProcessingError& error) {
  auto response = std::make_shared<Response>();
  response->EndTime = Clock::now();
  response->ParsedErrors = error.Errors;
  for (const graphqlerr::Error& e : error.Errors) response->Errors.push_back(e.ToMap());
  return response;
}

namespace {

ResponseBatch statusBatch(int code) {
  ResponseBatch b;
  b.Code = code;
  b.Header = std::make_shared<const platform::Header>();
  return b;
}

// An empty name and "disabled" pass without a lookup, so only a real store name has to be in the
// set.
bool namesStore(std::string_view name, const NameSet& stores) {
  return name.empty() || name == kDisabled || stores.count(std::string(name)) > 0;
}

Error checkSessionAuth(const NameSet& stores, const Config& config) {
  if (!config.has_sessionauth()) return Error();
  const Config::SessionAuth& s = config.sessionauth();
  if (s.header().empty() && s.cookie().empty()) {
    return Error::New("must set header or cookie in sessionAuth");
  }
  if (!s.header().empty() && !s.cookie().empty()) {
    return Error::New("either header or cookie must be set in sessionAuth, not both");
  }
  if (!namesStore(s.store(), stores)) {
    return Error::New("invalid cache store for sessionAuth: " + s.store() + " not found");
  }
  return Error();
}

// The private store has two conditions, checked in order: its name must be known, then sessionAuth
// must be set. An empty or disabled private store skips both.
Error checkQueryResponseCache(const NameSet& stores, const Config& config) {
  if (!config.has_querycache()) return Error();
  const Config::QueryResponseCache& q = config.querycache();
  const std::string& priv = q.privatefullquerystore();
  if (!priv.empty() && priv != kDisabled) {
    if (stores.count(priv) == 0) {
      return Error::New("invalid query cache config: private store " + priv + " not found");
    }
    if (!config.has_sessionauth()) {
      return Error::New(
          "invalid query cache config: privateFullQueryStore may only be set if sessionAuth is "
          "defined");
    }
  }
  if (!namesStore(q.publicfullquerystore(), stores)) {
    return Error::New("invalid query cache config: public store " + q.publicfullquerystore() +
                      " not found");
  }
  return Error();
}

Error checkPersistedQueries(const NameSet& stores, const Config& config) {
  if (!config.has_persistedqueries()) return Error();
  const std::string& store = config.persistedqueries().store();
  if (!namesStore(store, stores)) {
    return Error::New("invalid persisted query cache: store " + store + " not found");
  }
  return Error();
}

}  // namespace

Handler::Handler(std::shared_ptr<caching::Stores> stores, std::shared_ptr<logging::Logs> logs,
                 std::shared_ptr<ReportSink> reports)
    : stores_(std::move(stores)),
      logs_(std::move(logs)),
      reports_(std::move(reports)),
      components_(std::make_shared<const Components>()) {
  background_.SetErrorHandler([](std::string_view what) {
    log().Warn("Query not stored to query cache.", {{"error", Error::New(std::string(what))}});
  });
}

void Handler::SetConfig(const Config& config) {
  auto c = std::make_shared<Components>();
  c->queryLogger = logs_ ? logs_->QueryLogger() : nullptr;
  // Sessions: a token service gets a new check (with its own connections) and, unless its
  // store is disabled, a new session cache on every apply.
  if (config.has_sessionauth()) {
    c->sessionAuth = std::make_shared<const Config::SessionAuth>(config.sessionauth());
    if (!c->sessionAuth->tokenauthurl().empty()) {
      c->tokenCheck = auth::NewHTTPTokenCheck(c->sessionAuth->tokenauthurl());
      if (c->sessionAuth->store() != kDisabled) {
        c->sessionCache = std::make_shared<caching::SessionCache>(stores_);
        c->sessionCache->SetConfig(*c->sessionAuth);
      }
    }
  }
  std::lock_guard lock(configMu_);
  if (stores_) {
    // An absent section reads as all defaults.
    const Config::PersistedQueries& pq = config.persistedqueries();
    if (pq.store() == kDisabled) {
      persistedQueries_ = nullptr;
    } else {
      if (!persistedQueries_) {
        persistedQueries_ = std::make_shared<caching::PersistedQueryProcessor>(stores_);
      }
      persistedQueries_->SetConfig(pq);
    }
    const Config::QueryResponseCache& qc = config.querycache();
    const bool sessionAuth = config.has_sessionauth();
    const bool publicOn = qc.publicfullquerystore() != kDisabled;
    const bool privateOn = qc.privatefullquerystore() != kDisabled && sessionAuth;
    if (publicOn || privateOn) {
      if (!responseCache_) {
        responseCache_ =
            std::make_shared<caching::QueryResponseCache>(stores_, clocktools::NewNormal());
      }
      responseCache_->SetConfig(qc, sessionAuth);
    } else {
      responseCache_ = nullptr;
    }
  }
  c->persistedQueries = persistedQueries_;
  c->responseCache = responseCache_;
  components_ = std::move(c);
}

std::shared_ptr<const Handler::Components> Handler::components() const {
  std::lock_guard lock(configMu_);
  return components_;
}

Task<std::shared_ptr<ResponseBatch>> Handler::Query(origin::Origin& origin,
                                                    const vorundhttp::Request& request,
                                                    std::shared_ptr<QueryBatch> batch) {
  std::shared_ptr<const Components> c = components();
  auto answer = std::make_shared<ResponseBatch>();
  co_await run(*c, origin, request, *batch, *answer);
  handOff(*c, batch, answer, request);
  co_return answer;
}

namespace {

// The client's token: the first value of the configured header (the name in any letter case),
// or the value of the first cookie of the configured name; "" when the request has none.
std::string sessionToken(const Config::SessionAuth& s, const vorundhttp::Request& request) {
  if (!s.header().empty()) return request.header.Get(s.header());
  Result<vorundhttp::Cookie> cookie = request.GetCookie(s.cookie());
  return cookie.ok() ? std::move(cookie->value) : std::string();
}

// Stores a validated token's session ID, in a task of its own.
Task<void> storeSession(std::shared_ptr<caching::SessionCache> cache, std::string token,
                        std::string session, std::chrono::nanoseconds ttl) {
  Error e = co_await cache->Put(token, session, ttl);
  if (e) {
    log().Error("Error storing session to cache.", {{"error", e}});
  }
}

}  // namespace

Task<Result<std::string>> Handler::getValidatedSessionID(const vorundhttp::Request& request) {
  std::shared_ptr<const Components> c = components();
  Result<std::string> id = co_await validatedSessionID(*c, request);
  co_return id;
}

Task<Result<std::string>> Handler::validatedSessionID(const Components& c,
                                                      const vorundhttp::Request& request) {
  if (!c.sessionAuth) co_return std::string(kNoSession);
  std::string token = sessionToken(*c.sessionAuth, request);
  if (token.empty()) co_return std::string(kNoSession);
  if (token == auth::AuthenticatedPublic) {
    log().Warn("Received internal sessionID from client.", {{"sessionID", token}});
    co_return ErrAuthenticationFailed();
  }
  if (!c.tokenCheck) co_return token;

  if (c.sessionCache) {
    Result<std::string> cached = co_await c.sessionCache->Get(token);
    if (!cached.ok()) co_return cached.error();
    // An entry holding the internal ID is refused like the same answer from the service.
    if (cached.value() == auth::AuthenticatedPublic) co_return ErrAuthenticationFailed();
    if (!cached.value().empty()) co_return std::move(cached).value();
  }

  log().Debug("Checking session token validity upstream");
  const auth::Request check{token};
  Result<std::optional<auth::Response>> checked = co_await c.tokenCheck->Check(check);
  if (!checked.ok()) co_return checked.error();
  if (!checked.value()) co_return ErrAuthenticationFailed();
  std::string session = checked.value()->id.empty() ? token : checked.value()->id;
  // The internal ID would put the client into the public answers of every session.
  if (session == auth::AuthenticatedPublic) {
    log().Warn("Received internal sessionID from token service.");
    co_return ErrAuthenticationFailed();
  }
  if (c.sessionCache) {
    platform::io::Executor ex = co_await boost::asio::this_coro::executor;
    const std::chrono::nanoseconds ttl = auth::SessionLifetime(checked.value()->ttl);
    if (!background_.Spawn(ex, storeSession(c.sessionCache, token, session, ttl))) {
      log().Error("Error storing session to cache.",
                  {{"error", Error::New("too many cache writes in flight")}});
    }
  }
  co_return session;
}

namespace {

// Stores one fresh answer in the response cache, in a task of its own.
Task<void> storeAnswer(std::shared_ptr<caching::QueryResponseCache> cache, std::string session,
                       std::string originName, std::shared_ptr<QueryBatch> one,
                       std::shared_ptr<ResponseBatch> store) {
  Result<bool> stored =
      co_await cache->Put(std::move(session), std::move(originName), *one, *store);
  if (!stored.ok()) {
    log().Warn("Query not stored to query cache.", {{"error", stored.error()}});
  }
}

}  // namespace

Task<void> Handler::run(const Components& c, origin::Origin& origin,
                        const vorundhttp::Request& request, QueryBatch& batch,
                        ResponseBatch& answer) {
  // The session.
  Result<std::string> id = co_await validatedSessionID(c, request);
  if (!id.ok()) {
    if (id.error().Is(ErrAuthenticationFailed())) {
      answer = NewErrorResponseBatch("unauthorized", 401);
    } else {
      log().Warn("Error validating session ID.", {{"error", id.error()}});
      answer = NewErrorResponseBatch("authentication failed", 401);
    }
    co_return;
  }
  const std::string session = std::move(id).value();

  // Persisted queries, and what answers a hash-only query whose text is unknown.
  if (c.persistedQueries) {
    Result<bool> loaded = co_await c.persistedQueries->Process(batch);
    if (!loaded.ok()) {
      log().Warn("Error processing persisted queries", {{"error", loaded.error()}});
    }
    if (debugOn()) {
      log().Debug("Persisted query processor scanned batch.",
                  {{"loaded", loaded.ok() && loaded.value()}});
    }
  }
  // Made at its first use: most batches have every text.
  std::shared_ptr<Response> noQueryAnswer;
  auto noQuery = [&]() -> const std::shared_ptr<Response>& {
    if (!noQueryAnswer) {
      noQueryAnswer = NewErrorResponse(c.persistedQueries ? "PersistedQueryNotFound"
                                                          : "PersistedQueryNotSupported");
    }
    return noQueryAnswer;
  };

  // Every text is known now, the loaded ones included: a GET that would run a mutation is
  // refused before the cache or the origin sees any of its queries.
  if (request.method == "GET") {
    for (const std::shared_ptr<graphql::Query>& q : batch.Queries) {
      if (q && q->ForwardsMutation()) {
        answer = NewErrorResponseBatch(kMutationOverGET, 405);
        auto header = std::make_shared<platform::Header>();
        header->Set("Allow", "POST");
        answer.Header = std::move(header);
        co_return;
      }
    }
  }
  // Texts sent with their hash are saved only for a batch that is going to run.
  if (c.persistedQueries) {
    platform::io::Executor ex = co_await boost::asio::this_coro::executor;
    for (Task<void>& save : c.persistedQueries->Saves(batch)) {
      if (!background_.Spawn(ex, std::move(save))) {
        log().Warn("Error saving to persisted query cache.",
                   {{"error", Error::New("too many background writes in flight")}});
      }
    }
  }
  const std::string originName = c.responseCache ? origin.Name() : std::string();

  const size_t n = batch.Queries.size();
  answer.Responses.assign(n, nullptr);
  std::shared_ptr<QueryBatch> misses = batch.NewBatchWithSameHTTPMetadata({});
  std::vector<size_t> positions;

  for (size_t i = 0; i < n; ++i) {
    const std::shared_ptr<graphql::Query>& q = batch.Queries[i];
    if (!q) {
      answer.Responses[i] = noQuery();
      continue;
    }
    if (q->ParseError) {
      answer.Responses[i] = ProcessingErrorResponse(*q->ParseError);
      answer.MergeHTTPMetadata(statusBatch(400));
      continue;
    }
    if (!q->NoCache && c.responseCache) {
      auto one = batch.NewBatchWithSameHTTPMetadata({q});
      Result<std::shared_ptr<ResponseBatch>> cached =
          co_await c.responseCache->Get(session, originName, *one);
      if (!cached.ok()) {
        log().Warn("Error reading from query cache.", {{"error", cached.error()}});
      } else if (cached.value() && !cached.value()->Responses.empty()) {
        if (debugOn()) {
          log().Debug("Serving response from query cache.",
                      {{"signature", q->Signature()}, {"queryHash", HexLower(q->QueryHash)}});
        }
        answer.MergeHTTPMetadata(*cached.value());
        answer.Responses[i] = cached.value()->Responses.front();
        continue;
      }
    }
    if (q->Parsed) {
      misses->Queries.push_back(q);
      positions.push_back(i);
    } else {
      answer.Responses[i] = noQuery();
    }
  }

  const size_t m = misses->Queries.size();
  if (m == 0) {
    if (answer.Code == 0) answer.Code = 200;
    answer.SetCacheHTTPHeaders();
    if (debugOn()) {
      log().Debug("Query batch served from cache.", {{"batchSize", n}, {"cacheHits", n - m}});
    }
    co_return;
  }

  if (debugOn()) {
    log().Debug("Query batch not served from cache.", {{"batchSize", n}, {"cacheHits", n - m}});
  }
  misses->Batched = m > 1;
  auto fromOrigin = std::make_shared<ResponseBatch>(co_await origin.Query(misses));
  if (fromOrigin->Code == 0) fromOrigin->Code = 200;
  answer.MergeHTTPMetadata(*fromOrigin);
  platform::io::Executor ex = co_await boost::asio::this_coro::executor;
  for (size_t j = 0; j < m; ++j) {
    std::shared_ptr<Response> r = fromOrigin->Get(j);
    if (!r) r = NewErrorResponse(kNoOriginAnswer);
    answer.Responses[positions[j]] = r;
    if (c.responseCache) {
      auto one = misses->NewBatchWithSameHTTPMetadata({misses->Queries[j]});
      auto store = std::make_shared<ResponseBatch>();
      store->Responses = {r};
      store->Code = fromOrigin->Code;
      store->Header = fromOrigin->Header;
      // The write never holds up the answer; too many in flight and it is dropped.
      if (!background_.Spawn(ex, storeAnswer(c.responseCache, session, originName, one, store))) {
        log().Warn("Query not stored to query cache.",
                   {{"error", Error::New("too many cache writes in flight")}});
      }
    }
  }
  answer.SetCacheHTTPHeaders();
}

void Handler::Log(std::shared_ptr<QueryBatch> batch, std::shared_ptr<ResponseBatch> answer,
                  const vorundhttp::Request& request) {
  std::shared_ptr<const Components> c = components();
  handOff(*c, std::move(batch), std::move(answer), request);
}

void Handler::handOff(const Components& c, std::shared_ptr<QueryBatch> batch,
                      std::shared_ptr<ResponseBatch> answer, const vorundhttp::Request& request) {
  if (reports_) reports_->Process(batch, answer, request);
  if (c.queryLogger && batch && answer) c.queryLogger->QueryLog(QueryLogRecords(*batch, *answer));
}

// True if a feature relies on a store with an empty name; a missing block counts as empty,
// "disabled" does not. With persistedQueries.store and publicFullQueryStore both "disabled" and no
// sessionAuth the result is false; adding sessionAuth with an unset private store makes it true.
bool NeedsDefaultStore(const Config& config) {
  if (!config.has_persistedqueries() || config.persistedqueries().store().empty()) return true;
  if (!config.has_querycache() || config.querycache().publicfullquerystore().empty()) return true;
  if (!config.has_sessionauth()) return false;
  if (config.querycache().privatefullquerystore().empty()) return true;
  // The session store's name matters only when a token URL is set.
  return !config.sessionauth().tokenauthurl().empty() && config.sessionauth().store().empty();
}

// Stops at the first error, in the order session, query cache, persisted queries.
Error CheckHandlerConfig(const NameSet& store_names, const Config& config) {
  if (Error e = checkSessionAuth(store_names, config)) return e;
  if (Error e = checkQueryResponseCache(store_names, config)) return e;
  return checkPersistedQueries(store_names, config);
}

}  // namespace vorund::graphql::handler
