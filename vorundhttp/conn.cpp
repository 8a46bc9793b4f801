/*
 * Turns socket addresses and OpenSSL errors into text, sets TCP keep-alive, and builds server-side
 * TLS settings. Both loaders start from the private constructor, then install a certificate chain
 * and key and hand out the config only once the two match. During a handshake SelectALPN reads the
 * wire-format list that SetProtocols built, through the config's raw address, so the config must
 * outlive the connections made from it.
 */
#include "vorundhttp/conn.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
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

}  // namespace

// sockaddr_storage has room for either address family, and the length the kernel fills in is what
// SockaddrText checks before it reads the address.
std::string PeerText(int fd, bool local) {
  sockaddr_storage ss{};
  socklen_t len = sizeof(ss);
  int rc = local ? getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len)
                 : getpeername(fd, reinterpret_cast<sockaddr*>(&ss), &len);
  if (rc != 0) return "";
  return SockaddrText(&ss, len);
}

std::string SockaddrText(const void* sa_ptr, unsigned len) {
  const auto* sa = static_cast<const sockaddr*>(sa_ptr);
  char buf[INET6_ADDRSTRLEN] = {0};
  // The length is tested before the address is read, so a truncated one falls through to the empty
  // string. Ports are in network byte order: the bytes 0x1F 0x90 come out of ntohs as 8080.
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

// Empties the calling thread's error queue, oldest entry first, so a second call without a new
// failure returns the fallback text.
std::string OpenSSLErrorText() {
  std::string out;
  unsigned long e;
  while ((e = ERR_get_error()) != 0) {
    char buf[256];
    ERR_error_string_n(e, buf, sizeof(buf));
    if (!out.empty()) out += "; ";
    out += buf;
  }
  return out.empty() ? "unknown TLS error" : out;
}

Error SetKeepAlive(int fd, int period) {
  int on = 1;
  if (setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on)) != 0)
    return ErrnoError("set keep-alive", errno);
  // One period serves as both idle time and probe gap: with 15, the first probe goes out after 15
  // idle seconds and unanswered ones repeat every 15.
  if (setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &period, sizeof(period)) != 0 ||
      setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &period, sizeof(period)) != 0)
    return ErrnoError("set keep-alive period", errno);
  return Error();
}

// ---------------------------------------------------------------------------- TLSConfig

int SelectALPN(SSL*, const unsigned char** out, unsigned char* outlen, const unsigned char* in,
               unsigned int inlen, void* arg) {
  auto* cfg = static_cast<TLSConfig*>(arg);
  unsigned char* sel = nullptr;
  // The server's list is passed first, so its order decides: with the default list, a client
  // offering http/1.1 then h2 gets h2.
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
  SSL_CTX_set_read_ahead(ctx_, 1);
  // Partial writes let a write report fewer bytes than asked, and the moving-buffer mode allows a
  // retry with the same bytes at another address.
  SSL_CTX_set_mode(ctx_, SSL_MODE_RELEASE_BUFFERS | SSL_MODE_ENABLE_PARTIAL_WRITE |
                             SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  SetProtocols(protocols_);
  SSL_CTX_set_alpn_select_cb(ctx_, SelectALPN, this);
  // The asio context takes the SSL_CTX over and frees it.
  context_ = std::make_unique<boost::asio::ssl::context>(ctx_);
}

TLSConfig::~TLSConfig() = default;

void TLSConfig::SetProtocols(std::vector<std::string> protocols) {
  protocols_ = std::move(protocols);
  alpn_wire_.clear();
  for (const auto& p : protocols_) {
    // Each name follows its length in one byte, so the default list becomes 2, h2, 8, http/1.1 and
    // takes 12 bytes.
    alpn_wire_.push_back(static_cast<char>(p.size()));
    alpn_wire_ += p;
  }
}

Result<std::shared_ptr<TLSConfig>> TLSConfig::LoadKeyPair(const std::string& cert_file,
                                                          const std::string& key_file) {
  std::shared_ptr<TLSConfig> cfg(new TLSConfig());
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
  // The context holds its own reference by now, so this drops only the local one; null is accepted
  // too.
  X509_free(cert);
  while (ok) {  // the rest of the chain
    X509* extra = PEM_read_bio_X509(cb, nullptr, nullptr, nullptr);
    if (extra == nullptr) break;
    // On success the context owns the extra certificate, so it is freed here only on failure.
    if (SSL_CTX_add_extra_chain_cert(cfg->ctx_, extra) != 1) {
      X509_free(extra);
      ok = false;
    }
  }
  BIO_free(cb);
  if (!ok) return Error::New("tls: failed to find any PEM data in certificate input");
  // The chain loop ends on a failed read, which leaves an entry in the error queue.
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

}  // namespace vorund::vorundhttp
