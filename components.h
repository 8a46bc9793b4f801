#pragma once

// The long-lived components that the start-up, the configuration check and the apply order use,
// under the names those use: each has a constructor, SetConfig with its section and a
// Check...Config free function.

#include <google/protobuf/repeated_ptr_field.h>

#include <set>
#include <string>

#include "caching/stores.h"
#include "debugserver/debug_server.h"
#include "frontend/services.h"
#include "graphql/handler/handler.h"
#include "logging/logs.h"
#include "origin/origins.h"
#include "pb/config/config.pb.h"
#include "platform/error/error.h"
#include "tracing/reports.h"

namespace vorund {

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
using tracing::CheckReportingConfig;
using tracing::NewReports;
using tracing::Reports;

using Config = zuv::vorund::config::proto::Config;
using Defaults = zuv::vorund::config::proto::Defaults;
using NameSet = std::set<std::string>;
using OriginConfigs = google::protobuf::RepeatedPtrField<Config::Origin>;
using FrontendConfigs = google::protobuf::RepeatedPtrField<Config::Frontend>;
using caching::StoreConfigs;

}  // namespace vorund
