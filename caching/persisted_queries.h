#pragma once

// Persisted queries: clients may send a query as its SHA-256 hash alone once the text behind
// the hash has been stored. The processor stores the parsed texts of queries that arrive with
// both a text and a matching hash, and fills in the texts of queries that arrive with the hash
// alone.
//
// Key: "P", the 32-byte query hash and, for a non-empty operation name, the SHA-256 digest of
// the name. Value: the ParsedQuery record in the envelope (see envelope.h), without expiry.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "caching/cache.h"
#include "caching/stores.h"
#include "graphql/query_batch.h"

namespace vorund::caching {

// The envelope threshold when the configuration gives 0.
inline constexpr int64_t kDefaultPersistedQueryCompressionThreshold = 1024;

// The store key of a query.
std::string persistedQueryKey(const graphql::Query& query);

class PersistedQueryProcessor {
 public:
  using PersistedQueriesConfig = Config::PersistedQueries;

  explicit PersistedQueryProcessor(std::shared_ptr<Stores> stores);
  PersistedQueryProcessor(const PersistedQueryProcessor&) = delete;
  PersistedQueryProcessor& operator=(const PersistedQueryProcessor&) = delete;

  // Takes the store named by `store` ("" is the default store) and the threshold: 0 becomes
  // 1024, a negative one never compresses.
  void SetConfig(const PersistedQueriesConfig& config);

  // Loads the texts of the batch's hash-only queries with one multi-key read: whether every one
  // was found, or the store's or a record's error (the queries found before it keep their
  // texts).
  Task<Result<bool>> Process(graphql::QueryBatch& batch);

  // The save tasks for the queries of the batch sent with hash and text (not those whose text
  // was loaded), one per query, each with the store and threshold current now. Nobody needs to
  // await them; each logs its own failure.
  std::vector<Task<void>> Saves(const graphql::QueryBatch& batch) const;

  int64_t CompressionThreshold() const { return settings()->threshold; }

 private:
  struct Settings {
    std::shared_ptr<Cache> cache;
    int64_t threshold = kDefaultPersistedQueryCompressionThreshold;
  };
  std::shared_ptr<const Settings> settings() const;

  const std::shared_ptr<Stores> stores_;
  mutable std::mutex configMu_;  // guards the pointer only
  std::shared_ptr<const Settings> settings_;
};

}  // namespace vorund::caching
