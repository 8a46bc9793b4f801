/*
 * Routes a front end's HTTP requests: the health path is answered at once, a known endpoint's GET
 * or POST is tried as GraphQL, and what remains is proxied to an origin or gets a 404. A GraphQL
 * request is decoded, has its extension sets filtered, is run by the handler and is then written
 * through compression and the header overrides. SetConfig replaces the routing and filter state
 * under an exclusive lock. Requests read that state under a shared lock, which GraphQL answers
 * hold to the end and pass-throughs release before the transfer.
 */
#include "frontend/http_handler.h"

#include <mutex>
#include <optional>
#include <shared_mutex>
#include <utility>
#include <vector>

#include "logging/loggable_response_writer.h"
#include "logging/logger.h"
#include "pb/config/reader.h"
#include "transport/protocol.h"
#include "transport/time_codec.h"
#include "vorundhttp/gzip.h"

namespace vorund::frontend {

namespace {

using Clock = std::chrono::system_clock;

logging::Logger& log() { return logging::ProcessLogger(); }

std::string timeText(Clock::time_point t) {
  return transport::TimeToRFC3339(platform::Time::FromSystemClock(t));
}

// An empty list gives an empty set, not a null pointer, so filterExtensions can look names up
// without a null check.
std::shared_ptr<const ExtensionSet> setOf(
    const google::protobuf::RepeatedPtrField<std::string>& l) {
  return std::make_shared<const ExtensionSet>(l.begin(), l.end());
}

// Sets the front end's header overrides on the wrapped writer's header map at the first
// WriteHeader or Write, after everything the answer and the middleware set themselves.
class overrideHeadersResponseWriter final : public vorundhttp::ResponseWriter {
 public:
  // Keeps a reference to w, which must outlive this writer. A null headers pointer means there is
  // nothing to override.
  overrideHeadersResponseWriter(vorundhttp::ResponseWriter& w,
                                std::shared_ptr<const std::map<std::string, std::string>> headers)
      : w_(w), overrideResponseHeaders_(std::move(headers)) {}

  platform::Header& Header() override { return w_.Header(); }
  void WriteHeader(int status) override {
    // Must come before the status goes out, because header changes made after that no longer reach
    // the client.
    override();
    w_.WriteHeader(status);
  }
  Result<size_t> Write(std::string_view data) override {
    // A body may be written without a WriteHeader call, so the overrides are applied here as well;
    // after a WriteHeader this does nothing.
    override();
    return w_.Write(data);
  }
  Error Flush() override { return w_.Flush(); }
  bool CanHijack() const override { return w_.CanHijack(); }
  Result<vorundhttp::Hijacked> Hijack() override { return w_.Hijack(); }
  std::shared_ptr<vorundhttp::CloseNotifier> CloseNotify() override { return w_.CloseNotify(); }

 private:
  // Runs its loop at most once: the pointer is cleared afterwards and doubles as the "still to do"
  // mark. Clearing drops this writer's share only, and the configured map stays as it is for other
  // requests. Set replaces a value that the answer gave under the same name.
  void override() {
    if (!overrideResponseHeaders_) return;
    for (const auto& [name, value] : *overrideResponseHeaders_) w_.Header().Set(name, value);
    overrideResponseHeaders_ = nullptr;
  }

  vorundhttp::ResponseWriter& w_;
  std::shared_ptr<const std::map<std::string, std::string>> overrideResponseHeaders_;
};

// Writes one GraphQL answer in its protocol, each query's answer filtered by its extension sets.
class writeResponseHTTPHandler final : public vorundhttp::Handler {
 public:
  // Shares ownership of the answer and the queries, because ServeHTTP is called later, from inside
  // the compression middleware.
  writeResponseHTTPHandler(std::shared_ptr<const graphql::ResponseBatch> responseBatch,
                           transport::Protocol responseProto,
                           std::shared_ptr<const graphql::QueryBatch> queryBatch)
      : responseBatch_(std::move(responseBatch)),
        responseProto_(responseProto),
        queryBatch_(std::move(queryBatch)) {}

  void ServeHTTP(vorundhttp::ResponseWriter& w, vorundhttp::Request&) override {
    // One filter per query, in the same order. A null query gets an empty filter, so that later
    // filters keep their positions. The filters hold raw pointers into the queries' extension
    // sets, which queryBatch_ keeps alive during the write.
    std::vector<graphql::ExtensionFilter> filters;
    filters.reserve(queryBatch_->Queries.size());
    for (const auto& q : queryBatch_->Queries) {
      filters.push_back(
          q ? graphql::ExtensionFilter{q->IncludeExtensions.get(), q->StripExtensions.get()}
            : graphql::ExtensionFilter{});
    }
    graphql::HTTPResponseWriterAdapter<vorundhttp::ResponseWriter> out(w);
    if (Error e = responseBatch_->WriteHTTPTo(responseProto_, filters, queryBatch_->Batched, out)) {
      // Part of the answer may already have been sent, so the error is logged and no second answer
      // is tried.
      log().Error("Error serializing and writing response.", {{"error", e}});
    }
  }

 private:
  std::shared_ptr<const graphql::ResponseBatch> responseBatch_;
  transport::Protocol responseProto_;
  std::shared_ptr<const graphql::QueryBatch> queryBatch_;
};

// Compression is on unless the configuration disables it: without a compression section the
// middleware is built from the default options.
vorundhttp::Middleware gzipFor(const FrontendConfig& frontend) {
  vorundhttp::GzipOptions options;
  if (frontend.has_responsecompression()) {
    const auto& c = frontend.responsecompression();
    if (c.disabled()) return identityMiddleware;
    // Zero or a negative size keeps the default minimum.
    if (c.minsizetocompress() > 0) options.min_size = static_cast<size_t>(c.minsizetocompress());
    // Zero counts as unset and keeps the default level; any other number goes to
    // NewGzipMiddleware, which may refuse it.
    if (c.compressionlevel() != 0) options.level = c.compressionlevel();
  }
  Result<vorundhttp::Middleware> m = vorundhttp::NewGzipMiddleware(options);
  if (m.ok()) return m.value();
  // Refused by the configuration check before it gets here; serve uncompressed rather than not
  // at all.
  log().Warn("Error configuring response compression.", {{"error", m.error()}});
  return identityMiddleware;
}

}  // namespace

// Built at the first call and shared from then on; it is const, so handing out the same set to
// many queries needs no lock.
const std::shared_ptr<const ExtensionSet>& defaultStripExtensions() {
  static const auto set =
      std::make_shared<const ExtensionSet>(ExtensionSet{"cacheControl", "tracing"});
  return set;
}

// Shorter than the strip set: by default a client may still ask for "cacheControl" by name, but
// not for "tracing".
const std::shared_ptr<const ExtensionSet>& defaultBlacklistedExtensions() {
  static const auto set = std::make_shared<const ExtensionSet>(ExtensionSet{"tracing"});
  return set;
}

// Stands for "no compression": the handler comes back unwrapped.
std::shared_ptr<vorundhttp::Handler> identityMiddleware(std::shared_ptr<vorundhttp::Handler> h) {
  return h;
}

// Builds a 400 answer holding a single response, however many queries the batch has. It also
// changes batch, filling in missing start times, so callers log the batch after this call.
graphql::ResponseBatch badRequest(const Error& error,
                                  const std::shared_ptr<const graphqlerr::ProcessingError>& parse,
                                  graphql::QueryBatch& batch, graphql::SerializedTracing trace,
                                  Clock::time_point trace_start, std::string_view log_message) {
  logging::Fields fields{{"message", log_message}, {"code", 400}};
  if (error) fields.push_back({"error", error});
  log().Warn("Query error", fields);

  if (trace.StartTime.empty()) trace.StartTime = timeText(trace_start);
  // One reading of the clock serves both the end time and the duration, so the two agree.
  Clock::time_point end = Clock::now();
  trace.EndTime = timeText(end);
  trace.Duration = std::chrono::duration_cast<std::chrono::nanoseconds>(end - trace_start).count();
  for (const auto& q : batch.Queries) {
    // Only queries without a start time get the request's; one already set is kept.
    if (q && q->StartTime == graphql::Time()) q->StartTime = trace_start;
  }

  std::shared_ptr<graphql::Response> response;
  // A processing error with entries brings its own error list. Otherwise a single message is made
  // from the error, for example "Error parsing GraphQL request: Unknown response content-type".
  if (parse && !parse->Errors.empty()) {
    response = graphql::handler::ProcessingErrorResponse(*parse);
  } else {
    response = std::make_shared<graphql::Response>();
    response->EndTime = Clock::now();
    std::string text = "Error parsing GraphQL request: " + (error ? error.Message() : "");
    graphql::ParsedError p;
    p.Message = text;
    response->ParsedErrors.push_back(std::move(p));
    // The same text is stored twice, as a parsed error and as the JSON map in Errors.
    response->Errors.push_back(platform::json::Map{{"message", text}});
  }
  response->Tracing = std::move(trace);
  graphql::ResponseBatch answer;
  answer.Responses = {response};
  answer.Code = 400;
  answer.Header = std::make_shared<const platform::Header>();
  return answer;
}

// Until SetConfig has run, no path has an origin, so ServeHTTP answers 404 to anything but the
// health path.
httpHandler::httpHandler(std::shared_ptr<origin::Origins> origins,
                         std::shared_ptr<logging::Logs> logs,
                         std::shared_ptr<graphql::handler::Handler> handler)
    : origins_(std::move(origins)),
      logs_(std::move(logs)),
      handler_(std::move(handler)),
      stripExtensions_(defaultStripExtensions()),
      blackListedExtensions_(defaultBlacklistedExtensions()),
      overrideGraphQLResponseHeaders_(std::make_shared<const std::map<std::string, std::string>>()),
      gzipMiddleware_(identityMiddleware) {}

// Waits for running GraphQL requests, which hold the lock shared, and keeps new ones out
// meanwhile. The state is rebuilt from defaults, so a setting absent from the new configuration
// does not linger from the previous one.
void httpHandler::SetConfig(const FrontendConfig& frontend, const GraphQLPaths& graphql_paths) {
  std::unique_lock lock(configMu_);
  requestLogger_ = logs_ ? logs_->RequestLogger() : nullptr;

  originsByEndpoint_.clear();
  unknownEndpointOrigin_ = nullptr;
  // With an endpoint map each path has its own origin and unlisted paths get a 404. Without one, a
  // single origin serves the listed endpoints and also receives requests for unlisted paths as a
  // pass-through.
  if (!frontend.endpointmap().empty()) {
    for (const auto& [path, name] : frontend.endpointmap()) {
      originsByEndpoint_[path] = origins_ ? origins_->Get(name) : nullptr;
    }
  } else {
    std::shared_ptr<origin::Origin> o = origins_ ? origins_->Get(frontend.originname()) : nullptr;
    unknownEndpointOrigin_ = o;
    const auto& paths = frontend.endpoints().empty() ? graphql_paths : frontend.endpoints();
    for (const std::string& path : paths) originsByEndpoint_[path] = o;
  }

  stripExtensions_ = defaultStripExtensions();
  blackListedExtensions_ = defaultBlacklistedExtensions();
  if (frontend.has_extensions()) {
    const FrontendConfig::Extensions& ext = frontend.extensions();
    // ListGiven decides, not the list's length, so a list that counts as given replaces the
    // default even when it is empty.
    if (pb::config::ListGiven(ext, FrontendConfig::Extensions::kStripFieldNumber)) {
      stripExtensions_ = setOf(ext.strip());
    }
    if (pb::config::ListGiven(ext, FrontendConfig::Extensions::kBlacklistFieldNumber)) {
      blackListedExtensions_ = setOf(ext.blacklist());
    }
  }

  overrideGraphQLResponseHeaders_ = std::make_shared<const std::map<std::string, std::string>>(
      frontend.overridegraphqlresponseheaders().begin(),
      frontend.overridegraphqlresponseheaders().end());
  // Built once per configuration, so requests only wrap their writer with it.
  gzipMiddleware_ = gzipFor(frontend);
}

void httpHandler::ServeHTTP(vorundhttp::ResponseWriter& w, vorundhttp::Request& r) {
  // Answered before the lock is taken, so health checks neither wait for SetConfig nor appear in
  // the request log.
  if (r.url.path == kHealthPath) {
    w.WriteHeader(200);
    return;
  }
  std::shared_lock lock(configMu_);
  // With a request log, the answer is written through a status-recording writer and the line
  // is written once on the way out, after the answer (and, for a pass-through, after the
  // transfer, with the logger taken under the lock).
  std::optional<logging::LoggableResponseWriter> logged;
  std::shared_ptr<logging::RequestLogger> requestLogger = requestLogger_;
  if (requestLogger) logged.emplace(w);
  vorundhttp::ResponseWriter& out = logged ? static_cast<vorundhttp::ResponseWriter&>(*logged) : w;
  // The destructor runs on each return path below. It holds references, so it must be declared
  // after the logger and the writer, which are then destroyed later than it.
  struct LogOnExit {
    ~LogOnExit() {
      if (logger) logger->RequestLog(r, *writer);
    }
    const std::shared_ptr<logging::RequestLogger>& logger;
    vorundhttp::Request& r;
    std::optional<logging::LoggableResponseWriter>& writer;
  } logOnExit{requestLogger, r, logged};

  auto found = originsByEndpoint_.find(r.url.path);
  // The exact path wins; failing that, one trailing slash is ignored. "/graphql/" finds
  // "/graphql", but "/graphql//" is looked up only as "/graphql/".
  if (found == originsByEndpoint_.end() && !r.url.path.empty() && r.url.path.back() == '/') {
    found = originsByEndpoint_.find(std::string_view(r.url.path).substr(0, r.url.path.size() - 1));
  }
  std::shared_ptr<origin::Origin> o;
  if (found != originsByEndpoint_.end()) {
    o = found->second;
    if (o && (r.method == "GET" || r.method == "POST")) {
      // False means the request carried no query and nothing was written, so it goes on to the
      // origin like the methods not tried here.
      if (ServeGraphQL(out, r, o)) return;
    }
  } else {
    o = unknownEndpointOrigin_;
  }
  if (!o) {
    out.WriteHeader(404);
    return;
  }
  // A pass-through may last as long as a WebSocket tunnel: it never holds the lock.
  lock.unlock();
  // The local shared pointer keeps the origin alive even if SetConfig drops it from the map during
  // the transfer.
  o->ProxyHTTP(out, r);
}

// Returns false only when the request holds no GraphQL query, before writing anything. Otherwise
// it writes an answer, with code 400 for a refused request, and returns true. The caller must hold
// configMu_ at least shared, because configured members are read here.
bool httpHandler::ServeGraphQL(vorundhttp::ResponseWriter& w, vorundhttp::Request& r,
                               const std::shared_ptr<origin::Origin>& origin) {
  // The innermost wrapper, so the overrides come after the headers set by the answer and by
  // compression.
  overrideHeadersResponseWriter ow(w, overrideGraphQLResponseHeaders_);

  Clock::time_point trace_start = Clock::now();
  // The error trace of a request refused here; badRequest writes its times as text, so that
  // an answered request never formats them.
  graphql::SerializedTracing trace;
  trace.Version = 1;

  graphql::QueryBatchResult decoded = graphql::QueryBatchFromRequest(r);
  // Checked before other errors, since this one hands the request back to the caller instead of
  // refusing it.
  if (decoded.error.Is(graphql::ErrNoQuery())) return false;

  transport::Protocol proto = transport::GetResponseProto(r.header);

  std::shared_ptr<graphql::QueryBatch> batch = decoded.batch;
  std::shared_ptr<graphql::ResponseBatch> answer;
  if (decoded.error) {
    // Decoding may fail without a batch, but badRequest, the log and the response writer each
    // dereference one.
    if (!batch) batch = std::make_shared<graphql::QueryBatch>();
    answer = std::make_shared<graphql::ResponseBatch>(badRequest(
        decoded.error, decoded.parse_error, *batch, trace, trace_start, "The query failed."));
    // A refused request never reaches Query, so it is logged here.
    handler_->Log(batch, answer, r);
    // The error still has to be written in some format, so JSON stands in when none could be
    // chosen.
    if (proto == transport::kNoProtocol) proto = transport::kJSON;
  } else if (proto == transport::kNoProtocol) {
    answer = std::make_shared<graphql::ResponseBatch>(
        badRequest(Error::New("Unknown response content-type"), nullptr, *batch, trace, trace_start,
                   "Unknown response content-type."));
    handler_->Log(batch, answer, r);
    proto = transport::kJSON;
  } else {
    // Done before Query, so the handler already sees the filtered sets.
    filterExtensions(*batch);
    answer = handler_->Query(*origin, r, batch);
  }

  std::shared_ptr<const graphql::ResponseBatch> out = answer;
  // HTTP/2 forbids the Connection header. The answer's header map is const and may be shared, so
  // the header is removed from a copy and the logged or returned answer stays unchanged.
  if (r.ProtoAtLeast(2, 0) && answer->Header && answer->Header->Has("Connection")) {
    auto copy = std::make_shared<graphql::ResponseBatch>(*answer);
    auto header = std::make_shared<platform::Header>(*answer->Header);
    header->Del("Connection");
    copy->Header = std::move(header);
    out = std::move(copy);
  }

  auto writer = std::make_shared<writeResponseHTTPHandler>(out, proto, batch);
  // Data flows from the response writer through compression to the override writer, and from there
  // to w.
  gzipMiddleware_(writer)->ServeHTTP(ow, r);
  return true;
}

void httpHandler::filterExtensions(graphql::QueryBatch& batch) {
  for (const auto& q : batch.Queries) {
    if (!q) continue;
    // The queries share one set by pointer; nothing is copied per query.
    q->StripExtensions = stripExtensions_;
    // A null set stays null, which keeps "nothing requested" distinct from a request whose names
    // were all refused.
    if (!q->IncludeExtensions) continue;
    // Refused names are dropped by building a new set. With the default blacklist, a request for
    // "cacheControl" and "tracing" keeps "cacheControl", logs a warning for "tracing" and still
    // runs.
    auto kept = std::make_shared<ExtensionSet>();
    for (const std::string& name : *q->IncludeExtensions) {
      if (blackListedExtensions_->count(name) > 0) {
        log().Warn("Client requested blacklisted extension.", {{"extension", name}});
      } else {
        kept->insert(name);
      }
    }
    q->IncludeExtensions = std::move(kept);
  }
}

}  // namespace vorund::frontend
