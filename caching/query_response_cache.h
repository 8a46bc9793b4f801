#pragma once

// The query response cache: whole answers to single GraphQL queries, stored when the origin
// marked them cacheable and served again to requests with the same query hash, operation name
// and variables, in the same scope, with the same values of the request headers that answers
// have named in "Vary".
//
// Scopes: a request without a session reads and writes the public entry of requests without a
// session; a request with a session reads its private entry first, then the public entry of
// requests with a session ("authenticatedPublic"). Public answers are never shared between
// requests with and without a session.
//
// Stored records are a wire format (proxies sharing memcached read each other's entries): a
// CBOR map of seven keys in the "S" envelope (see envelope.h).

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "caching/cache.h"
#include "caching/stores.h"
#include "clocktools/clock.h"
#include "graphql/query_batch.h"
#include "graphql/response_batch.h"
#include "platform/cachecontrol/http_time.h"
#include "platform/json/record.h"
#include "platform/json/value.h"

namespace vorund::caching {

// The scope text of requests without a session.
inline constexpr std::string_view kNoSession = "";
// The scope text of public answers to requests that have a session.
inline constexpr std::string_view kAuthenticatedPublic = "authenticatedPublic";

// The stored record of one answer.
struct cachedResponse {
  int64_t CacheMaxAge = 0;  // nanoseconds
  int64_t CachePolicy = 0;
  platform::Time CachedTime;
  int64_t Code = 0;
  std::optional<platform::json::Map> ResponseData;
  std::optional<std::map<std::string, std::vector<std::string>>> ResponseHeader;
  std::optional<std::map<std::string, std::string>> VaryRequestHeader;

  static constexpr auto Fields() {
    namespace j = platform::json;
    return std::tuple{j::Field("CacheMaxAge", &cachedResponse::CacheMaxAge),
                      j::Field("CachePolicy", &cachedResponse::CachePolicy),
                      j::Field("CachedTime", &cachedResponse::CachedTime),
                      j::Field("Code", &cachedResponse::Code),
                      j::Field("ResponseData", &cachedResponse::ResponseData),
                      j::Field("ResponseHeader", &cachedResponse::ResponseHeader),
                      j::Field("VaryRequestHeader", &cachedResponse::VaryRequestHeader)};
  }
};

// The header names seen in "Vary" headers of answers, in canonical form. Names are only ever
// added; readers take the current list without a lock.
class varyTracker {
 public:
  varyTracker() : names_(std::make_shared<const std::vector<std::string>>()) {}

  // The names, in ascending byte order.
  std::shared_ptr<const std::vector<std::string>> Names() const { return names_.load(); }
  // Adds the names not yet known, logging an info line for each.
  void Add(const std::set<std::string>& names);

 private:
  mutable std::shared_mutex mu;  // serialises writers; readers use names_
  std::atomic<std::shared_ptr<const std::vector<std::string>>> names_;
};

// The cache key of a query for one scope: "q", the 32-byte query hash and, when the extra data
// (operation name, origin name, scope text, variables, the tracked "Vary" headers' request
// values) has an entry, the SHA-256 digest of its JSON form and a line feed. `vary` holds header
// names in ascending byte order, each once (as the tracker gives them). Fails when the
// variables have no JSON form (NaN or infinite numbers).
Result<std::string> queryCacheKey(const graphql::Query& query, std::string_view origin,
                                  std::string_view scope, const std::vector<std::string>& vary,
                                  const platform::Header& request_header);

class QueryResponseCache {
 public:
  using QueryCacheConfig = Config::QueryResponseCache;

  QueryResponseCache(std::shared_ptr<Stores> stores, std::shared_ptr<clocktools::Clock> clock);
  QueryResponseCache(const QueryResponseCache&) = delete;
  QueryResponseCache& operator=(const QueryResponseCache&) = delete;

  // Takes the public and private stores from the registry; the private one only with session
  // authentication. A store name that the registry lacks stops the process (the configuration
  // check rules it out).
  void SetConfig(const QueryCacheConfig& config, bool session_auth);

  // The cached answer batch for a batch of exactly one query, nullptr on a miss. `origin` is
  // the name of the origin the query would go to ("" for an unnamed one).
  Task<Result<std::shared_ptr<graphql::ResponseBatch>>> Get(std::string session_id,
                                                            std::string origin,
                                                            const graphql::QueryBatch& batch);
  // Stores the one answer of `answer` for the one query of `batch` when it may be cached;
  // whether it was stored.
  Task<Result<bool>> Put(std::string session_id, std::string origin,
                         const graphql::QueryBatch& batch, const graphql::ResponseBatch& answer);

  varyTracker& Vary() { return vary_; }

 private:
  struct Settings {
    std::shared_ptr<Cache> publicCache;
    std::shared_ptr<Cache> privateCache;
  };
  std::shared_ptr<const Settings> settings() const;
  // The answer batch in `stored` (read under `key`), nullptr when the request's values of the
  // headers the answer varies on differ from the stored ones.
  Result<std::shared_ptr<graphql::ResponseBatch>> readBack(std::string_view key,
                                                           std::string_view stored,
                                                           const platform::Header& request_header);

  const std::shared_ptr<Stores> stores_;
  const std::shared_ptr<clocktools::Clock> clock_;
  varyTracker vary_;
  mutable std::mutex configMu_;  // guards the pointer only
  std::shared_ptr<const Settings> settings_;
};

}  // namespace vorund::caching
