// Usage reporting end to end: the built program in front of the Node GraphQL origin of
// tests/node (which answers with tracing extensions), reporting to an in-process stand-in for
// the reporting service; clients are curl.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tracing/stand_in_service.h"

namespace vorund::e2e {
namespace {

using namespace std::chrono_literals;
using tracing::testing::StandInService;
namespace proto = zuv::vorund::proto;

// The status of a GraphQL POST of `body` to the proxy at `port` (0: no answer).
int Curl(int port, const std::string& body, const std::string& headers = "") {
  return e2e::Curl("-H 'Content-Type: application/json' " + headers + " --data-binary '" + body +
                   "' http://127.0.0.1:" + std::to_string(port) + "/graphql")
      .status;
}

// The origin and the proxy, reporting to `service` with these reporting keys.
class ReportingProxy {
 public:
  ReportingProxy(const StandInService& service, const std::string& reporting,
                 const std::string& interval)
      : origin_({"node", SourceDir() + "/tests/node/origin.js"}) {
    int origin_port = PortOf(origin_.Line());
    EXPECT_GT(origin_port, 0);
    const std::string config = dir_.path + "/vorund.json";
    std::ofstream(config) << R"({"apiKey": "e2e-key", "logging": {"level": "error"},)"
                          << R"( "sessionAuth": {"header": "X-Session"},)"
                          << R"( "reporting": {"endpointUrl": ")" << service.URL() << "\", "
                          << reporting << "},"
                          << R"( "origins": [{"http": {"url": "http://127.0.0.1:)" << origin_port
                          << R"(/graphql"}}], "frontends": [{"host": "127.0.0.1"}]})";
    // The key comes from the document alone.
    vorund_ = std::make_unique<Child>(
        std::vector<std::string>{BinaryDir() + "/vorund", "-config", config,
                                 "-listening-reporter-fd=3", "-finalize-interval=" + interval},
        ChildOptions().ReportPipe().DropEnv("VORUND_API_KEY="));
    port = PortOf(vorund_->Report());
    EXPECT_GT(port, 0);
  }
  // SIGTERM; the time until the process ended, and its status.
  std::pair<std::chrono::steady_clock::duration, int> Terminate() {
    auto start = std::chrono::steady_clock::now();
    vorund_->Signal(SIGTERM);
    int status = vorund_->Wait();
    return {std::chrono::steady_clock::now() - start, status};
  }

  int port = 0;

 private:
  Child origin_;
  TempDir dir_;
  std::unique_ptr<Child> vorund_;
};

const proto::QueryStats* StatsFor(const proto::StatsReport& r, const std::string& needle) {
  for (const auto& [sig, qs] : r.legacy_per_query_implicit_operation_name()) {
    if (sig.find(needle) != std::string::npos) return &qs;
  }
  return nullptr;
}

TEST(Reporting, StatsPerSignatureAndSampledTracesAreSentAtShutdown) {
  StandInService service;
  ReportingProxy p(service, R"("privateHeaders": ["X-Secret"])", "1h");
  const std::string headers =
      "-H 'Authorization: Bearer t' -H 'Cookie: c=1' -H 'X-Secret: s' -H 'X-Session: sess' "
      "-H 'X-Visible: v'";
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Curl(p.port, R"({"query": "{ hello }"})", headers), 200);
  ASSERT_EQ(Curl(p.port, R"({"query": "{ fails }"})", headers), 200);
  ASSERT_EQ(Curl(p.port, R"({"query": "{ user(id: 3) { name } }"})", headers), 200);

  auto [took, status] = p.Terminate();
  EXPECT_EQ(status, 1);
  EXPECT_LT(took, 3s);
  std::vector<StandInService::Received> got = service.WaitFor(2, 2s);
  ASSERT_EQ(got.size(), 2u);
  const proto::StatsReport* stats = nullptr;
  const proto::TracesReport* traces = nullptr;
  for (const auto& r : got) {
    EXPECT_EQ(r.api_key, "e2e-key");
    EXPECT_EQ(r.decode_error, "");
    if (r.stats) stats = &*r.stats;
    if (r.traces) traces = &*r.traces;
  }
  ASSERT_TRUE(stats && traces);

  EXPECT_EQ(stats->header().uname(), "Linux");
  EXPECT_FALSE(stats->header().agent_version().empty());
  EXPECT_EQ(stats->legacy_per_query_implicit_operation_name_size(), 3);
  const proto::QueryStats* hello = StatsFor(*stats, "hello");
  const proto::QueryStats* fails = StatsFor(*stats, "fails");
  const proto::QueryStats* user = StatsFor(*stats, "user");
  ASSERT_TRUE(hello && fails && user);
  const proto::ClientNameStats& h = hello->per_client_name().at("");
  EXPECT_EQ(h.requests_count_per_version().at(""), 3u);
  EXPECT_FALSE(h.latency_count().empty());
  EXPECT_FALSE(h.public_cache_ttl_count().empty());
  const proto::ClientNameStats& f = fails->per_client_name().at("");
  EXPECT_EQ(f.requests_with_errors_count(), 1u);
  EXPECT_EQ(f.root_error_stats().children().at("fails").errors_count(), 1u);
  // Field statistics from the origin's resolver timings, and the types seen.
  ASSERT_GE(user->per_type_size(), 1);
  EXPECT_TRUE(std::any_of(stats->type().begin(), stats->type().end(),
                          [](const proto::Type& t) { return t.name() == "User"; }));

  // Every signature traced at least once; the failing one with its error on its field.
  ASSERT_GE(traces->trace_size(), 3);
  bool sawError = false;
  for (const proto::Trace& t : traces->trace()) {
    const auto& req = t.http().request_headers();
    for (const char* hidden : {"Authorization", "Cookie", "X-Secret", "X-Session"}) {
      EXPECT_EQ(req.count(hidden), 0u) << hidden;
    }
    EXPECT_EQ(req.at("X-Visible").value(0), "v");
    EXPECT_EQ(t.http().response_headers().count("Content-Length"), 0u);
    EXPECT_EQ(t.http().method(), proto::Trace::HTTP::POST);
    EXPECT_EQ(t.http().status_code(), 200u);
    EXPECT_GT(t.origin_reported_duration_ns(), 0u);
    EXPECT_TRUE(t.has_origin_reported_start_time());
    if (t.details().raw_query() == "{ fails }") {
      ASSERT_GE(t.root().child_size(), 1);
      ASSERT_EQ(t.root().child(0).field_name(), "fails");
      ASSERT_EQ(t.root().child(0).error_size(), 1);
      EXPECT_EQ(t.root().child(0).error(0).message(), "resolver failed");
      sawError = true;
    }
  }
  EXPECT_TRUE(sawError);
}

TEST(Reporting, AServiceThatFailsFirstGetsTheReportOnRetry) {
  StandInService service;
  service.Script({StandInService::Status(503)});
  ReportingProxy p(service, R"("retryMinimum": "10ms")", "300ms");
  ASSERT_EQ(Curl(p.port, R"({"query": "{ hello }"})"), 200);
  // The first report got 503; the same report comes again at once (stats and traces of one
  // tick go out side by side, so the retry need not be next).
  std::vector<StandInService::Received> got = service.WaitFor(3, 5s);
  ASSERT_GE(got.size(), 3u);
  auto retry = std::find_if(got.begin() + 1, got.end(),
                            [&](const auto& r) { return r.path == got[0].path; });
  ASSERT_NE(retry, got.end());
  EXPECT_LT(retry->at - got[0].at, 250ms);  // the retry, not the next period
  EXPECT_EQ(retry->decode_error, "");
  p.Terminate();
}

TEST(Reporting, AServiceThatNeverAnswersSlowsNoClient) {
  StandInService service;
  service.Always(StandInService::Hang());
  ReportingProxy p(service, R"("maxAttempts": 1)", "100ms");
  std::this_thread::sleep_for(300ms);  // reports are being held by now
  for (int i = 0; i < 20; ++i) {
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(Curl(p.port, R"({"query": "{ hello }"})"), 200);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  }
  EXPECT_GE(service.received().size(), 2u);
  // Both final reports time out after 2 s, in parallel.
  auto [took, status] = p.Terminate();
  EXPECT_EQ(status, 1);
  EXPECT_GE(took, 1900ms);
  EXPECT_LT(took, 4s);
}

}  // namespace
}  // namespace vorund::e2e
