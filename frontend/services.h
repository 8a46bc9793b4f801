#pragma once

// The set of running front ends. Each entry of the `frontends` list becomes one HTTP service
// listening on a TCP address (optionally with TLS, and then optionally with plain-HTTP ports
// that redirect to HTTPS) or on a named pipe, serving every request with its own httpHandler.
// Services are keyed by their listen identifier ("tcp:" + address or "pipe:" + path): a
// configuration that keeps an identifier refreshes the running service in place, one that moves
// a front end starts the new listener before the old one is stopped.

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "frontend/http_handler.h"
#include "frontend/listening_reporter.h"
#include "graphql/handler/handler.h"
#include "logging/logs.h"
#include "origin/origins.h"
#include "pb/config/config.pb.h"
#include "platform/error/error.h"
#include "vorundhttp/conn.h"
#include "vorundhttp/listener.h"
#include "vorundhttp/server.h"

namespace vorund::frontend {

using Defaults = zuv::vorund::config::proto::Defaults;
using FrontendConfigs = google::protobuf::RepeatedPtrField<FrontendConfig>;
using NameSet = std::set<std::string>;

// How long Stop waits for running requests.
inline constexpr std::chrono::seconds kShutdownTimeout{5};

// The configuration errors of the front ends (texts name the front end by its identifier).
const Error& ErrOnlyOneListeningSpecification();
const Error& ErrNegativePort();
Error ErrInvalidPortFromEnv(std::string_view variable, std::string_view value);
Error ErrDuplicateAddress(std::string_view identifier);
Error ErrTooManyEndpointFieldsSet(std::string_view identifier);
Error ErrOverloadedOrigins(std::string_view identifier);
Error ErrOriginNotFound(std::string_view identifier, std::string_view origin_name);
Error ErrBadCompressionLevel(std::string_view identifier, int level);
Error ErrConfiguringDisabledCompression(std::string_view identifier, std::string_view field);
Error ErrTLSConfigIncomplete(std::string_view identifier);
Error ErrTLSConfigFileError(std::string_view identifier, const Error& cause);
Error ErrTLSInvalidRedirectPort(std::string_view identifier, int port);

class Service {
 public:
  virtual ~Service() = default;
  virtual void SetConfig(const FrontendConfig& frontend, const GraphQLPaths& graphql_paths) = 0;
  virtual Error Start() = 0;
  virtual Error Stop() = 0;
};

class httpService final : public Service {
 public:
  httpService(std::string addr, std::shared_ptr<httpHandler> handler,
              std::shared_ptr<ListeningReporter> reporter, bool listen_on_pipe);
  ~httpService() override;

  void SetConfig(const FrontendConfig& frontend, const GraphQLPaths& graphql_paths) override;
  Error Start() override;
  Error Stop() override;

  // Serves TLS with this key pair (set by NewHTTPService).
  void setTLS(std::shared_ptr<vorundhttp::TLSConfig> config, std::string certificate_file,
              std::string key_file);

  // The bound address of the main listener once started ("" before).
  std::string BoundAddress() const;

 private:
  struct redirectServer {
    std::unique_ptr<vorundhttp::Server> server;
  };
  Result<std::unique_ptr<redirectServer>> startRedirectPort(const std::string& host, int port);
  Error stopRedirect(redirectServer& r);

  const std::string addr_;
  const std::shared_ptr<httpHandler> handler_;
  const std::shared_ptr<ListeningReporter> listeningReporter_;
  const bool listenOnPipe_;
  std::unique_ptr<vorundhttp::Server> server_;
  std::shared_ptr<vorundhttp::TLSConfig> tlsConfig_;
  std::string certificateFile_, keyFile_;
  std::map<int32_t, std::unique_ptr<redirectServer>> redirectPorts_;
  mutable std::mutex boundMu_;
  std::string bound_;
};

// Makes a service for one front end: its handler (unconfigured until SetConfig), its server,
// and with a `tls` block (null for none) the key pair, which must load.
Result<std::shared_ptr<Service>> NewHTTPService(std::shared_ptr<origin::Origins> origins,
                                                std::shared_ptr<graphql::handler::Handler> handler,
                                                std::shared_ptr<logging::Logs> logs,
                                                const FrontendConfig::TLS* tls, std::string addr,
                                                std::shared_ptr<ListeningReporter> reporter,
                                                bool listen_on_pipe);

class Services {
 public:
  Services(std::shared_ptr<origin::Origins> origins,
           std::shared_ptr<graphql::handler::Handler> handler, std::shared_ptr<logging::Logs> logs,
           std::shared_ptr<ListeningReporter> reporter);
  Services(const Services&) = delete;
  Services& operator=(const Services&) = delete;

  // Applies the `frontends` list (an empty list is one front end with every field unset). The
  // first start, stop or key-pair failure ends it with that error.
  Error SetConfig(const FrontendConfigs& frontends, const Defaults& defaults);

  // Stops every front end; failures are logged and the others still stopped.
  void CloseAll();

  // The running service under an identifier, or null.
  std::shared_ptr<Service> Get(const std::string& identifier);

 private:
  const std::shared_ptr<origin::Origins> origins_;
  const std::shared_ptr<graphql::handler::Handler> handler_;
  const std::shared_ptr<logging::Logs> logs_;
  const std::shared_ptr<ListeningReporter> listeningReporter_;
  std::mutex configMu_;
  std::map<std::string, std::shared_ptr<Service>> services_;
};

// Checks the `frontends` list against the configured origin names; `defaults` may be null (the
// built-in ones then). The first error found.
Error CheckServicesConfig(const NameSet& origin_names, const FrontendConfigs& frontends,
                          const Defaults* defaults);

}  // namespace vorund::frontend
