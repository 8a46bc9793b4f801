#pragma once

// Response paths of errors and resolver entries as keys: the name steps of a path (list
// positions left out) joined with ".".

#include <string>
#include <unordered_map>
#include <vector>

#include "graphql/response.h"
#include "platform/error/error.h"

namespace vorund::tracing {

// The texts of a path, numbers left out; "malformed GraphQL path" for any other kind of step.
Result<std::vector<std::string>> PathStrings(const platform::json::List& path);
// The texts of a path joined with "." ("" for none), or the error of PathStrings.
Result<std::string> PathKey(const platform::json::List& path);

struct IndexedErrors {
  // path key -> its name steps, for errors with a path
  std::unordered_map<std::string, std::vector<std::string>> steps;
  // path key -> errors at that path ("" for errors without a path)
  std::unordered_map<std::string, uint64_t> counts;
  // a persisted-query error ended the walk
  bool persisted = false;
};

// Indexes the parsed errors of an answer with errors, up to the first persisted-query error.
IndexedErrors IndexErrors(const graphql::Response& r);

// The two errors that say a hash-only query had no text.
bool IsPersistedQueryError(const std::string& message);

}  // namespace vorund::tracing
