#pragma once

// The check every configuration document passes before it is accepted.

#include "pb/config/config.pb.h"
#include "platform/error/error.h"

namespace vorund::configpoll {

using Config = zuv::vorund::config::proto::Config;
using Defaults = zuv::vorund::config::proto::Defaults;

// Runs every component's check on the document, in a fixed order: reporting, logging, origins,
// front ends (against the origin names), stores, the debug server and the pipeline (against the
// store names). The first error is the result, unchanged. Touches no component state.
Error validateConfig(const Config& config, const Defaults& defaults);

}  // namespace vorund::configpoll
