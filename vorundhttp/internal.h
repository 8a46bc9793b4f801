#pragma once

// Pieces shared by the HTTP/1.x and HTTP/2 engines; not part of the public API.

#include <atomic>
#include <boost/asio/ssl/stream.hpp>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>

#include "platform/ascii/ascii.h"
#include "vorundhttp/server.h"

namespace vorund::vorundhttp {

namespace io = platform::io;

// A connection the server tracks for Close and Shutdown. Its operations run on its worker.
class TrackedConn {
 public:
  virtual ~TrackedConn() = default;
  virtual io::Executor executor() = 0;
  // Close now, whatever it is doing.
  virtual void CloseNow() = 0;
  // Graceful stop: close when idle, otherwise finish what runs and close then.
  virtual void BeginShutdown() = 0;
};

struct Server::State {
  std::shared_ptr<Handler> handler;
  ServerOptions options;
  // The watchdog period of connections: the shortest client-side limit.
  io::Clock::duration tick{};

  mutable std::mutex mu;
  std::condition_variable cv;  // a connection ended
  bool closing = false;        // Close or Shutdown was called
  std::set<std::shared_ptr<Listener>> listeners;
  std::unordered_map<TrackedConn*, std::weak_ptr<TrackedConn>> conns;
  // The most connections since the memory of closed ones was last given back.
  size_t peak_conns = 0;
  static constexpr size_t kTrimAfterConnections = 1000;

  std::atomic<bool> shutting_down{false};

  // Registration of a connection; false when the server is already closing (the caller
  // then closes the connection).
  bool Track(const std::shared_ptr<TrackedConn>& c);
  void Untrack(TrackedConn* c);

  void LogError(std::string_view msg) const {
    if (options.error_log) options.error_log(msg);
  }
};

// Serves one accepted connection to its end on the worker with this index (which runs this
// task): the TLS handshake where there is one, then HTTP/2 when ALPN chose "h2", else HTTP/1.x.
Task<void> ServeConnection(std::shared_ptr<Server::State> state, Accepted accepted, size_t worker);

// The engines, given a connected (and for TLS, handshaken) stream.
using TLSStream = boost::asio::ssl::stream<io::TcpSocket>;
void StartHTTP1(const std::shared_ptr<Server::State>& state, io::TcpSocket socket);
void StartHTTP1(const std::shared_ptr<Server::State>& state, std::unique_ptr<TLSStream> stream);
void StartHTTP2(const std::shared_ptr<Server::State>& state, std::unique_ptr<TLSStream> stream);

// Text helpers shared by the engines.
using platform::ascii::TrimBlanks;  // blanks and tabs at both ends
std::string AsciiLower(std::string_view s);
bool AsciiIEquals(std::string_view a, std::string_view b);
void AppendSanitized(std::string& out, std::string_view v);  // CR and LF become blanks
// A header field name as the wire allows it (a non-empty token). Response fields with any
// other name are dropped: a CR, LF or colon in a name would forge or split header lines.
bool ValidHeaderName(std::string_view name);
// A Content-Length value: a non-negative decimal number, else -1.
int64_t ParseContentLength(std::string_view v);

// Response header names that describe one HTTP/1.x connection and never travel over HTTP/2.
bool IsConnectionSpecificHeader(std::string_view canonical_name);

// The calling task's worker is done with what it owns of a connection; logs an exception that
// escaped a connection's code.
void LogEscaped(const Server::State& state, std::string_view where, std::exception_ptr e);

}  // namespace vorund::vorundhttp
