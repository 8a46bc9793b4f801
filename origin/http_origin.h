#pragma once

// The origin proper for a GraphQL server reached over HTTP: each batch that reaches it is sent as
// one POST in the configured protocol, with the client's headers (less those that must not be
// forwarded) and the proxy's own, and the answer is decoded into a ResponseBatch. Failures become
// error batches with fixed messages and statuses.

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "origin/origin.h"
#include "origin/url.h"
#include "platform/header/header.h"
#include "platform/sync/rwmutex.h"
#include "transport/protocol.h"
#include "vorundtls/transport.h"

namespace vorund::origin {

// The request timeout when `requestTimeout` is absent or zero.
inline constexpr std::chrono::seconds defaultTimeout{30};

// Removed from every GraphQL request sent to an HTTP origin.
inline constexpr std::string_view hopHeaders[] = {"Connection",
                                                  "Proxy-Connection",
                                                  "Keep-Alive",
                                                  "Proxy-Authenticate",
                                                  "Proxy-Authorization",
                                                  "Te",
                                                  "Trailer",
                                                  "Transfer-Encoding",
                                                  "Upgrade"};

class httpOrigin final : public Origin {
 public:
  httpOrigin(std::shared_ptr<vorundtls::Client> client, std::string proxyVersion);

  void ProxyHTTP(vorundhttp::ResponseWriter& w, vorundhttp::Request& r) override;
  // Runs the whole exchange on the calling task; the queue returned already holds the answer.
  ResultQueue Query(std::shared_ptr<const graphql::QueryBatch> batch) override;
  void SetConfig(const OriginConfig& config) override;
  Origin* unwrap() override { return this; }

  const std::shared_ptr<vorundtls::Transport>& transport() const { return clientTransport_; }
  const std::shared_ptr<vorundtls::Client>& client() const { return client_; }

 private:
  graphql::ResponseBatch processQueryBatch(const graphql::QueryBatch& batch);
  // The request to the origin; under the read lock.
  Result<vorundtls::Request> makeHTTPRequest(std::string body, const graphql::QueryBatch& batch);

  const std::shared_ptr<vorundtls::Client> client_;
  const std::shared_ptr<vorundtls::Transport> clientTransport_;
  const std::string proxyVersion_;

  platform::RWMutex configMu_;
  transport::Protocol proto_ = transport::kJSON;
  URL url_;
  bool useFrontendPath_ = false;
  // TODO: the pass-through objects (single-host reverse proxy and WebSocket tunnel) join here
  // with ProxyHTTP.
  std::map<std::string, std::string> overrideRequestHeaders_;  // canonical name to value
};

// Creates an HTTP origin with its own transport and client, wrapped in the concurrency limit and
// the batching wrapper, configured through the outer wrapper; gives the outer wrapper.
std::shared_ptr<Origin> NewHTTPOrigin(const OriginConfig& config, std::string proxyVersion);

// The value of "X-Lorvan-Vorund": the kind alone for an empty version, else
// "<kind>; proxyVersion=<version>". Kinds: "graphql", "http-proxy".
std::string vorundHeader(std::string_view kind, std::string_view version);

// The header becomes its non-empty first value, ", " and `value`, or `value` alone; either way it
// ends with exactly one value.
void appendToHeader(platform::Header& header, std::string_view name, std::string_view value);

// Sets "X-Forwarded-Host" to the request's Host (or the host part of its URL when the Host is
// empty) unless that is empty or the header already has a non-empty "X-Forwarded-Host".
void setXForwardedHost(platform::Header& header, std::string_view host, std::string_view url_host);

// The checks of an `http` section: a valid URL when one is given, a URL unless a default exists,
// a trusted-certificates path that names a readable file entry and not a directory.
Error checkHTTPConfig(const OriginConfig::HTTP& http, bool hasDefaultURL);

}  // namespace vorund::origin
