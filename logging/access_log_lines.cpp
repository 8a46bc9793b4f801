// The two entry points of the access logs: the request line and the query lines.

#include <chrono>
#include <string>
#include <vector>

#include "graphql/query_batch.h"
#include "graphql/response_batch.h"
#include "logging/access_log.h"
#include "logging/loggable_response_writer.h"
#include "logging/logger.h"
#include "vorundhttp/http.h"

namespace vorund::logging {

namespace {

using platform::json::Map;
using platform::json::Value;

// Local time with at most millisecond precision.
std::string lineTime() { return FormatTime(std::chrono::system_clock::now(), 3); }

}  // namespace

// The lambda captures by reference, so request and writer must stay valid until writeLines
// returns. Status and answer headers are read when it runs, so call this after the handler is
// done; a hijacked request that wrote nothing is logged with status 0.
void RequestLogger::RequestLog(const vorundhttp::Request& request, LoggableResponseWriter& writer) {
  writeLines([&](const std::vector<std::string>& request_headers,
                 const std::vector<std::string>& response_headers) {
    Map req;
    req.Set("method", Value(request.method));
    req.Set("path", Value(request.url.path));
    req.Set("host", Value(request.host));
    req.Set("client", Value(request.remote_addr));
    AccessLogger::addHeaders(request.header, request_headers, &req);
    Map resp;
    resp.Set("status", Value::Int(writer.Status));
    AccessLogger::addHeaders(writer.Header(), response_headers, &resp);
    std::vector<Map> lines(1);
    lines[0].Set("time", Value(lineTime()));
    lines[0].Set("request", Value(std::move(req)));
    lines[0].Set("response", Value(std::move(resp)));
    return lines;
  });
}

void QueryLogger::QueryLog(const graphql::QueryBatch& batch, const graphql::ResponseBatch& answer) {
  // Read once before writeLines, so neither the wait for its lock nor the loop shifts the time
  // between lines.
  const std::string time = lineTime();
  writeLines([&](const std::vector<std::string>& request_headers,
                 const std::vector<std::string>& response_headers) {
    std::vector<Map> lines;
    lines.reserve(batch.Queries.size());
    // Runs over queries, not answers: one error answer can serve a whole batch, and Get decides
    // what belongs to position i.
    for (size_t i = 0; i < batch.Queries.size(); ++i) {
      std::shared_ptr<graphql::Response> r = answer.Get(i);
      if (!r) continue;  // Get has warned of the mismatch

      const graphql::Query* q = batch.Queries[i].get();
      Map query;
      // A null query still gets a line, with empty text.
      query.Set("query", Value(q ? q->Serialized.Query : std::string()));
      if (q && !q->Serialized.OperationName.empty()) {
        query.Set("operation", Value(q->Serialized.OperationName));
      }
      // i is the position in the batch, not a count of lines, so a skipped query leaves a gap
      // instead of renumbering the rest.
      if (batch.Batched) query.Set("batchIndex", Value::Int(static_cast<int64_t>(i)));
      if (batch.Header) AccessLogger::addHeaders(*batch.Header, request_headers, &query);

      Map resp;
      resp.Set("cacheHit", Value(r->IsCacheHit));
      resp.Set("status", Value::Int(answer.Code));
      resp.Set("tracing", Value(r->Tracing.has_value()));
      resp.Set("cacheHints", Value(r->CacheControl.has_value()));
      // The presence of CacheControl decides, not its values: an unknown policy with zero max-age
      // is logged as 0 and 0.
      if (r->CacheControl) {
        resp.Set("cachePolicy", Value::Int(static_cast<int64_t>(r->CachePolicy)));
        // The count is in nanoseconds: 60 seconds is logged as 60000000000.
        resp.Set("cacheMaxAge", Value::Int(static_cast<int64_t>(r->CacheMaxAge.count())));
      }
      if (answer.Header) AccessLogger::addHeaders(*answer.Header, response_headers, &resp);

      Map& line = lines.emplace_back();
      line.Set("time", Value(time));
      line.Set("query", Value(std::move(query)));
      line.Set("response", Value(std::move(resp)));
    }
    return lines;
  });
}

}  // namespace vorund::logging
