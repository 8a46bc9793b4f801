#include "tracing/report_client.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>

#include "logging/log_capture_for_test.h"
#include "pb/config/reader.h"
#include "tracing/stand_in_service.h"
#include "vorundtls/proxy.h"

extern char** environ;

namespace vorund::tracing {
namespace {

using namespace std::chrono_literals;
using testing::StandInService;
namespace proto = zuv::vorund::proto;

Config Doc(const std::string& json) {
  Result<Config> c = pb::config::ConfigFromJSON(json);
  EXPECT_TRUE(c.ok()) << json << ": " << c.error().Message();
  return c.ok() ? *c : Config();
}

// A document for the stand-in: quick retries unless the test gives its own section keys.
Config For(const StandInService& s, const std::string& extra = R"("retryMinimum": "1ms")",
           const std::string& key = "secret-key") {
  return Doc(R"({"apiKey": ")" + key + R"(", "reporting": {"endpointUrl": ")" + s.URL() +
             R"(", "hostname": "box-1")" + (extra.empty() ? "" : ", " + extra) + "}}");
}

proto::TracesReport OneTrace() {
  proto::TracesReport r;
  r.add_trace()->set_legacy_signature_needs_resigning("{a}");
  return r;
}

Error SendStats(ReportClient& c, proto::StatsReport r = {}) {
  return platform::io::RunSync(c.StatsReport(std::move(r)));
}
Error SendTraces(ReportClient& c, proto::TracesReport r) {
  return platform::io::RunSync(c.TracesReport(std::move(r)));
}

std::vector<std::string> ClientLines(LogCapture& logs) {
  std::vector<std::string> out;
  for (const std::string& l : logs.Lines()) {
    if (l.find("reporting-client - ") != std::string::npos) out.push_back(l);
  }
  return out;
}

TEST(RetryWait, DoublesUpToTheMaximum) {
  struct Case {
    RetrySettings settings;
    std::vector<int64_t> waits_ms;
  };
  const Case cases[] = {
      {{}, {100, 200, 400, 800, 1600, 3200, 5000, 5000}},
      {{5, 100ms, 300ms}, {100, 200, 300, 300, 300}},
      {{5, 0ms, 1s}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    std::vector<int64_t> got;
    for (size_t n = 0; n < c.waits_ms.size(); ++n) {
      got.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(
                        RetryWait(c.settings, static_cast<int>(n)))
                        .count());
    }
    EXPECT_EQ(got, c.waits_ms);
  }
  // A product beyond 64-bit nanoseconds is the maximum.
  EXPECT_EQ(RetryWait({5, 1h, 2h}, 80), 2h);

  RetrySettings s = RetrySettingsFrom(Doc(R"({"reporting": {"maxAttempts": 1}})"));
  EXPECT_EQ(s.retries, 0);
  s = RetrySettingsFrom(Doc(R"({"reporting": {"retryMinimum": "10s"}})"));
  EXPECT_EQ(s.retries, 5);
  EXPECT_EQ(s.minimum, 10s);
  EXPECT_EQ(s.maximum, 5s);
}

TEST(ReportClient, PostsTheEncodedReportWithHeaderAndKey) {
  StandInService service;
  ReportClient client("git abc");
  client.SetConfig(For(service));
  proto::StatsReport report;
  (*report.mutable_legacy_per_query_implicit_operation_name())["{a}"];
  ASSERT_FALSE(SendStats(client, report));
  ASSERT_FALSE(SendTraces(client, OneTrace()));
  // No traces: nothing is sent.
  ASSERT_FALSE(SendTraces(client, proto::TracesReport()));

  std::vector<StandInService::Received> got = service.received();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].path, "/api/ss/stats");
  EXPECT_EQ(got[1].path, "/api/ss/traces");
  for (const auto& r : got) {
    EXPECT_EQ(r.api_key, "secret-key");
    EXPECT_EQ(r.content_type, "");
    EXPECT_EQ(r.decode_error, "");
  }
  ASSERT_TRUE(got[0].stats);
  const proto::ReportHeader& h = got[0].stats->header();
  EXPECT_EQ(h.hostname(), "box-1");
  EXPECT_EQ(h.agent_version(), "git abc");
  EXPECT_EQ(h.uname(), "Linux");
  EXPECT_EQ(h.runtime_version(), RuntimeVersion());
  EXPECT_TRUE(h.service().empty());
  EXPECT_EQ(got[0].stats->legacy_per_query_implicit_operation_name().count("{a}"), 1u);
  ASSERT_TRUE(got[1].traces);
  EXPECT_EQ(got[1].traces->header().hostname(), "box-1");
  EXPECT_EQ(got[1].traces->trace_size(), 1);
}

TEST(ReportClient, AnswersAndRetries) {
  struct Case {
    const char* name;
    std::vector<StandInService::Reply> script;
    std::string extra;  // reporting keys
    bool traces;
    std::string error;  // with URL for the service's address
    size_t attempts;
  };
  using S = StandInService;
  const Case cases[] = {
      {"200", {}, R"("retryMinimum": "1ms")", false, "", 1},
      {"406", {S::Status(406)}, R"("retryMinimum": "1ms")", false,
       "invalid API key. You can get one at https://lorvan.example", 1},
      {"404 of traces", {S::Status(404)}, R"("retryMinimum": "1ms")", true,
       "error reporting stats: 404", 1},
      {"503 twice, then 200", {S::Status(503), S::Status(503)}, R"("retryMinimum": "1ms")", false,
       "", 3},
      {"a dropped connection is retried", {S::Drop()}, R"("retryMinimum": "1ms")", false, "", 2},
      {"one attempt only", {S::Status(500)}, R"("maxAttempts": 1)", false,
       "POST URL/api/ss/stats giving up after 1 attempts", 1},
      {"giving up after all attempts",
       {S::Status(503), S::Status(503), S::Status(503), S::Status(503)},
       R"("maxAttempts": 3, "retryMinimum": "1ms", "retryMaximum": "2ms")", false,
       "POST URL/api/ss/stats giving up after 3 attempts", 3},
  };
  for (const Case& c : cases) {
    StandInService service;
    service.Script(c.script);
    ReportClient client("b");
    client.SetConfig(For(service, c.extra));
    Error e = c.traces ? SendTraces(client, OneTrace()) : SendStats(client);
    std::string want = c.error;
    if (size_t at = want.find("URL"); at != std::string::npos) want.replace(at, 3, service.URL());
    EXPECT_EQ(e.Message(), want) << c.name;
    EXPECT_EQ(service.received().size(), c.attempts) << c.name;
  }
}

TEST(ReportClient, RetryLinesGoToTheDebugLogWithoutPasswordOrKey) {
  LogCapture logs;
  StandInService service;
  service.Script({StandInService::Status(503), StandInService::Drop()});
  ReportClient client("b");
  const std::string url = "http://reporter:hunter2@127.0.0.1:" + std::to_string(service.port());
  client.SetConfig(Doc(R"({"apiKey": "the-key-itself", "reporting": {"endpointUrl": ")" + url +
                       R"(", "retryMinimum": "2ms", "retryMaximum": "3ms"}})"));
  ASSERT_FALSE(SendStats(client));

  const std::string shown =
      "POST http://reporter:xxxxx@127.0.0.1:" + std::to_string(service.port()) + "/api/ss/stats";
  std::vector<std::string> lines = ClientLines(logs);
  ASSERT_EQ(lines.size(), 4u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0], "debug reporting-client - [DEBUG] " + shown);
  EXPECT_EQ(lines[1], "debug reporting-client - [DEBUG] " + shown + ": retrying in 2ms (5 left)");
  EXPECT_EQ(lines[2].rfind("debug reporting-client - [ERR] " + shown + " request failed: ", 0), 0u)
      << lines[2];
  EXPECT_EQ(lines[3], "debug reporting-client - [DEBUG] " + shown + ": retrying in 3ms (4 left)");
  for (const std::string& l : logs.Lines()) {
    EXPECT_EQ(l.find("hunter2"), std::string::npos) << l;
    EXPECT_EQ(l.find("the-key-itself"), std::string::npos) << l;
  }
  std::vector<std::string> all = logs.Lines();
  EXPECT_NE(std::find(all.begin(), all.end(),
                      "debug Reporting response. body=answer body statusCode=503"),
            all.end());
}

TEST(ReportClient, KeyFromTheEnvironmentAtEachConfigurationAndDebugReports) {
  StandInService service;
  ReportClient client("b");
  setenv("VORUND_API_KEY", "from-env-1", 1);
  client.SetConfig(For(service, R"("debugReports": true)", ""));
  setenv("VORUND_API_KEY", "from-env-2", 1);
  {
    LogCapture logs;
    ASSERT_FALSE(SendStats(client));
    std::vector<std::string> lines = logs.Lines();
    ASSERT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
      return l.rfind("debug Stats report. statsReport={\"header\":{\"hostname\":\"box-1\"", 0) == 0;
    })) << ::testing::PrintToString(lines);
  }
  client.SetConfig(For(service, "", ""));
  ASSERT_FALSE(SendStats(client));
  unsetenv("VORUND_API_KEY");
  std::vector<StandInService::Received> got = service.received();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].api_key, "from-env-1");
  EXPECT_EQ(got[1].api_key, "from-env-2");
}

TEST(ReportClient, AnAttemptThatGetsNoAnswerEndsAtItsTimeLimit) {
  StandInService service;
  service.Always(StandInService::Hang());
  ReportClient client("b");
  client.SetConfig(For(service, R"("maxAttempts": 2, "retryMinimum": "1ms")"));
  client.SetAttemptTimeLimitForTesting(200ms);
  auto start = std::chrono::steady_clock::now();
  Error e = SendStats(client);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(e.Message(), "POST " + service.URL() + "/api/ss/stats giving up after 2 attempts");
  EXPECT_GE(took, 400ms);
  EXPECT_LT(took, 3s);
  EXPECT_EQ(service.received().size(), 2u);
  service.Stop();
}

// Reports go through the proxy that proxyUrl names: through a running SOCKS5 proxy they arrive,
// and with the proxy gone they fail, although the service itself is up.
TEST(ReportClient, ProxyURLCarriesEveryReport) {
  StandInService service;
  const int port = vorundtls::testing::FreePort();
  pid_t socks = -1;
  std::vector<std::string> argv = {"microsocks", "-i", "127.0.0.1", "-p", std::to_string(port)};
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  ASSERT_EQ(posix_spawnp(&socks, "microsocks", nullptr, nullptr, args.data(), environ), 0);
  for (int i = 0; i < 200 && vorundtls::testing::Run("bash -c '</dev/tcp/127.0.0.1/" +
                                                     std::to_string(port) + "' 2>/dev/null") != 0;
       ++i) {
    std::this_thread::sleep_for(10ms);
  }
  ReportClient client("b");
  auto configure = [&] {
    client.SetConfig(For(service, R"("maxAttempts": 1, "proxyUrl": "socks5://127.0.0.1:)" +
                                      std::to_string(port) + "\""));
    // The service is on a loopback address, which a proxy otherwise never carries.
    vorundtls::ProxySelector s = client.transport().proxy_selector();
    s.SetProxyLoopbackForTesting(true);
    client.transport().SetProxySelector(s);
  };
  configure();
  EXPECT_FALSE(SendStats(client));
  EXPECT_EQ(service.received().size(), 1u);

  kill(socks, SIGTERM);
  waitpid(socks, nullptr, 0);
  client.transport().CloseIdleConnections();
  configure();
  Error e = SendStats(client);
  EXPECT_NE(e.Message().find("giving up after 1 attempts"), std::string::npos) << e.Message();
  EXPECT_EQ(service.received().size(), 1u);
}

}  // namespace
}  // namespace vorund::tracing
