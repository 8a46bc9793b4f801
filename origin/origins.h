#pragma once

// The registry of configured origins by name, its configuration check, and the conversion of the
// configuration's durations.

#include <google/protobuf/duration.pb.h>
#include <google/protobuf/repeated_ptr_field.h>

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "origin/origin.h"
#include "platform/error/error.h"
#include "platform/sync/rwmutex.h"

namespace vorund::origin {

using OriginConfigs = google::protobuf::RepeatedPtrField<OriginConfig>;

// One per process, created empty at start-up.
class Origins {
 public:
  explicit Origins(std::string proxyVersion = "");

  // The proxy version, handed to every origin created (sent in "X-Lorvan-Vorund").
  const std::string ProxyVersion;

  // Applies the origins list (which passed CheckOriginsConfig) with the Defaults, which may be
  // null. Entries named again with the same kind are refreshed in place (their connections and
  // in-flight counts survive); a changed kind gets a new entry; entries no longer named are
  // removed. The list itself is never changed.
  void SetConfig(const OriginConfigs& origins, const Defaults* defaults);

  // The entry under that name, or null.
  std::shared_ptr<Origin> Get(std::string_view name) const;
  // Stores an entry.
  void Put(std::string name, std::shared_ptr<Origin> origin);

 private:
  mutable platform::RWMutex configMu_;
  std::map<std::string, std::shared_ptr<Origin>, std::less<>> origins_;
};

// Checks the origins list; a default URL exists when the Defaults give a non-empty originUrl.
// Gives the set of configured origin names, or the first error found.
Result<std::set<std::string>> CheckOriginsConfig(const OriginConfigs& origins, bool hasDefaultURL);

// The checks of a `lambda` section.
Error checkLambdaConfig(const OriginConfig::Lambda& lambda);

// A configuration duration as nanoseconds; fails for a value outside what a signed 64-bit count
// of nanoseconds holds or whose seconds and nanoseconds are inconsistent.
Result<std::chrono::nanoseconds> DurationFromProto(const google::protobuf::Duration& d);

}  // namespace vorund::origin
