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

}  // namespace vorund::frontend
