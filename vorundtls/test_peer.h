#pragma once

// A small HTTP/1.1 server on 127.0.0.1 for tests: plain or TLS (OpenSSL),
// keep-alive, records every request it reads and answers through a handler.

#include <openssl/types.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/io/free_port_for_test.h"

namespace vorund::vorundtls::testing {

struct PeerRequest {
  std::string head;         // request line and header lines, as received
  std::string body;         // decoded when it came chunked
  std::string server_name;  // the TLS server name the client sent (SNI), if any
  // The value of the first header with this name (case-insensitive), or "".
  std::string Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
  std::string RequestLine() const;
};

class TestPeer {
 public:
  // Returns the raw answer; nullopt keeps the connection open without answering.
  using Handler = std::function<std::optional<std::string>(const PeerRequest&)>;

  // TLS when cert_file is given (PEM certificate chain and key). On a free port, or on `port`
  // (to come back where a stopped peer was).
  explicit TestPeer(Handler handler, std::string cert_file = "", std::string key_file = "",
                    int port = 0);
  ~TestPeer();

  int port() const { return port_; }
  std::vector<PeerRequest> requests() const;
  int connections() const { return connections_.load(); }
  // Connections open at the moment.
  int open_connections() const { return open_.load(); }
  // Ends every open connection (as a server's idle time-out would), keeps listening.
  void DropConnections();
  void Stop();

  // An answer with a Content-Length.
  static std::string Answer(int status, std::string_view reason,
                            const std::vector<std::pair<std::string, std::string>>& headers,
                            std::string_view body);

 private:
  void AcceptLoop();
  void Serve(int fd);

  Handler handler_;
  SSL_CTX* ssl_ctx_ = nullptr;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::atomic<int> open_{0};
  mutable std::mutex mu_;
  std::vector<PeerRequest> requests_;
  std::vector<int> client_fds_;
  std::vector<std::thread> threads_;
  std::vector<std::thread::id> finished_;  // threads of ended connections, to be joined
  std::thread accept_thread_;
};

// A port that was free a moment ago (for programs that need one on their command line).
using vorund::testing::FreePort;

// Runs a shell command, returns its exit status.
int Run(const std::string& command);

// A fresh temporary directory, removed by the destructor.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string File(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

}  // namespace vorund::vorundtls::testing
