#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/error/error.h"
#include "vorundhttp/http.h"
#include "vorundhttp/listener.h"

namespace vorund::vorundhttp {

// A serving loop ends with this once Close or Shutdown was called: "http: Server closed".
extern const Error ErrServerClosed;
// Shutdown returns this when requests still ran at its deadline: "context deadline exceeded".
extern const Error ErrDeadlineExceeded;

struct ServerOptions {
  // Largest request head (request line and header fields) an HTTP/1.x client may send;
  // larger ones get 431.
  size_t max_header_bytes = 1 << 20;
  // Streams an HTTP/2 client may have open at once on one connection.
  uint32_t max_concurrent_streams = 250;
  // Client-side time limits; a connection over one is closed without an answer.
  // A request's head must arrive within this time of its first byte (and a TLS handshake
  // within it of the accept).
  std::chrono::milliseconds header_timeout{60000};
  // A request body may stall this long between two reads, an answer write this long.
  std::chrono::milliseconds read_stall_timeout{60000};
  std::chrono::milliseconds write_stall_timeout{60000};
  // An idle keep-alive connection closes after this.
  std::chrono::milliseconds idle_timeout{180000};
  // Connection-level failures (bad TLS handshake, protocol errors, a handler that threw).
  // Called on workers; default: none.
  std::function<void(std::string_view)> error_log;
};

// An HTTP server: HTTP/1.0 and 1.1 on every connection, HTTP/2 on TLS connections that
// negotiate "h2". Connections are spread over the workers and each is served on its worker
// by one task; each HTTP/2 stream's handler is a task of its own on the same worker.
//
// Serve may run on several listeners at once. Close and Shutdown stop all of them. The server
// may be destroyed while handlers still run: they keep what they need alive.
class Server {
 public:
  explicit Server(std::shared_ptr<Handler> handler, ServerOptions options = {});
  ~Server();  // Close()
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Starts accepting connections from the listener on its worker and returns at once. When the
  // loop ends (the listener failed, or the server was closed) `done` runs on that worker with
  // ErrServerClosed after Close/Shutdown, else the listener's error. Accept errors that are
  // temporary are retried after a growing pause (5 ms up to 1 s). The listener is closed when
  // the loop ends.
  void Serve(std::shared_ptr<Listener> listener, std::function<void(Error)> done = nullptr);

  // Closes every listener and every connection at once (running handlers go on, their
  // writes fail).
  Error Close();

  // Graceful stop: closes the listeners, closes idle connections, asks HTTP/2 clients to go
  // away (GOAWAY) and waits for running requests. Returns no error when every connection
  // ended before the deadline, else ErrDeadlineExceeded (connections still serving are
  // left to end by themselves). Blocks the caller: not on a worker.
  Error Shutdown(std::chrono::steady_clock::time_point deadline);
  Error Shutdown(std::chrono::milliseconds timeout) {
    return Shutdown(std::chrono::steady_clock::now() + timeout);
  }

  // Connections being served right now (hijacked ones are no longer counted).
  size_t ConnectionCount() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace vorund::vorundhttp
