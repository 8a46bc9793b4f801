#pragma once

// The supervisor: hands each accepted configuration document to every component in a fixed
// order.

#include <memory>

#include "configpoll/poller.h"
#include "logging/logs.h"
#include "pb/config/config.pb.h"
#include "platform/error/error.h"
#include "components.h"

namespace vorund {

struct supervisor {
  std::shared_ptr<Stores> stores;
  std::shared_ptr<logging::Logs> logging;
  std::shared_ptr<Reports> reporting;
  std::shared_ptr<Origins> origins;
  std::shared_ptr<Services> services;
  std::shared_ptr<Handler> handler;
  std::shared_ptr<DebugServer> debugServer;
  Defaults defaults;  // the merged -defaults, read-only after start

  // Applies the document: the log settings, reporting, origins, stores (with the default-store
  // flag), the pipeline, the debug server and the front ends, in that order. Later steps read
  // what earlier ones set up (the pipeline takes the query logger and the stores, the front
  // ends the request logger and the origins). A failing step ends the apply with its error,
  // unchanged; the steps before it stay applied.
  Error reloadConfig(const Config& config);
};

// Whether some store user relies on the default store; the pipeline decides.
using graphql::handler::NeedsDefaultStore;

// Takes documents from `configs` until it is closed and applies each; a failure is logged as
// "Error reloading config" and the next document is taken.
void RunApplyLoop(supervisor& sv, configpoll::ConfigQueue& configs);

}  // namespace vorund
