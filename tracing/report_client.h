#pragma once

// Ships finished reports to the reporting service: adds the report header, encodes the report
// in the Protocol Buffers wire format and posts it with the API key, retrying transport
// failures and server errors with exponential back-off, and turns the service's answer into
// success or an error for the sending task.

#include <chrono>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "pb/config/config.pb.h"
#include "pb/reports/reports.pb.h"
#include "platform/error/error.h"
#include "platform/io/io.h"
#include "vorundtls/transport.h"

namespace vorund::tracing {

using Config = zuv::vorund::config::proto::Config;
using platform::io::Task;

// Where reports go when the configuration names no endpoint.
inline constexpr std::string_view kDefaultEndpointURL = "https://reporting.lorvan.example";
// The site named in the invalid-key error.
inline constexpr std::string_view kServiceSite = "https://lorvan.example";
inline constexpr std::string_view kStatsPath = "/api/ss/stats";
inline constexpr std::string_view kTracesPath = "/api/ss/traces";
inline constexpr std::string_view kAPIKeyHeader = "x-api-key";

inline constexpr std::chrono::nanoseconds kDefaultRetryMinimum = std::chrono::milliseconds(100);
inline constexpr std::chrono::nanoseconds kDefaultRetryMaximum = std::chrono::seconds(5);
inline constexpr int kDefaultRetries = 5;
// Each attempt, connecting and reading the answer included, ends after this: a service that
// accepts connections and never answers cannot pile up sending tasks.
inline constexpr std::chrono::nanoseconds kAttemptTimeLimit = std::chrono::seconds(30);

// How often and how patiently a report is sent.
struct RetrySettings {
  int retries = kDefaultRetries;  // attempts after the first
  std::chrono::nanoseconds minimum = kDefaultRetryMinimum;
  std::chrono::nanoseconds maximum = kDefaultRetryMaximum;
};

// The wait before retry n + 1 after attempt n (from 0): min(minimum × 2^n, maximum); a product
// beyond a 64-bit nanosecond count also gives the maximum.
std::chrono::nanoseconds RetryWait(const RetrySettings& settings, int n);

// The settings that the configuration gives (validated before by CheckReportingConfig).
RetrySettings RetrySettingsFrom(const Config& config);

// The runtime text of the report header.
std::string RuntimeVersion();

class ReportClient {
 public:
  // `agent_version`: the build text of the program, put into every report header.
  explicit ReportClient(std::string agent_version);

  // Replaces key, host name, retry settings, endpoint, proxy and the debug switch. An empty
  // `apiKey` falls back to VORUND_API_KEY, read anew on every call.
  void SetConfig(const Config& config);

  // Sends one report; no error on status 200. On a worker. A traces report without traces is
  // not sent.
  Task<Error> StatsReport(zuv::vorund::proto::StatsReport report);
  Task<Error> TracesReport(zuv::vorund::proto::TracesReport report);

  // The header as it is put on reports (tests).
  zuv::vorund::proto::ReportHeader Header() const;
  // Tests: a shorter limit per attempt than kAttemptTimeLimit.
  void SetAttemptTimeLimitForTesting(std::chrono::nanoseconds limit);
  // The transport (tests: its proxy selector).
  vorundtls::Transport& transport() { return *transport_; }

 private:
  struct Prepared {
    vorundtls::Request request;
    RetrySettings retry;
  };
  // Encodes the report with the header and builds the POST; nullopt when encoding failed.
  std::optional<Prepared> prepare(google::protobuf::Message& report,
                                  zuv::vorund::proto::ReportHeader* header_slot,
                                  std::string_view path, std::string_view kind);
  Task<Error> send(Prepared prepared);

  std::shared_ptr<vorundtls::Transport> transport_;
  mutable std::shared_mutex configMu_;
  zuv::vorund::proto::ReportHeader header_;
  RetrySettings retry_;
  std::string endpointURL_;
  std::string apiKey_;
  bool debugReports_ = false;
  std::chrono::nanoseconds attemptLimit_ = kAttemptTimeLimit;
};

// The retrying facility over a transport, with its lines written through `line` (each line as
// it goes to the log after "reporting-client - "). Gives the final answer (status below 500 and
// not 0), or the error that ended the attempts. The response hook logs the body of every answer
// other than 200.
Task<Result<vorundtls::Response>> SendWithRetries(vorundtls::Transport& transport,
                                                  const vorundtls::Request& request,
                                                  const RetrySettings& retry,
                                                  const std::function<void(std::string)>& line);

}  // namespace vorund::tracing
