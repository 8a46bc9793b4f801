#include "caching/session_cache.h"

#include <openssl/sha.h>

#include <utility>

namespace vorund::caching {

SessionCache::SessionCache(std::shared_ptr<Stores> stores) : stores_(std::move(stores)) {}

void SessionCache::SetConfig(const Config::SessionAuth& config) {
  cache_.store(stores_ ? stores_->Get(config.store()) : nullptr);
}

std::string SessionCache::Key(std::string_view token) {
  std::string key(1 + SHA256_DIGEST_LENGTH, 'S');
  SHA256(reinterpret_cast<const unsigned char*>(token.data()), token.size(),
         reinterpret_cast<unsigned char*>(key.data() + 1));
  return key;
}

std::shared_ptr<Cache> SessionCache::store() const { return cache_.load(); }

Task<Result<std::string>> SessionCache::Get(std::string_view token) {
  std::shared_ptr<Cache> cache = store();
  if (!cache) co_return Error::New("session cache: no store");
  const std::string key = Key(token);
  Result<std::optional<std::string>> r = co_await cache->Get(key);
  if (!r.ok()) co_return r.error();
  if (!r.value()) co_return std::string();
  co_return std::move(*r.value());
}

Task<Error> SessionCache::Put(std::string_view token, std::string_view session_id,
                              std::chrono::nanoseconds ttl) {
  std::shared_ptr<Cache> cache = store();
  if (!cache) co_return Error::New("session cache: no store");
  const std::string key = Key(token);
  co_return co_await cache->Put(key, session_id, ttl);
}

}  // namespace vorund::caching
