#include "supervisor.h"

#include "logging/logger.h"

namespace vorund {

bool NeedsDefaultStore(const Config& config) {
  const bool persisted_named =
      config.has_persistedqueries() && !config.persistedqueries().store().empty();
  const bool public_named =
      config.has_querycache() && !config.querycache().publicfullquerystore().empty();
  bool session_named = true;
  if (config.has_sessionauth()) {
    const Config::SessionAuth& auth = config.sessionauth();
    session_named = !config.querycache().privatefullquerystore().empty() &&
                    (auth.tokenauthurl().empty() || !auth.store().empty());
  }
  return !(persisted_named && public_named && session_named);
}

Error supervisor::reloadConfig(const Config& config) {
  if (Error err = logging->SetConfig(config.has_logging() ? &config.logging() : nullptr)) {
    return err;
  }
  reporting->SetConfig(config);
  origins->SetConfig(config.origins(), defaults);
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
