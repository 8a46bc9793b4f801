#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "platform/error/error.h"
#include "platform/header/header.h"
#include "vorundtls/cert_pool.h"
#include "vorundtls/proxy.h"

namespace vorund::vorundtls {

// Trust settings of a transport's TLS connections.
struct TLSConfig {
  // Roots that verify servers; null means the built-in RootCAs(). The
  // operating system's certificate store is never consulted.
  CertPoolPtr root_cas;
  // Accept any server certificate and name (an origin's disableCertificateCheck).
  bool insecure_skip_verify = false;
};

// Connection settings of a transport. NewHTTPTransport uses these defaults.
struct TransportSettings {
  // Name lookup and TCP connect (to the proxy when there is one).
  std::chrono::milliseconds connect_timeout{10000};
  // From the TCP connection being up until TLS is established (a proxy's
  // tunnel set-up counts here). Without TLS, a proxy's set-up is bounded by
  // the sum of both limits.
  std::chrono::milliseconds tls_handshake_timeout{10000};
  std::chrono::milliseconds expect_continue_timeout{1000};
  std::chrono::seconds keep_alive{30};            // TCP keep-alive idle time and interval
  std::chrono::milliseconds idle_timeout{90000};  // an idle connection is closed after this
  // Idle connections kept per host. 0 keeps the usual default of 2, a negative
  // value keeps none (every request opens its own connection).
  int max_idle_conns_per_host = 100;
  // Off: answers are requested with "Accept-Encoding: gzip" (unless the caller
  // asked for an encoding itself, sent a Range, or the method is HEAD) and a
  // gzip answer is decoded, losing its Content-Encoding and Content-Length.
  bool disable_compression = false;
};

// One outbound request. Bodies are bytes; a body is sent with a Content-Length.
struct Request {
  std::string method = "GET";
  std::string url;
  // Sent as given, one line per value. A "Host" value replaces the Host header
  // made from the URL (TLS still checks the URL's host). Content-Length and
  // Transfer-Encoding are always the transport's own. Nothing is added but
  // "Accept-Encoding: gzip" (see disable_compression): no Accept, no Expect
  // (unless set here), no User-Agent, no Content-Type.
  platform::Header header;
  std::string body;
  // Limits of this request, from its start until the whole answer is read.
  // Zero values mean no limit; when both are given the earlier one holds.
  std::chrono::nanoseconds timeout{0};
  std::chrono::steady_clock::time_point deadline{};
};

// The answer to a request. Headers that describe the connection or an encoding
// the transport removed (Connection, Keep-Alive, Transfer-Encoding,
// Content-Length, and Content-Encoding after decoding) are not included.
struct Response {
  int status = 0;
  std::string status_text;  // the status line after the version: "200 OK"
  platform::Header header;
  std::string body;
  bool uncompressed = false;  // the transport decoded a gzip body
};

// Wrapped into the error of a request that ran out of time (connect, TLS
// handshake, or the request's own timeout / deadline). Test with err.Is(ErrTimeout).
extern const Error ErrTimeout;

class ConnPool;

// An outbound HTTP/1.1 transport over libcurl with its own pool of keep-alive
// connections. Safe for use by many threads at once; each request runs on the
// calling thread. Does not follow redirects (see Client).
class Transport {
 public:
  explicit Transport(TransportSettings settings = {});
  ~Transport();
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  Result<Response> RoundTrip(const Request& request);

  TransportSettings settings() const;
  void SetDisableCompression(bool disable);
  void SetMaxIdleConnsPerHost(int n);

  TLSConfig tls_config() const;
  // Applies to new connections; idle connections made under the old settings
  // are closed so that none is reused with a trust it no longer has.
  void SetTLSConfig(TLSConfig config);

  // The proxy chooser; by default read from the environment when the
  // transport is made.
  void SetProxySelector(ProxySelector selector);
  ProxySelector proxy_selector() const;

  void CloseIdleConnections();
  // Number of idle connections kept (for tests and diagnostics).
  size_t IdleConnections() const;

 private:
  mutable std::mutex mu_;
  TransportSettings settings_;
  std::shared_ptr<const TLSConfig> tls_;
  uint64_t tls_generation_ = 0;
  std::shared_ptr<const ProxySelector> proxy_;
  std::shared_ptr<ConnPool> pool_;
};

// A new transport with the standard settings: connect time-out 10 s, TCP
// keep-alive 30 s, idle time-out 90 s, TLS handshake time-out 10 s,
// expect-continue time-out 1 s, 100 idle connections per host, proxies from the
// environment, trust in RootCAs only, HTTP/1.1 only. Each call makes an
// independent transport with its own connections and TLS settings.
std::shared_ptr<Transport> NewHTTPTransport();

// An HTTP client over a transport: follows up to 10 redirects the usual way
// (301, 302 and 303 turn any method but HEAD into a GET without body; 307 and
// 308 repeat the request with its body; credentials and cookies are dropped
// when the redirect leaves the original host and its subdomains) and applies an
// overall time limit per request, redirects and reading the answer included.
class Client {
 public:
  explicit Client(std::shared_ptr<Transport> transport);

  Result<Response> Do(const Request& request);

  // Overall limit of each request; zero (the default) means none.
  void SetTimeout(std::chrono::nanoseconds timeout);
  std::chrono::nanoseconds timeout() const;

  const std::shared_ptr<Transport>& transport() const { return transport_; }

 private:
  std::shared_ptr<Transport> transport_;
  mutable std::mutex mu_;
  std::chrono::nanoseconds timeout_{0};
};

// A client over a new transport from NewHTTPTransport, without an overall time limit.
std::shared_ptr<Client> NewHTTPClient();

}  // namespace vorund::vorundtls
