#include "frontend/loggable_response_writer.h"

namespace vorund::frontend {

void LoggableResponseWriter::WriteHeader(int status) {
  if (Status == 0) Status = status;
  w_.WriteHeader(status);
}

vorundhttp::Task<Result<size_t>> LoggableResponseWriter::Write(std::string_view data) {
  if (Status == 0) Status = 200;
  return w_.Write(data);
}

logging::RequestRecord RequestRecordOf(const vorundhttp::Request& r, LoggableResponseWriter& w) {
  return {.method = r.method,
          .path = r.url.path,
          .host = r.host,
          .client = r.remote_addr,
          .header = &r.header,
          .status = w.Status,
          .responseHeader = &w.Header()};
}

}  // namespace vorund::frontend
