#pragma once

// The store that keeps its values on memcached servers, which several proxies may share: the
// memcached key of a store key is the key prefix followed by the standard Base64 form of the
// key (with its "=" padding), and the server is chosen by the client (platform/memcache).

#include <atomic>
#include <memory>
#include <string>

#include "caching/cache.h"
#include "platform/memcache/memcache.h"

namespace vorund::caching {

inline constexpr std::chrono::seconds kDefaultMemcacheTimeout{1};

class memcached : public Cache {
 public:
  // Without servers until configured.
  memcached();

  // A miss gives nothing and no error; a time-out, no reachable server or a refused key is
  // the error.
  Task<Result<std::optional<std::string>>> Get(std::string_view key) override;
  // One get of all the keys together; any failure gives that error and no values.
  Task<Result<std::vector<std::optional<std::string>>>> GetMulti(
      const std::vector<std::string>& keys) override;
  // A set with flags 0 and the time to live cut toward zero to whole seconds.
  Task<Error> Put(std::string_view key, std::string_view value,
                  std::chrono::nanoseconds ttl) override;
  // Takes the key prefix and the time-out (1 s when absent) and makes a new client over the
  // url list, so that connections are opened anew. Resolves the addresses: not on a worker.
  void setConfig(const StoreConfig& config) override;

  // The memcached key of a store key under `prefix`.
  static std::string Key(std::string_view prefix, std::string_view key);

 private:
  // Swapped whole on every configuration; each operation takes the current one and keeps it
  // to its end, so a reconfiguration never waits for running operations.
  struct Settings {
    std::shared_ptr<platform::memcache::Client> client;
    std::string keyPrefix;
  };
  std::shared_ptr<const Settings> settings() const { return settings_.load(); }

  std::atomic<std::shared_ptr<const Settings>> settings_;
};

}  // namespace vorund::caching
