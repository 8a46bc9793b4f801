#pragma once

// Helpers for the server tests: a server on a free loopback port, a raw socket client,
// running real client programs, a self-signed key pair made by openssl.

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "platform/io/wait_until.h"
#include "vorundhttp/server.h"

namespace vorund::vorundhttp::testing {

struct TestServer {
  // Starts `handler` on 127.0.0.1 (free port); with tls, wraps the listener in TLS.
  explicit TestServer(std::shared_ptr<Handler> handler, std::shared_ptr<TLSConfig> tls = nullptr,
                      ServerOptions options = {});
  ~TestServer();

  std::string URL(const std::string& path = "/") const;  // http(s)://127.0.0.1:port + path
  // What the serving loop ended with (waits for it).
  Error ServeResult();
  int port = 0;
  bool tls = false;
  std::unique_ptr<Server> server;

 private:
  std::promise<Error> served_;
  std::shared_future<Error> result_;
};

// Lets a test thread and a handler meet without blocking the handler's worker.
using platform::io::WaitUntil;

// A flag that a test thread raises and handlers wait for.
struct Gate {
  std::atomic<bool> open{false};
  void Open() { open = true; }
  Task<bool> Wait(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return WaitUntil([this] { return open.load(); }, timeout);
  }
  // For the test thread: blocks until opened (by a handler).
  bool WaitBlocking(std::chrono::milliseconds timeout = std::chrono::seconds(10));
};

// A fresh private directory (removed by the destructor).
struct TempDir {
  TempDir();
  ~TempDir();
  std::string path;
};

// A self-signed certificate for 127.0.0.1/localhost made with the openssl program.
struct KeyPair {
  explicit KeyPair(const TempDir& dir);
  std::string cert_file, key_file;
  std::shared_ptr<TLSConfig> config;
};

// Runs a shell command; returns its standard output (stderr goes to the test log).
std::string Shell(const std::string& command, int* exit_status = nullptr);

// A blocking TCP client to 127.0.0.1:port.
class RawClient {
 public:
  explicit RawClient(int port);
  ~RawClient();
  void Send(const std::string& s);
  // Reads until the peer closes or `timeout_ms` passes without data.
  std::string ReadAll(int timeout_ms = 2000);
  // Reads until `marker` has been seen (or timeout); returns everything read so far.
  std::string ReadUntil(const std::string& marker, int timeout_ms = 2000);
  void ShutdownWrite();
  void Close();
  int fd = -1;

 private:
  std::string pending_;
};

bool HaveProgram(const std::string& name);

}  // namespace vorund::vorundhttp::testing
