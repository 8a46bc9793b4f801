/*
 * Runs at most one profiling server and replaces it as the configuration changes. SetConfig, Close
 * and ListenAddressForTest share one mutex, so a whole change, including the wait for the new
 * server, finishes before the next begins. Server and address change together under that lock, and
 * closeServer is called with it held.
 */
#include "debugserver/debug_server.h"

#include <utility>

#include "logging/logger.h"
#include "vorundhttp/listener.h"

namespace vorund::debugserver {
namespace {

logging::Logger& log() { return logging::ProcessLogger(); }

}  // namespace

std::string ListenAddress(const DebugServerConfig& section) {
  std::string host = section.host().empty() ? "127.0.0.1" : section.host();
  // A colon in the host marks an IPv6 literal, so "::1" with port 6060 becomes "[::1]:6060".
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  return host + ":" + std::to_string(section.port());
}

Error CheckDebugServerConfig(const DebugServerConfig* section) {
  if (section != nullptr && section->port() < 1) {
    return Error::New("debugServer: port must be set to a positive number");
  }
  return Error();
}

DebugServer::DebugServer(ProfilingSources sources) : sources_(std::move(sources)) {}

DebugServer::~DebugServer() { Close(); }

Error DebugServer::SetConfig(const DebugServerConfig* section) {
  std::lock_guard<std::mutex> lock(configMu);
  std::optional<Running> old = std::move(server);
  // A moved-from optional still holds a value, so it needs the reset to count as empty.
  server.reset();
  const std::string oldAddress = listenAddress;

  if (section != nullptr) {
    const std::string address = ListenAddress(*section);
    if (old && address == oldAddress) {
      // The same address keeps the same server, so its running requests are not cut.
      server = std::move(old);
      return Error();
    }
    Result<std::unique_ptr<vorundhttp::Listener>> listener = vorundhttp::ListenTCP(address);
    if (!listener.ok()) {
      // listenAddress has not been touched yet, so it still matches the server put back here.
      server = std::move(old);
      return Error::Wrap("error listening for debugServer", listener.error());
    }
    auto waiting = std::make_shared<vorundhttp::WaitingListener>(
        vorundhttp::NewKeepAliveListener(std::move(listener.value())));
    Running running;
    running.handler = std::make_shared<ProfilingHandler>(sources_);
    running.http = std::make_unique<vorundhttp::Server>(running.handler);
    server = std::move(running);
    listenAddress = address;
    log().Info("Started debug server.", {{"address", address}});
    server->http->Serve(waiting, [](Error e) {
      // ErrServerClosed is the normal result of closing the server and is not logged.
      if (e && !e.Is(vorundhttp::ErrServerClosed)) {
        log().Error("Error from debug server.", {{"error", e}});
      }
    });
    waiting->WaitUntilReady();
  }

  if (old) {
    log().Info("Stopping debug server.", {{"address", oldAddress}});
    closeServer(*old);
  }
  if (section == nullptr) listenAddress.clear();
  return Error();
}

void DebugServer::Close() {
  std::lock_guard<std::mutex> lock(configMu);
  if (!server) return;
  Running running = std::move(*server);
  server.reset();
  listenAddress.clear();
  closeServer(running);
}

void DebugServer::closeServer(Running& running) {
  Error e = running.http->Close();
  // Profiles and traces may be waiting for minutes; this wakes them and makes later ones on this
  // handler end at once.
  running.handler->Cancel();
  if (e) log().Warn("Error stopping debug server.", {{"error", e}});
}

std::string DebugServer::ListenAddressForTest() {
  std::lock_guard<std::mutex> lock(configMu);
  return listenAddress;
}

}  // namespace vorund::debugserver
