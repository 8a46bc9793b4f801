/*
 * Carries a document from the queue to the components: the loop blocks for the next one and
 * applies it on its own thread, so queued documents are applied one after another.
 */
#include "supervisor.h"

#include "logging/logger.h"

namespace vorund {

Error supervisor::reloadConfig(const Config& config) {
  // Protobuf returns a default instance for an unset section, so null is passed to tell absent
  // from empty.
  if (Error err = logging->SetConfig(config.has_logging() ? &config.logging() : nullptr)) {
    return err;
  }
  reporting->SetConfig(config);
  origins->SetConfig(config.origins(), &defaults);
  stores->SetConfig(config.stores(), NeedsDefaultStore(config));
  handler->SetConfig(config);
  if (Error err =
          debugServer->SetConfig(config.has_debugserver() ? &config.debugserver() : nullptr)) {
    return err;
  }
  return services->SetConfig(config.frontends(), defaults);
}

void RunApplyLoop(supervisor& sv, configpoll::ConfigQueue& configs) {
  while (std::optional<configpoll::ConfigPtr> config = configs.Receive()) {
    if (Error err = sv.reloadConfig(**config)) {
      logging::ProcessLogger().Error("Error reloading config", {{"error", err}});
    }
  }
}

}  // namespace vorund
