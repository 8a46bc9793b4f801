#include "tracing/reports.h"

#include <cstdlib>

#include "build_info.h"
#include "logging/logger.h"
#include "origin/origins.h"
#include "origin/url.h"

namespace vorund::tracing {

Reports::Reports(std::chrono::nanoseconds finalizeInterval, std::shared_ptr<ReportClient> client)
    : reportClient_(std::move(client)),
      stats_(reportClient_),
      traces_(reportClient_),
      finalizeInterval_(finalizeInterval) {}

Reports::~Reports() { stopTicker(); }

void Reports::SetConfig(const Config& config) {
  std::lock_guard lock(configMu_);
  reportClient_->SetConfig(config);
  const std::string& sessionHeader =
      config.has_sessionauth() ? config.sessionauth().header() : std::string();
  traces_.SetConfig(config.has_reporting() ? &config.reporting() : nullptr, sessionHeader);
  const bool disabled = config.has_reporting() && config.reporting().disabled();
  disabled_.store(disabled, std::memory_order_relaxed);
  stopTicker();
  if (!disabled) startTicker();
}

void Reports::Process(std::shared_ptr<const graphql::QueryBatch> batch,
                      std::shared_ptr<const graphql::ResponseBatch> answer,
                      const vorundhttp::Request& request) {
  // The switches are atomics rather than a lock: Close waits seconds for the final reports, and
  // a worker must never wait on it.
  if (disabled_.load(std::memory_order_relaxed) || closed_.load(std::memory_order_relaxed)) {
    return;
  }
  if (!batch || !answer) return;
  std::shared_ptr<Mutation> m = NewMutation();
  FactsOf(*batch, *answer, &m->queries);
  m->codeError = answer->IsCodeError();
  m->worker = platform::io::Workers::CurrentIndex();
  TraceSampler::Choice choice = traces_.sampler().Sample(m->queries, batch->Queries.size());
  if (choice.traced.empty()) {
    // The usual case: the statistics have all they need, and the request's objects are freed
    // as soon as the request is done with them.
    stats_.Mutate(std::move(m));
    return;
  }
  m->batch = std::move(batch);
  m->answer = std::move(answer);
  m->traced = std::move(choice.traced);
  m->request.method = request.method;
  m->request.host = request.host;
  m->request.path = request.url.path;
  m->request.proto = request.proto;
  m->request.tls = request.tls;
  m->request.present = true;
  if (!traces_.Mutate(m)) traces_.sampler().Undo(choice);
  stats_.Mutate(std::move(m));
}

void Reports::Close() {
  std::lock_guard lock(configMu_);
  closed_.store(true);
  stopTicker();
  if (disabled_.load()) return;
  std::thread stats([this] { stats_.Close(); });
  std::thread traces([this] { traces_.Close(); });
  stats.join();
  traces.join();
}

void Reports::stopTicker() {
  if (!ticker_.joinable()) return;
  {
    std::lock_guard lock(tickerMu_);
    tickerStop_ = true;
  }
  tickerCancel_.notify_all();
  ticker_.join();
}

void Reports::startTicker() {
  tickerStop_ = false;
  ticker_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "vorund-ticker");
    auto next = std::chrono::steady_clock::now() + finalizeInterval_;
    std::unique_lock lock(tickerMu_);
    for (;;) {
      if (tickerCancel_.wait_until(lock, next, [&] { return tickerStop_; })) return;
      // Ticks that fell due while finishing are dropped: the next one is a whole interval on.
      const auto now = std::chrono::steady_clock::now();
      while (next <= now) next += finalizeInterval_;
      stats_.Finalize();
      traces_.Finalize();
    }
  });
}

std::shared_ptr<Reports> NewReports(std::chrono::nanoseconds finalizeInterval) {
  return std::make_shared<Reports>(finalizeInterval, std::make_shared<ReportClient>(kBuild));
}

namespace {

std::string lowerText(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

}  // namespace

Error CheckReportingConfig(const Config& config) {
  const char* env = std::getenv("VORUND_API_KEY");
  const bool envKey = env != nullptr && *env != '\0';
  const bool disabled = config.has_reporting() && config.reporting().disabled();
  if (config.apikey().empty() && !envKey && !disabled) return Error::New("missing: api key");
  if (!config.has_reporting()) return Error();
  const Config::Reporting& r = config.reporting();
  if (r.maxattempts() < 0) return Error::New("reporting: maxAttempts must be at least 0");
  std::chrono::nanoseconds minimum = kDefaultRetryMinimum;
  if (r.has_retryminimum()) {
    Result<std::chrono::nanoseconds> d = origin::DurationFromProto(r.retryminimum());
    if (!d.ok()) return Error::Wrap("reporting: retryMinimum invalid", d.error());
    if (d->count() < 0) return Error::New("reporting: retryMinimum must be at least 0");
    minimum = *d;
  }
  if (r.has_retrymaximum()) {
    Result<std::chrono::nanoseconds> d = origin::DurationFromProto(r.retrymaximum());
    if (!d.ok()) return Error::Wrap("reporting: retryMaximum invalid", d.error());
    if (d->count() < 0) return Error::New("reporting: retryMaximum must be at least 0");
    if (*d < minimum) return Error::New("reporting: retryMaximum must be higher than retryMinimum");
  }
  if (!r.proxyurl().empty()) {
    Result<origin::URL> u = origin::ParseURL(r.proxyurl());
    if (!u.ok()) return Error::Wrap("reporting: proxyUrl invalid", u.error());
    const std::string scheme = lowerText(u->scheme);
    if (scheme != "http" && scheme != "socks5") {
      return Error::New("reporting: proxyUrl must be `http://` or `socks5://`");
    }
  }
  return Error();
}

}  // namespace vorund::tracing
