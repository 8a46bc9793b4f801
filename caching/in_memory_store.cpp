/*
 * Passes each store operation straight to the byte cache, so the tasks here finish without waiting
 * on anything; only a configuration change takes configMu_ and may empty the cache.
 */
#include "caching/in_memory_store.h"

namespace vorund::caching {

Task<Result<std::optional<std::string>>> inMemoryStore::Get(std::string_view key) {
  co_return cache_.Get(key);
}

Task<Result<std::vector<std::optional<std::string>>>> inMemoryStore::GetMulti(
    const std::vector<std::string>& keys) {
  std::vector<std::optional<std::string>> values;
  values.reserve(keys.size());
  for (const std::string& key : keys) values.push_back(cache_.Get(key));
  co_return values;
}

Task<Error> inMemoryStore::Put(std::string_view key, std::string_view value,
                               std::chrono::nanoseconds ttl) {
  // The cast drops the fraction: 1500 ms becomes 1, and 999 ms becomes 0, which means no expiry.
  const int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(ttl).count();
  co_return cache_.Set(key, value, seconds);
}

void inMemoryStore::setConfig(const StoreConfig& config) {
  int64_t size = config.has_inmemory() ? config.inmemory().cachesize() : 0;
  // The configuration check refuses sizes below 512 KiB other than 0.
  if (size <= 0) size = kDefaultCacheSize;
  // The lock makes comparing the size and resetting one step, so two configurations arriving
  // together cannot both act on the old size.
  std::lock_guard<std::mutex> lock(configMu_);
  if (configured_ && static_cast<size_t>(size) == cache_.Size()) return;
  configured_ = true;
  cache_.Reset(static_cast<size_t>(size));
}

}  // namespace vorund::caching
