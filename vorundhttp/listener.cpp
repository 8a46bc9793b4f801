/*
 * Opens TCP listening sockets and adds behaviour by wrapping: each wrapper owns the listener
 * inside it, takes a connection from that listener's Accept and passes the remaining calls
 * through. The keep-alive wrapper needs the inner listener to hand out TCPConn objects directly,
 * so it belongs next to the socket, with TLS around it. Accept failures come in three kinds:
 * ErrClosed after a Close, errors carrying a shared marker that are worth retrying, and the rest.
 */
#include "vorundhttp/listener.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vorund::vorundhttp {

const Error ErrNamedPipeOnlyWindows =
    Error::New("frontend: can only listen on named pipe with a Windows runtime");

namespace {

// Holds the one marker that both the wrapping and the check refer to. As a function-local static
// it is built on first use, whatever the order of other globals.
class TemporaryError {
 public:
  static const Error& Marker() {
    static const Error e = Error::New("temporary accept error");
    return e;
  }
};

class TCPListener : public Listener {
 public:
  TCPListener(int fd, std::string addr, int port) : fd_(fd), addr_(std::move(addr)), port_(port) {}
  ~TCPListener() override {
    // The descriptor is released only here, not in Close. If Close released it while another
    // thread was polling, the number could be reused for an unrelated file. No Accept may still be
    // running when the listener is destroyed.
    Close();
    ::close(fd_);
  }

  Result<std::unique_ptr<Conn>> Accept() override {
    for (;;) {
      if (closed_.load()) return Error::Wrap("accept tcp " + addr_, ErrClosed);
      // Poll first so that Close (which shuts the socket down) always wakes us.
      pollfd p{fd_, POLLIN, 0};
      int pr = ::poll(&p, 1, -1);
      // Checked again after the poll, because Close wakes it by shutting the socket down and that
      // must be reported as closed, not as a new connection.
      if (closed_.load()) return Error::Wrap("accept tcp " + addr_, ErrClosed);
      if (pr < 0) {
        if (errno == EINTR) continue;
        return Error::New("accept tcp " + addr_ + ": " + std::strerror(errno));
      }
      // SOCK_CLOEXEC keeps programs started by this process from inheriting the connection.
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c >= 0) {
        int one = 1;
        // Turns off Nagle's algorithm, so small writes are not held back to be merged.
        setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        return std::unique_ptr<Conn>(new TCPConn(c));
      }
      // Saved at once, since later calls may overwrite errno.
      int err = errno;
      if (err == EINTR || err == EAGAIN) continue;
      // A Close that lands between the poll and the accept makes accept4 fail; report that as
      // closed too.
      if (closed_.load()) return Error::Wrap("accept tcp " + addr_, ErrClosed);
      Error e = Error::New("accept tcp " + addr_ + ": " + std::strerror(err));
      // Shortage of descriptors or memory, or trouble with one incoming connection, says nothing
      // lasting about the listening socket. The text stays the same; only the marker is added.
      if (err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM ||
          err == ECONNABORTED || err == EPROTO || err == EPERM)
        return Error::Wrap(e.Message(), TemporaryError::Marker());
      return e;
    }
  }

  Error Close() override {
    // The exchange lets just the first call through, so the destructor can call Close again
    // without effect.
    if (closed_.exchange(true)) return Error();
    // Shutting a listening socket down stops it listening and wakes a waiting poll; the
    // descriptor itself is released with the listener.
    ::shutdown(fd_, SHUT_RDWR);
    return Error();
  }

  std::string Addr() const override { return addr_; }
  int Port() const override { return port_; }

 private:
  int fd_;
  std::string addr_;
  int port_;
  std::atomic<bool> closed_{false};
};

class KeepAliveListener : public Listener {
 public:
  explicit KeepAliveListener(std::unique_ptr<Listener> inner) : inner_(std::move(inner)) {}
  Result<std::unique_ptr<Conn>> Accept() override {
    auto c = inner_->Accept();
    if (!c.ok()) return c;
    // The pointer is only borrowed; c keeps ownership, and returning an error drops the connection
    // with it.
    auto* tcp = dynamic_cast<TCPConn*>(c->get());
    if (tcp == nullptr) return Error::New("keep-alive listener: not a TCP connection");
    if (Error e = tcp->SetKeepAlive(kKeepAlivePeriodSeconds)) {
      (*c)->Close();
      return e;
    }
    return c;
  }
  Error Close() override { return inner_->Close(); }
  std::string Addr() const override { return inner_->Addr(); }
  int Port() const override { return inner_->Port(); }

 private:
  std::unique_ptr<Listener> inner_;
};

class TLSListener : public Listener {
 public:
  TLSListener(std::unique_ptr<Listener> inner, std::shared_ptr<TLSConfig> cfg)
      : inner_(std::move(inner)), cfg_(std::move(cfg)) {}
  Result<std::unique_ptr<Conn>> Accept() override {
    auto c = inner_->Accept();
    if (!c.ok()) return c;
    // cfg_ is shared by all connections from this listener; the accepted connection moves into the
    // TLS one, which then owns it.
    return std::unique_ptr<Conn>(new TLSConn(std::move(*c), cfg_));
  }
  Error Close() override { return inner_->Close(); }
  std::string Addr() const override { return inner_->Addr(); }
  int Port() const override { return inner_->Port(); }

 private:
  std::unique_ptr<Listener> inner_;
  std::shared_ptr<TLSConfig> cfg_;
};

}  // namespace

bool IsTemporaryAcceptError(const Error& e) { return e.Is(TemporaryError::Marker()); }

Error TemporaryAcceptError(std::string message) {
  return Error::Wrap(message, TemporaryError::Marker());
}

Result<std::unique_ptr<Listener>> ListenTCP(std::string_view address) {
  std::string addr(address);
  // Splitting at the last colon keeps IPv6 addresses whole: "[::1]:80" gives host "[::1]" and port
  // "80", and the brackets are then removed. "host:" has an empty port, which is treated as 0.
  size_t colon = addr.rfind(':');
  if (colon == std::string::npos)
    return Error::New("listen tcp " + addr + ": missing port in address");
  std::string host = addr.substr(0, colon), port = addr.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* res = nullptr;
  // With AI_PASSIVE a null host yields the wildcard addresses. AI_NUMERICSERV refuses service
  // names such as "http". Failures are described by gai_strerror, not errno.
  int gr = getaddrinfo(host.empty() ? nullptr : host.c_str(), port.empty() ? "0" : port.c_str(),
                       &hints, &res);
  if (gr != 0) return Error::New("listen tcp " + addr + ": " + gai_strerror(gr));
  // An empty host prefers the IPv6 wildcard, which also takes IPv4 connections.
  addrinfo* pick = res;
  if (host.empty()) {
    // Without an IPv6 entry in the list, the first result stays chosen.
    for (addrinfo* a = res; a != nullptr; a = a->ai_next)
      if (a->ai_family == AF_INET6) pick = a;
  }
  int fd = ::socket(pick->ai_family, pick->ai_socktype | SOCK_CLOEXEC, pick->ai_protocol);
  if (fd < 0) {
    freeaddrinfo(res);
    return Error::New("listen tcp " + addr + ": " + std::strerror(errno));
  }
  int one = 1, zero = 0;
  // Allows binding again after a restart while old connections on the port are still in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  // Set explicitly because the system default may restrict an IPv6 socket to IPv6.
  if (pick->ai_family == AF_INET6 && host.empty())
    setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof(zero));
  if (::bind(fd, pick->ai_addr, pick->ai_addrlen) != 0 || ::listen(fd, 4096) != 0) {
    // Keeps the reason for the failure, which the clean-up calls below could overwrite.
    int err = errno;
    freeaddrinfo(res);
    ::close(fd);
    return Error::New("listen tcp " + addr + ": " + std::strerror(err));
  }
  freeaddrinfo(res);
  sockaddr_storage ss{};
  socklen_t len = sizeof(ss);
  // Asks the kernel for the address really bound, since with port 0 the number is known only now.
  getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
  int bound_port = ss.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port)
                                            : ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
  return std::unique_ptr<Listener>(new TCPListener(fd, SockaddrText(&ss, len), bound_port));
}

std::unique_ptr<Listener> NewKeepAliveListener(std::unique_ptr<Listener> tcp) {
  return std::make_unique<KeepAliveListener>(std::move(tcp));
}

std::unique_ptr<Listener> NewTLSListener(std::unique_ptr<Listener> inner,
                                         std::shared_ptr<TLSConfig> config) {
  return std::make_unique<TLSListener>(std::move(inner), std::move(config));
}

WaitingListener::WaitingListener(std::unique_ptr<Listener> inner) : inner_(std::move(inner)) {}

Result<std::unique_ptr<Conn>> WaitingListener::Accept() {
  // The signal goes out before the inner Accept, which may block for long. Setting the flag under
  // mu_ matters: otherwise a waiter that had just seen false but was not yet asleep could miss the
  // notification.
  std::call_once(ready_once_, [this] {
    std::lock_guard<std::mutex> lock(mu_);
    ready_.store(true);
    cv_.notify_all();
  });
  return inner_->Accept();
}

void WaitingListener::WaitUntilReady() {
  std::unique_lock<std::mutex> lock(mu_);
  cv_.wait(lock, [this] { return ready_.load(); });
}

bool WaitingListener::WaitUntilReadyFor(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mu_);
  // Gives the flag's value when the wait ends, so becoming ready right at the limit still counts
  // as true.
  return cv_.wait_for(lock, timeout, [this] { return ready_.load(); });
}

Result<std::unique_ptr<Listener>> ListenPipe(std::string_view) { return ErrNamedPipeOnlyWindows; }

}  // namespace vorund::vorundhttp
