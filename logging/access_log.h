#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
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

// What the request log writes of one handled request. The front end fills it in; the views and
// header maps need to live only for the RequestLog call.
struct RequestRecord {
  std::string_view method;
  std::string_view path;  // decoded, without the query
  std::string_view host;
  std::string_view client;
  const platform::Header* header = nullptr;  // the request's headers
  int status = 0;                            // 0 when nothing was written (a hijacked connection)
  const platform::Header* responseHeader = nullptr;  // the answer's headers as they stand now
};

// What the query log writes of one query and its answer. The pipeline fills one per answered
// query of a batch.
struct QueryRecord {
  std::string_view query;
  std::string_view operation;                // left out when empty
  std::optional<int64_t> batchIndex;         // set for the queries of a list
  const platform::Header* header = nullptr;  // the request's headers
  bool cacheHit = false;
  int status = 0;  // the batch's status
  bool tracing = false;
  bool cacheHints = false;  // when set, cachePolicy and cacheMaxAge (nanoseconds) are written
  int64_t cachePolicy = 0;
  int64_t cacheMaxAge = 0;
  const platform::Header* responseHeader = nullptr;  // the batch's answer headers
};

// Builds the lines of one entry point from the configured request and response header names;
// each map returned is written as one line.
using AccessLogLineBuilder = std::function<std::vector<platform::json::Map>(
    const std::vector<std::string>& request_headers,
    const std::vector<std::string>& response_headers)>;

// The request log: one JSON line per HTTP request that a front end handled.
// RequestLog and QueryLog reach the logger's state only through writeLines.
class RequestLogger {
 public:
  virtual ~RequestLogger() = default;
  virtual Error Close() = 0;
  // Writes the line of one handled request: its method, decoded path, host, client address
  // and configured headers, and the answer's status with its configured headers.
  void RequestLog(const RequestRecord& record);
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
  // Writes one line per record, in order, all with the same time: the query's text, operation
  // name, position (for a list) and configured request headers, and what its answer says about
  // caching and tracing, with the batch's status and configured answer headers.
  void QueryLog(const std::vector<QueryRecord>& records);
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
