#pragma once

// Trace building and sampling: which answers of a handled batch get a trace, and the trace
// itself (timings, the origin's own timing, query text, operation name and variables with
// redaction, the HTTP request and answer without private headers, and a tree of nodes along
// the response paths with the resolver timings, errors and cache hints).

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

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

// Which answers get a trace: none for cache hits or for answers holding only a persisted-query
// error; an error-free answer only when the last trace of its signature and duration bucket
// ended more than kTraceWindow before. The workers ask it at hand-off, so that only batches
// with a trace to build travel to the traces task; it is safe to use from any thread.
class TraceSampler {
 public:
  TraceSampler();
  // What Sample chose for one batch.
  struct Choice {
    // Per query of the batch: build its trace. Empty when no query was chosen.
    std::vector<bool> traced;
    // The recorded end times that Undo puts back.
    struct Recorded {
      OwnedSignature signature;
      uint16_t bucket;
      graphql::Time end;
      std::optional<graphql::Time> before;
    };
    std::vector<Recorded> recorded;
  };
  // Chooses the queries of a batch of `size` queries to trace and records each chosen one as
  // the last trace of its signature and bucket.
  Choice Sample(const std::vector<QueryFacts>& queries, size_t size);
  // Takes back what Sample recorded, for a batch whose traces will not be built after all;
  // an end time recorded by a later batch since is left alone.
  void Undo(const Choice& choice);

 private:
  struct Shard {
    std::mutex mu;
    SignatureMap<std::unordered_map<uint16_t, graphql::Time>> sent;
  };
  Shard& shardOf(SignatureRef signature);
  static constexpr size_t kShards = 16;
  Shard shards_[kShards];
  // The recorded end times only ever move forward, except through Undo, which bumps this:
  // each thread keeps copies of the times it has seen and skips a duplicate on them without
  // taking a lock, for as long as the generation it copied them in lasts.
  std::atomic<uint64_t> generation_{0};
  const uint64_t serial_;  // tells the copies of this sampler from those of an earlier one
};

// The traces of one task.
class TracesAggregator {
 public:
  explicit TracesAggregator(
      std::shared_ptr<TraceSampler> sampler = std::make_shared<TraceSampler>());
  // Builds the traces of one batch: of the queries chosen at hand-off or, when none were chosen
  // there, of those that the sampler chooses now.
  void Mutate(const Mutation& m, const TraceSettings& settings);
  // The report so far, replaced by an empty one.
  zuv::vorund::proto::TracesReport Take();
  const zuv::vorund::proto::TracesReport& current() const { return report_; }

 private:
  std::shared_ptr<TraceSampler> sampler_;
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
  // Queues one mutation without waiting; false (with a warning) when the queue is full.
  bool Mutate(MutationPtr m);
  TraceSampler& sampler();
  void Finalize();
  void Close(std::chrono::nanoseconds timeout = std::chrono::seconds(2));

  StateQueue& queue();

 private:
  struct Shared;
  static platform::io::Task<void> run(std::shared_ptr<Shared> shared);
  std::shared_ptr<Shared> shared_;
};

}  // namespace vorund::tracing
