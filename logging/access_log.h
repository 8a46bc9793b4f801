#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "logging/logger.h"
#include "logging/output.h"
#include "pb/config/config.pb.h"
#include "platform/error/error.h"
#include "platform/header/header.h"
#include "platform/json/value.h"
#include "platform/sync/rwmutex.h"

namespace vorund::logging {

using AccessLoggingConfig = zuv::vorund::config::proto::Config_Logging_AccessLogging;

// The request log: one JSON line per HTTP request that a front end handled.
// (The per-request entry point is added with the front end's request type.)
class RequestLogger {
 public:
  virtual ~RequestLogger() = default;
  virtual Error Close() = 0;
  virtual Error setConfig(const AccessLoggingConfig& section) = 0;
};

// The query log: one JSON line per GraphQL query answered or refused.
// (The per-batch entry point is added with the query batch types.)
class QueryLogger {
 public:
  virtual ~QueryLogger() = default;
  virtual Error Close() = 0;
  virtual Error setConfig(const AccessLoggingConfig& section) = 0;
};

// An access log: a destination, the header names to log, and the JSON line
// writer. Lines are built and written under the read lock, so many request
// threads log at once; setConfig and Close take the write lock, so the output
// never changes or closes under a line being written.
class AccessLogger final : public RequestLogger, public QueryLogger {
 public:
  // `type` is "request" or "query" (named in the warning of a failed write);
  // warnings go to `diagnostics`.
  explicit AccessLogger(std::string type, Logger& diagnostics = ProcessLogger());

  Error setConfig(const AccessLoggingConfig& section) override;
  // Closes the file this logger opened, if any. Always succeeds (a close
  // failure is logged).
  Error Close() override;

  // Writes the object as one line, or nothing while no destination was ever set.
  void write(const platform::json::Map& object);
  // Adds to `target` the "headers" object: for each configured name, in order,
  // the first value of that header (looked up in any letter case) under the
  // name as configured; empty and missing values are left out, and so is the
  // whole key when no name has a value.
  static void addHeaders(const platform::Header& headers, const std::vector<std::string>& names,
                         platform::json::Map* target);

  std::vector<std::string> requestHeaders();
  std::vector<std::string> responseHeaders();

 private:
  // The JSON line writer over one output; its first write failure sticks, so
  // every later line fails the same way until a new writer is made.
  struct Encoder {
    explicit Encoder(std::shared_ptr<Output> out) : out(std::move(out)) {}
    Error Write(std::string_view line);
    std::shared_ptr<Output> out;
    std::mutex mu;
    Error failed;
  };

  const std::string loggerType_;
  Logger& diagnostics_;
  platform::RWMutex configMu_;
  std::string destination_;
  std::shared_ptr<Encoder> encoder_;
  std::shared_ptr<Output> closeable_;
  std::vector<std::string> requestHeaders_;
  std::vector<std::string> responseHeaders_;
};

// Closes a log file; a close error is logged as "Error closing logger." at
// warning level with the field error. A null closer does nothing.
void safeClose(const std::shared_ptr<Output>& closer, Logger& logger = ProcessLogger());

}  // namespace vorund::logging
