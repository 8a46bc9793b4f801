#include "origin/http_origin.h"

#include <openssl/x509.h>
#include <sys/stat.h>

#include <cerrno>
#include <mutex>
#include <utility>

#include "frontend/websocket/websocket.h"
#include "logging/logger.h"
#include "logging/output.h"
#include "origin/origins.h"
#include "origin/wrappers.h"
#include "platform/io/io.h"
#include "platform/urlquery/urlquery.h"
#include "transport/encoding.h"
#include "vorundtls/cert_pool.h"

namespace vorund::origin {
namespace {

constexpr std::string_view kSendFailedMessage =
    "Error sending request to origin. This means that the origin GraphQL server did not respond "
    "to the proxied request in time. To resolve this, verify the Origin specification in the "
    "Vorund configuration matches the corresponding GraphQL server. If the error was a timeout "
    "error, consider increasing `origin.requestTimeout` in the Vorund configuration.";

// Whether two root pools trust the same certificates (null stands for the built-in pool).
bool SameRoots(vorundtls::CertPoolPtr a, vorundtls::CertPoolPtr b) {
  if (!a) a = vorundtls::RootCAs();
  if (!b) b = vorundtls::RootCAs();
  if (a == b) return true;
  if (a->size() != b->size()) return false;
  for (size_t i = 0; i < a->size(); ++i) {
    if (X509_cmp(a->certificates()[i], b->certificates()[i]) != 0) return false;
  }
  return true;
}

}  // namespace

bool splitClientAddress(std::string_view address, std::string* host) {
  if (!address.empty() && address.front() == '[') {
    const size_t close = address.find(']');
    if (close == std::string_view::npos || close + 1 >= address.size() ||
        address[close + 1] != ':') {
      return false;
    }
    *host = std::string(address.substr(1, close - 1));
    return true;
  }
  const size_t colon = address.find(':');
  if (colon == std::string_view::npos || address.find(':', colon + 1) != std::string_view::npos) {
    return false;
  }
  *host = std::string(address.substr(0, colon));
  return true;
}

std::string vorundHeader(std::string_view kind, std::string_view version) {
  if (version.empty()) return std::string(kind);
  return std::string(kind) + "; proxyVersion=" + std::string(version);
}

void appendToHeader(platform::Header& header, std::string_view name, std::string_view value) {
  const std::string first = header.Get(name);
  if (!first.empty()) {
    header.Set(name, first + ", " + std::string(value));
  } else {
    header.Set(name, std::string(value));
  }
}

void setXForwardedHost(platform::Header& header, std::string_view host, std::string_view url_host) {
  const std::string_view forwarded = host.empty() ? url_host : host;
  if (!forwarded.empty() && header.Get("X-Forwarded-Host").empty()) {
    header.Set("X-Forwarded-Host", std::string(forwarded));
  }
}

Error checkHTTPConfig(const OriginConfig::HTTP& http, bool hasDefaultURL) {
  if (!http.url().empty()) {
    Result<URL> url = ParseURL(http.url());
    if (!url) return url.error();
  } else if (!hasDefaultURL) {
    return Error::New("url must be specified");
  }
  const std::string& certs = http.trustedcertificates();
  if (!certs.empty()) {
    struct stat st;
    if (::stat(certs.c_str(), &st) != 0) {
      return Error::New("invalid trustedCertificates: stat " + certs + ": " +
                        platform::ErrnoText(errno));
    }
    if (S_ISDIR(st.st_mode)) return Error::New("trustCertificates must be a file");
  }
  return Error();
}

Result<std::shared_ptr<const httpOriginSettings>> compileHTTPOrigin(const OriginConfig& config,
                                                                    std::string_view proxyVersion) {
  const OriginConfig::HTTP& http = config.http();
  auto s = std::make_shared<httpOriginSettings>();
  if (!http.url().empty()) {
    Result<URL> url = ParseURL(http.url());
    if (!url) return url.error();
    s->url = std::move(*url);
  }
  s->useFrontendPath = http.usefrontendpath();
  s->proto = config.requesttype();
  auto mime = transport::ProtoMap().find(s->proto);
  s->contentType = mime == transport::ProtoMap().end() ? "" : mime->second;
  if (config.has_requesttimeout()) {
    Result<std::chrono::nanoseconds> d = DurationFromProto(config.requesttimeout());
    if (!d) return d.error();
    if (d->count() > 0) s->timeout = *d;
  }
  for (const auto& [name, value] : http.overriderequestheaders()) {
    s->overrideRequestHeaders[platform::CanonicalHeaderKey(name)] = value;
  }
  s->vorundHeader = vorundHeader("graphql", proxyVersion);
  return std::shared_ptr<const httpOriginSettings>(std::move(s));
}

httpOrigin::httpOrigin(std::shared_ptr<vorundtls::Client> client, std::string proxyVersion)
    : client_(std::move(client)),
      clientTransport_(client_->transport()),
      proxyVersion_(std::move(proxyVersion)),
      settings_(std::make_shared<const httpOriginSettings>()) {}

std::shared_ptr<const httpOriginSettings> httpOrigin::settings() const {
  std::lock_guard lock(configMu_);
  return settings_;
}

Task<void> httpOrigin::ProxyHTTP(vorundhttp::ResponseWriter& w, vorundhttp::Request& r) {
  setXForwardedHost(r.header, r.host, r.url.host);
  std::string client;
  if (splitClientAddress(r.remote_addr, &client)) appendToHeader(r.header, "X-Forwarded-For", client);
  if (r.tls) appendToHeader(r.header, "X-Forwarded-Proto", "https");

  // The settings are taken once; nothing is held while the request is passed on.
  std::shared_ptr<const httpOriginSettings> s = settings();
  for (const auto& [name, value] : s->overrideRequestHeaders) {
    if (name == "Host") {
      r.host = value;
    } else {
      r.header.Set(name, value);
    }
  }
  if (!s->proxy) {  // never configured: nowhere to send it
    w.WriteHeader(502);
    co_return;
  }
  if (frontend::websocket::IsWebsocket(r.header)) {
    co_await s->websocketProxy->ServeHTTP(w, r);
    co_return;
  }
  r.header.Set("X-Lorvan-Vorund", s->passThroughHeader);
  co_await s->proxy->ServeHTTP(w, r);
}

void httpOrigin::SetConfig(const OriginConfig& config) {
  const OriginConfig::HTTP& http = config.http();
  Result<std::shared_ptr<const httpOriginSettings>> compiled =
      compileHTTPOrigin(config, proxyVersion_);
  if (!compiled) {
    // The configuration check refuses what does not compile; should it get here anyway, the
    // origin keeps sending as it did, and says so.
    logging::ProcessLogger().Error("Error applying origin config, keeping the previous one.",
                                   {{"name", config.name()}, {"error", compiled.error()}});
    return;
  }

  // The certificates file is read before anything changes, so requests in flight are not
  // held up by it.
  vorundtls::CertPoolPtr loaded;
  bool load_failed = false;
  if (!http.trustedcertificates().empty()) {
    Result<vorundtls::CertPoolPtr> pool = vorundtls::Load(http.trustedcertificates());
    if (pool) {
      loaded = *pool;
    } else {
      load_failed = true;
      logging::ProcessLogger().Warn(
          "Error loading CA certificates, using previously loaded CAs.",
          {{"trustedCertificates", http.trustedcertificates()}, {"error", pool.error()}});
    }
  }

  clientTransport_->SetDisableCompression(http.disablecompression());
  if (http.maxidleconnections() != 0) {
    const uint64_t n = http.maxidleconnections();
    clientTransport_->SetMaxIdleConnsPerHost(
        n > static_cast<uint64_t>(INT32_MAX) ? INT32_MAX : static_cast<int>(n));
  }

  // A new TLS settings object, so transfers that read the old one are not disturbed. The
  // transport closes its idle connections when the trust changes, so it is only replaced then:
  // an apply that keeps the trust keeps the connections.
  const vorundtls::TLSConfig current = clientTransport_->tls_config();
  vorundtls::TLSConfig tls = current;
  tls.insecure_skip_verify = http.disablecertificatecheck();
  if (http.trustedcertificates().empty()) {
    tls.root_cas = vorundtls::RootCAs();
  } else if (!load_failed) {
    tls.root_cas = loaded;
  }
  if (tls.insecure_skip_verify != current.insecure_skip_verify ||
      !SameRoots(tls.root_cas, current.root_cas)) {
    clientTransport_->SetTLSConfig(std::move(tls));
  }

  // New pass-through objects for the new settings; transfers under way keep theirs.
  auto next = std::make_shared<httpOriginSettings>(**compiled);
  next->passThroughHeader = vorundHeader("http-proxy", proxyVersion_);
  URL proxyTarget = next->url;
  proxyTarget.path = "/";
  proxyTarget.raw_path.clear();
  next->proxy = std::make_shared<const ReverseProxy>(std::move(proxyTarget), clientTransport_,
                                                     std::make_shared<BufferPool>());
  next->websocketProxy = frontend::websocket::NewWebSocketProxy(next->url);

  std::lock_guard lock(configMu_);
  settings_ = std::move(next);
}

Task<graphql::ResponseBatch> httpOrigin::Query(std::shared_ptr<const graphql::QueryBatch> batch) {
  std::shared_ptr<const httpOriginSettings> s = settings();
  logging::Logger& log = logging::ProcessLogger();

  std::string body;
  transport::StringWriter writer(&body);
  if (Error err = batch->WriteTo(s->proto, writer)) {
    log.Warn("Unable to serialize query for backend.", {{"error", err}});
    co_return graphql::NewErrorResponseBatch("unable to serialize query for backend", 500);
  }

  URL sent;
  vorundtls::Request request = makeHTTPRequest(*s, std::move(body), *batch, &sent);
  Result<vorundtls::Response> answer = co_await client_->Do(request);
  if (!answer) {
    // The URL is logged without its password.
    log.Error(kSendFailedMessage, {{"url", sent.Redacted()}, {"error", answer.error()}});
    if (answer.error().Is(vorundtls::ErrTimeout)) {
      co_return graphql::NewErrorResponseBatch("request timeout from GraphQL origin", 504);
    }
    co_return graphql::NewErrorResponseBatch(
        "origin GraphQL server failed to respond to the request", 503);
  }

  graphql::ResponseBatch result = graphql::ResponseBatchFromBytes(
      answer->body, answer->header.Get("Content-Type"), batch->Batched);
  result.Code = answer->status;
  result.Status = std::move(answer->status_text);
  auto header = std::make_shared<const platform::Header>(std::move(answer->header));
  result.Header = header;
  result.ApplyCacheHTTPHeaders(request.method, request.header, result.Code, *header);
  co_return result;
}

vorundtls::Request makeHTTPRequest(const httpOriginSettings& s, std::string body,
                                   const graphql::QueryBatch& batch, URL* sent_url) {
  // URL: the origin's, with the client's path appended when configured so.
  URL url = s.url;
  if (s.useFrontendPath && batch.FrontendURL && !batch.FrontendURL->path.empty() &&
      batch.FrontendURL->path != "/") {
    std::string path = url.path;
    if (!path.empty() && path.back() == '/') path.pop_back();
    url.path = path + batch.FrontendURL->path;
  }
  // The client's remaining URL parameters follow the origin URL's own, names in order.
  if (batch.Parameters && !batch.Parameters->empty()) {
    platform::URLValues values = platform::ParseURLQuery(url.raw_query).values;
    for (const auto& [name, list] : *batch.Parameters) {
      for (const std::string& value : list) values.Add(name, value);
    }
    url.raw_query = values.Encode();
  }
  url.fragment.clear();  // never part of a request

  vorundtls::Request request;
  request.method = "POST";
  request.url = url.String();
  request.body = std::move(body);
  request.timeout = s.timeout;
  platform::Header& header = request.header;

  // Host: the client's, else the host of the client's URL; else the origin URL's.
  std::string host;
  bool forwarding = false;
  if (batch.Header && !batch.Header->Get("Host").empty()) {
    host = batch.Header->Get("Host");
    forwarding = true;
  } else if (batch.FrontendURL) {
    host = batch.FrontendURL->host;
    forwarding = true;
  }

  if (batch.Header) {
    for (const auto& [name, values] : *batch.Header) {
      if (name == "Host" || name == "Content-Length") continue;
      for (const std::string& value : values) header.Add(name, value);
    }
  }
  header.Set("Content-Type", s.contentType);
  // The proxy decodes the answer itself, so it asks for what it sends, whatever the client
  // accepts for its own answer.
  header.Set("Accept", s.contentType);
  for (std::string_view name : hopHeaders) header.Del(name);
  header.Del("Accept-Encoding");
  header.Set("X-Lorvan-Vorund", s.vorundHeader);
  if (batch.Secure) appendToHeader(header, "X-Forwarded-Proto", "https");
  if (forwarding) setXForwardedHost(header, host, url.host);
  for (const auto& [name, value] : s.overrideRequestHeaders) {
    if (name == "Host") {
      host = value;
    } else {
      header.Set(name, value);
    }
  }
  if (!host.empty()) header.Set("Host", host);
  if (sent_url != nullptr) *sent_url = std::move(url);
  return request;
}

std::shared_ptr<Origin> NewHTTPOrigin(const OriginConfig& config, std::string proxyVersion) {
  auto client = std::make_shared<vorundtls::Client>(vorundtls::NewHTTPTransport());
  auto proper = std::make_shared<httpOrigin>(std::move(client), std::move(proxyVersion));
  auto limited = std::make_shared<rateLimitedOrigin>(std::move(proper));
  auto outer = std::make_shared<batchingOrigin>(std::move(limited));
  outer->SetConfig(config);
  return outer;
}

}  // namespace vorund::origin
