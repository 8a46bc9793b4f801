#pragma once

#include <openssl/ssl.h>

#include <boost/asio/ssl/context.hpp>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error/error.h"
#include "platform/io/io.h"

namespace vorund::vorundhttp {

using platform::io::Task;

// Returned by operations on a connection or listener after Close.
extern const Error ErrClosed;  // "use of closed network connection"

// A byte stream to a peer that a handler took over from the server (plain TCP, or TLS over
// TCP). Used on the worker of the connection it came from.
class Conn : public platform::io::Reader {
 public:
  // Read (from Reader): up to n bytes; 0 means the peer ended the stream.
  // Writes all of `data` or fails.
  virtual Task<Error> Write(std::string_view data) = 0;
  // Ends the connection. Safe to call more than once.
  virtual void Close() = 0;

  // "host:port" of the peer and of our end ("[v6]:port" for IPv6).
  virtual std::string RemoteAddr() const = 0;
  virtual std::string LocalAddr() const = 0;
  virtual bool IsTLS() const { return false; }
};

// Server-side TLS settings: one certificate chain and key, ALPN "h2" then "http/1.1",
// the server's cipher order preferred.
class TLSConfig {
 public:
  ~TLSConfig();
  TLSConfig(const TLSConfig&) = delete;
  TLSConfig& operator=(const TLSConfig&) = delete;

  // Loads the PEM certificate chain and private key. The error text names what failed.
  static Result<std::shared_ptr<TLSConfig>> LoadKeyPair(const std::string& cert_file,
                                                        const std::string& key_file);
  // Same, from PEM text in memory.
  static Result<std::shared_ptr<TLSConfig>> FromPEM(std::string_view cert_pem,
                                                    std::string_view key_pem);
  // Application protocols offered, in order of preference (default {"h2", "http/1.1"}).
  // Set before the first connection.
  void SetProtocols(std::vector<std::string> protocols);
  const std::vector<std::string>& Protocols() const { return protocols_; }

  SSL_CTX* ctx() const { return ctx_; }
  boost::asio::ssl::context& context() { return *context_; }

 private:
  TLSConfig();
  SSL_CTX* ctx_ = nullptr;  // owned by context_
  std::unique_ptr<boost::asio::ssl::context> context_;
  std::vector<std::string> protocols_{"h2", "http/1.1"};
  std::string alpn_wire_;
  friend int SelectALPN(SSL*, const unsigned char**, unsigned char*, const unsigned char*,
                        unsigned int, void*);
};

// Switches TCP keep-alive on with this idle time and probe interval.
Error SetKeepAlive(int fd, int period_seconds);

// The last OpenSSL error queue entries as text (for error messages).
std::string OpenSSLErrorText();

// "host:port" for a socket address ("[v6]:port" for IPv6).
std::string SockaddrText(const void* sa, unsigned len);
// "host:port" of a socket's peer or of its own end ("" when unknown).
std::string PeerText(int fd, bool local);

}  // namespace vorund::vorundhttp
