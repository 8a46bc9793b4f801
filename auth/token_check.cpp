#include <utility>

#include "auth/auth.h"
#include "logging/logger.h"
#include "vorundtls/transport.h"

namespace vorund::auth {

namespace {

logging::Logger& log() { return logging::ProcessLogger(); }

// The retry lines reach the process log at debug level behind this prefix.
constexpr std::string_view kRetryLinePrefix = "auth check - ";

class httpAuthCheck final : public TokenCheck {
 public:
  httpAuthCheck(std::string url, TokenCheckOptions options)
      : url(std::move(url)), hc(vorundtls::NewHTTPClient()), options_(std::move(options)) {}

  Task<Result<std::optional<Response>>> Check(const Request& request) override;

  const std::string url;
  const std::shared_ptr<vorundtls::Client> hc;

 private:
  const TokenCheckOptions options_;
};

Task<Result<std::optional<Response>>> httpAuthCheck::Check(const Request& request) {
  const auto deadline = platform::io::Clock::now() +
                        std::chrono::duration_cast<platform::io::Clock::duration>(options_.limit);
  vorundtls::Request req;
  req.method = "POST";
  req.url = url;
  req.header.Set("Content-Type", "application/json; charset=utf-8");
  req.body = EncodeRequest(request);
  req.deadline = deadline;

  platform::retryhttp::Call call;
  call.method = req.method;
  call.url = url;
  call.policy = kTokenCheckRetries;
  call.log = [](std::string_view line) {
    if (log().Enabled(logging::Level::kDebug)) {
      log().Debug(std::string(kRetryLinePrefix) + std::string(line));
    }
  };
  call.sleep = options_.sleep;
  call.deadline = deadline;
  std::function<Task<Result<vorundtls::Response>>()> attempt =
      [this, &req]() -> Task<Result<vorundtls::Response>> {
    Result<vorundtls::Response> r = co_await hc->Do(req);
    co_return r;
  };

  // Whole-body answers: the transport has read every answer to its end (or closed the
  // connection) before it gives it back, so each body is drained and closed here already.
  Result<vorundtls::Response> answer =
      co_await platform::retryhttp::Do<vorundtls::Response>(call, attempt);
  if (!answer.ok()) co_return Error::Wrap("authentication error", answer.error());

  const int status = answer->status;
  if (status >= 200 && status <= 299) {
    Result<Response> decoded = DecodeResponse(answer->body);
    if (!decoded.ok()) co_return decoded.error();
    co_return std::optional<Response>(std::move(decoded).value());
  }
  if (status == 401 || status == 403) co_return std::optional<Response>();
  co_return Error::New("invalid authentication response: " + std::to_string(status));
}

}  // namespace

const Error& ErrAuthenticationFailed() {
  static const Error e = Error::New("authentication failed");
  return e;
}

std::string EncodeRequest(const Request& request) {
  std::string out;
  // A record of one string cannot fail to write (invalid UTF-8 is written as U+FFFD).
  (void)platform::json::WriteTyped(request, &out);
  return out;
}

Result<Response> DecodeResponse(std::string_view body) {
  Response r;
  if (Error e = platform::json::ReadTyped(body, &r)) return e;
  return r;
}

std::chrono::nanoseconds SessionLifetime(uint64_t ttl) {
  constexpr uint64_t kMaxSeconds =
      static_cast<uint64_t>(std::chrono::nanoseconds::max().count()) / 1000000000u;
  if (ttl > kMaxSeconds) return std::chrono::nanoseconds(0);
  return std::chrono::seconds(static_cast<int64_t>(ttl));
}

std::shared_ptr<TokenCheck> NewHTTPTokenCheck(std::string url, TokenCheckOptions options) {
  return std::make_shared<httpAuthCheck>(std::move(url), std::move(options));
}

}  // namespace vorund::auth
