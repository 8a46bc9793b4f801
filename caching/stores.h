#pragma once

// The store registry: one store per configured name, kept in step with the configuration.
// The empty name is the default store; "disabled" names no store (store users configured with
// it are switched off) and cannot be configured.

#include <google/protobuf/repeated_ptr_field.h>

#include <map>
#include <memory>
#include <set>
#include <shared_mutex>
#include <string>

#include "caching/cache.h"
#include "platform/error/error.h"

namespace vorund::caching {

using StoreConfigs = google::protobuf::RepeatedPtrField<StoreConfig>;

class Stores {
 public:
  // Brings the registry in step, under the write lock: a store whose kind did not change is
  // reused and reconfigured, one whose kind changed is replaced by a new one, names no longer
  // configured are removed (a user that holds such a store keeps it until it is configured
  // again), and with `needsDefaultStore` an in-memory store of the default size is kept under
  // the empty name unless a configuration has that name. A memcached store resolves its
  // servers here: not on a worker.
  void SetConfig(const StoreConfigs& stores, bool needsDefaultStore);

  // The store registered under the name, or none.
  std::shared_ptr<Cache> Get(const std::string& name) const;
  // Registers the store under the name.
  void Put(const std::string& name, std::shared_ptr<Cache> store);

 private:
  void refresh(const StoreConfig& config);

  mutable std::shared_mutex configMu;
  std::map<std::string, std::shared_ptr<Cache>> stores_;
};

// The set of configured names, or the first error of the store list.
Result<std::set<std::string>> CheckStoresConfig(const StoreConfigs& stores);

}  // namespace vorund::caching
