#pragma once

#include <openssl/ssl.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error/error.h"

namespace vorund::vorundhttp {

// Returned by operations on a connection or listener after Close.
extern const Error ErrClosed;  // "use of closed network connection"

// A byte stream to a peer: plain TCP, or TLS over TCP. Reads and writes block.
// Close may be called from another thread while a read or write waits: the
// waiting call then returns an error (or end of stream for a read).
class Conn {
 public:
  virtual ~Conn() = default;

  // Reads up to n bytes; 0 means the peer ended the stream.
  virtual Result<size_t> Read(void* buf, size_t n) = 0;
  // Writes all n bytes or fails.
  virtual Error Write(const void* buf, size_t n) = 0;
  Error Write(std::string_view s) { return Write(s.data(), s.size()); }
  // Ends the connection. Safe to call more than once and from any thread.
  virtual Error Close() = 0;

  // "host:port" of the peer and of our end ("[v6]:port" for IPv6).
  virtual std::string RemoteAddr() const = 0;
  virtual std::string LocalAddr() const = 0;
  // The socket descriptor (owned by the connection), or -1.
  virtual int Fd() const = 0;

  virtual bool IsTLS() const { return false; }
  // TLS: runs the server handshake (no-op for plain TCP). Called on the connection's
  // own thread, never on the accept loop.
  virtual Error Handshake() { return Error(); }
  // TLS: the protocol agreed through ALPN ("h2", "http/1.1"), empty when none.
  virtual std::string NegotiatedProtocol() const { return ""; }
};

// A TCP connection over a connected socket descriptor, which it owns.
class TCPConn : public Conn {
 public:
  explicit TCPConn(int fd);
  ~TCPConn() override;

  Result<size_t> Read(void* buf, size_t n) override;
  Error Write(const void* buf, size_t n) override;
  Error Close() override;
  std::string RemoteAddr() const override { return remote_; }
  std::string LocalAddr() const override { return local_; }
  int Fd() const override { return fd_; }

  // Switches TCP keep-alive on with this idle time and probe interval.
  Error SetKeepAlive(int period_seconds);

 private:
  int fd_;
  std::atomic<bool> closed_{false};
  std::string remote_, local_;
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
  void SetProtocols(std::vector<std::string> protocols);
  const std::vector<std::string>& Protocols() const { return protocols_; }

  SSL_CTX* ctx() const { return ctx_; }

 private:
  TLSConfig();
  SSL_CTX* ctx_ = nullptr;
  std::vector<std::string> protocols_{"h2", "http/1.1"};
  std::string alpn_wire_;
  friend int SelectALPN(SSL*, const unsigned char**, unsigned char*, const unsigned char*,
                        unsigned int, void*);
};

// A TLS server connection over an accepted TCP connection.
class TLSConn : public Conn {
 public:
  TLSConn(std::unique_ptr<Conn> raw, std::shared_ptr<TLSConfig> config);
  ~TLSConn() override;

  Result<size_t> Read(void* buf, size_t n) override;
  Error Write(const void* buf, size_t n) override;
  Error Close() override;
  std::string RemoteAddr() const override { return raw_->RemoteAddr(); }
  std::string LocalAddr() const override { return raw_->LocalAddr(); }
  int Fd() const override { return raw_->Fd(); }
  bool IsTLS() const override { return true; }
  Error Handshake() override;
  std::string NegotiatedProtocol() const override;

  // Non-blocking forms for the HTTP/2 engine, which waits on the socket itself:
  // kWouldBlock when nothing can be done without waiting (want_write tells whether
  // the TLS layer waits for the socket to become writable rather than readable).
  static constexpr size_t kWouldBlock = static_cast<size_t>(-1);
  Result<size_t> TryRead(void* buf, size_t n, bool* want_write);
  Result<size_t> TryWrite(const void* buf, size_t n, bool* want_write);

 private:
  // Waits until the socket is readable (or writable); false once the connection is closed.
  bool WaitSocket(bool for_write);

  std::unique_ptr<Conn> raw_;
  std::shared_ptr<TLSConfig> config_;
  SSL* ssl_ = nullptr;
  // The socket is non-blocking; every SSL call runs under this lock so that one thread
  // may read while another writes (a taken-over connection is copied both ways at once).
  std::mutex ssl_mu_;
  std::atomic<bool> closed_{false};
  bool handshaken_ = false;
};

// The last OpenSSL error queue entries as text (for error messages).
std::string OpenSSLErrorText();

// "host:port" for a socket address ("[v6]:port" for IPv6).
std::string SockaddrText(const void* sa, unsigned len);

}  // namespace vorund::vorundhttp
