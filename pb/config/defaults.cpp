/*
 * Builds the defaults record anew for each caller, who owns the result.
 */
#include "pb/config/defaults.h"

namespace vorund::pb::config {

zuv::vorund::config::proto::Defaults BuiltInDefaults() {
  zuv::vorund::config::proto::Defaults defaults;
  defaults.add_graphqlpaths("/graphql");
  return defaults;
}

}  // namespace vorund::pb::config
