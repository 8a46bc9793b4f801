#pragma once

// Synchronous invocation of an AWS Lambda function: the Invoke call of the Lambda API
// (POST <endpoint>/2015-03-31/functions/<name>/invocations, "X-Amz-Invocation-Type:
// RequestResponse"), signed with Signature Version 4 for the service "lambda". The endpoint is
// AWS_ENDPOINT_URL_LAMBDA, else AWS_ENDPOINT_URL, else https://lambda.<region>.amazonaws.com.
//
// A failed attempt is made again (with back-off, within the deadline) only when the function
// certainly did not run: the connection failed before the request was sent, or Lambda answered
// 429 (throttled). Any other failure is returned at once, so that nothing runs twice.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "platform/awslambda/credentials.h"
#include "platform/error/error.h"
#include "platform/io/io.h"
#include "vorundtls/transport.h"

namespace vorund::platform::awslambda {

// The one operation an origin needs: invoke a function by name with a payload and a deadline,
// giving the function's answer payload.
class LambdaClient {
 public:
  virtual ~LambdaClient() = default;
  // `qualifier` (a version or alias) is sent when not empty. On a worker.
  virtual Task<Result<std::string>> Invoke(std::string_view function, std::string_view qualifier,
                                           std::string payload,
                                           io::Clock::time_point deadline) = 0;
};

// Attempts of one invocation at most (the first included), and the back-off before retry n
// (from 0): min(base * 2^n, cap).
inline constexpr int kMaxInvokeAttempts = 3;
inline constexpr std::chrono::milliseconds kRetryBase{50};
inline constexpr std::chrono::milliseconds kRetryCap{1000};

struct ClientOptions {
  ChainOptions chain;
  // When not empty, replaces the endpoint the environment or the region gives.
  std::string endpoint;
};

// The Lambda API client of one region.
class HTTPLambdaClient final : public LambdaClient {
 public:
  // Reads the endpoint from the environment now. `configured` may be empty (the credential
  // chain is searched then).
  HTTPLambdaClient(std::string region, Credentials configured,
                   std::shared_ptr<vorundtls::Transport> transport, ClientOptions options = {});

  Task<Result<std::string>> Invoke(std::string_view function, std::string_view qualifier,
                                   std::string payload, io::Clock::time_point deadline) override;

  // The endpoint's base URL (scheme and authority, maybe a path), without a trailing "/".
  const std::string& endpoint() const { return endpoint_; }
  const std::string& region() const { return region_; }

 private:
  const std::string region_;
  const std::shared_ptr<vorundtls::Transport> transport_;
  std::string endpoint_;
  std::string host_;        // the Host header value (no default port)
  std::string base_path_;   // the endpoint's own path, without a trailing "/"
  Error setup_error_;       // why no request can be made (no region, a bad endpoint)
  CredentialChain chain_;
};

}  // namespace vorund::platform::awslambda
