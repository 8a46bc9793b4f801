#include "tracing/report_client.h"

#include <google/protobuf/util/json_util.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "logging/logger.h"
#include "origin/origins.h"
#include "platform/gotext/gotext.h"
#include "platform/retryhttp/retryhttp.h"
#include "platform/urltext/urltext.h"
#include "tracing/text.h"
#include "vorundtls/proxy.h"

namespace vorund::tracing {

namespace proto = zuv::vorund::proto;
using std::chrono::nanoseconds;

namespace {

logging::Logger& log() { return logging::ProcessLogger(); }

// The line logger of the retrying facility: debug lines behind a fixed prefix.
void clientLine(std::string line) { log().Debug("reporting-client - " + line); }

std::string hostName() {
  char buf[256] = {};
  if (gethostname(buf, sizeof buf - 1) != 0) {
    log().Warn("Error reading hostname", {{"error", Error::New(platform::ErrnoText(errno))}});
    return "";
  }
  return buf;
}

}  // namespace

namespace {

platform::retryhttp::Policy PolicyOf(const RetrySettings& settings) {
  return {.retries = settings.retries, .min_wait = settings.minimum, .max_wait = settings.maximum};
}

}  // namespace

nanoseconds RetryWait(const RetrySettings& settings, int n) {
  return platform::retryhttp::Backoff(PolicyOf(settings), n);
}

RetrySettings RetrySettingsFrom(const Config& config) {
  RetrySettings s;
  const Config::Reporting& r = config.reporting();
  if (r.maxattempts() != 0) s.retries = r.maxattempts() - 1;
  if (r.has_retryminimum()) {
    Result<nanoseconds> d = origin::DurationFromProto(r.retryminimum());
    if (d.ok()) s.minimum = *d;
  }
  if (r.has_retrymaximum()) {
    Result<nanoseconds> d = origin::DurationFromProto(r.retrymaximum());
    if (d.ok()) s.maximum = *d;
  }
  return s;
}

std::string RuntimeVersion() { return "c++20 g++ " __VERSION__; }

ReportClient::ReportClient(std::string agent_version) : transport_(vorundtls::NewHTTPTransport()) {
  header_.set_runtime_version(ValidUTF8(RuntimeVersion()));
  header_.set_uname("Linux");
  header_.set_agent_version(ValidUTF8(agent_version));
}

void ReportClient::SetConfig(const Config& config) {
  std::string key = config.apikey();
  if (key.empty()) {
    const char* env = std::getenv("VORUND_API_KEY");
    if (env != nullptr) key = env;
  }
  const Config::Reporting& r = config.reporting();  // all defaults when absent
  std::string host = r.hostname().empty() ? hostName() : r.hostname();
  std::string endpoint =
      r.endpointurl().empty() ? std::string(kDefaultEndpointURL) : r.endpointurl();
  while (!endpoint.empty() && endpoint.back() == '/') endpoint.pop_back();

  vorundtls::ProxyConfig proxy;
  if (!r.proxyurl().empty()) {
    proxy.http_proxy = r.proxyurl();
    proxy.https_proxy = r.proxyurl();
  } else {
    proxy = vorundtls::ProxyConfig::FromEnvironment();
  }

  std::unique_lock lock(configMu_);
  apiKey_ = std::move(key);
  header_.set_hostname(ValidUTF8(host));
  retry_ = RetrySettingsFrom(config);
  endpointURL_ = std::move(endpoint);
  transport_->SetProxySelector(vorundtls::ProxySelector(proxy));
  debugReports_ = r.debugreports();
}

void ReportClient::SetAttemptTimeLimitForTesting(nanoseconds limit) {
  std::unique_lock lock(configMu_);
  attemptLimit_ = limit;
}

proto::ReportHeader ReportClient::Header() const {
  std::shared_lock lock(configMu_);
  return header_;
}

std::optional<ReportClient::Prepared> ReportClient::prepare(google::protobuf::Message& report,
                                                            proto::ReportHeader* header_slot,
                                                            std::string_view path,
                                                            std::string_view kind) {
  Prepared p;
  bool debug = false;
  {
    std::shared_lock lock(configMu_);
    *header_slot = header_;
    p.request.method = "POST";
    p.request.url = endpointURL_ + std::string(path);
    p.request.header.Set(kAPIKeyHeader, apiKey_);
    p.retry = retry_;
    debug = debugReports_;
    p.request.timeout = attemptLimit_;
  }
  if (!report.SerializeToString(&p.request.body)) {
    log().Warn("Couldn't serialize " + std::string(kind) + " report",
               {{"error", Error::New("cannot encode " + report.GetTypeName())}});
    return std::nullopt;
  }
  if (debug) {
    std::string json;
    auto status = google::protobuf::util::MessageToJsonString(report, &json);
    const bool stats = kind == "stats";
    if (status.ok()) {
      log().Debug(stats ? "Stats report." : "Traces report.",
                  {{stats ? "statsReport" : "tracesReport", json}});
    } else {
      log().Warn(stats ? "Error serializing debug stats report."
                       : "Error serializing debug traces report.");
    }
  }
  return p;
}

Task<Error> ReportClient::StatsReport(proto::StatsReport report) {
  std::optional<Prepared> p = prepare(report, report.mutable_header(), kStatsPath, "stats");
  if (!p) co_return Error();
  Error e = co_await send(std::move(*p));
  co_return e;
}

Task<Error> ReportClient::TracesReport(proto::TracesReport report) {
  if (report.trace_size() == 0) co_return Error();
  std::optional<Prepared> p = prepare(report, report.mutable_header(), kTracesPath, "traces");
  if (!p) co_return Error();
  Error e = co_await send(std::move(*p));
  co_return e;
}

Task<Error> ReportClient::send(Prepared p) {
  Result<vorundtls::Response> answer =
      co_await SendWithRetries(*transport_, p.request, p.retry, clientLine);
  if (!answer.ok()) co_return answer.error();
  if (answer->status == 200) co_return Error();
  if (answer->status == 406) {
    co_return Error::New("invalid API key. You can get one at " + std::string(kServiceSite));
  }
  co_return Error::New("error reporting stats: " + std::to_string(answer->status));
}

Task<Result<vorundtls::Response>> SendWithRetries(vorundtls::Transport& transport,
                                                  const vorundtls::Request& request,
                                                  const RetrySettings& retry,
                                                  const std::function<void(std::string)>& line) {
  platform::retryhttp::Call call{.method = request.method,
                                 .url = platform::RedactedURL(request.url),
                                 .policy = PolicyOf(retry),
                                 .log = [&line](std::string_view l) { line(std::string(l)); },
                                 .sleep = {},
                                 .deadline = {}};
  std::function<Task<Result<vorundtls::Response>>()> attempt =
      [&]() -> Task<Result<vorundtls::Response>> {
    Result<vorundtls::Response> r = co_await transport.RoundTrip(request);
    if (r.ok() && r->status != 200) {
      log().Debug("Reporting response.", {{"statusCode", r->status}, {"body", ValidUTF8(r->body)}});
    }
    co_return r;
  };
  Result<vorundtls::Response> answer =
      co_await platform::retryhttp::Do<vorundtls::Response>(call, std::move(attempt));
  co_return answer;
}

}  // namespace vorund::tracing
