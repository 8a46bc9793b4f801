#pragma once

// Stand-ins for the long-lived components that are not built yet: the origin registry, the
// reporting coordinator, the store registry, the request pipeline, the debug server and the
// front-end set. Each has the shape that the start-up, the configuration check and the apply
// order use: a constructor, SetConfig with its section and a Check...Config free function. A
// stand-in's check passes (yielding the names that later checks need) and its SetConfig keeps
// nothing.

#include <google/protobuf/repeated_ptr_field.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "logging/logs.h"
#include "pb/config/config.pb.h"
#include "platform/error/error.h"

namespace vorund {

class ListeningReporter;

using Config = zuv::vorund::config::proto::Config;
using Defaults = zuv::vorund::config::proto::Defaults;
using NameSet = std::set<std::string>;
using OriginConfigs = google::protobuf::RepeatedPtrField<Config::Origin>;
using FrontendConfigs = google::protobuf::RepeatedPtrField<Config::Frontend>;
using StoreConfigs = google::protobuf::RepeatedPtrField<Config::Store>;

// The origin registry: origins by name, with the proxy version they send on.
// TODO: build HTTP and Lambda origins from their sections, with batching and the concurrency
// limit, keep them by name for the front ends and the pipeline, and check each section.
class Origins {
 public:
  explicit Origins(std::string proxyVersion) : proxyVersion_(std::move(proxyVersion)) {}
  const std::string& ProxyVersion() const { return proxyVersion_; }
  void SetConfig(const OriginConfigs& /*origins*/, const Defaults& /*defaults*/) {}

 private:
  const std::string proxyVersion_;
};

// The names of the configured origins; the empty name stands for the default origin when the
// list is empty and the defaults give an origin URL.
// TODO: check every origin section and refuse duplicate names.
inline Result<NameSet> CheckOriginsConfig(const OriginConfigs& origins, bool hasDefaultOriginURL) {
  NameSet names;
  for (const Config::Origin& origin : origins) names.insert(origin.name());
  if (origins.empty() && hasDefaultOriginURL) names.insert("");
  return names;
}

// The reporting coordinator.
// TODO: aggregate statistics and sample traces on their own tasks, send reports at every
// finalize interval and once more on Close, and check the reporting settings.
class Reports {
 public:
  void SetConfig(const Config& /*config*/) {}
  void Close() {}
};

inline std::shared_ptr<Reports> NewReports(std::chrono::nanoseconds /*finalizeInterval*/) {
  return std::make_shared<Reports>();
}

// TODO: check the API key and the reporting section.
inline Error CheckReportingConfig(const Config& /*config*/) { return Error(); }

// The store registry.
// TODO: keep one in-memory or memcached store per configured name, plus an in-memory default
// store when needsDefaultStore is set.
class Stores {
 public:
  void SetConfig(const StoreConfigs& /*stores*/, bool /*needsDefaultStore*/) {}
};

// The names of the configured stores.
// TODO: check every store section and refuse duplicate and reserved names.
inline Result<NameSet> CheckStoresConfig(const StoreConfigs& stores) {
  NameSet names;
  for (const Config::Store& store : stores) names.insert(store.name());
  return names;
}

// The request pipeline.
// TODO: session authentication, persisted queries, the response cache, the origin call and the
// hand-off to reporting and the query log.
class Handler {
 public:
  Handler(std::shared_ptr<Stores> stores, std::shared_ptr<logging::Logs> logs,
          std::shared_ptr<Reports> reports)
      : stores_(std::move(stores)), logs_(std::move(logs)), reports_(std::move(reports)) {}
  void SetConfig(const Config& /*config*/) {}

 private:
  std::shared_ptr<Stores> stores_;
  std::shared_ptr<logging::Logs> logs_;
  std::shared_ptr<Reports> reports_;
};

// TODO: check the session-auth, query-cache and persisted-query sections against the store
// names.
inline Error CheckHandlerConfig(const NameSet& /*storeNames*/, const Config& /*config*/) {
  return Error();
}

// The debug (profiling) server.
// TODO: serve the profiling endpoints on the configured address and close them on Close.
class DebugServer {
 public:
  Error SetConfig(const Config::DebugServer* /*section*/) { return Error(); }
  void Close() {}
};

// TODO: refuse a present section whose port is not positive.
inline Error CheckDebugServerConfig(const Config::DebugServer* /*section*/) { return Error(); }

// The set of running front ends.
// TODO: start, refresh and stop one HTTP service per front end, report the first listener to
// the listening reporter, and stop them all on CloseAll.
class Services {
 public:
  Services(std::shared_ptr<Origins> origins, std::shared_ptr<Handler> handler,
           std::shared_ptr<logging::Logs> logs, std::shared_ptr<ListeningReporter> reporter)
      : origins_(std::move(origins)),
        handler_(std::move(handler)),
        logs_(std::move(logs)),
        reporter_(std::move(reporter)) {}
  Error SetConfig(const FrontendConfigs& /*frontends*/, const Defaults& /*defaults*/) {
    return Error();
  }
  void CloseAll() {}

 private:
  std::shared_ptr<Origins> origins_;
  std::shared_ptr<Handler> handler_;
  std::shared_ptr<logging::Logs> logs_;
  std::shared_ptr<ListeningReporter> reporter_;
};

// TODO: check every front end (addresses, paths, origin names, TLS files).
inline Error CheckServicesConfig(const NameSet& /*originNames*/,
                                 const FrontendConfigs& /*frontends*/,
                                 const Defaults* /*defaults*/) {
  return Error();
}

}  // namespace vorund
