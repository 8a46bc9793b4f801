/*
 * Runs a small HTTP/1.1 server on the loopback address, with one thread accepting and one thread
 * per connection. Each connection thread optionally does a TLS handshake, then repeatedly reads a
 * request, records it, calls the handler and writes the answer. The mutex guards the recorded
 * requests, the descriptor list and the thread lists. Shutting a socket down is how other threads
 * wake a blocked connection thread, which closes its own descriptor. Helpers for building answers,
 * running shell commands and temporary directories follow.
 */
#include "vorundtls/test_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "platform/ascii/ascii.h"

namespace vorund::vorundtls::testing {

namespace {

// The search starts at the first CRLF and so skips the request line. The first matching line wins,
// with blanks around its value trimmed.
std::optional<std::string> FindHeader(const std::string& head, std::string_view name) {
  size_t pos = head.find("\r\n");
  while (pos != std::string::npos && pos + 2 < head.size()) {
    size_t start = pos + 2;
    size_t end = head.find("\r\n", start);
    if (end == std::string::npos) end = head.size();
    std::string_view line(head.data() + start, end - start);
    size_t colon = line.find(':');
    if (colon != std::string_view::npos &&
        platform::ascii::EqualFold(line.substr(0, colon), name)) {
      std::string_view v = line.substr(colon + 1);
      while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
      while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
      return std::string(v);
    }
    pos = end;
  }
  return std::nullopt;
}

}  // namespace

std::string PeerRequest::Header(std::string_view name) const {
  return FindHeader(head, name).value_or("");
}

bool PeerRequest::HasHeader(std::string_view name) const {
  return FindHeader(head, name).has_value();
}

std::string PeerRequest::RequestLine() const { return head.substr(0, head.find("\r\n")); }

TestPeer::TestPeer(Handler handler, std::string cert_file, std::string key_file, int port)
    : handler_(std::move(handler)) {
  std::signal(SIGPIPE, SIG_IGN);  // a client that gave up must not end the test
  if (!cert_file.empty()) {
    ssl_ctx_ = SSL_CTX_new(TLS_server_method());
    if (SSL_CTX_use_certificate_chain_file(ssl_ctx_, cert_file.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ssl_ctx_, key_file.c_str(), SSL_FILETYPE_PEM) != 1) {
      throw std::runtime_error("cannot load test certificate");
    }
  }
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  // Also on the listener of a free port: its accepted connections then let a later peer bind
  // the same port while they wind down.
  int on = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 64) != 0) {
    throw std::runtime_error("cannot listen");
  }
  // With port 0 the kernel picks the port at bind, so the real number has to be read back.
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Started last, because the accept loop uses the listening socket and the TLS context at once.
  accept_thread_ = std::thread([this] { AcceptLoop(); });
}

TestPeer::~TestPeer() {
  // Joins the connection threads before the TLS context they use is freed.
  Stop();
  if (ssl_ctx_ != nullptr) SSL_CTX_free(ssl_ctx_);
}

void TestPeer::DropConnections() {
  std::lock_guard lock(mu_);
  for (int fd : client_fds_) {
    // Only shuts the socket down, which ends the blocked read in Serve. Closing here would free
    // the number for reuse while that thread still uses it.
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
  }
}

void TestPeer::Stop() {
  // Makes a second call return at once, as when the destructor follows an explicit Stop.
  if (stopping_.exchange(true)) return;
  ::shutdown(listen_fd_, SHUT_RDWR);
  // Once the accept thread is joined, no connection thread can be added, so the swap below takes
  // them all.
  if (accept_thread_.joinable()) accept_thread_.join();
  ::close(listen_fd_);
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mu_);
    for (int fd : client_fds_) {
      if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
    }
    threads.swap(threads_);
  }
  // Joined without the lock, since each Serve needs mu_ for its last steps and would otherwise
  // wait forever.
  for (auto& t : threads) t.join();
}

std::vector<PeerRequest> TestPeer::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

void TestPeer::AcceptLoop() {
  for (;;) {
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (stopping_) return;
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    ++connections_;
    ++open_;
    std::lock_guard lock(mu_);
    if (stopping_) {
      ::close(fd);
      return;
    }
    // Threads of connections that have ended are joined here, so that a long run of short
    // connections does not pile up threads.
    for (std::thread::id id : finished_) {
      // An id is listed while its thread holds mu_ for the last time, so this join waits only for
      // the thread to exit.
      for (auto it = threads_.begin(); it != threads_.end(); ++it) {
        if (it->get_id() != id) continue;
        it->join();
        threads_.erase(it);
        break;
      }
    }
    finished_.clear();
    client_fds_.erase(std::remove(client_fds_.begin(), client_fds_.end(), -1), client_fds_.end());
    client_fds_.push_back(fd);
    // The lock is still held here, so Serve cannot reach its own clean-up before its descriptor
    // and thread are listed.
    threads_.emplace_back([this, fd] { Serve(fd); });
  }
}

void TestPeer::Serve(int fd) {
  SSL* ssl = nullptr;
  // TLS errors and end of stream both come back as 0, so callers need only test for a positive
  // count.
  auto read_some = [&](char* buf, size_t n) -> ssize_t {
    if (ssl != nullptr) {
      int r = SSL_read(ssl, buf, static_cast<int>(n));
      return r > 0 ? r : 0;
    }
    return ::read(fd, buf, n);
  };
  auto write_all = [&](const std::string& s) {
    size_t off = 0;
    // A write may take only part of the data, so it continues from the offset reached.
    while (off < s.size()) {
      ssize_t w = ssl != nullptr ? SSL_write(ssl, s.data() + off, static_cast<int>(s.size() - off))
                                 : ::write(fd, s.data() + off, s.size() - off);
      if (w <= 0) return false;
      off += static_cast<size_t>(w);
    }
    return true;
  };
  bool ok = true;
  std::string server_name;
  if (ssl_ctx_ != nullptr) {
    ssl = SSL_new(ssl_ctx_);
    SSL_set_fd(ssl, fd);
    // A failed handshake skips the request loop and goes straight to the clean-up.
    ok = SSL_accept(ssl) == 1;
    if (const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name)) server_name = name;
  }
  // Outlives a single request: bytes read beyond one request stay here as the start of the next.
  std::string buf;
  auto read_more = [&] {
    char tmp[16384];
    ssize_t n = read_some(tmp, sizeof tmp);
    if (n <= 0) return false;
    buf.append(tmp, static_cast<size_t>(n));
    return true;
  };
  while (ok && !stopping_) {
    size_t head_end;
    while ((head_end = buf.find("\r\n\r\n")) == std::string::npos && (ok = read_more())) {
    }
    if (!ok) break;
    PeerRequest req;
    // Keeps the CRLF of the last header line and drops only the blank line, which the erase below
    // removes as well.
    req.head = buf.substr(0, head_end + 2);
    buf.erase(0, head_end + 4);
    req.server_name = server_name;
    if (platform::ascii::EqualFold(FindHeader(req.head, "Transfer-Encoding").value_or(""),
                                   "chunked")) {
      // size line, data, CRLF; a zero size and a blank line end it (no trailer fields here).
      for (;;) {
        size_t eol;
        while ((eol = buf.find("\r\n")) == std::string::npos && (ok = read_more())) {
        }
        if (!ok) break;
        // The size is hexadecimal: "1a" means 26 data bytes, so the loop below waits for 28 with
        // the closing CRLF.
        size_t size = std::strtoul(buf.substr(0, eol).c_str(), nullptr, 16);
        buf.erase(0, eol + 2);
        while (buf.size() < size + 2 && (ok = read_more())) {
        }
        if (!ok) break;
        req.body.append(buf, 0, size);
        buf.erase(0, size + 2);
        // For the zero chunk, the two bytes just erased were the final blank line.
        if (size == 0) break;
      }
      if (!ok) break;
    } else {
      // Without a Content-Length the body is empty and the next bytes belong to another request.
      size_t length = 0;
      if (auto cl = FindHeader(req.head, "Content-Length"))
        length = std::strtoul(cl->c_str(), nullptr, 10);
      while (buf.size() < length && (ok = read_more())) {
      }
      if (!ok) break;
      req.body = buf.substr(0, length);
      buf.erase(0, length);
    }
    {
      std::lock_guard lock(mu_);
      // Recorded before the handler runs, so a request that is never answered still shows up in
      // requests().
      requests_.push_back(req);
    }
    // Called without mu_, so a handler may call requests(). Connections run on separate threads,
    // so handlers can run at the same time.
    std::optional<std::string> answer = handler_(req);
    if (!answer) {
      // Hold the connection without answering until the peer or the test ends it.
      char tmp[256];
      while (read_some(tmp, sizeof tmp) > 0) {
      }
      break;
    }
    if (!write_all(*answer)) break;
    // The match is exact in case and spacing; an answer with "connection: close" would leave the
    // connection open here.
    if (answer->find("\r\nConnection: close\r\n") != std::string::npos) break;
  }
  if (ssl != nullptr) {
    // OpenSSL does not allow SSL_shutdown after a failed handshake or a fatal error.
    if (ok) SSL_shutdown(ssl);
    SSL_free(ssl);
  }
  std::lock_guard lock(mu_);
  ::close(fd);
  --open_;
  // Marked under the same lock as the close, so DropConnections and Stop cannot shut down a newer
  // connection that was given the same number.
  for (auto& f : client_fds_) {
    if (f == fd) f = -1;
  }
  finished_.push_back(std::this_thread::get_id());
}

std::string TestPeer::Answer(int status, std::string_view reason,
                             const std::vector<std::pair<std::string, std::string>>& headers,
                             std::string_view body) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
  for (const auto& [k, v] : headers) out += k + ": " + v + "\r\n";
  // The length is added here for every answer: the body "hi" gives 2. A Content-Length among the
  // given headers would appear twice.
  out += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  out += body;
  return out;
}

int Run(const std::string& command) {
  int rc = std::system(command.c_str());
  // A shell ended by a signal has no exit status and gives -1.
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base != nullptr && *base ? base : "/tmp") + "/vorundtls-XXXXXX";
  // mkdtemp replaces the X characters in place, so tmpl holds the real path afterwards.
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() { Run("rm -rf '" + path_ + "'"); }

}  // namespace vorund::vorundtls::testing
