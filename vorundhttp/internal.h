#pragma once

// Pieces shared by the HTTP/1.x and HTTP/2 engines; not part of the public API.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>

#include "vorundhttp/server.h"

namespace vorund::vorundhttp {

// Stack size of connection and stream threads: small, so that thousands of idle
// keep-alive connections stay cheap.
inline constexpr size_t kThreadStackBytes = 256 * 1024;

// Starts a detached thread with a small stack. False when the system refused.
bool SpawnThread(std::function<void()> fn, size_t stack_bytes = kThreadStackBytes);

// Runs `fn` on a thread of its own: an idle thread from the process-wide pool when there
// is one, else a new small-stack thread, which waits a while for more work once done.
// False when no thread could be started.
bool RunOnThread(std::function<void()> fn);

// A connection the server tracks for Close and Shutdown.
class TrackedConn {
 public:
  virtual ~TrackedConn() = default;
  // Close now, whatever it is doing.
  virtual void CloseNow() = 0;
  // Graceful stop: close when idle, otherwise finish what runs and close then.
  virtual void BeginShutdown() = 0;
};

struct Server::State {
  std::shared_ptr<Handler> handler;
  ServerOptions options;

  mutable std::mutex mu;
  std::condition_variable cv;  // a connection ended
  bool closing = false;        // Close or Shutdown was called
  std::set<std::shared_ptr<Listener>> listeners;
  std::set<TrackedConn*> conns;

  std::atomic<bool> shutting_down{false};

  // Registration of a connection; false when the server is already closing (the caller
  // then closes the connection).
  bool Track(TrackedConn* c);
  void Untrack(TrackedConn* c);

  void LogError(std::string_view msg) const {
    if (options.error_log) options.error_log(msg);
  }
};

// Runs one connection to its end on the calling thread.
void ServeHTTP1(const std::shared_ptr<Server::State>& state, std::unique_ptr<Conn> conn);
void ServeHTTP2(const std::shared_ptr<Server::State>& state, std::unique_ptr<Conn> conn);

// Watches sockets of running requests for the client going away (end of stream or reset)
// and fires their close notification. One watcher thread serves the whole process.
class CloseWatcher {
 public:
  static CloseWatcher& Get();
  // Returns a registration id for Remove.
  uint64_t Add(int fd, std::shared_ptr<CloseNotifier> n);
  void Remove(uint64_t id);

 private:
  CloseWatcher();
  void Run();
  int epfd_ = -1;
  std::mutex mu_;
  uint64_t next_ = 1;
  struct Entry {
    int fd;
    std::shared_ptr<CloseNotifier> n;
  };
  std::unordered_map<uint64_t, Entry> entries_;
};

// Text helpers shared by the engines.
std::string_view TrimBlanks(std::string_view s);  // blanks and tabs at both ends
std::string AsciiLower(std::string_view s);
bool AsciiIEquals(std::string_view a, std::string_view b);
void AppendSanitized(std::string& out, std::string_view v);  // CR and LF become blanks
// A Content-Length value: a non-negative decimal number, else -1.
int64_t ParseContentLength(std::string_view v);

// Response header names that describe one HTTP/1.x connection and never travel over HTTP/2.
bool IsConnectionSpecificHeader(std::string_view canonical_name);

}  // namespace vorund::vorundhttp
