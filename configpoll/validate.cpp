/*
 * Chains the components' checks so that the first error ends the run; the name sets returned by
 * the origin and store checks feed the later checks that resolve references to those names.
 */
#include "configpoll/validate.h"

#include "components.h"
#include "logging/logs.h"

namespace vorund::configpoll {

Error validateConfig(const Config& config, const Defaults& defaults) {
  if (Error err = CheckReportingConfig(config)) return err;
  if (Error err = logging::CheckLoggingConfig(config.has_logging() ? &config.logging() : nullptr)) {
    return err;
  }
  // With a default origin URL set, a document that lists no origins can still pass.
  Result<NameSet> origins = CheckOriginsConfig(config.origins(), !defaults.originurl().empty());
  if (!origins.ok()) return origins.error();
  if (Error err = CheckServicesConfig(*origins, config.frontends(), &defaults)) return err;
  Result<NameSet> stores = CheckStoresConfig(config.stores());
  if (!stores.ok()) return stores.error();
  if (Error err =
          CheckDebugServerConfig(config.has_debugserver() ? &config.debugserver() : nullptr)) {
    return err;
  }
  return CheckHandlerConfig(*stores, config);
}

}  // namespace vorund::configpoll
