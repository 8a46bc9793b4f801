#pragma once

// The debug server: an optional HTTP server of its own that serves the profiling endpoints
// under "/debug/pprof/" (pprof.h). It runs while the configuration has a debugServer section,
// moves when the section's address changes (the new server starts before the old one is
// closed) and stops when the section is removed or on Close.

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "debugserver/pprof.h"
#include "pb/config/config.pb.h"
#include "platform/error/error.h"
#include "vorundhttp/server.h"

namespace vorund::debugserver {

using DebugServerConfig = zuv::vorund::config::proto::Config::DebugServer;

// The section's host ("127.0.0.1" when empty) and port as host:port, an IPv6 host in brackets.
std::string ListenAddress(const DebugServerConfig& section);

// Refuses a present section whose port is below 1:
// "debugServer: port must be set to a positive number".
Error CheckDebugServerConfig(const DebugServerConfig* section);

class DebugServer {
 public:
  explicit DebugServer(ProfilingSources sources = {});
  ~DebugServer();
  DebugServer(const DebugServer&) = delete;
  DebugServer& operator=(const DebugServer&) = delete;

  // Starts, keeps, moves or stops the server after the section (null: absent). A failed
  // listen keeps the running server and fails with "error listening for debugServer: " and
  // the cause. Blocks until a new server accepts: not on a worker.
  Error SetConfig(const DebugServerConfig* section);
  // Closes the running server at once (its connections are cut).
  void Close();

  // The address of the running server, empty when none runs.
  std::string ListenAddressForTest();

 private:
  // A running server and its handler, which ends the server's long requests when it closes.
  struct Running {
    std::unique_ptr<vorundhttp::Server> http;
    std::shared_ptr<ProfilingHandler> handler;
  };
  static void closeServer(Running& running);

  std::mutex configMu;
  std::string listenAddress;
  std::optional<Running> server;
  ProfilingSources sources_;
};

}  // namespace vorund::debugserver
