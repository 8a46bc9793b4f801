#pragma once

// Stand-ins for the long-lived components that are not built yet: the store registry and the
// debug server. Each has the shape that the start-up, the
// configuration check and the apply order use: a constructor, SetConfig with its section and a
// Check...Config free function. A stand-in's check passes (yielding the names that later checks
// need) and its SetConfig keeps nothing.

#include <google/protobuf/repeated_ptr_field.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "frontend/services.h"
#include "graphql/handler/handler.h"
#include "logging/logs.h"
#include "origin/origins.h"
#include "pb/config/config.pb.h"
#include "platform/error/error.h"
#include "tracing/reports.h"

namespace vorund {

// The real components: the origin registry, the request pipeline, the front-end set and the
// reporting coordinator.
using frontend::CheckServicesConfig;
using frontend::Services;
using graphql::handler::CheckHandlerConfig;
using graphql::handler::Handler;
using origin::CheckOriginsConfig;
using origin::Origins;
using tracing::CheckReportingConfig;
using tracing::NewReports;
using tracing::Reports;

using Config = zuv::vorund::config::proto::Config;
using Defaults = zuv::vorund::config::proto::Defaults;
using NameSet = std::set<std::string>;
using OriginConfigs = google::protobuf::RepeatedPtrField<Config::Origin>;
using FrontendConfigs = google::protobuf::RepeatedPtrField<Config::Frontend>;
using StoreConfigs = google::protobuf::RepeatedPtrField<Config::Store>;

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

// The debug (profiling) server.
// TODO: serve the profiling endpoints on the configured address and close them on Close.
class DebugServer {
 public:
  Error SetConfig(const Config::DebugServer* /*section*/) { return Error(); }
  void Close() {}
};

// TODO: refuse a present section whose port is not positive.
inline Error CheckDebugServerConfig(const Config::DebugServer* /*section*/) { return Error(); }

}  // namespace vorund
