#pragma once

// The store that keeps its values in a fixed-size byte cache inside the process (see
// platform/bytecache for the limits and the eviction order).

#include <atomic>
#include <mutex>

#include "caching/cache.h"
#include "platform/bytecache/bytecache.h"

namespace vorund::caching {

inline constexpr int64_t kDefaultCacheSize = 52428800;

class inMemoryStore : public Cache {
 public:
  inMemoryStore() : cache_(0) {}

  // Any failure of the byte cache is a miss.
  Task<Result<std::optional<std::string>>> Get(std::string_view key) override;
  // Never an error.
  Task<Result<std::vector<std::optional<std::string>>>> GetMulti(
      const std::vector<std::string>& keys) override;
  // The time to live is cut toward zero to whole seconds; 0 or less never expires, so does any
  // time to live below one second. The byte cache's refusal is the error.
  Task<Error> Put(std::string_view key, std::string_view value,
                  std::chrono::nanoseconds ttl) override;
  // The size of the inMemory part (absent, another kind or 0: 52428800). Only a size that
  // differs from the current one (the first configuration always does) empties the cache;
  // the same size keeps the entries.
  void setConfig(const StoreConfig& config) override;

  size_t Size() const { return cache_.Size(); }

 private:
  std::mutex configMu_;
  platform::bytecache::ByteCache cache_;
  bool configured_ = false;  // under configMu_
};

}  // namespace vorund::caching
