#include "configpoll/poller.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <utility>

#include "logging/logger.h"
#include "logging/output.h"
#include "pb/config/reader.h"

namespace vorund::configpoll {
namespace {

using Clock = std::chrono::steady_clock;
using platform::Select;
using platform::SelectCase;

logging::Logger& Log() { return logging::ProcessLogger(); }

// Waits on `done` until the deadline; true when it was closed first.
bool DoneBy(platform::Channel<int>& done, std::optional<Clock::time_point> deadline) {
  std::optional<int> ignored;
  const SelectCase cases[] = {SelectCase::Receive(done, &ignored)};
  return Select(cases, deadline).index == 0;
}

// t + d, held at the clock's last instant instead of overflowing (a -config-reload-file of
// thousands of years would otherwise wrap into the past and make the poller spin).
Clock::time_point SaturatingAdd(Clock::time_point t, Clock::duration d) {
  if (t > Clock::time_point::max() - d) return Clock::time_point::max();
  return t + d;
}

// Puts the value on the queue, waiting while it is full; false when `done` is closed (or the
// queue itself) first.
bool SendUnlessDone(ConfigQueue& queue, const ConfigPtr& value, platform::Channel<int>& done) {
  for (;;) {
    if (queue.TrySend(value)) return true;
    if (queue.Closed()) return false;
    if (DoneBy(done, Clock::now() + std::chrono::milliseconds(5))) return false;
  }
}

}  // namespace

Result<Config> configFromJSONFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Error::New("open " + path + ": " + platform::ErrnoText(errno));
  std::string text;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      text.append(buf, static_cast<size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      const int err = errno;
      ::close(fd);
      return Error::New("read " + path + ": " + platform::ErrnoText(err));
    }
  }
  ::close(fd);
  return configFromJSONString(text);
}

Result<Config> configFromJSONString(std::string_view text) {
  return pb::config::ConfigFromJSON(text);
}

Poller::Poller(Source src, std::string filename, int stream, std::string envVarName,
               std::chrono::nanoseconds fileConfigReload, int64_t configStdinMaxSize,
               Defaults defaults, std::shared_ptr<ConfigQueue> Configs,
               std::shared_ptr<ConfigQueue> rawConfigs)
    : src_(src),
      filename_(std::move(filename)),
      stream_(stream),
      envVarName_(std::move(envVarName)),
      fileConfigReload_(fileConfigReload),
      configStdinMaxSize_(configStdinMaxSize),
      defaults_(std::move(defaults)),
      Configs_(std::move(Configs)),
      rawConfigs_(std::move(rawConfigs)) {}

Poller::~Poller() {
  Stop();
  std::lock_guard<std::mutex> lock(mu_);
  if (filter_.joinable()) filter_.join();
  if (reader_.joinable()) reader_.join();
  if (stdinEnd_) {
    std::unique_lock<std::mutex> end(stdinEnd_->mu);
    stdinEnd_->cv.wait(end, [this] { return stdinEnd_->ended; });
  }
}

void Poller::Stop() { done_.Close(); }

Result<ConfigPtr> Poller::loadConfig() {
  switch (src_) {
    case Source::kFile: {
      Log().Debug("Reading config from file.", {{"filename", filename_}});
      Result<Config> config = configFromJSONFile(filename_);
      if (!config.ok()) return Error::Wrap("read config from file failed", config.error());
      return ConfigPtr(std::make_shared<const Config>(std::move(*config)));
    }
    case Source::kStdin: {
      Log().Debug("Reading config from stdin.");
      if (!scanner_) scanner_ = std::make_unique<LineScanner>(stream_, configStdinMaxSize_);
      std::string line;
      if (!scanner_->Scan(&line)) {
        if (Error err = scanner_->Err()) return Error::Wrap("read config from stdin failed", err);
        return Error::New("read config from stdin failed");
      }
      Result<Config> config = configFromJSONString(line);
      if (!config.ok()) return Error::Wrap("parse config from stdin failed", config.error());
      return ConfigPtr(std::make_shared<const Config>(std::move(*config)));
    }
    case Source::kEnv: {
      Log().Debug("Reading config from environment variable.", {{"variable", envVarName_}});
      const char* value = std::getenv(envVarName_.c_str());
      if (value == nullptr || *value == '\0') {
        return Error::New("environment variable '" + envVarName_ + "' not set");
      }
      Result<Config> config = configFromJSONString(value);
      if (!config.ok()) {
        return Error::Wrap("parse config from environment variable failed", config.error());
      }
      return ConfigPtr(std::make_shared<const Config>(std::move(*config)));
    }
  }
  return Error::New("unknown configuration source");
}

Error Poller::Start() {
  Result<ConfigPtr> first = loadConfig();
  if (!first.ok()) return first.error();
  if (Error err = validateConfig(**first, defaults_)) return err;
  // Configs is empty at start: this does not wait.
  Configs_->Send(*first);
  startPolling(*first);
  return Error();
}

void Poller::startPolling(ConfigPtr first) {
  // The environment variable is never read again on its own, and has no change filter.
  if (src_ == Source::kEnv) return;
  std::lock_guard<std::mutex> lock(mu_);
  filter_ = std::thread([this, first = std::move(first)]() mutable {
    pthread_setname_np(pthread_self(), "vorund-cfgfilt");
    configFilter(std::move(first));
  });
  if (src_ == Source::kFile) {
    reader_ = std::thread([this] {
      pthread_setname_np(pthread_self(), "vorund-cfgfile");
      filePoller();
    });
  } else {
    auto end = std::make_shared<ReaderEnd>();
    std::thread reader([this, end] {
      pthread_setname_np(pthread_self(), "vorund-cfgstdin");
      stdinPoller();
      std::lock_guard<std::mutex> lock(end->mu);
      end->ended = true;
      end->cv.notify_all();
    });
    reader.detach();
    stdinEnd_ = std::move(end);  // only once there is a reader to wait for
  }
}

Error Poller::Poll() {
  switch (src_) {
    case Source::kStdin:
      return Error::New(
          "reloading is not supported with STDIN, just write the new config to STDIN");
    case Source::kFile: {
      Result<ConfigPtr> config = loadConfig();
      if (!config.ok()) return config.error();
      sendCandidate(*config);
      return Error();
    }
    case Source::kEnv: {
      // Read again only to report a failure: this source has no change filter, so the
      // document is dropped.
      Result<ConfigPtr> config = loadConfig();
      if (!config.ok()) return config.error();
      return Error();
    }
  }
  return Error();
}

bool Poller::sendCandidate(ConfigPtr config) { return SendUnlessDone(*rawConfigs_, config, done_); }

void Poller::filePoller() {
  // Without a positive interval there is nothing to tick; a hang-up still re-reads.
  if (fileConfigReload_ <= std::chrono::nanoseconds::zero()) return;
  const Clock::duration interval = std::chrono::duration_cast<Clock::duration>(fileConfigReload_);
  const Clock::time_point start = Clock::now();
  // Ticks come at start + k * interval. While a tick is being served one further tick waits
  // and any others are dropped, as with a ticker whose channel holds one tick.
  Clock::time_point next = SaturatingAdd(start, interval);
  for (;;) {
    if (DoneBy(done_, next)) return;
    Result<Config> config = configFromJSONFile(filename_);
    if (!config.ok()) {
      Log().Error("Error reading config file.",
                  {{"error", config.error()}, {"filename", filename_}});
    } else if (!sendCandidate(std::make_shared<const Config>(std::move(*config)))) {
      return;
    }
    next = SaturatingAdd(next, interval);
    const Clock::time_point now = Clock::now();
    if (next < now) next = start + ((now - start) / interval) * interval;
  }
}

void Poller::stdinPoller() {
  std::string line;
  while (scanner_->Scan(&line)) {
    Result<Config> config = configFromJSONString(line);
    if (!config.ok()) {
      Log().Error("Error reading config from stdin.", {{"error", config.error()}});
      continue;
    }
    // Once stopped nobody takes candidates any more: the reader ends instead of waiting.
    if (!sendCandidate(std::make_shared<const Config>(std::move(*config)))) return;
  }
  if (Error err = scanner_->Err()) Log().Error("Error reading stdin.", {{"error", err}});
}

void Poller::configFilter(ConfigPtr last) {
  for (;;) {
    std::optional<ConfigPtr> candidate;
    std::optional<int> ignored;
    const SelectCase cases[] = {SelectCase::Receive(*rawConfigs_, &candidate),
                                SelectCase::Receive(done_, &ignored)};
    const platform::SelectOutcome got = Select(cases, std::nullopt);
    if (got.index != 0 || !got.received) return;
    if (done_.Closed()) return;
    if (pb::config::DocumentsEqual(**candidate, *last)) continue;
    if (Error err = validateConfig(**candidate, defaults_)) {
      Log().Warn("Invalid config.", {{"error", err}});
      continue;
    }
    if (!SendUnlessDone(*Configs_, *candidate, done_)) return;
    last = std::move(*candidate);
  }
}

}  // namespace vorund::configpoll
