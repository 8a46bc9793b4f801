#include "frontend/services.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstdlib>
#include <utility>
#include <vector>

#include "logging/logger.h"

namespace vorund::frontend {

namespace {

logging::Logger& log() { return logging::ProcessLogger(); }

std::string quoted(std::string_view identifier) { return "\"" + std::string(identifier) + "\""; }

// Host and port as a TCP address; an IPv6 host goes in brackets.
std::string joinHostPort(const std::string& host, int port) {
  // The colon can only come from an IPv6 address: "::1" and 80 give "[::1]:80", where "::1:80"
  // would be ambiguous.
  if (host.find(':') != std::string::npos) return "[" + host + "]:" + std::to_string(port);
  return host + ":" + std::to_string(port);
}

// A decimal integer (an optional sign, then digits only), or nothing.
std::optional<int64_t> parseInt(std::string_view s) {
  // from_chars accepts a leading "-" but not a "+", so the plus is taken off first.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  int64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Stopping short of the end means trailing characters, so "80x" gives nothing rather than 80. A
  // number too large for 64 bits sets `ec` and gives nothing too.
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// An unset variable and an empty one look the same to the callers; the null from getenv must not
// reach the string constructor.
std::string envValue(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  return v ? v : "";
}

// `addr` is what the listener is opened on, and `identifier` is the key under which Services keeps
// the service. A non-empty `pipePath` marks a pipe.
struct listenAddress {
  std::string addr;
  std::string identifier;
  std::string pipePath;
  int port = 0;
};

// A pipe path, the front end's own or else the default one, wins over host and port. Otherwise the
// port comes from the environment variable if one is named, then from the front end, then from the
// defaults. The identifier decides whether a later configuration refreshes a running service or
// replaces it.
listenAddress addressOf(const FrontendConfig& f, const Defaults& d) {
  listenAddress a;
  a.pipePath = f.pipepath().empty() ? d.frontendpipepath() : f.pipepath();
  if (!a.pipePath.empty()) {
    a.addr = a.pipePath;
    a.identifier = "pipe:" + a.pipePath;
    // The port plays no part in a pipe's address and is kept for the log fields.
    a.port = f.port();
    return a;
  }
  int64_t port = f.port();
  // A value that is unset or not a number becomes 0, which the next line replaces with the default
  // port: "8080x" therefore listens on frontendport.
  if (!f.portfromenv().empty()) port = parseInt(envValue(f.portfromenv())).value_or(0);
  if (port == 0) port = d.frontendport();
  a.port = static_cast<int>(port);
  const std::string& host = f.host().empty() ? d.frontendhost() : f.host();
  a.addr = joinHostPort(host, a.port);
  a.identifier = "tcp:" + a.addr;
  return a;
}

// An empty list means one front end with nothing set, so its address comes wholly from the
// defaults. The result is a copy, which the callers' range-for loops keep alive until they end.
FrontendConfigs orDefaultFrontend(const FrontendConfigs& frontends) {
  if (!frontends.empty()) return frontends;
  FrontendConfigs one;
  one.Add();
  return one;
}

// The redirect to HTTPS on the default port: the request's host without its port, and the
// path, query and fragment unchanged.
vorundhttp::Task<void> redirectToHTTPS(vorundhttp::ResponseWriter& w, vorundhttp::Request& r) {
  std::string host = r.host;
  if (!host.empty() && host.front() == '[') {
    size_t close = host.find(']');
    if (close != std::string::npos) host = host.substr(0, close + 1);
  } else if (size_t colon = host.rfind(':'); colon != std::string::npos) {
    host = host.substr(0, colon);
  }
  std::string location = "https://" + host + r.url.EscapedPath();
  if (!r.url.raw_query.empty()) location += "?" + r.url.raw_query;
  if (!r.url.fragment.empty()) location += "#" + r.url.fragment;
  w.Header().Set("Location", location);
  w.WriteHeader(301);
  co_return;
}

}  // namespace

TCPAddr TCPAddrFromText(std::string_view address) {
  TCPAddr out;
  // The last colon separates the port, which also holds for IPv6 text such as "[::1]:80". Text
  // without a colon gives an empty address with port 0.
  size_t colon = address.rfind(':');
  if (colon == std::string_view::npos) return out;
  std::string host(address.substr(0, colon));
  out.port = static_cast<int>(parseInt(address.substr(colon + 1)).value_or(0));
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  // inet_pton does not take a zone, so it is cut off first: "fe80::1%eth0" leaves "fe80::1" and
  // the zone "eth0".
  if (size_t pct = host.find('%'); pct != std::string::npos) {
    out.zone = host.substr(pct + 1);
    host.resize(pct);
  }
  // Sixteen bytes hold either family. inet_pton returns 1 only on success, so a host name or an
  // empty host fails both attempts and leaves `ip` empty.
  unsigned char buf[16];
  if (inet_pton(AF_INET, host.c_str(), buf) == 1) {
    out.ip.assign(buf, buf + 4);
  } else if (inet_pton(AF_INET6, host.c_str(), buf) == 1) {
    out.ip.assign(buf, buf + 16);
  }
  return out;
}

// ---- errors ----

const Error& ErrOnlyOneListeningSpecification() {
  // Built on the first call and kept for the life of the process, so the returned reference stays
  // valid.
  static const Error e =
      Error::New("frontend: only one of port, pipePath, and portFromEnv may be set");
  return e;
}
const Error& ErrNegativePort() {
  static const Error e = Error::New("frontend: port must be greater than or equal to 0");
  return e;
}
Error ErrInvalidPortFromEnv(std::string_view variable, std::string_view value) {
  return Error::New("frontend: variable specified via portFromEnv (" + std::string(variable) +
                    ") must contain a positive integer, not " + std::string(value));
}
Error ErrDuplicateAddress(std::string_view id) {
  return Error::New("frontend " + quoted(id) + ": duplicate host:port");
}
Error ErrTooManyEndpointFieldsSet(std::string_view id) {
  return Error::New("frontend " + quoted(id) +
                    ": specify only one of \"endpoints\" and \"endpointMap\"");
}
Error ErrOverloadedOrigins(std::string_view id) {
  return Error::New("frontend " + quoted(id) +
                    ": specify only one of \"endpointMap\" and \"originName\"");
}
Error ErrOriginNotFound(std::string_view id, std::string_view name) {
  return Error::New("frontend " + quoted(id) + ": origin " + quoted(name) + " not found");
}
Error ErrBadCompressionLevel(std::string_view id, int level) {
  return Error::New("frontend " + quoted(id) +
                    ": \"compressionLevel\" must be between 1 and 9, not " + std::to_string(level));
}
Error ErrConfiguringDisabledCompression(std::string_view id, std::string_view field) {
  return Error::New("frontend " + quoted(id) + ": setting compression field " + quoted(field) +
                    " has no effect unless you set \"enabled\" to true");
}
Error ErrTLSConfigIncomplete(std::string_view id) {
  return Error::New("frontend " + quoted(id) +
                    ": must provide \"certificateFile\" and \"keyFile\"");
}
Error ErrTLSConfigFileError(std::string_view id, const Error& cause) {
  return Error::Wrap("frontend " + quoted(id) + ": tls error", cause);
}
Error ErrTLSInvalidRedirectPort(std::string_view id, int port) {
  return Error::New("frontend " + quoted(id) + ": \"redirectPort\" must be greater than 0, not \"" +
                    std::to_string(port) + "\"");
}

// ---- httpService ----

httpService::httpService(std::string addr, std::shared_ptr<httpHandler> handler,
                         std::shared_ptr<ListeningReporter> reporter, bool listen_on_pipe)
    : addr_(std::move(addr)),
      handler_(std::move(handler)),
      listeningReporter_(std::move(reporter)),
      listenOnPipe_(listen_on_pipe),
      server_(std::make_unique<vorundhttp::Server>(handler_)) {}

httpService::~httpService() {
  for (auto& [port, r] : redirectPorts_) (void)stopRedirect(*r);
  if (server_) (void)server_->Close();
}

// Must be called before Start, which chooses the TLS listener by `tlsConfig_`. The file names are
// kept so that SetConfig can tell when a later configuration names others.
void httpService::setTLS(std::shared_ptr<vorundhttp::TLSConfig> config,
                         std::string certificate_file, std::string key_file) {
  tlsConfig_ = std::move(config);
  certificateFile_ = std::move(certificate_file);
  keyFile_ = std::move(key_file);
}

// Returns a copy under the lock, since Start may be writing the address on another thread.
std::string httpService::BoundAddress() const {
  std::lock_guard lock(boundMu_);
  return bound_;
}

// The handler takes its new settings immediately, but whether the service speaks TLS, and with
// which files, was settled when it was created; differences there only bring a warning. Redirect
// ports can change at any time. For a new service this runs before Start, so its redirect ports
// open before its main listener.
void httpService::SetConfig(const FrontendConfig& frontend, const GraphQLPaths& graphql_paths) {
  handler_->SetConfig(frontend, graphql_paths);
  if (!frontend.has_tls()) {
    if (tlsConfig_) {
      log().Warn(
          "TLS can not be disabled after startup. Please restart the server to disable TLS, or "
          "change the host/port.");
    }
    return;
  }
  const FrontendConfig::TLS& tls = frontend.tls();
  if (tlsConfig_) {
    // The certificate loaded at creation stays in use whatever names are given now.
    if (tls.certificatefile() != certificateFile_ || tls.keyfile() != keyFile_) {
      log().Warn(
          "TLS can not be reconfigured after startup. Please restart the server, or change the "
          "host/port.");
    }
  } else {
    log().Warn(
        "TLS can not be enabled after startup. Please restart the server to enable TLS, or "
        "change the host/port.");
  }
  // Brings the running redirect ports in line with the list: with 80 and 8080 running and 8080 and
  // 8081 listed, 8081 is started, 8080 left alone and 80 stopped.
  std::set<int32_t> listed;
  for (int32_t port : tls.redirectfromunencryptedports()) {
    listed.insert(port);
    // Also passes over a port listed twice, once its first mention has been started.
    if (redirectPorts_.count(port) > 0) continue;
    Result<std::unique_ptr<redirectServer>> r = startRedirectPort(frontend.host(), port);
    if (!r.ok()) {
      // One port that cannot be opened does not fail the configuration. It is not entered in
      // `redirectPorts_`, so the next SetConfig tries it again.
      log().Warn("Error starting redirect port, ignoring.", {{"error", r.error()}});
      continue;
    }
    redirectPorts_[port] = std::move(r.value());
  }
  // The loop header has no increment because erase already returns the next entry. A port that
  // fails to stop keeps its entry, so a later SetConfig comes back to it.
  for (auto it = redirectPorts_.begin(); it != redirectPorts_.end();) {
    if (listed.count(it->first) > 0) {
      ++it;
      continue;
    }
    if (Error e = stopRedirect(*it->second)) {
      log().Warn("Error stopping redirect port, ignoring.", {{"error", e}});
      ++it;
      continue;
    }
    it = redirectPorts_.erase(it);
  }
}

Error httpService::Start() {
  Result<std::unique_ptr<vorundhttp::Listener>> listener =
      listenOnPipe_ ? vorundhttp::ListenPipe(addr_) : vorundhttp::ListenTCP(addr_);
  if (!listener.ok()) return listener.error();
  std::unique_ptr<vorundhttp::Listener> l = std::move(listener.value());
  if (!listenOnPipe_) l = vorundhttp::NewKeepAliveListener(std::move(l));
  auto waiting = std::make_unique<vorundhttp::WaitingListener>(std::move(l));
  vorundhttp::WaitingListener* ready = waiting.get();
  {
    std::lock_guard lock(boundMu_);
    bound_ = waiting->Addr();
  }
  std::shared_ptr<vorundhttp::Listener> serve;
  if (tlsConfig_) {
    serve = vorundhttp::NewTLSListener(std::move(waiting), tlsConfig_);
  } else {
    serve = std::move(waiting);
  }
  std::string address = serve->Addr();
  log().Info("Started HTTP server.", {{"address", address}, {"usingNamedPipe", listenOnPipe_}});
  if (listeningReporter_) {
    if (listenOnPipe_) {
      listeningReporter_->ReportListeningNamedPipe(addr_);
    } else {
      listeningReporter_->ReportListeningTCP(TCPAddrFromText(address), false);
    }
  }
  server_->Serve(serve, [](Error e) {
    if (e && !e.Is(vorundhttp::ErrServerClosed)) log().Error("HTTP server error.", {{"error", e}});
  });
  ready->WaitUntilReady();
  return Error();
}

Error httpService::Stop() {
  for (auto& [port, r] : redirectPorts_) {
    if (Error e = stopRedirect(*r)) {
      log().Warn("Error stopping redirect port, ignoring.", {{"error", e}});
    }
  }
  redirectPorts_.clear();
  return server_->Shutdown(std::chrono::duration_cast<std::chrono::milliseconds>(kShutdownTimeout));
}

Result<std::unique_ptr<httpService::redirectServer>> httpService::startRedirectPort(
    const std::string& host, int port) {
  Result<std::unique_ptr<vorundhttp::Listener>> listener =
      vorundhttp::ListenTCP(host + ":" + std::to_string(port));
  if (!listener.ok()) return listener.error();
  if (listeningReporter_) {
    listeningReporter_->ReportListeningTCP(TCPAddrFromText(listener.value()->Addr()), true);
  }
  auto waiting = std::make_shared<vorundhttp::WaitingListener>(
      vorundhttp::NewKeepAliveListener(std::move(listener.value())));
  auto r = std::make_unique<redirectServer>();
  r->server = std::make_unique<vorundhttp::Server>(vorundhttp::MakeHandler(redirectToHTTPS));
  r->server->Serve(waiting, [](Error e) {
    if (e && !e.Is(vorundhttp::ErrServerClosed)) {
      log().Warn("Error starting redirect port.", {{"error", e}});
    }
  });
  waiting->WaitUntilReady();
  return r;
}

Error httpService::stopRedirect(redirectServer& r) {
  return r.server ? r.server->Close() : Error();
}

// Builds the service but opens no port; that is left to Start. Without `tls` it speaks plain HTTP.
// Loading the key pair is the only step here that can return an error.
Result<std::shared_ptr<Service>> NewHTTPService(std::shared_ptr<origin::Origins> origins,
                                                std::shared_ptr<graphql::handler::Handler> handler,
                                                std::shared_ptr<logging::Logs> logs,
                                                const FrontendConfig::TLS* tls, std::string addr,
                                                std::shared_ptr<ListeningReporter> reporter,
                                                bool listen_on_pipe) {
  auto h = std::make_shared<httpHandler>(std::move(origins), std::move(logs), std::move(handler));
  auto service =
      std::make_shared<httpService>(std::move(addr), h, std::move(reporter), listen_on_pipe);
  if (tls) {
    auto config = vorundhttp::TLSConfig::LoadKeyPair(tls->certificatefile(), tls->keyfile());
    if (!config.ok()) return config.error();
    // These are the protocol names offered in the TLS handshake, with HTTP/2 ahead of HTTP/1.1.
    config.value()->SetProtocols({"h2", "http/1.1"});
    service->setTLS(config.value(), tls->certificatefile(), tls->keyfile());
  }
  return std::shared_ptr<Service>(service);
}

// ---- Services ----

Services::Services(std::shared_ptr<origin::Origins> origins,
                   std::shared_ptr<graphql::handler::Handler> handler,
                   std::shared_ptr<logging::Logs> logs, std::shared_ptr<ListeningReporter> reporter)
    : origins_(std::move(origins)),
      handler_(std::move(handler)),
      logs_(std::move(logs)),
      listeningReporter_(std::move(reporter)) {}

// Every running identifier starts out as stale, and each configured front end takes its own off
// the list; what remains is stopped at the end. Moving from port 80 to 81 with an empty host thus
// starts "tcp::81" before it stops "tcp::80". An error returns at once: front ends already handled
// keep their new settings and stale services keep running. The lock is held throughout, so Get and
// CloseAll wait.
Error Services::SetConfig(const FrontendConfigs& frontends, const Defaults& defaults) {
  std::lock_guard lock(configMu_);
  std::set<std::string> stale;
  for (const auto& [id, s] : services_) stale.insert(id);

  for (const FrontendConfig& f : orDefaultFrontend(frontends)) {
    listenAddress a = addressOf(f, defaults);
    logging::Fields fields{{"host", f.host()},
                           {"identifier", a.identifier},
                           {"pipePath", a.pipePath},
                           {"port", a.port},
                           {"tls", f.has_tls()}};
    std::shared_ptr<Service> service;
    bool created = false;
    if (auto it = services_.find(a.identifier); it != services_.end()) {
      log().Debug("Refreshing frontend service configuration.", fields);
      stale.erase(a.identifier);
      service = it->second;
    } else {
      log().Debug("Creating frontend service.", fields);
      Result<std::shared_ptr<Service>> made =
          NewHTTPService(origins_, handler_, logs_, f.has_tls() ? &f.tls() : nullptr, a.addr,
                         listeningReporter_, !a.pipePath.empty());
      // NewHTTPService fails only over the certificate files, which is why any error from it is
      // wrapped as a TLS error.
      if (!made.ok()) return ErrTLSConfigFileError(a.identifier, made.error());
      service = made.value();
      created = true;
    }
    // Configured before it is started, so that the first request already finds its origins and
    // paths.
    service->SetConfig(f, defaults.graphqlpaths());
    services_[a.identifier] = service;
    if (created) {
      if (Error e = service->Start()) return e;
    }
  }

  for (const std::string& id : stale) {
    // This copy keeps the service alive after it has left the map, until Stop returns. If Stop
    // fails, the stale services not yet reached are still in the map and count as stale again in
    // the next call.
    std::shared_ptr<Service> service = services_[id];
    services_.erase(id);
    if (Error e = service->Stop()) return e;
  }
  return Error();
}

// Stops each service on a thread of its own, so the waits for open requests overlap: the whole
// takes about as long as the slowest service, not the sum of them all. Returns when every one has
// finished.
void Services::CloseAll() {
  std::lock_guard lock(configMu_);
  std::vector<std::thread> stops;
  for (auto& [id, service] : services_) {
    stops.emplace_back([service = service] {
      if (Error e = service->Stop()) log().Warn("Error stopping frontend service.", {{"error", e}});
    });
  }
  for (std::thread& t : stops) t.join();
}

std::shared_ptr<Service> Services::Get(const std::string& identifier) {
  std::lock_guard lock(configMu_);
  auto it = services_.find(identifier);
  return it == services_.end() ? nullptr : it->second;
}

// Returns the first error found, or none. Front ends are taken in order, and the address is worked
// out first because the later messages name the front end by it. Apart from the configuration it
// reads environment variables and certificate files.
Error CheckServicesConfig(const NameSet& origin_names, const FrontendConfigs& frontends,
                          const Defaults* defaults) {
  // Declared outside the branch because `defaults` may point to it for the rest of the function.
  Defaults builtin;
  if (!defaults) {
    builtin.add_graphqlpaths("/graphql");
    defaults = &builtin;
  }
  std::set<std::string> seen;
  for (const FrontendConfig& f : orDefaultFrontend(frontends)) {
    // Each comparison counts as 0 or 1, so a port together with a pipe path gives 2 and is
    // refused. Port 0 counts as not given.
    int given = (f.port() != 0) + !f.pipepath().empty() + !f.portfromenv().empty();
    if (given > 1) return ErrOnlyOneListeningSpecification();

    std::string id;
    if (!f.pipepath().empty()) {
      id = "pipe:" + f.pipepath();
    } else {
      int64_t port;
      if (!f.portfromenv().empty()) {
        std::string value = envValue(f.portfromenv());
        std::optional<int64_t> p = parseInt(value);
        // Stricter than addressOf, which would fall back to the default port: an unset variable,
        // "abc", "0" and "-1" are all refused here.
        if (!p || *p < 1) return ErrInvalidPortFromEnv(f.portfromenv(), value);
        port = *p;
      } else {
        port = f.port() != 0 ? f.port() : defaults->frontendport();
        if (port < 0) return ErrNegativePort();
      }
      const std::string& host = f.host().empty() ? defaults->frontendhost() : f.host();
      id = "tcp:" + joinHostPort(host, static_cast<int>(port));
    }
    // insert reports false for an identifier seen before, so two front ends that leave host and
    // port to the defaults collide as well.
    if (!seen.insert(id).second) return ErrDuplicateAddress(id);

    if (!f.endpoints().empty() && !f.endpointmap().empty()) return ErrTooManyEndpointFieldsSet(id);
    if (!f.originname().empty() && !f.endpointmap().empty()) return ErrOverloadedOrigins(id);
    if (!f.endpointmap().empty()) {
      // In path order, so the error names the same origin every time.
      std::map<std::string, std::string> ordered(f.endpointmap().begin(), f.endpointmap().end());
      for (const auto& [path, name] : ordered) {
        if (origin_names.count(name) == 0) return ErrOriginNotFound(id, name);
      }
    } else if (origin_names.count(f.originname()) == 0) {
      return ErrOriginNotFound(id, f.originname());
    }

    if (f.has_responsecompression()) {
      const auto& c = f.responsecompression();
      // Zero stands for a field that was not set. These two checks come before the range check, so
      // a level of 12 with compression disabled is reported as having no effect, not as out of
      // range.
      if (c.disabled() && c.compressionlevel() != 0) {
        return ErrConfiguringDisabledCompression(id, "compressionLevel");
      }
      if (c.disabled() && c.minsizetocompress() != 0) {
        return ErrConfiguringDisabledCompression(id, "minSizeToCompress");
      }
      // 0 passes although the message speaks of 1 to 9, because it means that no level was given.
      if (c.compressionlevel() < 0 || c.compressionlevel() > 9) {
        return ErrBadCompressionLevel(id, c.compressionlevel());
      }
      if (c.minsizetocompress() < 0) {
        return Error::New("frontend " + quoted(id) +
                          ": \"minSizeToCompress\" must not be negative, not " +
                          std::to_string(c.minsizetocompress()));
      }
    }

    if (f.has_tls()) {
      const auto& tls = f.tls();
      if (!tls.certificatefile().empty() && !tls.keyfile().empty()) {
        // Loaded only to find out whether the files are usable; the result is dropped, and
        // NewHTTPService loads them again for the service itself.
        auto loaded = vorundhttp::TLSConfig::LoadKeyPair(tls.certificatefile(), tls.keyfile());
        if (!loaded.ok()) return ErrTLSConfigFileError(id, loaded.error());
      } else {
        return ErrTLSConfigIncomplete(id);
      }
      for (int32_t port : tls.redirectfromunencryptedports()) {
        if (port < 1) return ErrTLSInvalidRedirectPort(id, port);
      }
    }
  }
  return Error();
}

}  // namespace vorund::frontend
