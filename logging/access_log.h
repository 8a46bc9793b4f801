#pragma once

#include <functional>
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

namespace vorund::vorundhttp {
class Request;
}  // namespace vorund::vorundhttp

namespace vorund::graphql {
struct QueryBatch;
struct ResponseBatch;
}  // namespace vorund::graphql

namespace vorund::logging {

using AccessLoggingConfig = zuv::vorund::config::proto::Config_Logging_AccessLogging;

class LoggableResponseWriter;

// Builds the lines of one entry point from the configured request and response header names;
// each map returned is written as one line.
using AccessLogLineBuilder = std::function<std::vector<platform::json::Map>(
    const std::vector<std::string>& request_headers,
    const std::vector<std::string>& response_headers)>;

// The request log: one JSON line per HTTP request that a front end handled.
//
// RequestLog and QueryLog below know the HTTP and GraphQL types, which themselves log through
// this library: they are built in vorund_logging_access (access_log_lines.cpp), and whoever
// calls them links that library. They reach the logger's state only through writeLines.
class RequestLogger {
 public:
  virtual ~RequestLogger() = default;
  virtual Error Close() = 0;
  // Writes the line of one handled request: its method, decoded path, host, client address
  // and configured headers, and the status the writer recorded with the configured headers of
  // the answer as they stand now.
  void RequestLog(const vorundhttp::Request& request, LoggableResponseWriter& writer);
  virtual Error setConfig(const AccessLoggingConfig& section) = 0;

 protected:
  // Runs `build` and writes its lines, all under the logger's read lock.
  virtual void writeLines(const AccessLogLineBuilder& build) = 0;
};

// The query log: one JSON line per GraphQL query answered or refused.
class QueryLogger {
 public:
  virtual ~QueryLogger() = default;
  virtual Error Close() = 0;
  // Writes one line per query of the batch, in batch order, all with the same time: the query's
  // text, operation name, position (for a list) and configured request headers, and what its
  // answer (Get of the answer batch) says about caching and tracing, with the batch's status and
  // configured headers. A query that the answer batch holds no answer for gets no line.
  void QueryLog(const graphql::QueryBatch& batch, const graphql::ResponseBatch& answer);
  virtual Error setConfig(const AccessLoggingConfig& section) = 0;

 protected:
  virtual void writeLines(const AccessLogLineBuilder& build) = 0;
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
  // Runs `build` and writes each line it gives, under the read lock: the header lists and the
  // output stay those of one configuration for the whole entry.
  void writeLines(const AccessLogLineBuilder& build) override;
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
  void writeLocked(platform::json::Map object);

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
