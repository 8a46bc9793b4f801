#pragma once

// The session cache: token-check results per token, so that a token is validated again only
// after the lifetime the token service gave it. Entries live in a store of the registry: the
// key is "S" followed by the SHA-256 of the token (stores, memcached shared by several proxies
// included, never hold a bearer token in clear, and the key's length does not depend on the
// token's); the value is the session ID's bytes, plain.

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "caching/cache.h"
#include "caching/stores.h"
#include "platform/error/error.h"
#include "platform/io/io.h"

namespace vorund::caching {

class SessionCache {
 public:
  explicit SessionCache(std::shared_ptr<Stores> stores);

  // The registry's store named by `store` ("" is the default store) becomes the one in use.
  void SetConfig(const Config::SessionAuth& config);

  // The session ID stored for the token, "" on a miss; a store error is returned.
  Task<Result<std::string>> Get(std::string_view token);
  // Stores the session ID for the token; a lifetime of 0 means no expiry.
  Task<Error> Put(std::string_view token, std::string_view session_id,
                  std::chrono::nanoseconds ttl);

  // The store key of a token.
  static std::string Key(std::string_view token);

 private:
  std::shared_ptr<Cache> store() const;

  const std::shared_ptr<Stores> stores_;
  std::atomic<std::shared_ptr<Cache>> cache_;
};

}  // namespace vorund::caching
