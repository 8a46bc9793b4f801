#include "caching/stores.h"

#include <chrono>
#include <mutex>
#include <utility>

#include "caching/in_memory_store.h"
#include "caching/memcached_store.h"
#include "logging/logger.h"
#include "origin/origins.h"

namespace vorund::caching {

void Stores::SetConfig(const StoreConfigs& stores, bool needsDefaultStore) {
  std::unique_lock<std::shared_mutex> lock(configMu);
  logging::ProcessLogger().Debug(
      "Synchronizing stores.",
      {{"configured", stores.size()}, {"current", stores_.size()}});
  std::set<std::string> removable;
  for (const auto& [name, store] : stores_) removable.insert(name);
  bool has_default = false;
  for (const StoreConfig& config : stores) {
    removable.erase(config.name());
    refresh(config);
    has_default = has_default || config.name().empty();
  }
  if (needsDefaultStore && !has_default) {
    removable.erase("");
    refresh(StoreConfig());
  }
  for (const std::string& name : removable) stores_.erase(name);
}

void Stores::refresh(const StoreConfig& config) {
  std::shared_ptr<Cache>& store = stores_[config.name()];
  std::string_view type;
  if (config.has_memcache()) {
    if (dynamic_cast<memcached*>(store.get()) == nullptr) store = std::make_shared<memcached>();
    type = "memcached";
  } else {
    if (dynamic_cast<inMemoryStore*>(store.get()) == nullptr) {
      store = std::make_shared<inMemoryStore>();
    }
    type = "embedded";
  }
  logging::ProcessLogger().Debug("Refreshing store configuration.",
                                 {{"storeName", config.name()}, {"type", type}});
  store->setConfig(config);
}

std::shared_ptr<Cache> Stores::Get(const std::string& name) const {
  std::shared_lock<std::shared_mutex> lock(configMu);
  auto it = stores_.find(name);
  return it == stores_.end() ? nullptr : it->second;
}

void Stores::Put(const std::string& name, std::shared_ptr<Cache> store) {
  std::unique_lock<std::shared_mutex> lock(configMu);
  stores_[name] = std::move(store);
}

Result<std::set<std::string>> CheckStoresConfig(const StoreConfigs& stores) {
  std::set<std::string> names;
  for (const StoreConfig& config : stores) {
    const std::string& name = config.name();
    if (name.empty()) return Error::New("store: name must be specified");
    if (name == "disabled") return Error::New("store: stores may not be named 'disabled'");
    if (!names.insert(name).second) return Error::New("store: duplicate name \"" + name + "\"");
    const std::string context = "store: " + name;
    if (config.has_memcache() && config.memcache().has_timeout()) {
      Result<std::chrono::nanoseconds> t = origin::DurationFromProto(config.memcache().timeout());
      if (!t.ok()) return Error::Wrap(context, t.error());
      if (t->count() <= 0 || *t > std::chrono::minutes(1)) {
        return Error::Wrap(context, Error::New("timeout must be between 0s and 1m"));
      }
    }
    if (config.has_inmemory()) {
      const int64_t size = config.inmemory().cachesize();
      if (size != 0 && size < 524288) {
        return Error::Wrap(context, Error::New("cacheSize must be at least 512KB"));
      }
    }
  }
  return names;
}

}  // namespace vorund::caching
