#pragma once

// The origin proper for a GraphQL server reached over HTTP: each batch that reaches it is sent as
// one POST in the configured protocol, with the client's headers (less those that must not be
// forwarded) and the proxy's own, and the answer is decoded into a ResponseBatch. Failures become
// error batches with fixed messages and statuses.

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "origin/origin.h"
#include "origin/reverse_proxy.h"
#include "origin/url.h"
#include "platform/header/header.h"
#include "transport/protocol.h"
#include "vorundtls/transport.h"

namespace vorund::origin {

// The request timeout when `requestTimeout` is absent or zero.
inline constexpr std::chrono::seconds defaultTimeout{30};

// What an HTTP origin sends with, compiled once from its configuration and shared, unchanged,
// by every request that starts while it is current.
struct httpOriginSettings {
  transport::Protocol proto = transport::kJSON;
  std::string contentType;  // of the requests and what they accept, from the protocol
  URL url;
  bool useFrontendPath = false;
  // Canonical names; "Host" is the only one not set as a header.
  std::map<std::string, std::string> overrideRequestHeaders;
  std::chrono::nanoseconds timeout = defaultTimeout;
  std::string vorundHeader;  // the value of "X-Lorvan-Vorund"
  // The pass-through: "X-Lorvan-Vorund" of passed-through requests, the reverse proxy (with
  // its own buffer pool) and the WebSocket tunnel handler. Set when the settings are applied.
  std::string passThroughHeader;
  std::shared_ptr<const ReverseProxy> proxy;
  std::shared_ptr<vorundhttp::Handler> websocketProxy;
};

// The settings of an origin's configuration (its `http` section and request time-out), or the
// error that makes them unusable: the same parse the configuration check makes.
Result<std::shared_ptr<const httpOriginSettings>> compileHTTPOrigin(const OriginConfig& config,
                                                                    std::string_view proxyVersion);

class httpOrigin final : public Origin {
 public:
  httpOrigin(std::shared_ptr<vorundtls::Client> client, std::string proxyVersion);

  // Adds the forwarding headers and the overrides to the request, then tunnels a WebSocket
  // upgrade or passes the request through the reverse proxy. Holds no lock while it transfers.
  Task<void> ProxyHTTP(vorundhttp::ResponseWriter& w, vorundhttp::Request& r) override;
  // Runs the whole exchange in the calling task.
  Task<graphql::ResponseBatch> Query(std::shared_ptr<const graphql::QueryBatch> batch) override;
  void SetConfig(const OriginConfig& config) override;
  Origin* unwrap() override { return this; }

  const std::shared_ptr<vorundtls::Transport>& transport() const { return clientTransport_; }
  const std::shared_ptr<vorundtls::Client>& client() const { return client_; }
  std::shared_ptr<const httpOriginSettings> settings() const;

 private:
  const std::shared_ptr<vorundtls::Client> client_;
  const std::shared_ptr<vorundtls::Transport> clientTransport_;
  const std::string proxyVersion_;

  mutable std::mutex configMu_;  // guards the pointer only, never held across a wait
  std::shared_ptr<const httpOriginSettings> settings_;
};

// The request to the origin for a batch whose body is already written.
vorundtls::Request makeHTTPRequest(const httpOriginSettings& s, std::string body,
                                   const graphql::QueryBatch& batch, URL* sent_url);

// Creates an HTTP origin with its own transport and client, wrapped in the concurrency limit and
// the batching wrapper, configured through the outer wrapper; gives the outer wrapper.
std::shared_ptr<Origin> NewHTTPOrigin(const OriginConfig& config, std::string proxyVersion);

// The host part of a client address "host:port" or "[v6]:port"; false for an address without a
// port (a named pipe's).
bool splitClientAddress(std::string_view address, std::string* host);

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
