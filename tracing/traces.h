#pragma once

// Trace building and sampling: which answers of a handled batch get a trace, and the trace
// itself (timings, the origin's own timing, query text, operation name and variables with
// redaction, the HTTP request and answer without private headers, and a tree of nodes along
// the response paths with the resolver timings, errors and cache hints).

#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

#include "graphql/types.h"
#include "pb/config/config.pb.h"
#include "pb/reports/reports.pb.h"
#include "tracing/mutation.h"
#include "tracing/report_client.h"
#include "tracing/state_queue.h"

namespace vorund::tracing {

// Replaces the value of a private variable.
inline constexpr std::string_view kRedactedVariable = "(redacted)";
// An error-free answer is not traced when the last trace of its signature and bucket ended at
// most this long before.
inline constexpr std::chrono::seconds kTraceWindow{30};

struct TraceSettings {
  bool noTraceVariables = false;
  bool noTraceErrors = false;
  // Lower case; compared without regard to letter case.
  std::set<std::string, std::less<>> privateHeaders;
  std::set<std::string, std::less<>> privateVariables;
};

// The settings of a `reporting` section (nullptr: absent). `sessionHeader` is the header that
// carries the client's session token (sessionAuth.header), private like Authorization.
std::shared_ptr<const TraceSettings> CompileTraceSettings(const Config::Reporting* section,
                                                          std::string_view sessionHeader);

// The traces of one task.
class TracesAggregator {
 public:
  TracesAggregator();
  // Samples and builds the traces of one batch.
  void Mutate(const Mutation& m, const TraceSettings& settings);
  // The report so far, replaced by an empty one.
  zuv::vorund::proto::TracesReport Take();
  const zuv::vorund::proto::TracesReport& current() const { return report_; }

 private:
  std::unordered_map<std::string, std::unordered_map<uint16_t, graphql::Time>> sentTraces_;
  zuv::vorund::proto::TracesReport report_;
};

// One variable value as a trace carries it; nullopt leaves the variable out (logged).
std::optional<std::string> TraceVariableValue(const std::string& name,
                                              const platform::json::Value& value);
// The shortest decimal text of a number without exponent ("0.5", "3", "1" and 21 zeros).
std::string PositionalNumber(double d);
// Reads an RFC 3339 time with an optional fraction of seconds.
Result<graphql::Time> ParseRFC3339(std::string_view text);

class TracesState {
 public:
  explicit TracesState(std::shared_ptr<ReportClient> client);
  ~TracesState();
  TracesState(const TracesState&) = delete;
  TracesState& operator=(const TracesState&) = delete;

  void SetConfig(const Config::Reporting* section, std::string_view sessionHeader);
  void Mutate(MutationPtr m);
  void Finalize();
  void Close(std::chrono::nanoseconds timeout = std::chrono::seconds(2));

  StateQueue& queue();

 private:
  struct Shared;
  static void run(std::shared_ptr<Shared> shared);
  std::shared_ptr<Shared> shared_;
};

}  // namespace vorund::tracing
