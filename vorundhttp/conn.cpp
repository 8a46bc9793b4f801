/*
 * Turns a connected socket into a blocking byte stream, either bare TCP or server-side TLS on top
 * of another connection. A TLSConfig is loaded first and shared with the TLS connections; a
 * TLSConn makes the socket non-blocking, handshakes on the first Read or Write if that has not
 * happened yet, and builds those blocking calls from TryRead, TryWrite and a poll. Both connection
 * classes end the same way: Close sets an atomic flag, then the socket is shut down, and a call
 * that wakes up checks the flag to tell a local close from a failure on the peer's side.
 */
#include "vorundhttp/conn.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vorund::vorundhttp {

const Error ErrClosed = Error::New("use of closed network connection");

namespace {

Error ErrnoError(std::string_view op, int err) {
  return Error::New(std::string(op) + ": " + std::strerror(err));
}

// Called once per address at construction, so the texts stay available after the peer has gone. A
// failed lookup gives an empty string.
std::string PeerText(int fd, bool local) {
  sockaddr_storage ss{};
  socklen_t len = sizeof(ss);
  int rc = local ? getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len)
                 : getpeername(fd, reinterpret_cast<sockaddr*>(&ss), &len);
  if (rc != 0) return "";
  return SockaddrText(&ss, len);
}

}  // namespace

// The family picks the layout, and len must cover that structure before it is read; other families
// and short lengths give an empty string. Ports are in network byte order: the bytes 0x1F 0x90
// print as 8080, and the IPv6 loopback with that port as [::1]:8080.
std::string SockaddrText(const void* sa_ptr, unsigned len) {
  const auto* sa = static_cast<const sockaddr*>(sa_ptr);
  char buf[INET6_ADDRSTRLEN] = {0};
  if (sa->sa_family == AF_INET && len >= sizeof(sockaddr_in)) {
    const auto* in = static_cast<const sockaddr_in*>(sa_ptr);
    inet_ntop(AF_INET, &in->sin_addr, buf, sizeof(buf));
    return std::string(buf) + ":" + std::to_string(ntohs(in->sin_port));
  }
  if (sa->sa_family == AF_INET6 && len >= sizeof(sockaddr_in6)) {
    const auto* in6 = static_cast<const sockaddr_in6*>(sa_ptr);
    inet_ntop(AF_INET6, &in6->sin6_addr, buf, sizeof(buf));
    std::string out = "[";
    out += buf;
    out += "]:";
    out += std::to_string(ntohs(in6->sin6_port));
    return out;
  }
  return "";
}

std::string OpenSSLErrorText() {
  std::string out;
  unsigned long e;
  // ERR_get_error removes what it returns, oldest first, so this empties the calling thread's
  // queue; a second call for the same failure finds nothing.
  while ((e = ERR_get_error()) != 0) {
    char buf[256];
    ERR_error_string_n(e, buf, sizeof(buf));
    if (!out.empty()) out += "; ";
    out += buf;
  }
  return out.empty() ? "unknown TLS error" : out;
}

// ---------------------------------------------------------------------------- TCPConn

TCPConn::TCPConn(int fd) : fd_(fd), remote_(PeerText(fd, false)), local_(PeerText(fd, true)) {}

TCPConn::~TCPConn() {
  Close();
  ::close(fd_);
}

Result<size_t> TCPConn::Read(void* buf, size_t n) {
  if (closed_.load(std::memory_order_relaxed)) return ErrClosed;
  for (;;) {
    ssize_t r = ::recv(fd_, buf, n, 0);
    if (r >= 0) return static_cast<size_t>(r);
    if (errno == EINTR) continue;
    // Close may have run while recv was waiting, so the flag is checked before the error is blamed
    // on the peer. A reset by the peer then counts as end of stream.
    if (closed_.load(std::memory_order_relaxed)) return ErrClosed;
    if (errno == ECONNRESET) return size_t{0};
    return ErrnoError("read", errno);
  }
}

Error TCPConn::Write(const void* buf, size_t n) {
  const char* p = static_cast<const char*>(buf);
  while (n > 0) {
    if (closed_.load(std::memory_order_relaxed)) return ErrClosed;
    // MSG_NOSIGNAL makes a broken connection an EPIPE error instead of a SIGPIPE, which by default
    // ends the process. send may take fewer bytes than asked for, hence the loop.
    ssize_t r = ::send(fd_, p, n, MSG_NOSIGNAL);
    if (r < 0) {
      if (errno == EINTR) continue;
      if (closed_.load(std::memory_order_relaxed)) return ErrClosed;
      return ErrnoError("write", errno);
    }
    p += r;
    n -= static_cast<size_t>(r);
  }
  return Error();
}

Error TCPConn::Close() {
  // The descriptor stays open until destruction so that a thread still blocked on
  // it never touches a reused number; shutdown wakes every blocked call at once.
  if (closed_.exchange(true)) return Error();
  ::shutdown(fd_, SHUT_RDWR);
  return Error();
}

Error TCPConn::SetKeepAlive(int period) {
  int on = 1;
  if (setsockopt(fd_, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on)) != 0)
    return ErrnoError("set keep-alive", errno);
  // One period serves as both idle time and interval: with 15, the first probe goes out after 15
  // idle seconds and unanswered ones repeat every 15. The number of probes stays at the system's
  // setting.
  if (setsockopt(fd_, IPPROTO_TCP, TCP_KEEPIDLE, &period, sizeof(period)) != 0 ||
      setsockopt(fd_, IPPROTO_TCP, TCP_KEEPINTVL, &period, sizeof(period)) != 0)
    return ErrnoError("set keep-alive period", errno);
  return Error();
}

// ---------------------------------------------------------------------------- TLSConfig

int SelectALPN(SSL*, const unsigned char** out, unsigned char* outlen, const unsigned char* in,
               unsigned int inlen, void* arg) {
  auto* cfg = static_cast<TLSConfig*>(arg);
  unsigned char* sel = nullptr;
  // Our list is passed first, so our order decides: with h2, http/1.1 here and http/1.1, h2 from
  // the client, h2 is chosen. The result points into one of the two lists and is not a copy.
  if (SSL_select_next_proto(
          &sel, outlen, reinterpret_cast<const unsigned char*>(cfg->alpn_wire_.data()),
          static_cast<unsigned>(cfg->alpn_wire_.size()), in, inlen) != OPENSSL_NPN_NEGOTIATED) {
    return SSL_TLSEXT_ERR_NOACK;  // no common protocol: go on without ALPN (HTTP/1.1)
  }
  *out = sel;
  return SSL_TLSEXT_ERR_OK;
}

TLSConfig::TLSConfig() {
  ctx_ = SSL_CTX_new(TLS_server_method());
  SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
  SSL_CTX_set_options(
      ctx_, SSL_OP_CIPHER_SERVER_PREFERENCE | SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_COMPRESSION);
  // Read-ahead can pull several records off the socket at once, so data may wait inside the SSL
  // object while poll sees nothing. Callers must therefore try a read before they wait on the
  // socket.
  SSL_CTX_set_read_ahead(ctx_, 1);
  // Partial writes let a large write return once some of it is out, and the moving-buffer mode
  // lets a retry pass the same bytes from another address.
  SSL_CTX_set_mode(ctx_, SSL_MODE_RELEASE_BUFFERS | SSL_MODE_ENABLE_PARTIAL_WRITE |
                             SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  // The default list has no wire form until this call builds it. The argument is a copy, so
  // assigning it back to protocols_ is harmless.
  SetProtocols(protocols_);
  SSL_CTX_set_alpn_select_cb(ctx_, SelectALPN, this);
}

TLSConfig::~TLSConfig() { SSL_CTX_free(ctx_); }

// Each name gets a one-byte length in front, so it must be 1 to 255 bytes long. The default list
// becomes 2, h2, 8, http/1.1, which is 12 bytes. SelectALPN reads this string without a lock, so
// set the protocols before handshakes start.
void TLSConfig::SetProtocols(std::vector<std::string> protocols) {
  protocols_ = std::move(protocols);
  alpn_wire_.clear();
  for (const auto& p : protocols_) {
    alpn_wire_.push_back(static_cast<char>(p.size()));
    alpn_wire_ += p;
  }
}

Result<std::shared_ptr<TLSConfig>> TLSConfig::LoadKeyPair(const std::string& cert_file,
                                                          const std::string& key_file) {
  std::shared_ptr<TLSConfig> cfg(new TLSConfig());
  // Old queue entries would otherwise show up in the error text built below.
  ERR_clear_error();
  if (SSL_CTX_use_certificate_chain_file(cfg->ctx_, cert_file.c_str()) != 1)
    return Error::New("tls: loading certificate " + cert_file + ": " + OpenSSLErrorText());
  if (SSL_CTX_use_PrivateKey_file(cfg->ctx_, key_file.c_str(), SSL_FILETYPE_PEM) != 1)
    return Error::New("tls: loading private key " + key_file + ": " + OpenSSLErrorText());
  if (SSL_CTX_check_private_key(cfg->ctx_) != 1)
    return Error::New("tls: private key does not match public key");
  return cfg;
}

Result<std::shared_ptr<TLSConfig>> TLSConfig::FromPEM(std::string_view cert_pem,
                                                      std::string_view key_pem) {
  std::shared_ptr<TLSConfig> cfg(new TLSConfig());
  ERR_clear_error();
  BIO* cb = BIO_new_mem_buf(cert_pem.data(), static_cast<int>(cert_pem.size()));
  X509* cert = PEM_read_bio_X509(cb, nullptr, nullptr, nullptr);
  bool ok = cert != nullptr && SSL_CTX_use_certificate(cfg->ctx_, cert) == 1;
  // The context holds its own reference by now, so ours is dropped; a null pointer is accepted
  // here.
  X509_free(cert);
  while (ok) {  // the rest of the chain
    X509* extra = PEM_read_bio_X509(cb, nullptr, nullptr, nullptr);
    if (extra == nullptr) break;
    // On success the context takes over the certificate, so it is freed here only on failure.
    if (SSL_CTX_add_extra_chain_cert(cfg->ctx_, extra) != 1) {
      X509_free(extra);
      ok = false;
    }
  }
  BIO_free(cb);
  if (!ok) return Error::New("tls: failed to find any PEM data in certificate input");
  // Reading past the last certificate leaves an error entry in the queue, though it is just the
  // normal end of the chain.
  ERR_clear_error();
  BIO* kb = BIO_new_mem_buf(key_pem.data(), static_cast<int>(key_pem.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(kb, nullptr, nullptr, nullptr);
  BIO_free(kb);
  if (key == nullptr) return Error::New("tls: failed to find any PEM data in key input");
  ok = SSL_CTX_use_PrivateKey(cfg->ctx_, key) == 1;
  EVP_PKEY_free(key);
  if (!ok || SSL_CTX_check_private_key(cfg->ctx_) != 1)
    return Error::New("tls: private key does not match public key");
  return cfg;
}

// ---------------------------------------------------------------------------- TLSConn

TLSConn::TLSConn(std::unique_ptr<Conn> raw, std::shared_ptr<TLSConfig> config)
    : raw_(std::move(raw)), config_(std::move(config)) {
  ssl_ = SSL_new(config_->ctx());
  int fd = raw_->Fd();
  // From here on raw_ serves for its descriptor, addresses and Close; its own blocking Read would
  // report EAGAIN as an error.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  SSL_set_fd(ssl_, fd);
  SSL_set_accept_state(ssl_);
}

TLSConn::~TLSConn() {
  // Close needs ssl_ for the close_notify, so it comes before SSL_free. raw_ is destroyed after
  // this body, so the descriptor outlives the SSL object.
  Close();
  SSL_free(ssl_);
}

// Waits without a timeout and without holding ssl_mu_, so the other direction can go on. The
// shutdown done by Close wakes the poll, and the second look at the flag turns that into false.
bool TLSConn::WaitSocket(bool for_write) {
  pollfd p{raw_->Fd(), static_cast<short>(for_write ? POLLOUT : POLLIN), 0};
  for (;;) {
    if (closed_.load(std::memory_order_relaxed)) return false;
    int r = ::poll(&p, 1, -1);
    if (r >= 0 || errno != EINTR) break;
  }
  return !closed_.load(std::memory_order_relaxed);
}

Error TLSConn::Handshake() {
  for (;;) {
    int r, err;
    {
      // The lock covers one handshake step and is released before the wait. SSL_get_error belongs
      // inside it, as it must see the state left by that very step.
      std::lock_guard<std::mutex> lock(ssl_mu_);
      if (handshaken_) return Error();
      ERR_clear_error();
      r = SSL_do_handshake(ssl_);
      if (r == 1) {
        handshaken_ = true;
        return Error();
      }
      err = SSL_get_error(ssl_, r);
    }
    if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
      if (!WaitSocket(err == SSL_ERROR_WANT_WRITE)) return ErrClosed;
      continue;
    }
    if (err == SSL_ERROR_SYSCALL || err == SSL_ERROR_ZERO_RETURN)
      return Error::New("tls: handshake: connection ended");
    return Error::New("tls: handshake: " + OpenSSLErrorText());
  }
}

std::string TLSConn::NegotiatedProtocol() const {
  const unsigned char* p = nullptr;
  unsigned len = 0;
  SSL_get0_alpn_selected(ssl_, &p, &len);
  return p == nullptr ? "" : std::string(reinterpret_cast<const char*>(p), len);
}

Result<size_t> TLSConn::TryRead(void* buf, size_t n, bool* want_write) {
  std::lock_guard<std::mutex> lock(ssl_mu_);
  *want_write = false;
  if (closed_.load(std::memory_order_relaxed)) return ErrClosed;
  // SSL_get_error also looks at the thread's error queue, so a stale entry from another connection
  // could be taken for a failure of this read.
  ERR_clear_error();
  size_t got = 0;
  int r = SSL_read_ex(ssl_, buf, n, &got);
  if (r == 1) return got;
  int err = SSL_get_error(ssl_, r);
  switch (err) {
    case SSL_ERROR_WANT_READ:
      return kWouldBlock;
    // A read can need to send protocol data first, so the direction to wait for comes from OpenSSL
    // and not from the kind of call.
    case SSL_ERROR_WANT_WRITE:
      *want_write = true;
      return kWouldBlock;
    case SSL_ERROR_ZERO_RETURN:
      return size_t{0};
    case SSL_ERROR_SYSCALL:
      if (closed_.load(std::memory_order_relaxed)) return ErrClosed;
      return size_t{0};  // the peer went away without close_notify
    default:
      return Error::New("tls: read: " + OpenSSLErrorText());
  }
}

Result<size_t> TLSConn::TryWrite(const void* buf, size_t n, bool* want_write) {
  std::lock_guard<std::mutex> lock(ssl_mu_);
  *want_write = true;
  if (closed_.load(std::memory_order_relaxed)) return ErrClosed;
  ERR_clear_error();
  size_t put = 0;
  int r = SSL_write_ex(ssl_, buf, n, &put);
  if (r == 1) return put;
  int err = SSL_get_error(ssl_, r);
  switch (err) {
    case SSL_ERROR_WANT_WRITE:
      return kWouldBlock;
    case SSL_ERROR_WANT_READ:
      *want_write = false;
      return kWouldBlock;
    default:
      if (closed_.load(std::memory_order_relaxed)) return ErrClosed;
      return Error::New("tls: write: connection ended");
  }
}

Result<size_t> TLSConn::Read(void* buf, size_t n) {
  if (Error e = Handshake()) return e;
  for (;;) {
    bool want_write = false;
    Result<size_t> r = TryRead(buf, n, &want_write);
    if (!r.ok() || *r != kWouldBlock) return r;
    if (!WaitSocket(want_write)) return ErrClosed;
  }
}

Error TLSConn::Write(const void* buf, size_t n) {
  if (Error e = Handshake()) return e;
  const char* p = static_cast<const char*>(buf);
  while (n > 0) {
    bool want_write = true;
    Result<size_t> r = TryWrite(p, n, &want_write);
    if (!r.ok()) return r.error();
    // p and n stay unchanged here because OpenSSL requires the retry to present the same data.
    // After progress they advance: 40000 bytes may go out as 16384, 16384 and 7232.
    if (*r == kWouldBlock) {
      if (!WaitSocket(want_write)) return ErrClosed;
      continue;
    }
    p += *r;
    n -= *r;
  }
  return Error();
}

Error TLSConn::Close() {
  // The flag is set before anything else, so woken threads see it. Trying the lock instead of
  // waiting for it keeps Close from blocking behind an SSL call, and the close_notify must precede
  // the shutdown of the socket.
  if (closed_.exchange(true)) return Error();
  {
    std::unique_lock<std::mutex> lock(ssl_mu_, std::try_to_lock);
    // Best effort close_notify; skipped when another thread is inside an SSL call.
    if (lock.owns_lock() && handshaken_) SSL_shutdown(ssl_);
  }
  return raw_->Close();
}

}  // namespace vorund::vorundhttp
