/*
 * Writes access log entries as JSON lines to stdout, stderr or a file. RequestLog and QueryLog
 * pass a builder to writeLines, which runs it with the configured header names under the shared
 * lock and sends each resulting map through writeLocked to the current encoder. setConfig swaps
 * the encoder and file under the exclusive lock. Until it has set a destination there is no
 * encoder, and lines are dropped. Write failures go to the diagnostics logger and are not returned
 * to the caller.
 */
#include "logging/access_log.h"

#include <chrono>
#include <shared_mutex>

#include "platform/json/writer.h"

namespace vorund::logging {

void safeClose(const std::shared_ptr<Output>& closer, Logger& logger) {
  if (!closer) return;
  if (Error err = closer->Close()) logger.Warn("Error closing logger.", {{"error", err}});
}

// The diagnostics logger is kept by reference and must outlive this object.
AccessLogger::AccessLogger(std::string type, Logger& diagnostics)
    : loggerType_(std::move(type)), diagnostics_(diagnostics) {}

Error AccessLogger::setConfig(const AccessLoggingConfig& section) {
  std::unique_lock<platform::RWMutex> lock(configMu_);
  requestHeaders_.assign(section.requestheaders().begin(), section.requestheaders().end());
  responseHeaders_.assign(section.responseheaders().begin(), section.responseheaders().end());
  const std::string& dest = section.destination();
  // The header lists are already replaced here, so a change of headers alone takes effect while
  // the open file and its encoder stay in use.
  if (dest == destination_) return Error();

  // Only an opened file is also stored in `file`. For the standard streams it stays null, so
  // closeable_ becomes null and a later safeClose leaves them open.
  std::shared_ptr<Output> out, file;
  if (dest == "stdout") {
    out = Output::Stdout();
  } else if (dest == "stderr") {
    out = Output::Stderr();
  } else {
    Result<std::shared_ptr<Output>> opened = Output::OpenFile(dest);
    // Returning here leaves the former encoder, file and destination in place, so lines keep going
    // to the old output and the next call with this path tries to open it again.
    if (!opened.ok()) return opened.error();
    out = file = *opened;
  }
  // A new encoder starts with no recorded failure. The old file can be closed right after the swap
  // because the exclusive lock keeps writers out.
  encoder_ = std::make_shared<Encoder>(out);
  safeClose(closeable_, diagnostics_);
  closeable_ = file;
  destination_ = dest;
  return Error();
}

Error AccessLogger::Close() {
  std::unique_lock<platform::RWMutex> lock(configMu_);
  safeClose(closeable_, diagnostics_);
  return Error();
}

Error AccessLogger::Encoder::Write(std::string_view line) {
  // Callers hold configMu_ only in shared mode, so this mutex is what keeps concurrent lines apart
  // and guards `failed`.
  std::lock_guard<std::mutex> lock(mu);
  if (failed) return failed;
  failed = out->Write(line);
  return failed;
}

void AccessLogger::write(const platform::json::Map& object) {
  std::shared_lock<platform::RWMutex> lock(configMu_);
  writeLocked(object);
}

void AccessLogger::writeLines(const AccessLogLineBuilder& build) {
  std::shared_lock<platform::RWMutex> lock(configMu_);
  for (platform::json::Map& line : build(requestHeaders_, responseHeaders_)) {
    writeLocked(std::move(line));
  }
}

void AccessLogger::writeLocked(platform::json::Map object) {
  if (!encoder_) return;
  Result<std::string> line =
      platform::json::ToJSON(platform::json::Value(std::move(object)), {.trailing_newline = true});
  // The line feed is already part of the text, so a line goes out in one Write call. A
  // serialization error concerns this object alone and does not mark the encoder as failed.
  Error err = line.ok() ? encoder_->Write(*line) : line.error();
  if (err)
    diagnostics_.Warn("Error writing to access log.", {{"error", err}, {"logger", loggerType_}});
}

void AccessLogger::addHeaders(const platform::Header& headers,
                              const std::vector<std::string>& names, platform::json::Map* target) {
  // With names X-A and X-B and only X-B present as "1", the target gets "headers":{"X-B":"1"}.
  platform::json::Map found;
  for (const std::string& name : names) {
    std::string value = headers.Get(name);
    if (!value.empty()) found.Set(name, platform::json::Value(std::move(value)));
  }
  if (!found.empty()) target->Set("headers", platform::json::Value(std::move(found)));
}

std::vector<std::string> AccessLogger::requestHeaders() {
  std::shared_lock<platform::RWMutex> lock(configMu_);
  return requestHeaders_;
}

std::vector<std::string> AccessLogger::responseHeaders() {
  std::shared_lock<platform::RWMutex> lock(configMu_);
  return responseHeaders_;
}

namespace {

using platform::json::Map;
using platform::json::Value;

// Local time with at most millisecond precision.
std::string lineTime() { return FormatTime(std::chrono::system_clock::now(), 3); }

}  // namespace

void RequestLogger::RequestLog(const RequestRecord& record) {
  // The builder runs before writeLines returns, so capturing the record by reference is enough,
  // and its views are copied into strings for the map.
  writeLines([&](const std::vector<std::string>& request_headers,
                 const std::vector<std::string>& response_headers) {
    Map req;
    req.Set("method", Value(std::string(record.method)));
    req.Set("path", Value(std::string(record.path)));
    req.Set("host", Value(std::string(record.host)));
    req.Set("client", Value(std::string(record.client)));
    if (record.header) AccessLogger::addHeaders(*record.header, request_headers, &req);
    Map resp;
    resp.Set("status", Value::Int(record.status));
    if (record.responseHeader) {
      AccessLogger::addHeaders(*record.responseHeader, response_headers, &resp);
    }
    std::vector<Map> lines(1);
    lines[0].Set("time", Value(lineTime()));
    lines[0].Set("request", Value(std::move(req)));
    lines[0].Set("response", Value(std::move(resp)));
    return lines;
  });
}

void QueryLogger::QueryLog(const std::vector<QueryRecord>& records) {
  // Taken once, before the lock is requested, so the lines of a batch share one time and waiting
  // for the lock does not shift it.
  const std::string time = lineTime();
  writeLines([&](const std::vector<std::string>& request_headers,
                 const std::vector<std::string>& response_headers) {
    std::vector<Map> lines;
    lines.reserve(records.size());
    for (const QueryRecord& r : records) {
      Map query;
      query.Set("query", Value(std::string(r.query)));
      if (!r.operation.empty()) query.Set("operation", Value(std::string(r.operation)));
      // Tests presence, not value, so the first query of a list is still written with index 0.
      if (r.batchIndex) query.Set("batchIndex", Value::Int(*r.batchIndex));
      if (r.header) AccessLogger::addHeaders(*r.header, request_headers, &query);

      Map resp;
      resp.Set("cacheHit", Value(r.cacheHit));
      resp.Set("status", Value::Int(r.status));
      resp.Set("tracing", Value(r.tracing));
      resp.Set("cacheHints", Value(r.cacheHints));
      if (r.cacheHints) {
        resp.Set("cachePolicy", Value::Int(r.cachePolicy));
        // Written as the plain nanosecond count: a maximum age of 60 seconds appears as
        // 60000000000.
        resp.Set("cacheMaxAge", Value::Int(r.cacheMaxAge));
      }
      if (r.responseHeader) AccessLogger::addHeaders(*r.responseHeader, response_headers, &resp);

      Map& line = lines.emplace_back();
      line.Set("time", Value(time));
      line.Set("query", Value(std::move(query)));
      line.Set("response", Value(std::move(resp)));
    }
    return lines;
  });
}

}  // namespace vorund::logging
