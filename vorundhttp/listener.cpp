/*
 * Opens listening TCP sockets and hands out accepted connections as owned descriptors that are not
 * yet tied to an event loop. ListenTCP parses the address, binds, and gives the descriptor to a
 * TCPListener on one of the workers; the keep-alive and TLS listeners wrap another listener and
 * adjust each connection it accepts, so they can be stacked. Changes to the acceptor go through
 * its own worker, which is why Assign, Close and the destructor use OnWorkerOf. Accept reports
 * three kinds of failure: closed, temporary (retry later) and final.
 */
#include "vorundhttp/listener.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

namespace vorund::vorundhttp {

namespace asio = boost::asio;
namespace io = platform::io;

const Error ErrNamedPipeOnlyWindows =
    Error::New("frontend: can only listen on named pipe with a Windows runtime");

namespace {

// Holds the one error value that marks a failure as temporary: TemporaryAcceptError wraps it and
// IsTemporaryAcceptError looks for it. As a function-local static it is built on first use, so
// initialisation order across files does not matter.
class TemporaryError {
 public:
  static const Error& Marker() {
    static const Error e = Error::New("temporary accept error");
    return e;
  }
};

// These failures concern one connection or a passing shortage, and the listening socket stays
// usable. EINTR and EAGAIN are missing because Accept deals with them before asking.
bool TemporaryErrno(int err) {
  return err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM || err == ECONNABORTED ||
         err == EPROTO || err == EPERM;
}

// Runs `fn` on the worker of `ex`: at once when called there, else on that worker while the
// caller waits (callers are the process shell and tests, never another worker's hot path).
void OnWorkerOf(const io::Executor& ex, std::function<void()> fn) {
  // A worker that queued the call to itself and then waited would never get to run it. In both
  // branches `fn` has finished on return, so callers may capture locals by reference.
  if (ex.running_in_this_thread()) {
    fn();
  } else {
    io::RunSyncOn(ex, std::move(fn));
  }
}

class TCPListener : public Listener {
 public:
  TCPListener(io::Executor ex, std::string addr, int port)
      : acceptor_(ex), addr_(std::move(addr)), port_(port) {}
  ~TCPListener() override {
    (void)Close();  // a destructor has no one to report a close failure to
    // Closing the acceptor changes its registration with the event loop, so it has to happen on
    // the worker. The call waits, so `this` stays valid throughout.
    OnWorkerOf(acceptor_.get_executor(), [this] {
      io::error_code ec;
      acceptor_.close(ec);
    });
  }

  // Takes over `fd` on success; on failure the caller still owns it and must close it. Kept apart
  // from the constructor because it can fail and has to run on the worker.
  Error Assign(const asio::ip::tcp& protocol, int fd) {
    v6_ = protocol == asio::ip::tcp::v6();
    io::error_code ec;
    acceptor_.assign(protocol, fd, ec);
    if (ec) return Error::New("listen tcp " + addr_ + ": " + ec.message());
    // Accept calls accept4 directly on this descriptor; in blocking mode it would stall the whole
    // worker whenever no connection is pending.
    acceptor_.non_blocking(true, ec);
    return Error();
  }

  Task<Result<Accepted>> Accept() override {
    // Tries to accept first and waits only when the queue is empty, so under load a pending
    // connection costs no trip through the event loop.
    for (;;) {
      if (closed_.load()) co_return Error::Wrap("accept tcp " + addr_, ErrClosed);
      // Accepted as a plain descriptor, which the serving worker adopts on its own thread.
      int fd = ::accept4(acceptor_.native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd >= 0) {
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        co_return Accepted(fd, v6_);
      }
      // Saved at once, since later calls may overwrite errno.
      const int err = errno;
      if (err == EINTR) continue;
      if (err == EAGAIN || err == EWOULDBLOCK) {
        io::error_code ec;
        // Readiness is only a hint: the client may be gone by the time of the next accept4, so the
        // loop tries again instead of assuming a connection.
        co_await acceptor_.async_wait(asio::socket_base::wait_read, io::use_task_ec(ec));
        // The flag is checked as well as the error code, because Close may come just after the
        // wait completed normally, when there is nothing left to cancel.
        if (closed_.load() || ec == asio::error::operation_aborted) {
          co_return Error::Wrap("accept tcp " + addr_, ErrClosed);
        }
        continue;
      }
      if (closed_.load()) co_return Error::Wrap("accept tcp " + addr_, ErrClosed);
      Error e = Error::New("accept tcp " + addr_ + ": " + std::strerror(err));
      if (TemporaryErrno(err)) co_return TemporaryAcceptError(e.Message());
      co_return e;
    }
  }

  Error Close() override {
    // The exchange lets only the first caller go on, so an explicit Close followed by the
    // destructor's is harmless.
    if (closed_.exchange(true)) return Error();
    // A waiting accept ends with operation_aborted; the descriptor is released with the
    // listener.
    OnWorkerOf(acceptor_.get_executor(), [this] {
      io::error_code ec;
      acceptor_.cancel(ec);
    });
    return Error();
  }

  io::Executor executor() const override {
    // Asio's get_executor is not a const member, hence the cast; nothing is modified.
    return const_cast<io::TcpAcceptor&>(acceptor_).get_executor();
  }
  std::string Addr() const override { return addr_; }
  int Port() const override { return port_; }

 private:
  io::TcpAcceptor acceptor_;
  std::string addr_;
  int port_;
  // Address family of the listening socket, copied into each Accepted because Adopt has to name
  // the protocol again.
  bool v6_ = false;
  // Atomic because Close may run on any thread while Accept reads it on the worker.
  std::atomic<bool> closed_{false};
};

// Forwards everything to the wrapped listener; the wrappers below change Accept.
class WrappingListener : public Listener {
 public:
  explicit WrappingListener(std::unique_ptr<Listener> inner) : inner_(std::move(inner)) {}
  Error Close() override { return inner_->Close(); }
  io::Executor executor() const override { return inner_->executor(); }
  std::string Addr() const override { return inner_->Addr(); }
  int Port() const override { return inner_->Port(); }

 protected:
  std::unique_ptr<Listener> inner_;
};

class KeepAliveListener : public WrappingListener {
 public:
  using WrappingListener::WrappingListener;
  Task<Result<Accepted>> Accept() override {
    Result<Accepted> c = co_await inner_->Accept();
    if (!c.ok()) co_return c;
    // Only borrows the descriptor; `c` goes on owning it.
    Error e = SetKeepAlive(c->fd(), kKeepAlivePeriodSeconds);
    if (e) co_return e;  // the connection closes with the Accepted
    co_return c;
  }
};

class TLSListener : public WrappingListener {
 public:
  TLSListener(std::unique_ptr<Listener> inner, std::shared_ptr<TLSConfig> cfg)
      : WrappingListener(std::move(inner)), cfg_(std::move(cfg)) {}
  Task<Result<Accepted>> Accept() override {
    Result<Accepted> c = co_await inner_->Accept();
    // Only attaches the settings, so a slow handshake cannot hold up the accept loop. All
    // connections share the one configuration.
    if (c.ok()) c->tls = cfg_;
    co_return c;
  }

 private:
  std::shared_ptr<TLSConfig> cfg_;
};

}  // namespace

Accepted& Accepted::operator=(Accepted&& o) noexcept {
  // Without this test a self-assignment would close the descriptor and then lose it.
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    v6_ = o.v6_;
    tls = std::move(o.tls);
    // Disarms the source, so that its destructor does not close the descriptor now held here.
    o.fd_ = -1;
  }
  return *this;
}

Accepted::~Accepted() {
  if (fd_ >= 0) ::close(fd_);
}

Result<io::TcpSocket> Accepted::Adopt(asio::io_context& ctx) {
  io::TcpSocket socket(ctx);
  io::error_code ec;
  socket.assign(v6_ ? asio::ip::tcp::v6() : asio::ip::tcp::v4(), fd_, ec);
  if (ec) return Error::New("adopt accepted connection: " + ec.message());
  // Cleared only once the socket owns the descriptor; after a failed assign it is still held here
  // and the destructor closes it.
  fd_ = -1;
  return socket;
}

bool IsTemporaryAcceptError(const Error& e) { return e.Is(TemporaryError::Marker()); }

Error TemporaryAcceptError(std::string message) {
  return Error::Wrap(message, TemporaryError::Marker());
}

Result<std::unique_ptr<Listener>> ListenTCP(std::string_view address) {
  std::string addr(address);
  // Splits at the last colon, because an IPv6 host has colons of its own: "[::1]:80" gives "[::1]"
  // and "80", and the brackets are stripped below.
  size_t colon = addr.rfind(':');
  if (colon == std::string::npos)
    return Error::New("listen tcp " + addr + ": missing port in address");
  std::string host = addr.substr(0, colon), port = addr.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  // getaddrinfo takes any number and keeps its low 16 bits: 70000 would bind port 4464.
  if (!port.empty() &&
      (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
       std::stoi(port) > 65535)) {
    // The length and digit tests come before std::stoi, which would throw on non-numeric or huge
    // input; the largest value it can see here is 99999.
    return Error::New("listen tcp: address " + port + ": invalid port");
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // AI_PASSIVE makes a null host resolve to the wildcard addresses, and AI_NUMERICSERV keeps the
  // port from being looked up as a service name.
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* res = nullptr;
  int gr = getaddrinfo(host.empty() ? nullptr : host.c_str(), port.empty() ? "0" : port.c_str(),
                       &hints, &res);
  if (gr != 0) return Error::New("listen tcp " + addr + ": " + gai_strerror(gr));
  // An empty host prefers the IPv6 wildcard, which also takes IPv4 connections.
  addrinfo* pick = res;
  // A named host keeps the first result of the lookup.
  if (host.empty()) {
    for (addrinfo* a = res; a != nullptr; a = a->ai_next)
      if (a->ai_family == AF_INET6) pick = a;
  }
  const asio::ip::tcp protocol =
      pick->ai_family == AF_INET6 ? asio::ip::tcp::v6() : asio::ip::tcp::v4();
  int fd = ::socket(pick->ai_family, pick->ai_socktype | SOCK_CLOEXEC, pick->ai_protocol);
  if (fd < 0) {
    freeaddrinfo(res);
    return Error::New("listen tcp " + addr + ": " + std::strerror(errno));
  }
  int one = 1, zero = 0;
  // Lets a restarted server bind its port while old connections still linger in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  // Limited to the empty host: an explicit "[::]" keeps the system's default for IPv4 traffic.
  if (pick->ai_family == AF_INET6 && host.empty())
    setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof(zero));
  if (::bind(fd, pick->ai_addr, pick->ai_addrlen) != 0 || ::listen(fd, 4096) != 0) {
    // freeaddrinfo and close may change errno, so it is kept for the message.
    int err = errno;
    freeaddrinfo(res);
    ::close(fd);
    return Error::New("listen tcp " + addr + ": " + std::strerror(err));
  }
  freeaddrinfo(res);
  sockaddr_storage ss{};
  socklen_t len = sizeof(ss);
  // Asks for the address actually bound: with port 0 only the system knows which port it chose.
  getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
  int bound_port = ss.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port)
                                            : ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
  auto listener =
      std::make_unique<TCPListener>(io::Workers::Get().Next(), SockaddrText(&ss, len), bound_port);
  // The acceptor joins its worker's event loop on that worker's own thread.
  Error assigned;
  OnWorkerOf(listener->executor(), [&] { assigned = listener->Assign(protocol, fd); });
  // Assign did not take the descriptor, so it is closed here; after success the listener owns it.
  if (assigned) {
    ::close(fd);
    return assigned;
  }
  return std::unique_ptr<Listener>(std::move(listener));
}

std::unique_ptr<Listener> NewKeepAliveListener(std::unique_ptr<Listener> tcp) {
  return std::make_unique<KeepAliveListener>(std::move(tcp));
}

std::unique_ptr<Listener> NewTLSListener(std::unique_ptr<Listener> inner,
                                         std::shared_ptr<TLSConfig> config) {
  return std::make_unique<TLSListener>(std::move(inner), std::move(config));
}

WaitingListener::WaitingListener(std::unique_ptr<Listener> inner) : inner_(std::move(inner)) {}

Task<Result<Accepted>> WaitingListener::Accept() {
  // Signals before delegating, so waiters wake even if no client ever connects. The flag is set
  // under the mutex so that a waiter cannot test it, miss the notification and then sleep for
  // good.
  std::call_once(ready_once_, [this] {
    std::lock_guard<std::mutex> lock(mu_);
    ready_.store(true);
    cv_.notify_all();
  });
  return inner_->Accept();
}

void WaitingListener::WaitUntilReady() {
  std::unique_lock<std::mutex> lock(mu_);
  // The predicate covers both a first Accept that came before this call and spurious wake-ups.
  cv_.wait(lock, [this] { return ready_.load(); });
}

bool WaitingListener::WaitUntilReadyFor(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_for(lock, timeout, [this] { return ready_.load(); });
}

Result<std::unique_ptr<Listener>> ListenPipe(std::string_view) { return ErrNamedPipeOnlyWindows; }

}  // namespace vorund::vorundhttp
