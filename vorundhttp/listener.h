#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/error/error.h"
#include "platform/io/io.h"
#include "vorundhttp/conn.h"

namespace vorund::vorundhttp {

// "frontend: can only listen on named pipe with a Windows runtime"
extern const Error ErrNamedPipeOnlyWindows;

// The period of TCP keep-alive on every connection accepted through a keep-alive listener.
inline constexpr int kKeepAlivePeriodSeconds = 180;

// An accepted connection, not yet on any worker: its descriptor (owned: closed unless taken),
// and the TLS settings it is to be served with (null for plain TCP; the handshake runs later,
// in the connection's own task). The worker that serves it adopts the descriptor on its own
// thread, since a worker's event loop takes registrations only from its own thread.
class Accepted {
 public:
  Accepted() = default;
  Accepted(int fd, bool v6) : fd_(fd), v6_(v6) {}
  Accepted(Accepted&& o) noexcept : fd_(o.fd_), v6_(o.v6_), tls(std::move(o.tls)) { o.fd_ = -1; }
  Accepted& operator=(Accepted&& o) noexcept;
  Accepted(const Accepted&) = delete;
  Accepted& operator=(const Accepted&) = delete;
  ~Accepted();

  int fd() const { return fd_; }
  // The socket on the calling worker's event loop; the descriptor is its from then on.
  Result<platform::io::TcpSocket> Adopt(boost::asio::io_context& ctx);

 private:
  int fd_ = -1;
  bool v6_ = false;

 public:
  std::shared_ptr<TLSConfig> tls;
};

// A source of connections. Accept runs on the listener's own worker (executor()); Close may
// be called from any thread, and a waiting Accept then returns ErrClosed (or an error
// wrapping it).
class Listener {
 public:
  virtual ~Listener() = default;
  virtual Task<Result<Accepted>> Accept() = 0;
  virtual Error Close() = 0;
  // The worker the accept loop runs on.
  virtual platform::io::Executor executor() const = 0;
  // The bound address as "host:port" ("[v6]:port" for IPv6), the real port when 0 was asked.
  virtual std::string Addr() const = 0;
  // The bound TCP port, or 0 when the listener is not TCP.
  virtual int Port() const { return 0; }
};

// Errors of Accept that the platform calls temporary (out of descriptors or buffers, an
// aborted connection): a server retries them after a pause instead of ending its loop.
bool IsTemporaryAcceptError(const Error& e);
// An accept error with this text that IsTemporaryAcceptError recognises.
Error TemporaryAcceptError(std::string message);

// Listens on TCP at "host:port" (empty host: every interface; port 0: a free port chosen by
// the system; an IPv6 host in brackets). The host name is looked up on the calling thread: not
// on a worker.
Result<std::unique_ptr<Listener>> ListenTCP(std::string_view address);

// A TCP listener whose accepted connections have keep-alive on with a 180-second period.
// Every other operation is that of the wrapped listener. A connection whose settings fail
// is closed and the failure is returned as the error of Accept.
std::unique_ptr<Listener> NewKeepAliveListener(std::unique_ptr<Listener> tcp);

// Wraps a listener so that each accepted connection speaks TLS with the given settings.
// The handshake runs later, in the connection's own task.
std::unique_ptr<Listener> NewTLSListener(std::unique_ptr<Listener> inner,
                                         std::shared_ptr<TLSConfig> config);

// A listener that signals once its server has begun to accept: the first Accept call (and
// only the first) makes it ready, before it waits for a connection.
class WaitingListener : public Listener {
 public:
  explicit WaitingListener(std::unique_ptr<Listener> inner);

  Task<Result<Accepted>> Accept() override;
  Error Close() override { return inner_->Close(); }
  platform::io::Executor executor() const override { return inner_->executor(); }
  std::string Addr() const override { return inner_->Addr(); }
  int Port() const override { return inner_->Port(); }

  // Blocks until the first Accept call. Not on a worker.
  void WaitUntilReady();
  // Same, bounded; false when the time ran out first.
  bool WaitUntilReadyFor(std::chrono::milliseconds timeout);
  bool Ready() const { return ready_.load(); }

 private:
  std::unique_ptr<Listener> inner_;
  std::once_flag ready_once_;
  std::atomic<bool> ready_{false};
  std::mutex mu_;
  std::condition_variable cv_;
};

// Named pipes exist only on Windows; here this always fails with ErrNamedPipeOnlyWindows.
Result<std::unique_ptr<Listener>> ListenPipe(std::string_view path);

}  // namespace vorund::vorundhttp
