/*
 * Decides whether the answer to a single GraphQL query may be stored, and finds it again for later
 * requests that match. Put runs its refusal checks, adds the answer's Vary names to the shared
 * tracker, packs a record and writes it to the store its cache policy selects. Get builds a key
 * from the names tracked at that moment, reads the stores and passes the bytes to readBack, which
 * compares Vary values and works out the Age. Both sides must build identical keys, so a change in
 * queryCacheKey makes existing entries unreachable. Until SetConfig has run, both stores are null
 * and nothing is cached.
 */
#include "caching/query_response_cache.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "caching/envelope.h"
#include "cbor/cbor.h"
#include "logging/logger.h"
#include "platform/ascii/ascii.h"
#include "platform/bytecache/bytecache.h"
#include "platform/header/header.h"
#include "platform/json/writer.h"
#include "platform/memo/decoded_memo.h"
#include "transport/time_codec.h"

namespace vorund::caching {

namespace {

namespace json = platform::json;
using graphql::Query;
using graphql::QueryBatch;
using graphql::Response;
using graphql::ResponseBatch;

// A store configured under exactly this name is left null, which Get treats as a miss and Put as a
// refusal.
constexpr std::string_view kDisabled = "disabled";

logging::Logger& log() { return logging::ProcessLogger(); }

// Asked before debug fields are built, so that signatures and policy names are computed only when
// the line is wanted.
bool debugOn() { return log().Enabled(logging::Level::kDebug); }

// A broken promise between the pipeline and the cache: nothing sensible can go on.
[[noreturn]] void stop(std::string_view message) {
  // The length is passed along because a string_view need not end in a null byte.
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::abort();
}

std::string policyName(graphql::CacheScope scope) {
  return zuv::vorund::proto::Trace::CachePolicy::Scope_Name(scope);
}

void notCaching(std::string_view reason) {
  if (debugOn()) log().Debug(reason);
}

// The rounded whole seconds of a duration, halves away from zero.
int64_t roundSeconds(std::chrono::nanoseconds d) {
  const int64_t ns = d.count();
  // Division truncates toward zero and the remainder keeps the sign, so 1.5 s gives 1 and
  // 500000000 and returns 2, while -1.5 s gives -1 and -500000000 and returns -2. 1.499 s stays at
  // 1.
  const int64_t whole = ns / 1000000000;
  const int64_t rest = ns % 1000000000;
  if (rest >= 500000000) return whole + 1;
  if (rest <= -500000000) return whole - 1;
  return whole;
}

// The names an answer's "Vary" headers list, trimmed and canonical, empty parts dropped.
std::set<std::string> varyNames(const platform::Header* header) {
  std::set<std::string> names;
  if (header == nullptr) return names;
  for (const std::string& value : header->Values("Vary")) {
    size_t start = 0;
    // The comparison is <= so that the last part, which has no comma after it, is handled too: its
    // end becomes size(), start moves to size() + 1 and the loop ends.
    while (start <= value.size()) {
      size_t comma = value.find(',', start);
      if (comma == std::string::npos) comma = value.size();
      std::string_view part(value.data() + start, comma - start);
      while (!part.empty() && (part.front() == ' ' || part.front() == '\t' ||
                               part.front() == '\r' || part.front() == '\n')) {
        part.remove_prefix(1);
      }
      while (!part.empty() && (part.back() == ' ' || part.back() == '\t' || part.back() == '\r' ||
                               part.back() == '\n')) {
        part.remove_suffix(1);
      }
      // The canonical form merges spellings, so "accept-language" and "Accept-Language" become one
      // entry. A "*" is kept as a name like the others.
      if (!part.empty()) names.insert(platform::CanonicalHeaderKey(part));
      start = comma + 1;
    }
  }
  return names;
}

// Appends the SHA-256 digest of a key's extra-data text. The same query with the same variables
// comes again and again, and looking its digest up costs less than hashing the text anew.
void appendExtraDataDigest(std::string_view text, std::string* key) {
  // One memo for each thread, so no lock is needed. The text is passed both as the key and as the
  // content to digest.
  thread_local platform::DecodedMemo<std::string, 64> recent;
  auto digest = [](std::string_view t, std::string* out) {
    *out = graphql::SHA256Digest(t);
    // Empty only when OpenSSL failed: not kept, tried again next time.
    return out->empty() ? Error::New("no digest") : Error();
  };
  std::string own;
  // A failed digest appends nothing, as the empty digest it stands for.
  if (Result<std::string*> kept = recent.Get(text, text, digest, &own); kept.ok()) {
    key->append(**kept);
  }
}

}  // namespace

// Works in two stages: a look at the current list without a lock, which is enough once the names
// are known, then a copy, merge and swap under the lock. A published list is never modified, so a
// reader holding a pointer from Names() keeps a stable view.
void varyTracker::Add(const std::set<std::string>& names) {
  if (names.empty()) return;
  {
    std::shared_ptr<const std::vector<std::string>> known = names_.load();
    bool all = true;
    for (const std::string& n : names) {
      // The binary search needs a sorted list. The first list is empty and later ones are copied
      // from a std::set, so the order holds.
      if (!std::binary_search(known->begin(), known->end(), n)) {
        all = false;
        break;
      }
    }
    if (all) return;
  }
  std::unique_lock lock(mu);
  // Loaded again under the lock, because another writer may have published names since the check
  // above; merging into the older list would lose them.
  std::shared_ptr<const std::vector<std::string>> known = names_.load();
  std::set<std::string> merged(known->begin(), known->end());
  std::vector<std::string> added;
  for (const std::string& n : names) {
    // Collects only the names this call really added, so a name that two threads bring at once is
    // logged by one of them.
    if (merged.insert(n).second) added.push_back(n);
  }
  if (added.empty()) return;
  names_.store(std::make_shared<const std::vector<std::string>>(merged.begin(), merged.end()));
  for (const std::string& n : added) {
    log().Info(
        "Query response cache observed new Vary header in GraphQL response. Future cache "
        "operations will separate requests with different values for this header, and will "
        "miss previously cached responses to requests with this header.",
        {{"header", n}});
  }
}

// The fixed part comes first, and a query with nothing extra returns with a key of 33 bytes.
// Otherwise the extra data is written as JSON and hashed, which brings the key to 65 bytes however
// long the variables are.
Result<std::string> queryCacheKey(const Query& query, std::string_view origin,
                                  std::string_view scope, const std::vector<std::string>& vary,
                                  const platform::Header& request_header) {
  std::string key;
  key.reserve(1 + 32 + 32);
  key.push_back('q');
  key.append(query.QueryHash);
  const std::string& operation = query.Serialized.OperationName;
  const json::Map& variables = query.Serialized.Variables;
  // BeginMap is given this count, so it must use the same conditions as the writes below. A
  // session "s1" with variables and nothing else gives 2.
  const size_t entries = (operation.empty() ? 0 : 1) + (origin.empty() ? 0 : 1) +
                         (scope.empty() ? 0 : 1) + (variables.empty() ? 0 : 1) +
                         (vary.empty() ? 0 : 1);
  if (entries == 0) return key;
  // The extra data's JSON form, written straight from its parts: the entries in ascending
  // byte order of their keys, as the JSON writer orders every map.
  std::string text;
  json::Writer w(&text, json::kDefaultMaxDepth);
  w.BeginMap(entries);
  // A new entry has to be placed by byte order and counted above. "operationName" precedes
  // "origin" because p sorts before r.
  if (!operation.empty()) {
    w.Key("operationName");
    w.String(operation);
  }
  if (!origin.empty()) {
    w.Key("origin");
    w.String(origin);
  }
  if (!scope.empty()) {
    // For the public entry that sessions share, this value is kAuthenticatedPublic and not a
    // session id.
    w.Key("sessionID");
    w.String(scope);
  }
  if (!variables.empty()) {
    w.Key("variables");
    json::Codec<json::Map>::Write(variables, w);
  }
  if (!vary.empty()) {
    // The tracker keeps its names sorted and unique.
    w.Key("vary");
    w.BeginMap(vary.size());
    for (const std::string& name : vary) {
      w.Key(name);
      // An absent header is written as an empty string, so a request without the header and one
      // with an empty value get the same key.
      w.String(request_header.Get(name));
    }
    w.EndMap();
  }
  w.EndMap();
  // The writer keeps its error until asked, so one check after the last EndMap covers all the
  // writes, including those of nested variables.
  if (w.error()) return w.error();
  // The line feed is part of the hashed text. Leaving it out would change each key that has extra
  // data.
  text.push_back('\n');
  appendExtraDataDigest(text, &key);
  return key;
}

// The settings start as an empty object and not as a null pointer, so Get and Put can dereference
// them before SetConfig has run.
QueryResponseCache::QueryResponseCache(std::shared_ptr<Stores> stores,
                                       std::shared_ptr<clocktools::Clock> clock)
    : stores_(std::move(stores)),
      clock_(std::move(clock)),
      settings_(std::make_shared<const Settings>()) {}

// Builds a complete new Settings and swaps the pointer last. Calls already under way finish with
// the stores they took, and no reader sees one store from the old configuration beside one from
// the new.
void QueryResponseCache::SetConfig(const QueryCacheConfig& config, bool session_auth) {
  auto s = std::make_shared<Settings>();
  const std::string& pub = config.publicfullquerystore();
  if (pub != kDisabled) {
    // A null registry and an unknown name both end in a null store and stop the process; only
    // "disabled" skips the lookup.
    s->publicCache = stores_ ? stores_->Get(pub) : nullptr;
    if (!s->publicCache) stop("public cache store " + pub + " missing");
  }
  const std::string& priv = config.privatefullquerystore();
  if (priv != kDisabled && session_auth) {
    s->privateCache = stores_ ? stores_->Get(priv) : nullptr;
    if (!s->privateCache) stop("private cache store " + priv + " missing");
  }
  std::lock_guard lock(configMu_);
  settings_ = std::move(s);
}

// Copies the pointer and releases the lock on return, so the lock is not held across a store call
// or a suspension.
std::shared_ptr<const QueryResponseCache::Settings> QueryResponseCache::settings() const {
  std::lock_guard lock(configMu_);
  return settings_;
}

namespace {

// The key of `query` for `scope`, or none when its extra data has no JSON form (logged).
std::optional<std::string> keyOrWarn(const Query& query, std::string_view origin,
                                     std::string_view scope, const std::vector<std::string>& vary,
                                     const platform::Header& request_header) {
  Result<std::string> key = queryCacheKey(query, origin, scope, vary, request_header);
  if (!key.ok()) {
    // A key that cannot be built is a warning and not an error: Get then reports a miss and Put
    // reports that nothing was stored.
    log().Warn("Error extra data for query cache key.", {{"error", key.error()}});
    return std::nullopt;
  }
  return std::move(*key);
}

}  // namespace

// Looks at one entry without a session and at up to two with one. The session id and origin are
// taken by value and live in the coroutine frame, while batch is a reference that the caller must
// keep alive until the task ends. A store error is returned at once and not treated as a miss.
Task<Result<std::shared_ptr<ResponseBatch>>> QueryResponseCache::Get(std::string session_id,
                                                                     std::string origin,
                                                                     const QueryBatch& batch) {
  if (batch.Queries.size() != 1) stop("QueryResponseCache.Get got multi-query batch");
  const Query& query = *batch.Queries.front();
  const platform::Header& header = *batch.Header;
  std::shared_ptr<const Settings> s = settings();
  // One snapshot of the names serves both lookups, so a name added while the first one waits does
  // not affect this call.
  std::shared_ptr<const std::vector<std::string>> vary = vary_.Names();
  std::shared_ptr<ResponseBatch> none;

  std::optional<std::string> stored;
  // Kept beside the bytes because readBack needs the key to find an earlier decoding.
  std::string storedKey;
  if (session_id.empty()) {
    if (!s->publicCache) co_return none;
    std::optional<std::string> key = keyOrWarn(query, origin, kNoSession, *vary, header);
    if (!key) co_return none;
    Result<std::optional<std::string>> got = co_await s->publicCache->Get(*key);
    if (!got.ok()) co_return got.error();
    stored = std::move(*got);
    storedKey = std::move(*key);
  } else {
    if (s->privateCache) {
      std::optional<std::string> key = keyOrWarn(query, origin, session_id, *vary, header);
      if (!key) co_return none;
      Result<std::optional<std::string>> got = co_await s->privateCache->Get(*key);
      if (!got.ok()) co_return got.error();
      stored = std::move(*got);
      storedKey = std::move(*key);
    }
    // Reached after a private miss and also when there is no private store.
    if (!stored && s->publicCache) {
      std::optional<std::string> key =
          keyOrWarn(query, origin, kAuthenticatedPublic, *vary, header);
      if (!key) co_return none;
      Result<std::optional<std::string>> got = co_await s->publicCache->Get(*key);
      if (!got.ok()) co_return got.error();
      stored = std::move(*got);
      storedKey = std::move(*key);
    }
  }
  if (!stored) co_return none;
  co_return readBack(storedKey, *stored, header);
}

namespace {

// One stored answer, decoded: what every hit on the same stored bytes starts from.
struct decodedAnswer {
  int code = 0;
  std::shared_ptr<const platform::Header> header;  // as stored, never changed
  // Unset when the answer named no headers in Vary; readBack then compares nothing.
  std::optional<std::map<std::string, std::string>> vary;
  Response response;  // Data, CacheMaxAge and CachePolicy
  platform::Time cachedTime;
  // The header with the Age last computed for this entry, kept while that Age holds.
  int64_t age = 0;
  // Belongs to the elapsed seconds in age, which are not the Age text itself: with a stored Age of
  // 10 and 2 seconds elapsed, age is 2 and this header says 12.
  std::shared_ptr<const platform::Header> agedHeader;
};

// Fills in what does not depend on the request or the moment of the hit; EndTime and the Age are
// left to readBack. The two wrapped messages tell a bad envelope from a bad record.
Error decodeAnswer(std::string_view stored, decodedAnswer* out) {
  Result<EnvelopeDecoder> decoder = decompressionDecoder(stored);
  if (!decoder.ok()) return Error::Wrap("error reading response from cache", decoder.error());
  cachedResponse record;
  if (Error e = decoder->Decode(&record)) {
    return Error::Wrap("error deserializing response from cache", e);
  }
  out->code = static_cast<int>(record.Code);
  auto header = std::make_shared<platform::Header>();
  if (record.ResponseHeader) {
    for (auto& [name, values] : *record.ResponseHeader) header->SetRaw(name, std::move(values));
  }
  out->header = std::move(header);
  out->vary = std::move(record.VaryRequestHeader);
  if (record.ResponseData) out->response.Data = std::move(*record.ResponseData);
  out->response.CacheMaxAge = std::chrono::nanoseconds(record.CacheMaxAge);
  out->response.CachePolicy = static_cast<graphql::CacheScope>(record.CachePolicy);
  // Not read from the record, since whatever is decoded here came out of the cache.
  out->response.IsCacheHit = true;
  out->cachedTime = record.CachedTime;
  return Error();
}

}  // namespace

Result<std::shared_ptr<ResponseBatch>> QueryResponseCache::readBack(
    std::string_view key, std::string_view stored, const platform::Header& request_header) {
  // The header with the last Age is kept with the decoded answer: hits in the same second
  // share it.
  thread_local platform::DecodedMemo<decodedAnswer> recent;
  decodedAnswer own;
  Result<decodedAnswer*> decoded = recent.Get(key, stored, decodeAnswer, &own);
  if (!decoded.ok()) return decoded.error();
  decodedAnswer* d = *decoded;
  if (d->vary) {
    for (const auto& [name, value] : *d->vary) {
      // A second guard beside the key: the record says which request values its answer was made
      // for, and a difference is a miss, not an error.
      if (request_header.Get(name) != value) return std::shared_ptr<ResponseBatch>();
    }
  }
  const clocktools::Time now = clock_->Now();
  auto batch = std::make_shared<ResponseBatch>();
  batch->Code = d->code;
  // Copied so that each hit owns its Response. The end time differs between hits, and a caller
  // that changes the data must not change the shared decoding.
  auto response = std::make_shared<Response>(d->response);
  response->EndTime = now;
  batch->Responses.push_back(std::move(response));

  batch->Header = d->header;
  const platform::Time current = platform::Time::FromSystemClock(now);
  // Passes over records without a time and those stamped later than this clock, as a proxy whose
  // clock runs ahead could write. What remains is a positive difference.
  if (d->cachedTime != platform::Time() && d->cachedTime.Before(current)) {
    const int64_t elapsed = roundSeconds(current.Sub(d->cachedTime));
    // Less than half a second rounds to 0, and the stored header then goes out unchanged.
    if (elapsed != 0) {
      if (d->agedHeader == nullptr || d->age != elapsed) {
        // Works on a copy, because batches handed out earlier may still share the stored header or
        // the previous aged one.
        auto header = std::make_shared<platform::Header>(*d->header);
        int64_t age = elapsed;
        // A stored Age that is no integer, or whose sum would overflow, is left out.
        if (std::optional<int64_t> stored = platform::ascii::ParseInt64(header->Get("Age"))) {
          int64_t sum = 0;
          // With 2 seconds elapsed, a stored "10" gives 12, while "x" or 9223372036854775807
          // leaves the age at 2.
          if (!__builtin_add_overflow(elapsed, *stored, &sum)) age = sum;
        }
        header->Set("Age", std::to_string(age));
        d->agedHeader = std::move(header);
        d->age = elapsed;
      }
      batch->Header = d->agedHeader;
    }
  }
  return batch;
}

// The first check that fails ends the call with one log line. False means the answer was refused;
// an error means that packing or storing failed. The batch and the answer must outlive the task,
// whereas the scope view below can point into session_id because that copy lives in the coroutine
// frame.
Task<Result<bool>> QueryResponseCache::Put(std::string session_id, std::string origin,
                                           const QueryBatch& batch, const ResponseBatch& answer) {
  if (batch.Queries.size() != 1) stop("QueryResponseCache.Put got multi-query batch");
  if (answer.Responses.size() != 1) stop("QueryResponseCache.Put got multi-response batch");
  const Query& query = *batch.Queries.front();
  const Response& response = *answer.Responses.front();
  const platform::Header* origin_header = answer.Header.get();

  if (answer.Code < 200 || answer.Code > 299) {
    notCaching("QueryResponseCache not caching: HTTP code is not success.");
    co_return false;
  }
  if (origin_header != nullptr && !origin_header->Get("WWW-Authenticate").empty()) {
    notCaching("QueryResponseCache not caching: Response has WWW-Authenticate header.");
    co_return false;
  }
  // Set-Cookie is meant for one client, and a cached copy would hand the same cookie to others.
  if (origin_header != nullptr && !origin_header->Get("Set-Cookie").empty()) {
    notCaching("QueryResponseCache not caching: Response has Set-Cookie header.");
    co_return false;
  }
  if (response.IsError()) {
    notCaching("QueryResponseCache not caching: Response has GraphQL errors.");
    co_return false;
  }
  if (response.CachePolicy == graphql::kScopeUnknown) {
    notCaching("QueryResponseCache not caching: Response overall cache policy is unknown.");
    co_return false;
  }
  // Negative ages are refused as well, so the lifetime passed to the store is positive.
  if (response.CacheMaxAge <= std::chrono::nanoseconds(0)) {
    if (debugOn()) {
      log().Debug(
          "QueryResponseCache not caching: Response overall cache maxAge is 0.",
          {{"signature", query.Signature()}, {"cachePolicy", policyName(response.CachePolicy)}});
    }
    co_return false;
  }

  const std::set<std::string> vary = varyNames(origin_header);
  // Must come before the key is built: the key then covers this answer's own names, and the next
  // Get looks under the same key. The names stay tracked even if the answer is refused further
  // down.
  vary_.Add(vary);

  cachedResponse record;
  record.CacheMaxAge = response.CacheMaxAge.count();
  record.CachePolicy = response.CachePolicy;
  record.CachedTime = platform::Time::FromSystemClock(clock_->Now());
  record.Code = answer.Code;
  // Empty data leaves the field unset, and decodeAnswer then leaves the response's data as it was
  // created.
  if (!response.Data.empty()) record.ResponseData = response.Data;
  if (origin_header != nullptr) {
    record.ResponseHeader.emplace(origin_header->begin(), origin_header->end());
  }
  if (!vary.empty()) {
    record.VaryRequestHeader.emplace();
    // Pairs the names from the answer with the values of this request, which readBack later
    // compares with those of the new request.
    for (const std::string& name : vary)
      (*record.VaryRequestHeader)[name] = batch.Header->Get(name);
  }
  Result<std::string> wrapped = snappyWrite(record, 0);
  if (!wrapped.ok()) co_return wrapped.error();

  // Taken once, so the null checks and the later write concern the same stores even if SetConfig
  // runs in between.
  std::shared_ptr<const Settings> s = settings();
  std::shared_ptr<Cache> store;
  std::string_view scope;
  if (response.CachePolicy == graphql::kScopePublic) {
    if (!s->publicCache) {
      notCaching(
          "QueryResponseCache not caching: Response is public and publicFullQueryStore is "
          "disabled.");
      co_return false;
    }
    store = s->publicCache;
    // Splits public answers in the same way as the lookups in Get.
    scope = session_id.empty() ? kNoSession : kAuthenticatedPublic;
  } else if (response.CachePolicy == graphql::kScopePrivate) {
    if (session_id.empty()) {
      notCaching(
          "QueryResponseCache not caching: Response is private despite lack of session on "
          "request");
      co_return false;
    }
    if (!s->privateCache) {
      notCaching(
          "QueryResponseCache not caching: Response is private and privateFullQueryStore is not "
          "configured.");
      co_return false;
    }
    store = s->privateCache;
    scope = session_id;
  } else {
    log().Warn("Surprising cache policy.", {{"cachePolicy", policyName(response.CachePolicy)}});
    co_return false;
  }

  std::optional<std::string> key = keyOrWarn(query, origin, scope, *vary_.Names(), *batch.Header);
  if (!key) co_return false;
  Error e = co_await store->Put(*key, *wrapped, response.CacheMaxAge);
  if (e) {
    // A value too large for the store counts as a refusal with a warning, while other store errors
    // go to the caller.
    if (e.Is(platform::bytecache::ErrLargeEntry())) {
      log().Warn(
          "QueryResponseCache not caching: This value is too big for the in-memory cache, which "
          "only stores values up to approximately 1/1024th of its total size. Increase "
          "cacheSize or use a Memcache store.");
      co_return false;
    }
    co_return Error::Wrap("error saving response to query cache", e);
  }
  if (debugOn()) {
    log().Debug("Stored to cache.", {{"ttl", response.CacheMaxAge},
                                     {"signature", query.Signature()},
                                     {"cachePolicy", policyName(response.CachePolicy)},
                                     {"size", wrapped->size()}});
  }
  co_return true;
}

}  // namespace vorund::caching
