/*
 * Loads and saves parsed queries under keys made from their hashes. Process collects the queries
 * that have a hash but no text, reads them all at once and fills them in through readBack. Saves
 * does the reverse for queries that came with a text, handing out tasks that encode and store the
 * record. Both work from a snapshot of the settings, so SetConfig can run at any time.
 */
#include "caching/persisted_queries.h"

#include <limits>
#include <utility>

#include "caching/envelope.h"
#include "cbor/cbor.h"
#include "logging/logger.h"
#include "platform/memo/decoded_memo.h"

namespace vorund::caching {

namespace {

using graphql::Query;
using graphql::QueryBatch;

logging::Logger& log() { return logging::ProcessLogger(); }

using SharedParsed = std::shared_ptr<const graphql::ParsedQuery>;

// Sets *out only after the whole record has decoded, so a failure never leaves a half-filled query
// behind.
Error decodeParsed(std::string_view stored, SharedParsed* out) {
  Result<EnvelopeDecoder> decoder = decompressionDecoder(stored);
  if (!decoder.ok()) return Error::Wrap("error reading query from cache", decoder.error());
  auto parsed = std::make_shared<graphql::ParsedQuery>();
  if (Error e = decoder->Decode(parsed.get())) return e;
  *out = std::move(parsed);
  return Error();
}

// Reads a stored record (found under `key`) into a hash-only query.
Error readBack(std::string_view key, std::string_view stored, Query& query) {
  // One memo per thread needs no lock. That holds because this is a plain function: with no
  // co_await in it, the work cannot move to another thread halfway.
  thread_local platform::DecodedMemo<SharedParsed> recent;
  SharedParsed own;
  Result<SharedParsed*> parsed = recent.Get(key, stored, decodeParsed, &own);
  if (!parsed.ok()) return parsed.error();
  // The query takes a share of the record, so it stays valid after the memo has replaced its
  // entry.
  query.Parsed = **parsed;
  query.Serialized.Query = query.Parsed->NormalizedQuery;
  query.FromPersisted = true;
  return Error();
}

// The parameters are taken by value because the task may run after the caller's batch and settings
// are gone; the coroutine keeps its own shares.
Task<void> save(std::shared_ptr<Cache> cache, int64_t threshold,
                std::shared_ptr<const Query> query) {
  Result<std::string> value = snappyWrite(*query->Parsed, threshold);
  Error err;
  if (value.ok()) {
    log().Debug("Persisting query to cache.",
                {{"queryHash", query->PersistedQueryHash}, {"compression", value->substr(0, 1)}});
    // The key is a named local because Put only views it and it must last across the wait.
    const std::string key = persistedQueryKey(*query);
    err = co_await cache->Put(key, *value, std::chrono::nanoseconds(0));
  } else {
    err = value.error();
  }
  if (err) {
    log().Warn("Error saving to persisted query cache.",
               {{"persistedQueryHash", query->PersistedQueryHash}, {"error", err}});
  }
}

}  // namespace

// The name goes in as a digest, so a key is either 33 bytes long (no operation name) or 65,
// however long the name is.
std::string persistedQueryKey(const Query& query) {
  std::string key;
  key.reserve(1 + 32 + 32);
  key.push_back('P');
  key.append(query.QueryHash);
  if (!query.Serialized.OperationName.empty()) {
    key.append(graphql::SHA256Digest(query.Serialized.OperationName));
  }
  return key;
}

PersistedQueryProcessor::PersistedQueryProcessor(std::shared_ptr<Stores> stores)
    : stores_(std::move(stores)), settings_(std::make_shared<const Settings>()) {}

void PersistedQueryProcessor::SetConfig(const PersistedQueriesConfig& config) {
  auto s = std::make_shared<Settings>();
  s->cache = stores_ ? stores_->Get(config.store()) : nullptr;
  const int64_t t = config.compressionthreshold();
  // A negative value cannot be passed on as it is, since wrapDocument compresses everything below
  // 0; the largest int64 keeps every document plain instead.
  s->threshold = t == 0  ? kDefaultPersistedQueryCompressionThreshold
                 : t < 0 ? std::numeric_limits<int64_t>::max()
                         : t;
  std::lock_guard lock(configMu_);
  settings_ = std::move(s);
}

std::shared_ptr<const PersistedQueryProcessor::Settings> PersistedQueryProcessor::settings() const {
  std::lock_guard lock(configMu_);
  return settings_;
}

Task<Result<bool>> PersistedQueryProcessor::Process(QueryBatch& batch) {
  // `wanted` and `keys` grow together, so index i means the same query in both and in the values
  // read. The pointers are borrowed from the batch, which must outlive the task.
  std::vector<Query*> wanted;
  std::vector<std::string> keys;
  for (const std::shared_ptr<Query>& q : batch.Queries) {
    if (!q || q->PersistedQueryHash.empty() || q->Parsed || q->ParseError) continue;
    wanted.push_back(q.get());
    keys.push_back(persistedQueryKey(*q));
  }
  // Tested before the store, so a batch with nothing to load succeeds even when no store is
  // configured.
  if (keys.empty()) co_return true;
  std::shared_ptr<const Settings> s = settings();
  if (!s->cache) co_return false;
  Result<std::vector<std::optional<std::string>>> values = co_await s->cache->GetMulti(keys);
  if (!values.ok()) co_return values.error();
  bool all = true;
  for (size_t i = 0; i < wanted.size(); ++i) {
    const std::optional<std::string>* v = i < values->size() ? &(*values)[i] : nullptr;
    if (v == nullptr || !v->has_value()) {
      all = false;
      continue;
    }
    if (Error e = readBack(keys[i], **v, *wanted[i])) co_return e;
  }
  co_return all;
}

std::vector<Task<void>> PersistedQueryProcessor::Saves(const QueryBatch& batch) const {
  std::vector<Task<void>> tasks;
  std::shared_ptr<const Settings> s;
  for (const std::shared_ptr<Query>& q : batch.Queries) {
    if (!q || q->PersistedQueryHash.empty() || !q->Parsed || q->FromPersisted) continue;
    // Settings are taken once, at the first query to save, so all tasks of a batch share one store
    // and threshold.
    if (!s) s = settings();
    if (!s->cache) break;
    tasks.push_back(save(s->cache, s->threshold, q));
  }
  return tasks;
}

}  // namespace vorund::caching
