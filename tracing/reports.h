#pragma once

// The reporting coordinator: the request pipeline hands it every answered batch; it passes each
// one, without doing any work on the request's task, to the stats task and the traces task. A
// finalize ticker asks both at a fixed interval to finish their current reports, which short
// sending tasks ship through the report client. Close sends the last reports.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "graphql/handler/handler.h"
#include "pb/config/config.pb.h"
#include "platform/error/error.h"
#include "tracing/report_client.h"
#include "tracing/stats.h"
#include "tracing/traces.h"

namespace vorund::tracing {

class Reports final : public graphql::handler::ReportSink {
 public:
  Reports(std::chrono::nanoseconds finalizeInterval, std::shared_ptr<ReportClient> client);
  ~Reports() override;
  Reports(const Reports&) = delete;
  Reports& operator=(const Reports&) = delete;

  // Applies the whole document: the report client, the traces settings, the disabled switch;
  // restarts the finalize interval unless reporting is disabled.
  void SetConfig(const Config& config);
  // Hands the batch to both tasks (two non-blocking enqueues); nothing while disabled.
  void Process(std::shared_ptr<const graphql::QueryBatch> batch,
               std::shared_ptr<const graphql::ResponseBatch> answer,
               const vorundhttp::Request& request) override;
  // Stops the ticker and, unless disabled, sends both final reports in parallel, waiting at
  // most 2 s for each.
  void Close();

  bool Disabled() const { return disabled_.load(std::memory_order_relaxed); }
  StatsState& stats() { return stats_; }
  TracesState& traces() { return traces_; }
  ReportClient& client() { return *reportClient_; }

 private:
  void stopTicker();
  void startTicker();

  std::shared_ptr<ReportClient> reportClient_;
  StatsState stats_;
  TracesState traces_;
  const std::chrono::nanoseconds finalizeInterval_;
  std::mutex configMu_;
  std::atomic<bool> disabled_{false};
  std::atomic<bool> closed_{false};

  // The running ticker.
  std::thread ticker_;
  std::mutex tickerMu_;
  std::condition_variable tickerCancel_;
  bool tickerStop_ = false;
};

// Creates the report client, both states (their tasks start at once) and the coordinator;
// reporting is enabled and no ticker runs until the first SetConfig.
std::shared_ptr<Reports> NewReports(std::chrono::nanoseconds finalizeInterval);

// The first problem of the reporting settings, or no error.
Error CheckReportingConfig(const Config& config);

}  // namespace vorund::tracing
