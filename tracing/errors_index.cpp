/*
 * Turns GraphQL paths into dotted keys and tallies a response's errors under them. IndexErrors and
 * PathKey both go through PathStrings and then join, so equal paths give equal keys in either.
 */
#include "tracing/errors_index.h"

#include "logging/logger.h"
#include "tracing/text.h"

namespace vorund::tracing {

Result<std::vector<std::string>> PathStrings(const platform::json::List& path) {
  std::vector<std::string> out;
  for (const platform::json::Value& step : path) {
    // Items of one list share a key: ["users", 0, "name"] and ["users", 3, "name"] both become
    // "users.name".
    if (step.IsNumber()) continue;
    if (!step.IsString()) return Error::New("malformed GraphQL path");
    out.push_back(ValidUTF8(step.AsString()));
  }
  return out;
}

namespace {
std::string join(const std::vector<std::string>& steps) {
  std::string key;
  for (size_t i = 0; i < steps.size(); ++i) {
    if (i > 0) key.push_back('.');
    key += steps[i];
  }
  return key;
}
}  // namespace

Result<std::string> PathKey(const platform::json::List& path) {
  Result<std::vector<std::string>> steps = PathStrings(path);
  if (!steps.ok()) return steps.error();
  return join(*steps);
}

bool IsPersistedQueryError(const std::string& message) {
  return message == "PersistedQueryNotFound" || message == "PersistedQueryNotSupported";
}

IndexedErrors IndexErrors(const graphql::Response& r) {
  IndexedErrors out;
  if (r.Errors.empty()) return out;
  for (const graphql::ParsedError& e : r.ParsedErrors) {
    if (IsPersistedQueryError(e.Message)) {
      out.persisted = true;
      // Counts and steps gathered from earlier errors stay in the result.
      break;
    }
    if (e.Path.empty()) {
      ++out.counts[""];
      continue;
    }
    Result<std::vector<std::string>> steps = PathStrings(e.Path);
    if (!steps.ok()) {
      // A malformed path is logged and left out of the counts, without stopping the walk.
      logging::ProcessLogger().Warn("Error indexing GraphQL errors.", {{"error", steps.error()}});
      continue;
    }
    // Built before the move below empties the steps. A path of numbers only, such as [0], gives ""
    // and adds to the pathless count.
    std::string key = join(*steps);
    ++out.counts[key];
    out.steps[key] = std::move(*steps);
  }
  return out;
}

}  // namespace vorund::tracing
