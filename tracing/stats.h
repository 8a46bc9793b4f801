#pragma once

// Statistics aggregation: every handled batch goes into one statistics report per period, keyed
// by statistics signature (latency histograms, cache and persisted-query counters, cache
// lifetime histograms, an error tree keyed by response path, per-field statistics from the
// origin's resolver timings). At the end of a period the report gets the process figures and the
// schema types seen, its histograms are compacted, and it goes to a sending task.

#include <chrono>
#include <memory>
#include <string>
#include <unordered_map>

#include "graphql/types.h"
#include "pb/reports/reports.pb.h"
#include "platform/io/io.h"
#include "tracing/mutation.h"
#include "tracing/report_client.h"
#include "tracing/state_queue.h"

namespace vorund::tracing {

// When the process started (uptime in the reports is measured from it).
std::chrono::steady_clock::time_point ProcessStartTime();

// The aggregation itself, owned by one task.
class StatsAggregator {
 public:
  StatsAggregator();

  // Adds every query of the batch with its answer.
  void Mutate(const Mutation& m);
  // Finishes the period's report (times, process figures, per-type statistics and types,
  // compacted histograms) and starts a new period.
  zuv::vorund::proto::StatsReport Finish();

 private:
  struct MemFigures {
    uint64_t allocated_bytes = 0;
  };
  void reset(MemFigures baseline);

  std::unique_ptr<zuv::vorund::proto::StatsReport> report_;
  graphql::Time reportStart_;
  // What the period has of one signature: its statistics, and those of the fields its answers
  // timed (parent type -> field name -> statistics of the field). Moved into the report at its
  // end.
  struct PerSignature {
    zuv::vorund::proto::QueryStats stats;
    std::unordered_map<std::string, std::unordered_map<std::string, zuv::vorund::proto::FieldStat>>
        types;
    // The statistics' one client entry and its counters, found once: each of these maps only
    // ever holds the one key "", so what it holds stays where it is until the report is done.
    zuv::vorund::proto::ClientNameStats* client = nullptr;
    uint64_t* requests = nullptr;
    uint64_t* cacheHits = nullptr;
    uint64_t* persistedHits = nullptr;
    uint64_t* persistedMisses = nullptr;
  };
  SignatureMap<PerSignature> perSignature_;
  MemFigures memStats_;
};

// The stats state: its queues, its processing task and its sending tasks.
class StatsState {
 public:
  explicit StatsState(std::shared_ptr<ReportClient> client);
  ~StatsState();
  StatsState(const StatsState&) = delete;
  StatsState& operator=(const StatsState&) = delete;

  // Queues one mutation without waiting; a full queue drops it with a warning.
  void Mutate(MutationPtr m);
  // Asks for the current report to be finished and sent, without waiting.
  void Finalize();
  // Asks for the final report and waits for it at most `timeout`.
  void Close(std::chrono::nanoseconds timeout = std::chrono::seconds(2));

  StateQueue& queue();

 private:
  struct Shared;
  static platform::io::Task<void> run(std::shared_ptr<Shared> shared);
  std::shared_ptr<Shared> shared_;
};

}  // namespace vorund::tracing
