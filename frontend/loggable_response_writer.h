#pragma once

#include <memory>
#include <string_view>

#include "logging/access_log.h"
#include "platform/error/error.h"
#include "platform/header/header.h"
#include "vorundhttp/http.h"

namespace vorund::frontend {

// Wraps the response writer of one request (HTTP/1.x or HTTP/2) and records the status of the
// answer for the request log. Everything else passes to the wrapped writer unchanged; taking
// the connection over works exactly when the wrapped writer allows it. Used by the request's
// own task only.
class LoggableResponseWriter final : public vorundhttp::ResponseWriter {
 public:
  explicit LoggableResponseWriter(vorundhttp::ResponseWriter& w) : w_(w) {}

  // The status the answer went out with: 0 while nothing was written (a hijacked connection
  // included), 200 when a body was written without a status.
  int Status = 0;

  platform::Header& Header() override { return w_.Header(); }
  // Records the status. The server sends only the first one, so a later call, which it
  // ignores, leaves the recorded status as it was.
  void WriteHeader(int status) override;
  vorundhttp::Task<Result<size_t>> Write(std::string_view data) override;
  vorundhttp::Task<Error> Flush() override { return w_.Flush(); }
  bool CanHijack() const override { return w_.CanHijack(); }
  vorundhttp::Task<Result<vorundhttp::Hijacked>> Hijack() override { return w_.Hijack(); }
  std::shared_ptr<vorundhttp::CloseNotifier> CloseNotify() override { return w_.CloseNotify(); }
  platform::Header* Trailer() override { return w_.Trailer(); }
  void Abort() override { w_.Abort(); }

 private:
  vorundhttp::ResponseWriter& w_;
};

// The request log's record of a handled request: its method, decoded path, host and client, its
// headers, and the status and headers of the answer as the writer has them now. It points into
// `r` and `w`.
logging::RequestRecord RequestRecordOf(const vorundhttp::Request& r, LoggableResponseWriter& w);

}  // namespace vorund::frontend
