#pragma once

#include "pb/config/config.pb.h"

namespace vorund::pb::config {

// The built-in -defaults values: every field empty, zero or false except graphqlPaths, which is
// the one-element list ["/graphql"]. A -defaults document is read over a copy of this record, so
// the keys it leaves out keep these values.
zuv::vorund::config::proto::Defaults BuiltInDefaults();

}  // namespace vorund::pb::config
