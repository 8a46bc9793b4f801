#pragma once

// The origin proper for a GraphQL server that runs as an AWS Lambda function. Every exchange
// is one synchronous invocation carrying an API-Gateway proxy request payload and expecting an
// API-Gateway proxy response: GraphQL mode (Query) sends a query batch and decodes the answer
// into a ResponseBatch; HTTP mode (ProxyHTTP) passes any other request to the function and
// writes its answer to the client.

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "origin/origin.h"
#include "platform/awslambda/invoke.h"
#include "transport/protocol.h"
#include "vorundtls/transport.h"

namespace vorund::origin {

using lambdaClient = platform::awslambda::LambdaClient;

// The request payload. Members are written in this order; every one but isBase64Encoded is left
// out when empty (resource, pathParameters, stageVariables and requestContext are never set).
struct apiGatewayRequest {
  std::string path;
  std::string httpMethod;
  std::map<std::string, std::string> headers;  // written in ascending order of names
  std::map<std::string, std::string> queryStringParameters;
  std::string body;
  bool isBase64Encoded = false;
};

// The answer payload.
struct apiGatewayResponse {
  bool isBase64Encoded = false;
  int statusCode = 0;
  std::map<std::string, std::string> headers;  // names as the function wrote them
  std::string body;
};

// The payload as JSON text ("<", ">" and "&" escaped). With `redact`, the values of
// Authorization, Proxy-Authorization and Cookie headers (in any letter case) are empty.
std::string writeAPIGatewayRequest(const apiGatewayRequest& r, bool redact = false);

// Decodes an answer payload: a JSON object whose members match the four names exactly, or else
// in any letter case; other members are ignored, a member of the wrong type fails.
Result<apiGatewayResponse> decodeAPIGatewayResponse(std::string_view payload);

// The answer payload for the log: surrounding white space removed, the values of Set-Cookie,
// Authorization and Cookie headers (in any letter case) empty. None when it is not JSON.
std::optional<std::string> redactedResponseText(std::string_view payload);

// The answer's body decoded: Base64 when isBase64Encoded, then the "Content-Encoding" member
// of headers ("gzip", raw "deflate", "identity" or none; anything else fails with
// "Unsupported Content-Encoding <value>"), which is removed.
Result<std::string> getReader(apiGatewayResponse& r);

// "X-Forwarded-Proto" becomes "<value>, https", or "https" when absent.
void addXForwardedProto(std::map<std::string, std::string>& headers);

// The parts of a function ARN ("arn:aws:lambda:<region>:<account>:function:<name>[:<qualifier>]");
// none when it is not one.
struct lambdaARN {
  std::string region;
  std::string functionName;
  std::string functionQualifier;
};
std::optional<lambdaARN> parseLambdaARN(std::string_view arn);

// What one invocation uses, published as a whole by SetConfig; a request keeps the snapshot it
// started with.
struct lambdaOriginSettings {
  std::shared_ptr<lambdaClient> lambda;
  std::string awsRegion;
  std::string awsAccessKeyID;
  std::string awsSecretAccessKey;
  std::string functionName;
  std::string functionQualifier;
  std::chrono::nanoseconds localTimeout{std::chrono::seconds(30)};
  transport::Protocol proto = transport::kJSON;
};

class lambdaOrigin final : public Origin {
 public:
  // `makeClient` builds the AWS client for a region and key pair (tests give their own).
  using ClientFactory = std::function<std::shared_ptr<lambdaClient>(
      const std::string& region, const platform::sigv4::Credentials& keys)>;
  lambdaOrigin(std::shared_ptr<vorundtls::Client> client, std::string proxyVersion,
               ClientFactory makeClient = nullptr);

  Task<void> ProxyHTTP(vorundhttp::ResponseWriter& w, vorundhttp::Request& r) override;
  Task<graphql::ResponseBatch> Query(std::shared_ptr<const graphql::QueryBatch> batch) override;
  void SetConfig(const OriginConfig& config) override;
  Origin* unwrap() override { return this; }

  std::shared_ptr<const lambdaOriginSettings> settings() const;

 private:
  Task<graphql::ResponseBatch> processQueryBatch(const graphql::QueryBatch& batch);
  Task<Result<apiGatewayResponse>> invokeLambdaFunction(const lambdaOriginSettings& s,
                                                        const apiGatewayRequest& payload);

  const std::shared_ptr<vorundtls::Client> client_;
  const std::string proxyVersion_;
  const ClientFactory makeClient_;

  mutable std::mutex configMu_;  // guards the pointer only, never held across a wait
  std::shared_ptr<const lambdaOriginSettings> settings_;
};

// Creates a Lambda origin wrapped in the concurrency limit and the batching wrapper, configured
// through the outer wrapper; gives the outer wrapper.
std::shared_ptr<Origin> newLambdaOrigin(const OriginConfig& config, std::string proxyVersion);

}  // namespace vorund::origin
