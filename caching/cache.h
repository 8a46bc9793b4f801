#pragma once

// The interface of a store: a key-value cache that lives in the process or on memcached
// servers. Store users call it from request tasks and short background tasks at any time; the
// registry alone calls setConfig.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pb/config/config.pb.h"
#include "platform/error/error.h"
#include "platform/io/io.h"

namespace vorund::caching {

using Config = zuv::vorund::config::proto::Config;
using StoreConfig = Config::Store;
using platform::io::Task;

class Cache {
 public:
  virtual ~Cache() = default;

  // The value under `key`; nothing without an error is a miss. The key must stay alive until
  // the task ends (as it does when the caller awaits it at once).
  virtual Task<Result<std::optional<std::string>>> Get(std::string_view key) = 0;
  // The values of the keys by position, nothing where a key has none.
  virtual Task<Result<std::vector<std::optional<std::string>>>> GetMulti(
      const std::vector<std::string>& keys) = 0;
  // Stores the value; a time to live of 0 means no expiry.
  virtual Task<Error> Put(std::string_view key, std::string_view value,
                          std::chrono::nanoseconds ttl) = 0;
  // Applies the store's configuration; called only by the registry.
  virtual void setConfig(const StoreConfig& config) = 0;
};

}  // namespace vorund::caching
