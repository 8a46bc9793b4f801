#pragma once

// The outbound HTTP/1.1 transport: Beast over Asio on the workers, keep-alive connections
// pooled per worker and per target, our own proxy handshakes (HTTP proxy, CONNECT tunnel,
// SOCKS5) and TLS through OpenSSL with our own trust.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/error/error.h"
#include "platform/header/header.h"
#include "platform/io/io.h"
#include "vorundtls/cert_pool.h"
#include "vorundtls/proxy.h"

namespace vorund::vorundtls {

using platform::io::Task;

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
  // Idle connections kept per host (on each worker). 0 keeps the usual default of 2, a
  // negative value keeps none (every request opens its own connection).
  int max_idle_conns_per_host = 100;
  // Off: answers are requested with "Accept-Encoding: gzip" (unless the caller
  // asked for an encoding itself, sent a Range, or the method is HEAD) and a
  // gzip answer is decoded, losing its Content-Encoding and Content-Length.
  bool disable_compression = false;
};

// The most answer body a whole-body request reads into memory, after gzip decoding too. A
// longer answer fails the request with a transport error.
inline constexpr size_t kMaxWholeBodyBytes = 64u << 20;

// One outbound request.
struct Request {
  std::string method = "GET";
  std::string url;
  // Sent as given, one line per value. A "Host" value replaces the Host header
  // made from the URL (TLS still checks the URL's host). Content-Length and
  // Transfer-Encoding are always the transport's own. Nothing is added but
  // "Accept-Encoding: gzip" (see disable_compression) and, for a URL with user
  // information and no Authorization here, its Basic credentials: no Accept, no
  // Expect (unless set here), no User-Agent, no Content-Type. A plain HTTP proxy
  // gets its own credentials (from the proxy URL) in Proxy-Authorization.
  platform::Header header;
  // The body, whole. Sent with a Content-Length.
  std::string body;
  // A streamed body instead (pass-through), read until it gives 0 or fails; it must outlive
  // the request. Sent with a Content-Length when `body_length` is not negative, else chunked.
  // A request with a streamed body is never retried on a fresh connection.
  platform::io::Reader* body_stream = nullptr;
  int64_t body_length = -1;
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
  // Streamed answers only: the values of the answer's "Connection" fields (a pass-through
  // removes the fields they name), and the declared body length when the body reaches the
  // reader as sent (-1 when unknown, chunked, or decoded).
  std::vector<std::string> connection;
  int64_t content_length = -1;
};

// An answer whose body is read as it arrives (pass-through). Its head is that of Response
// (`body` stays empty); Read gives decoded body bytes and 0 at the end, after which
// `trailer` holds the answer's trailer fields. The connection goes back to its pool once the
// body has been read to its end; a stream dropped before that closes it. Used on the worker
// that made the request.
class ResponseStream : public platform::io::Reader {
 public:
  Response head;
  platform::Header trailer;
};

// Wrapped into the error of a request that ran out of time (connect, TLS
// handshake, or the request's own timeout / deadline). Test with err.Is(ErrTimeout).
extern const Error ErrTimeout;
// Also carried by the error of a request that failed before any of it was sent: the
// connection could not be made (name lookup, TCP connect, proxy or TLS handshake). Such a
// request certainly never reached the server. Test with err.Is(ErrNotSent).
extern const Error ErrNotSent;
// Wrapped into the error of a request whose caller cancelled it (through the cancellation
// slot of the awaiting task: the client went away).
extern const Error ErrCanceled;

// An outbound HTTP/1.1 transport with its own pools of keep-alive connections, one per
// worker. Safe for use by many tasks at once on every worker; each request runs on the
// calling task's worker. Settings may be changed from any thread; a request uses the
// settings of its start. Does not follow redirects (see Client).
class Transport {
 public:
  explicit Transport(TransportSettings settings = {});
  ~Transport();
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  // Sends the request and reads the whole answer (at most kMaxWholeBodyBytes). On a worker.
  Task<Result<Response>> RoundTrip(const Request& request);
  // Sends the request and gives the answer's head with its body to read. On a worker.
  Task<Result<std::unique_ptr<ResponseStream>>> RoundTripStream(const Request& request);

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

  // Closes the idle connections of every worker (at once on the calling worker, soon on the
  // others; a thread that is not a worker waits until all are closed).
  void CloseIdleConnections();
  // Number of idle connections kept over all workers (for tests and diagnostics).
  size_t IdleConnections() const;

  struct State;

 private:
  friend class Client;
  // RoundTrip with one more limit (the client's overall time limit; none when default).
  Task<Result<Response>> roundTrip(const Request& request,
                                   std::chrono::steady_clock::time_point limit);

  std::shared_ptr<State> state_;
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

  Task<Result<Response>> Do(const Request& request);

  // Overall limit of each request; zero (the default) means none.
  void SetTimeout(std::chrono::nanoseconds timeout);
  std::chrono::nanoseconds timeout() const;

  const std::shared_ptr<Transport>& transport() const { return transport_; }

 private:
  Task<Result<Response>> followRedirects(const Request& request, Response first,
                                         std::chrono::steady_clock::time_point deadline);

  std::shared_ptr<Transport> transport_;
  std::atomic<int64_t> timeout_ns_{0};
};

// A client over a new transport from NewHTTPTransport, without an overall time limit.
std::shared_ptr<Client> NewHTTPClient();

}  // namespace vorund::vorundtls
