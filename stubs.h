#pragma once

// Stand-ins for the long-lived components that are not built yet: the reporting coordinator.
// It has the shape that the start-up, the configuration check and the apply order use: a
// constructor, SetConfig with its section and a Check...Config free function. The stand-in's
// check passes and its SetConfig keeps nothing.

#include <google/protobuf/repeated_ptr_field.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "caching/stores.h"
#include "debugserver/debug_server.h"
#include "frontend/services.h"
#include "graphql/handler/handler.h"
#include "logging/logs.h"
#include "origin/origins.h"
#include "pb/config/config.pb.h"
#include "platform/error/error.h"

namespace vorund {

// The real components: the debug server, the origin registry, the store registry, the request
// pipeline and the front-end set.
using caching::CheckStoresConfig;
using caching::Stores;
using debugserver::CheckDebugServerConfig;
using debugserver::DebugServer;
using frontend::CheckServicesConfig;
using frontend::Services;
using graphql::handler::CheckHandlerConfig;
using graphql::handler::Handler;
using origin::CheckOriginsConfig;
using origin::Origins;

using Config = zuv::vorund::config::proto::Config;
using Defaults = zuv::vorund::config::proto::Defaults;
using NameSet = std::set<std::string>;
using OriginConfigs = google::protobuf::RepeatedPtrField<Config::Origin>;
using FrontendConfigs = google::protobuf::RepeatedPtrField<Config::Frontend>;
using caching::StoreConfigs;

// The reporting coordinator.
// TODO: aggregate statistics and sample traces on their own tasks, send reports at every
// finalize interval and once more on Close, and check the reporting settings.
// Until then it drops every batch the pipeline hands it.
class Reports : public graphql::handler::ReportSink {
 public:
  void SetConfig(const Config& /*config*/) {}
  void Close() {}
  void Process(std::shared_ptr<const graphql::QueryBatch> /*batch*/,
               std::shared_ptr<const graphql::ResponseBatch> /*answer*/,
               const vorundhttp::Request& /*request*/) override {}
};

inline std::shared_ptr<Reports> NewReports(std::chrono::nanoseconds /*finalizeInterval*/) {
  return std::make_shared<Reports>();
}

// TODO: check the API key and the reporting section.
inline Error CheckReportingConfig(const Config& /*config*/) { return Error(); }

}  // namespace vorund
