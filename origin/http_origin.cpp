#include "origin/http_origin.h"

#include <openssl/x509.h>
#include <sys/stat.h>

#include <cerrno>
#include <mutex>
#include <shared_mutex>
#include <utility>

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
                        logging::ErrnoText(errno));
    }
    if (S_ISDIR(st.st_mode)) return Error::New("trustCertificates must be a file");
  }
  return Error();
}

httpOrigin::httpOrigin(std::shared_ptr<vorundtls::Client> client, std::string proxyVersion)
    : client_(std::move(client)),
      clientTransport_(client_->transport()),
      proxyVersion_(std::move(proxyVersion)) {}

void httpOrigin::ProxyHTTP(vorundhttp::ResponseWriter& w, vorundhttp::Request&) {
  // TODO: pass the request through to the origin (reverse proxy and WebSocket tunnel).
  w.Header().Set("Content-Type", "text/plain; charset=utf-8");
  w.Header().Set("X-Content-Type-Options", "nosniff");
  w.WriteHeader(501);
  (void)w.Write(std::string_view("Not Implemented\n"));
}

void httpOrigin::SetConfig(const OriginConfig& config) {
  const OriginConfig::HTTP& http = config.http();
  // The certificates file is read before the lock, so requests in flight are not held up by it.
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

  std::unique_lock lock(configMu_);
  std::chrono::nanoseconds timeout = defaultTimeout;
  if (config.has_requesttimeout()) {
    Result<std::chrono::nanoseconds> d = DurationFromProto(config.requesttimeout());
    if (d && d->count() > 0) timeout = *d;
  }
  client_->SetTimeout(timeout);
  proto_ = config.requesttype();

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

  url_ = URL();
  if (!http.url().empty()) {
    if (Result<URL> url = ParseURL(http.url())) url_ = std::move(*url);
  }
  useFrontendPath_ = http.usefrontendpath();

  overrideRequestHeaders_.clear();
  for (const auto& [name, value] : http.overriderequestheaders()) {
    overrideRequestHeaders_[platform::CanonicalHeaderKey(name)] = value;
  }
}

ResultQueue httpOrigin::Query(std::shared_ptr<const graphql::QueryBatch> batch) {
  return ReadyResult(processQueryBatch(*batch));
}

graphql::ResponseBatch httpOrigin::processQueryBatch(const graphql::QueryBatch& batch) {
  std::shared_lock lock(configMu_);
  logging::Logger& log = logging::ProcessLogger();

  std::string body;
  transport::StringWriter writer(&body);
  if (Error err = batch.WriteTo(proto_, writer)) {
    log.Warn("Unable to serialize query for backend.", {{"error", err}});
    return graphql::NewErrorResponseBatch("unable to serialize query for backend", 500);
  }

  Result<vorundtls::Request> request = makeHTTPRequest(std::move(body), batch);
  if (!request) {
    log.Warn("Error generating request for backend.", {{"error", request.error()}});
    return graphql::NewErrorResponseBatch("unable to generate request for backend", 500);
  }

  // The exchange runs on a worker; this thread, one of the server's (not a worker), waits for
  // it. Each thread keeps to one worker, so that its requests find that worker's kept-alive
  // connections.
  thread_local const platform::io::Executor worker = platform::io::Workers::Get().Next();
  Result<vorundtls::Response> answer = platform::io::RunSync(worker, client_->Do(*request));
  if (!answer) {
    // The URL is logged without its password.
    Result<URL> parsed = ParseURL(request->url);
    const std::string sent_url = parsed ? parsed->Redacted() : std::string();
    log.Error(kSendFailedMessage, {{"url", sent_url}, {"error", answer.error()}});
    if (answer.error().Is(vorundtls::ErrTimeout)) {
      return graphql::NewErrorResponseBatch("request timeout from GraphQL origin", 504);
    }
    return graphql::NewErrorResponseBatch("origin GraphQL server failed to respond to the request",
                                          503);
  }

  graphql::ResponseBatch result = graphql::ResponseBatchFromBytes(
      answer->body, answer->header.Get("Content-Type"), batch.Batched);
  result.Code = answer->status;
  result.Status = answer->status_text;
  auto header = std::make_shared<const platform::Header>(std::move(answer->header));
  result.Header = header;
  result.ApplyCacheHTTPHeaders(request->method, request->header, answer->status, *header);
  return result;
}

Result<vorundtls::Request> httpOrigin::makeHTTPRequest(std::string body,
                                                       const graphql::QueryBatch& batch) {
  // URL: the origin's, with the client's path appended when configured so.
  URL url = url_;
  if (useFrontendPath_ && batch.FrontendURL && !batch.FrontendURL->path.empty() &&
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
  auto mime = transport::ProtoMap().find(proto_);
  header.Set("Content-Type", mime == transport::ProtoMap().end() ? "" : mime->second);
  for (std::string_view name : hopHeaders) header.Del(name);
  header.Del("Accept-Encoding");
  header.Set("X-Lorvan-Vorund", vorundHeader("graphql", proxyVersion_));
  if (batch.Secure) appendToHeader(header, "X-Forwarded-Proto", "https");
  if (forwarding) setXForwardedHost(header, host, url.host);
  for (const auto& [name, value] : overrideRequestHeaders_) {
    if (name == "Host") {
      host = value;
    } else {
      header.Set(name, value);
    }
  }
  if (!host.empty()) header.Set("Host", host);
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
