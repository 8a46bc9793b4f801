/*
 * Answers the front end's HTTP requests: the health path directly, GraphQL requests on the
 * configured endpoints through the query handler, and the rest by proxying to an origin or with
 * 404. SetConfig builds a complete Settings object and swaps it in under a mutex; ServeHTTP takes
 * one snapshot and uses it to the end of the request. ServeGraphQL decodes the batch, has it
 * answered or builds a 400 itself, and writes the result through the gzip middleware and then the
 * header overrides. When it finds no query it returns false, and ServeHTTP proxies the request
 * instead.
 */
#include "frontend/http_handler.h"

#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "frontend/loggable_response_writer.h"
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

std::shared_ptr<const ExtensionSet> setOf(
    const google::protobuf::RepeatedPtrField<std::string>& l) {
  return std::make_shared<const ExtensionSet>(l.begin(), l.end());
}

// Sets the front end's header overrides on the wrapped writer's header map at the first
// WriteHeader or Write, after everything the answer and the middleware set themselves.
class overrideHeadersResponseWriter final : public vorundhttp::ResponseWriter {
 public:
  overrideHeadersResponseWriter(vorundhttp::ResponseWriter& w,
                                std::shared_ptr<const std::map<std::string, std::string>> headers)
      : w_(w), overrideResponseHeaders_(std::move(headers)) {}

  platform::Header& Header() override { return w_.Header(); }
  void WriteHeader(int status) override {
    override();
    w_.WriteHeader(status);
  }
  vorundhttp::Task<Result<size_t>> Write(std::string_view data) override {
    override();
    return w_.Write(data);
  }
  vorundhttp::Task<Error> Flush() override { return w_.Flush(); }
  bool CanHijack() const override { return w_.CanHijack(); }
  vorundhttp::Task<Result<vorundhttp::Hijacked>> Hijack() override { return w_.Hijack(); }
  std::shared_ptr<vorundhttp::CloseNotifier> CloseNotify() override { return w_.CloseNotify(); }

 private:
  // Dropping the pointer makes this happen once per answer, so later body writes don't touch the
  // headers again. Set replaces a value that the answer already carries under the same name.
  void override() {
    if (!overrideResponseHeaders_) return;
    for (const auto& [name, value] : *overrideResponseHeaders_) w_.Header().Set(name, value);
    overrideResponseHeaders_ = nullptr;
  }

  vorundhttp::ResponseWriter& w_;
  std::shared_ptr<const std::map<std::string, std::string>> overrideResponseHeaders_;
};

// Gives the answer's head to the response writer and gathers its body, which is then written in
// one piece (the serialisers write in many small pieces).
class bodyGatherer final : public graphql::HTTPResponseWriter {
 public:
  explicit bodyGatherer(vorundhttp::ResponseWriter& w) : w_(w) {}
  platform::Header& Header() override { return w_.Header(); }
  void WriteHeader(int status) override { w_.WriteHeader(status); }
  // This interface returns a plain Result and can't wait for the network, whereas the response
  // writer's Write is a task. The bytes are therefore only stored here, and ServeHTTP below awaits
  // a single write of them.
  Result<size_t> Write(std::string_view data) override {
    body.append(data);
    return data.size();
  }
  std::string body;

 private:
  vorundhttp::ResponseWriter& w_;
};

// Writes one GraphQL answer in its protocol under its media type, each query's answer filtered
// by its extension sets.
class writeResponseHTTPHandler final : public vorundhttp::Handler {
 public:
  writeResponseHTTPHandler(std::shared_ptr<const graphql::ResponseBatch> responseBatch,
                           transport::ResponseType responseType,
                           std::shared_ptr<const graphql::QueryBatch> queryBatch)
      : responseBatch_(std::move(responseBatch)),
        responseProto_(responseType.protocol),
        responseMediaType_(responseType.mediaType),
        queryBatch_(std::move(queryBatch)) {}

  vorundhttp::Task<void> ServeHTTP(vorundhttp::ResponseWriter& w, vorundhttp::Request&) override {
    // One filter per query, in the order of the batch, with an empty one for a null query so that
    // the positions still match. The filters hold raw pointers into the queries' sets, which
    // queryBatch_ keeps alive while the answer is written.
    std::vector<graphql::ExtensionFilter> filters;
    filters.reserve(queryBatch_->Queries.size());
    for (const auto& q : queryBatch_->Queries) {
      filters.push_back(
          q ? graphql::ExtensionFilter{q->IncludeExtensions.get(), q->StripExtensions.get()}
            : graphql::ExtensionFilter{});
    }
    bodyGatherer out(w);
    Error e = responseBatch_->WriteHTTPTo(responseProto_, filters, queryBatch_->Batched, out,
                                          responseMediaType_);
    // If serialising fails, the part of the body gathered so far is not sent and the error is only
    // logged. An empty body needs no write, since the head has already gone to the writer.
    if (!e && !out.body.empty()) {
      Result<size_t> written = co_await w.Write(out.body);
      if (!written.ok()) e = written.error();
    }
    if (e) log().Error("Error serializing and writing response.", {{"error", e}});
  }

 private:
  std::shared_ptr<const graphql::ResponseBatch> responseBatch_;
  transport::Protocol responseProto_;
  std::string_view responseMediaType_;  // static storage (transport's tables)
  std::shared_ptr<const graphql::QueryBatch> queryBatch_;
};

// Compression is on with the library's defaults when the configuration has no section for it. A
// minimum size of zero or less and a level of 0 count as not set and keep those defaults; only the
// disabled flag turns compression off.
vorundhttp::Middleware gzipFor(const FrontendConfig& frontend) {
  vorundhttp::GzipOptions options;
  if (frontend.has_responsecompression()) {
    const auto& c = frontend.responsecompression();
    if (c.disabled()) return identityMiddleware;
    if (c.minsizetocompress() > 0) options.min_size = static_cast<size_t>(c.minsizetocompress());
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

const std::shared_ptr<const ExtensionSet>& defaultStripExtensions() {
  static const auto set =
      std::make_shared<const ExtensionSet>(ExtensionSet{"cacheControl", "tracing"});
  return set;
}

// Narrower than the default strip list: a client may still ask for cacheControl, but a request for
// tracing is dropped by filterExtensions.
const std::shared_ptr<const ExtensionSet>& defaultBlacklistedExtensions() {
  static const auto set = std::make_shared<const ExtensionSet>(ExtensionSet{"tracing"});
  return set;
}

std::shared_ptr<vorundhttp::Handler> identityMiddleware(std::shared_ptr<vorundhttp::Handler> h) {
  return h;
}

// Builds a 400 answer with a single response, however many queries the batch holds, and logs a
// warning. It also changes the batch, by filling in missing start times, so it has to run before
// the batch is passed on for logging.
graphql::ResponseBatch badRequest(const Error& error,
                                  const std::shared_ptr<const graphqlerr::ProcessingError>& parse,
                                  graphql::QueryBatch& batch, graphql::SerializedTracing trace,
                                  Clock::time_point trace_start, std::string_view log_message) {
  logging::Fields fields{{"message", log_message}, {"code", 400}};
  if (error) fields.push_back({"error", error});
  log().Warn("Query error", fields);

  if (trace.StartTime.empty()) trace.StartTime = timeText(trace_start);
  // One clock reading serves both the end time and the duration, so the two agree. The duration is
  // in nanoseconds: 2 ms after trace_start gives 2000000.
  Clock::time_point end = Clock::now();
  trace.EndTime = timeText(end);
  trace.Duration = std::chrono::duration_cast<std::chrono::nanoseconds>(end - trace_start).count();
  // Queries that were never started still have the default time; they get the start of the
  // request, and a time already set is kept.
  for (const auto& q : batch.Queries) {
    if (q && q->StartTime == graphql::Time()) q->StartTime = trace_start;
  }

  std::shared_ptr<graphql::Response> response;
  // Errors found while processing the query keep their own details. Otherwise one message is made
  // from the error and put in both lists, ParsedErrors and Errors; an error "x" reads "Error
  // parsing GraphQL request: x".
  if (parse && !parse->Errors.empty()) {
    response = graphql::handler::ProcessingErrorResponse(*parse);
  } else {
    response = std::make_shared<graphql::Response>();
    response->EndTime = Clock::now();
    std::string text = "Error parsing GraphQL request: " + (error ? error.Message() : "");
    graphql::ParsedError p;
    p.Message = text;
    response->ParsedErrors.push_back(std::move(p));
    response->Errors.push_back(platform::json::Map{{"message", text}});
  }
  response->Tracing = std::move(trace);
  graphql::ResponseBatch answer;
  answer.Responses = {response};
  answer.Code = 400;
  answer.Header = std::make_shared<const platform::Header>();
  return answer;
}

httpHandler::httpHandler(std::shared_ptr<origin::Origins> origins,
                         std::shared_ptr<logging::Logs> logs,
                         std::shared_ptr<graphql::handler::Handler> handler)
    : origins_(std::move(origins)), logs_(std::move(logs)), handler_(std::move(handler)) {
  // Gives settings() something to return before the first SetConfig. With no endpoints and no
  // origin in it, every path but the health path is answered 404.
  auto s = std::make_shared<Settings>();
  s->stripExtensions = defaultStripExtensions();
  s->blackListedExtensions = defaultBlacklistedExtensions();
  s->overrideGraphQLResponseHeaders = std::make_shared<const std::map<std::string, std::string>>();
  s->gzipMiddleware = identityMiddleware;
  settings_ = std::move(s);
}

// The lock covers just the copy of the pointer. The caller's copy keeps these settings alive even
// if SetConfig replaces them while the request is still running.
std::shared_ptr<const httpHandler::Settings> httpHandler::settings() const {
  std::lock_guard lock(configMu_);
  return settings_;
}

// Builds the new settings aside and publishes them in the last step, so that a request sees either
// the old configuration or the new one, never a mixture.
void httpHandler::SetConfig(const FrontendConfig& frontend, const GraphQLPaths& graphql_paths) {
  auto s = std::make_shared<Settings>();
  s->requestLogger = logs_ ? logs_->RequestLogger() : nullptr;

  // An endpoint map takes precedence: originname and endpoints are then not read, and
  // unknownEndpointOrigin stays null, so paths outside the map get 404. Without a map, one origin
  // serves the GraphQL paths and also receives requests for all other paths.
  if (!frontend.endpointmap().empty()) {
    for (const auto& [path, name] : frontend.endpointmap()) {
      s->originsByEndpoint[path] = origins_ ? origins_->Get(name) : nullptr;
    }
  } else {
    std::shared_ptr<origin::Origin> o = origins_ ? origins_->Get(frontend.originname()) : nullptr;
    s->unknownEndpointOrigin = o;
    const auto& paths = frontend.endpoints().empty() ? graphql_paths : frontend.endpoints();
    for (const std::string& path : paths) s->originsByEndpoint[path] = o;
  }

  s->stripExtensions = defaultStripExtensions();
  s->blackListedExtensions = defaultBlacklistedExtensions();
  if (frontend.has_extensions()) {
    const FrontendConfig::Extensions& ext = frontend.extensions();
    // A list that was given replaces the default as a whole and is not merged with it. A
    // configured strip list without tracing, for instance, no longer strips tracing.
    if (pb::config::ListGiven(ext, FrontendConfig::Extensions::kStripFieldNumber)) {
      s->stripExtensions = setOf(ext.strip());
    }
    if (pb::config::ListGiven(ext, FrontendConfig::Extensions::kBlacklistFieldNumber)) {
      s->blackListedExtensions = setOf(ext.blacklist());
    }
  }

  s->overrideGraphQLResponseHeaders = std::make_shared<const std::map<std::string, std::string>>(
      frontend.overridegraphqlresponseheaders().begin(),
      frontend.overridegraphqlresponseheaders().end());
  s->gzipMiddleware = gzipFor(frontend);

  std::lock_guard lock(configMu_);
  settings_ = std::move(s);
}

vorundhttp::Task<void> httpHandler::ServeHTTP(vorundhttp::ResponseWriter& w,
                                              vorundhttp::Request& r) {
  // Answered before the settings are read and before the request log is set up, so health checks
  // leave no line there and depend on no origin.
  if (r.url.path == kHealthPath) {
    w.WriteHeader(200);
    co_return;
  }
  std::shared_ptr<const Settings> s = settings();
  // With a request log, the answer is written through a status-recording writer and the line
  // is written once on the way out, after the answer (and, for a pass-through, after the
  // transfer).
  std::optional<LoggableResponseWriter> logged;
  const std::shared_ptr<logging::RequestLogger>& requestLogger = s->requestLogger;
  if (requestLogger) logged.emplace(w);
  vorundhttp::ResponseWriter& out = logged ? static_cast<vorundhttp::ResponseWriter&>(*logged) : w;
  // The destructor writes the line on every way out of the coroutine, including the early returns.
  // It is declared after s and logged and so is destroyed before them, which keeps its references
  // valid. The writer is filled whenever the logger is set, so dereferencing it under that test
  // holds.
  struct LogOnExit {
    ~LogOnExit() {
      if (logger) logger->RequestLog(RequestRecordOf(r, *writer));
    }
    const std::shared_ptr<logging::RequestLogger>& logger;
    vorundhttp::Request& r;
    std::optional<LoggableResponseWriter>& writer;
  } logOnExit{requestLogger, r, logged};

  auto found = s->originsByEndpoint.find(r.url.path);
  // One trailing slash is forgiven: "/graphql/" is looked up again as "/graphql", but "/graphql//"
  // becomes "/graphql/" and matches only if that is configured.
  if (found == s->originsByEndpoint.end() && !r.url.path.empty() && r.url.path.back() == '/') {
    found =
        s->originsByEndpoint.find(std::string_view(r.url.path).substr(0, r.url.path.size() - 1));
  }
  std::shared_ptr<origin::Origin> o;
  if (found != s->originsByEndpoint.end()) {
    o = found->second;
    // Other methods, such as OPTIONS, go to the origin's proxy even on a GraphQL path. An endpoint
    // whose origin is null ends in the 404 below and does not fall back to unknownEndpointOrigin.
    if (o && (r.method == "GET" || r.method == "POST")) {
      const bool served = co_await ServeGraphQL(*s, out, r, o);
      if (served) co_return;
    }
  } else {
    o = s->unknownEndpointOrigin;
  }
  if (!o) {
    out.WriteHeader(404);
    co_return;
  }
  co_await o->ProxyHTTP(out, r);
}

// Returns true once an answer was written, be it a result or a 400, and false when the request
// holds no query. In the second case nothing has been written to w, so the caller is free to proxy
// the request.
vorundhttp::Task<bool> httpHandler::ServeGraphQL(const Settings& s, vorundhttp::ResponseWriter& w,
                                                 vorundhttp::Request& r,
                                                 const std::shared_ptr<origin::Origin>& origin) {
  // Wraps the writer for GraphQL answers alone; a proxied answer goes out without the overrides.
  overrideHeadersResponseWriter ow(w, s.overrideGraphQLResponseHeaders);

  Clock::time_point trace_start = Clock::now();
  // The error trace of a request refused here; badRequest writes its times as text, so that
  // an answered request never formats them.
  graphql::SerializedTracing trace;
  trace.Version = 1;

  graphql::QueryBatchResult decoded = co_await graphql::QueryBatchFromRequest(r);
  // Has to come before the general error test below, which would turn a request without a query
  // into a 400.
  if (decoded.error.Is(graphql::ErrNoQuery())) co_return false;

  transport::ResponseType type = transport::GetResponseType(r.header);
  // What the front end answers itself when no protocol can be served.
  const transport::ResponseType json{transport::kJSON, {}};

  std::shared_ptr<graphql::QueryBatch> batch = decoded.batch;
  std::shared_ptr<graphql::ResponseBatch> answer;
  if (decoded.error) {
    // Decoding may fail before there is a batch. Logging and writing the answer both need one, so
    // an empty batch stands in.
    if (!batch) batch = std::make_shared<graphql::QueryBatch>();
    answer = std::make_shared<graphql::ResponseBatch>(badRequest(
        decoded.error, decoded.parse_error, *batch, trace, trace_start, "The query failed."));
    handler_->Log(batch, answer, r);
    // The error goes out in the protocol the client accepts, and as JSON only when none could be
    // chosen.
    if (type.protocol == transport::kNoProtocol) type = json;
  } else if (type.protocol == transport::kNoProtocol) {
    answer = std::make_shared<graphql::ResponseBatch>(
        badRequest(Error::New("Unknown response content-type"), nullptr, *batch, trace, trace_start,
                   "Unknown response content-type."));
    handler_->Log(batch, answer, r);
    type = json;
  } else {
    // Runs before the query so that the handler, like the writer later on, sees the include sets
    // already cleared of blacklisted names.
    filterExtensions(s, *batch);
    answer = co_await handler_->Query(*origin, r, batch);
  }

  std::shared_ptr<const graphql::ResponseBatch> out = answer;
  // HTTP/2 forbids the Connection header, which an origin's HTTP/1 answer may carry. The header
  // map is shared and const, so it is removed from a copy, and the answer is copied as well to
  // point to the new map.
  if (r.ProtoAtLeast(2, 0) && answer->Header && answer->Header->Has("Connection")) {
    auto copy = std::make_shared<graphql::ResponseBatch>(*answer);
    auto header = std::make_shared<platform::Header>(*answer->Header);
    header->Del("Connection");
    copy->Header = std::move(header);
    out = std::move(copy);
  }

  auto writer = std::make_shared<writeResponseHTTPHandler>(out, type, batch);
  // The gzip layer writes into ow, so the overrides are applied after the headers it sets and win
  // over them. The handler returned by the middleware is a temporary that lives until the awaited
  // call has finished.
  co_await s.gzipMiddleware(writer)->ServeHTTP(ow, r);
  co_return true;
}

// Gives each query the configured strip set and takes blacklisted names out of what the client
// asked to include. With the default blacklist, a request for cacheControl and tracing keeps
// cacheControl and logs a warning for tracing.
void httpHandler::filterExtensions(const Settings& s, graphql::QueryBatch& batch) {
  for (const auto& q : batch.Queries) {
    if (!q) continue;
    q->StripExtensions = s.stripExtensions;
    // A null set means the client named no extensions, and it stays null. If every requested name
    // is blacklisted, the query ends up with an empty set instead.
    if (!q->IncludeExtensions) continue;
    auto kept = std::make_shared<ExtensionSet>();
    for (const std::string& name : *q->IncludeExtensions) {
      if (s.blackListedExtensions->count(name) > 0) {
        log().Warn("Client requested blacklisted extension.", {{"extension", name}});
      } else {
        kept->insert(name);
      }
    }
    q->IncludeExtensions = std::move(kept);
  }
}

}  // namespace vorund::frontend
