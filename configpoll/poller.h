#pragma once

// Where configuration documents come from: a file (read at start and then at a fixed
// interval), standard input (one document per line) or an environment variable (read once),
// and the change filter that lets through only documents that differ from the last accepted
// one and pass every check.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "configpoll/line_scanner.h"
#include "configpoll/validate.h"
#include "pb/config/config.pb.h"
#include "platform/error/error.h"
#include "platform/sync/channel.h"

namespace vorund::configpoll {

// A document as it travels on the queues: never changed once it is there, shared read-only by
// the components that receive its sections.
using ConfigPtr = std::shared_ptr<const Config>;
using ConfigQueue = platform::Channel<ConfigPtr>;

enum class Source : int { kFile = 0, kStdin = 1, kEnv = 2 };

// Reads the whole file and parses it strictly (unknown keys rejected) into a new Config. File
// errors read as "open <path>: <reason>" or "read <path>: <reason>".
Result<Config> configFromJSONFile(const std::string& path);
// Parses the text strictly into a new Config; an empty text fails with "EOF".
Result<Config> configFromJSONString(std::string_view text);

class Poller {
 public:
  // `stream` is the descriptor of standard input (read by the stdin source only).
  // `fileConfigReload` is the file source's re-read interval; zero or less turns the periodic
  // re-reading off (a hang-up still re-reads). `configStdinMaxSize` bounds one stdin line.
  Poller(Source src, std::string filename, int stream, std::string envVarName,
         std::chrono::nanoseconds fileConfigReload, int64_t configStdinMaxSize, Defaults defaults,
         std::shared_ptr<ConfigQueue> Configs, std::shared_ptr<ConfigQueue> rawConfigs);
  // Stops the change filter and the file poller and waits for them; the standard-input reader
  // is waited for too, so its input must have ended.
  ~Poller();
  Poller(const Poller&) = delete;
  Poller& operator=(const Poller&) = delete;

  // Reads the first document, checks it, puts it on Configs and starts the source's tasks. A
  // read or check failure is returned unchanged and nothing is started.
  Error Start();
  // An immediate re-read (hang-up): refused for standard input; the file's document goes to the
  // change filter; the environment variable's is read and dropped.
  Error Poll();
  // Ends the change filter and the file poller; the standard-input reader is not affected.
  void Stop();

  // One read from the source, with its debug line and error texts.
  Result<ConfigPtr> loadConfig();

 private:
  void startPolling(ConfigPtr first);
  void filePoller();
  void stdinPoller();
  void configFilter(ConfigPtr last);
  // Puts a candidate on rawConfigs, waiting while it is full; false once stopped.
  bool sendCandidate(ConfigPtr config);

  const Source src_;
  const std::string filename_;
  const int stream_;
  const std::string envVarName_;
  const std::chrono::nanoseconds fileConfigReload_;
  const int64_t configStdinMaxSize_;
  const Defaults defaults_;
  const std::shared_ptr<ConfigQueue> Configs_;
  const std::shared_ptr<ConfigQueue> rawConfigs_;
  // Closed by Stop; the filter and the file poller wait on it beside their other work.
  platform::Channel<int> done_{1};
  // Made by the first read from standard input and kept for the later lines.
  std::unique_ptr<LineScanner> scanner_;

  std::mutex mu_;  // guards the threads below
  std::thread filter_;
  std::thread reader_;  // the file poller
  // The standard-input reader runs detached: it ends on its own once its input ends, and the
  // process (which never destroys its poller) would otherwise keep it unjoined until exit. The
  // destructor waits for `ended` instead of a join; the reader touches the poller no more once
  // it is set.
  struct ReaderEnd {
    std::mutex mu;
    std::condition_variable cv;
    bool ended = false;
  };
  std::shared_ptr<ReaderEnd> stdinEnd_;
};

}  // namespace vorund::configpoll
