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

// An accepted connection, on the worker it was accepted for: the socket, and the TLS
// settings it is to be served with (null for plain TCP; the handshake runs later, in the
// connection's own task).
struct Accepted {
  platform::io::TcpSocket socket;
  std::shared_ptr<TLSConfig> tls;
};

// A source of connections. Accept runs on the listener's own worker (executor()); Close may
// be called from any thread, and a waiting Accept then returns ErrClosed (or an error
// wrapping it).
class Listener {
 public:
  virtual ~Listener() = default;
  // Accepts the next connection and hands it to the worker of `target`.
  virtual Task<Result<Accepted>> Accept(boost::asio::io_context& target) = 0;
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

  Task<Result<Accepted>> Accept(boost::asio::io_context& target) override;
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
