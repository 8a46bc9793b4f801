#pragma once

// Sessions: the session IDs with a meaning of their own, and the token check that turns a
// client's token into a session ID by asking a token service over HTTP.
//
// The service gets a POST of {"token": ...} and answers {"id": ..., "ttl": ...}: a 2xx answer
// validates the token (an empty id makes the token its own session ID; ttl is the lifetime in
// seconds, 0 for none), 401 or 403 refuses it, any other status is an error.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "platform/error/error.h"
#include "platform/io/io.h"
#include "platform/json/record.h"
#include "platform/retryhttp/retryhttp.h"

namespace vorund::auth {

using platform::io::Task;

// The session ID of a request without a session.
inline constexpr std::string_view NoSession = "";
// The internal session ID under which the response cache keeps public answers to requests that
// have a session. No client token and no token service may yield it.
inline constexpr std::string_view AuthenticatedPublic = "authenticatedPublic";

// The client's token was refused ("authentication failed").
const Error& ErrAuthenticationFailed();

// The token-check request body.
struct Request {
  std::string token;
  static constexpr auto Fields() {
    return std::tuple{platform::json::Field("token", &Request::token)};
  }
};

// The token service's answer.
struct Response {
  std::string id;    // the session ID; empty: the token itself
  uint64_t ttl = 0;  // lifetime in seconds; 0: no expiry
  static constexpr auto Fields() {
    return std::tuple{platform::json::Field("id", &Response::id),
                      platform::json::Field("ttl", &Response::ttl)};
  }
};

// The body sent for a token: {"token":...} with "<", ">" and "&" escaped.
std::string EncodeRequest(const Request& request);
// The first JSON value of a 2xx answer's body, read into a Response: other keys are ignored,
// keys match in any letter case, a missing id stays empty and a missing ttl 0.
Result<Response> DecodeResponse(std::string_view body);

// The lifetime of a validated token in the session cache: `ttl` seconds. 0, and a ttl beyond
// what a 64-bit count of nanoseconds holds (about 292 years), mean no expiry.
std::chrono::nanoseconds SessionLifetime(uint64_t ttl);

// Validates tokens. No answer and no error means the token was refused.
class TokenCheck {
 public:
  virtual ~TokenCheck() = default;
  virtual Task<Result<std::optional<Response>>> Check(const Request& request) = 0;
};

// All attempts of one check together, waits included: past it the check fails like a
// transport error, so that a service that hangs cannot hold requests.
inline constexpr std::chrono::seconds kTokenCheckLimit{10};

// Retries of a check: 3 attempts in all, 10 ms and then 20 ms apart (at most 2 s).
inline constexpr platform::retryhttp::Policy kTokenCheckRetries{2, std::chrono::milliseconds(10),
                                                                std::chrono::seconds(2)};

struct TokenCheckOptions {
  std::chrono::nanoseconds limit = kTokenCheckLimit;
  platform::retryhttp::Sleeper sleep;  // empty: real waits on the worker
};

// The check against the service at `url` (used unchanged), over a new outbound HTTP client
// with its own connection pool. Safe for concurrent use; never changed after creation.
std::shared_ptr<TokenCheck> NewHTTPTokenCheck(std::string url, TokenCheckOptions options = {});

}  // namespace vorund::auth
