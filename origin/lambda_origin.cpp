/*
 * Carries GraphQL query batches and plain HTTP requests to an AWS Lambda function as API Gateway
 * proxy events, and turns the function's JSON answers back into responses. Query and ProxyHTTP
 * each take one settings snapshot, build an apiGatewayRequest and share invokeLambdaFunction,
 * which serialises it, calls with a deadline and decodes the answer. After that, the query path
 * also undoes Content-Encoding, while the proxy path leaves it for the client. SetConfig must
 * accept a configuration before either runs, as it creates the Lambda client. It swaps in a new
 * settings object under a mutex, so calls in flight keep the old one.
 */
#include "origin/lambda_origin.h"

#include <zlib.h>

#include <cmath>
#include <utility>

#include "logging/logger.h"
#include "origin/http_origin.h"
#include "origin/origins.h"
#include "origin/wrappers.h"
#include "platform/ascii/ascii.h"
#include "platform/json/reader.h"
#include "platform/json/record.h"
#include "platform/json/writer.h"
#include "platform/mediatype/mediatype.h"
#include "transport/encoding.h"

namespace vorund::origin {
namespace {

namespace json = platform::json;
using platform::ascii::EqualFold;

constexpr std::string_view kResponseFormatDoc =
    "https://docs.aws.amazon.com/apigateway/latest/developerguide/"
    "set-up-lambda-proxy-integrations.html#api-gateway-simple-proxy-for-lambda-output-format";

// The most body a function's answer may decode to.
constexpr size_t kMaxDecodedBody = vorundtls::kMaxWholeBodyBytes;

// Returns a view into the storage of s, so the result must be copied if it has to outlive that
// text. Input made only of whitespace gives an empty view.
std::string_view TrimSpace(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// Ignores letter case, so "set-cookie" matches "Set-Cookie" when the redaction code asks.
bool OneOf(std::string_view name, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names) {
    if (EqualFold(name, n)) return true;
  }
  return false;
}

void WriteStringMap(json::Writer& w, std::string_view key,
                    const std::map<std::string, std::string>& m,
                    std::initializer_list<std::string_view> blanked) {
  // An empty map leaves its member out altogether instead of writing an empty object.
  if (m.empty()) return;
  w.Key(key);
  w.BeginMap(m.size());
  for (const auto& [name, value] : m) {
    w.Key(name);
    // A blanked name keeps its key and loses only its value, so a log still shows that the header
    // was there.
    w.String(OneOf(name, blanked) ? std::string_view("") : std::string_view(value));
  }
  w.EndMap();
}

// The member of an answer object under this name: exactly, else in any letter case.
const json::Value* Member(const json::Map& m, std::string_view name) {
  // The exact spelling wins; only without it does the first key that matches in another case
  // count. An answer with just "StatusCode" is therefore found under "statusCode".
  if (const json::Value* v = m.Find(name)) return v;
  for (const auto& [key, value] : m) {
    if (EqualFold(key, name)) return &value;
  }
  return nullptr;
}

// Inflates gzip (wbits 16 + 15) or raw DEFLATE (-15) data.
Result<std::string> Inflate(std::string_view data, int wbits, std::string_view what) {
  z_stream zs{};
  if (inflateInit2(&zs, wbits) != Z_OK) return Error::New(std::string(what) + ": cannot initialise");
  std::string out;
  // zlib declares next_in without const, but inflate only reads from it, so the cast doesn't put
  // the caller's data at risk.
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  char buf[16384];
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    // Empty input ends here: inflate can make no progress and returns Z_BUF_ERROR, which is
    // reported as an unexpected EOF. From here on, each way out of the function has to call
    // inflateEnd, or the stream's memory leaks.
    if (rc != Z_OK && rc != Z_STREAM_END) {
      const std::string msg = zs.msg != nullptr ? zs.msg : (rc == Z_BUF_ERROR ? "unexpected EOF" : "invalid data");
      inflateEnd(&zs);
      return Error::New(std::string(what) + ": " + msg);
    }
    out.append(buf, sizeof buf - zs.avail_out);
    // Checked after each chunk of at most 16384 bytes, so a small input that expands enormously is
    // stopped at most one chunk past the limit instead of filling memory.
    if (out.size() > kMaxDecodedBody) {
      inflateEnd(&zs);
      return Error::New(std::string(what) + ": body larger than " + std::to_string(kMaxDecodedBody) + " bytes");
    }
    // With no input left and room still in the buffer, inflate has nothing more to give, yet the
    // end marker never came: the data is cut short. A full buffer (avail_out of 0) proves nothing,
    // since more output may be pending, so the loop goes round again.
    if (rc == Z_OK && zs.avail_in == 0 && zs.avail_out != 0) {
      inflateEnd(&zs);
      return Error::New(std::string(what) + ": unexpected EOF");
    }
  }
  inflateEnd(&zs);
  return out;
}

Result<std::string> Base64Decode(std::string_view text) {
  std::vector<uint8_t> bytes;
  if (!json::DecodeBase64(text, &bytes)) return Error::New("illegal base64 data in body");
  return std::string(bytes.begin(), bytes.end());
}

// The media types whose bodies travel as text in HTTP mode.
bool IsTextBody(const std::string& content_type) {
  Result<platform::MediaType> mt = platform::ParseMediaType(content_type);
  // A Content-Type that doesn't parse counts as not text, so ProxyHTTP sends such a body as
  // Base64.
  return mt.ok() && (mt->type == "application/json" || mt->type == "application/xml");
}

// A Lambda's answer status that can be written as an HTTP status.
bool WritableStatus(int code) { return code >= 100 && code <= 999; }

}  // namespace

// Members with empty values are left out, so a query event, which sets no path or query
// parameters, carries neither. With redact set, the text is meant for logs: credential headers are
// blanked and the rest stays the same.
std::string writeAPIGatewayRequest(const apiGatewayRequest& r, bool redact) {
  std::string out;
  out.reserve(256 + r.body.size());
  json::Writer w(&out, json::kDefaultMaxDepth);
  w.BeginMap(0);
  if (!r.path.empty()) {
    w.Key("path");
    w.String(r.path);
  }
  if (!r.httpMethod.empty()) {
    w.Key("httpMethod");
    w.String(r.httpMethod);
  }
  if (redact) {
    WriteStringMap(w, "headers", r.headers, {"Authorization", "Proxy-Authorization", "Cookie"});
  } else {
    WriteStringMap(w, "headers", r.headers, {});
  }
  WriteStringMap(w, "queryStringParameters", r.queryStringParameters, {});
  if (!r.body.empty()) {
    w.Key("body");
    w.String(r.body);
  }
  // Written even when false, unlike the members above.
  w.Key("isBase64Encoded");
  w.Bool(r.isBase64Encoded);
  w.EndMap();
  return out;
}

// Reads the answer leniently in two ways: member names match in any letter case, and a null member
// counts as absent and keeps the default of apiGatewayResponse. A member of the wrong type fails
// the whole answer. Unknown members are ignored.
Result<apiGatewayResponse> decodeAPIGatewayResponse(std::string_view payload) {
  Result<json::Value> doc = json::Parse(payload);
  if (!doc.ok()) return Error::Wrap("decoding lambda response", doc.error());
  if (!doc->IsMap()) return Error::New("decoding lambda response: not a JSON object");
  const json::Map& m = doc->AsMap();
  apiGatewayResponse r;
  auto wrong = [](std::string_view member, std::string_view want) {
    return Error::New("decoding lambda response: " + std::string(member) + " is not " +
                      std::string(want));
  };
  if (const json::Value* v = Member(m, "isBase64Encoded"); v != nullptr && !v->IsNull()) {
    if (!v->IsBool()) return wrong("isBase64Encoded", "a boolean");
    r.isBase64Encoded = v->AsBool();
  }
  if (const json::Value* v = Member(m, "statusCode"); v != nullptr && !v->IsNull()) {
    if (!v->IsNumber()) return wrong("statusCode", "an integer");
    const double d = v->AsNumber();
    // JSON numbers arrive as doubles: 200.0 passes, 200.5 is refused. The range has to be checked
    // before the cast below, because converting a double that doesn't fit into an int is undefined
    // behaviour. Whether the number is a usable HTTP status is left to the callers.
    if (d != std::floor(d) || d < -2147483648.0 || d > 2147483647.0) {
      return wrong("statusCode", "an integer");
    }
    r.statusCode = static_cast<int>(d);
  }
  if (const json::Value* v = Member(m, "headers"); v != nullptr && !v->IsNull()) {
    if (!v->IsMap()) return wrong("headers", "an object of strings");
    for (const auto& [name, value] : v->AsMap()) {
      // A null header is dropped, while a number or list as a header value fails the answer.
      if (value.IsNull()) continue;
      if (!value.IsString()) return wrong("headers", "an object of strings");
      r.headers[name] = value.AsString();
    }
  }
  if (const json::Value* v = Member(m, "body"); v != nullptr && !v->IsNull()) {
    if (!v->IsString()) return wrong("body", "a string");
    r.body = v->AsString();
  }
  return r;
}

// Gives the answer as JSON for the debug log, or nothing when the payload doesn't parse: text that
// can't be parsed can't be redacted either, so the caller logs none of it.
std::optional<std::string> redactedResponseText(std::string_view payload) {
  Result<json::Value> doc = json::Parse(payload);
  if (!doc.ok()) return std::nullopt;
  if (doc->IsMap()) {
    for (auto& [key, value] : doc->AsMap()) {
      // Goes through all keys instead of stopping at the first match, so an answer with both
      // "headers" and "Headers" has both blanked.
      if (!EqualFold(key, "headers") || !value.IsMap()) continue;
      for (auto& [name, v] : value.AsMap()) {
        if (OneOf(name, {"Set-Cookie", "Authorization", "Cookie"}) && v.IsString()) v = json::Value("");
      }
    }
  }
  Result<std::string> text = json::ToJSON(*doc);
  if (!text.ok()) return std::nullopt;
  return std::string(TrimSpace(*text));
}

// Returns the body in plain form by undoing the layers from the outside in: first Base64, which
// the JSON string needed, then the Content-Encoding the function applied. Reversing the two would
// hand Base64 text to zlib. Changes r.headers on success, so callers should read the headers
// afterwards.
Result<std::string> getReader(apiGatewayResponse& r) {
  std::string body;
  if (r.isBase64Encoded) {
    Result<std::string> decoded = Base64Decode(r.body);
    if (!decoded.ok()) return decoded.error();
    body = std::move(*decoded);
  } else {
    body = r.body;
  }
  auto encoding = r.headers.find("Content-Encoding");
  if (encoding != r.headers.end()) {
    // A copy, so that it doesn't depend on the map entry erased below.
    const std::string value = encoding->second;
    if (value == "gzip") {
      Result<std::string> inflated = Inflate(body, 16 + MAX_WBITS, "gzip");
      if (!inflated.ok()) return inflated.error();
      body = std::move(*inflated);
    } else if (value == "deflate") {
      Result<std::string> inflated = Inflate(body, -MAX_WBITS, "flate");
      if (!inflated.ok()) return inflated.error();
      body = std::move(*inflated);
    } else if (!value.empty() && value != "identity") {
      // Only a single known coding is handled; a list such as "gzip, deflate" ends up here as
      // well.
      return Error::New("Unsupported Content-Encoding " + value);
    }
    // The body is plain now, so the header must go, or whoever reads the response headers would
    // try to decode it a second time. Empty and "identity" values are removed too.
    r.headers.erase(encoding);
  }
  return body;
}

void addXForwardedProto(std::map<std::string, std::string>& headers) {
  auto it = headers.find("X-Forwarded-Proto");
  if (it != headers.end()) {
    // Adds this hop to the values of earlier proxies: "http" becomes "http, https". Without an
    // earlier value, the header is just "https".
    it->second += ", https";
  } else {
    headers["X-Forwarded-Proto"] = "https";
  }
}

// Splits at each colon and checks the fixed fields.
// "arn:aws:lambda:us-east-1:123456789012:function:resize:prod" gives eight parts: region
// us-east-1, function resize, qualifier prod. Without ":prod" there are seven and the qualifier
// stays unset. The account number isn't looked at, and a partition other than "aws" gives nothing.
std::optional<lambdaARN> parseLambdaARN(std::string_view arn) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t at = arn.find(':', start);
    parts.push_back(arn.substr(start, at == std::string_view::npos ? arn.npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  if (parts.size() < 7 || parts.size() > 8 || parts[0] != "arn" || parts[1] != "aws" ||
      parts[2] != "lambda" || parts[5] != "function") {
    return std::nullopt;
  }
  lambdaARN out;
  out.region = parts[3];
  out.functionName = parts[6];
  if (parts.size() == 8) out.functionQualifier = parts[7];
  return out;
}

lambdaOrigin::lambdaOrigin(std::shared_ptr<vorundtls::Client> client, std::string proxyVersion,
                           ClientFactory makeClient)
    : client_(std::move(client)),
      proxyVersion_(std::move(proxyVersion)),
      makeClient_(std::move(makeClient)),
      settings_(std::make_shared<const lambdaOriginSettings>()) {}

// Hands out a shared snapshot. The published object is const and is replaced, not changed, so a
// caller can use it across suspensions without holding the lock.
std::shared_ptr<const lambdaOriginSettings> lambdaOrigin::settings() const {
  std::lock_guard lock(configMu_);
  return settings_;
}

void lambdaOrigin::SetConfig(const OriginConfig& config) {
  const OriginConfig::Lambda& lambda = config.lambda();
  // Works on a private copy, so readers see either all of the old settings or all of the new, and
  // an early return discards the changes made so far.
  auto s = std::make_shared<lambdaOriginSettings>(*settings());
  // A missing, unreadable or non-positive timeout falls back to the default, not to the value of
  // the previous configuration.
  s->localTimeout = defaultTimeout;
  if (config.has_requesttimeout()) {
    Result<std::chrono::nanoseconds> d = DurationFromProto(config.requesttimeout());
    if (d.ok() && d->count() > 0) s->localTimeout = *d;
  }
  s->proto = config.requesttype();
  const std::optional<lambdaARN> arn = parseLambdaARN(lambda.functionarn());
  if (!arn) {
    // The configuration check refuses such an ARN; should one get here, nothing changes.
    logging::ProcessLogger().Error("Error applying origin config, keeping the previous one.",
                                   {{"name", config.name()},
                                    {"error", "functionArn could not be parsed as a Lambda ARN"}});
    return;
  }
  s->functionName = arn->functionName;
  s->functionQualifier = arn->functionQualifier;
  // The client depends only on region and keys. A new function name, qualifier or timeout reuses
  // the existing client; the first call builds one because there is none yet.
  if (!s->lambda || s->awsRegion != arn->region ||
      s->awsAccessKeyID != lambda.awsaccesskeyid() ||
      s->awsSecretAccessKey != lambda.awssecretaccesskey()) {
    const platform::sigv4::Credentials keys{lambda.awsaccesskeyid(), lambda.awssecretaccesskey(),
                                            ""};
    if (makeClient_) {
      s->lambda = makeClient_(arn->region, keys);
    } else {
      s->lambda = std::make_shared<platform::awslambda::HTTPLambdaClient>(arn->region, keys,
                                                                          client_->transport());
    }
    s->awsRegion = arn->region;
    s->awsAccessKeyID = lambda.awsaccesskeyid();
    s->awsSecretAccessKey = lambda.awssecretaccesskey();
  }
  std::lock_guard lock(configMu_);
  settings_ = std::move(s);
}

// Both arguments are references held across a suspension, so the caller has to keep them alive
// until the task finishes. Both callers do so by awaiting it at once with objects from their own
// frames.
Task<Result<apiGatewayResponse>> lambdaOrigin::invokeLambdaFunction(
    const lambdaOriginSettings& s, const apiGatewayRequest& payload) {
  logging::Logger& log = logging::ProcessLogger();
  // Strings only: writing cannot fail.
  std::string text = writeAPIGatewayRequest(payload);
  if (log.Enabled(logging::Level::kDebug)) {
    log.Debug("Generated lambda request.",
              {{"request", std::string(TrimSpace(writeAPIGatewayRequest(payload, true)))}});
  }
  // An absolute point in time, fixed before the call starts, so the configured timeout covers the
  // whole invocation.
  const auto deadline = platform::io::Clock::now() +
                        std::chrono::duration_cast<platform::io::Clock::duration>(s.localTimeout);
  Result<std::string> answer =
      co_await s.lambda->Invoke(s.functionName, s.functionQualifier, std::move(text), deadline);
  if (!answer.ok()) {
    log.Error("Error invoking lambda function", {{"error", answer.error()}});
    co_return Error::Wrap("unable to invoke lambda function", answer.error());
  }
  Result<apiGatewayResponse> decoded = decodeAPIGatewayResponse(*answer);
  // Logged before the caller sees whether decoding worked, so an answer that is valid JSON but has
  // the wrong shape still shows up in the debug log.
  if (log.Enabled(logging::Level::kDebug)) {
    std::optional<std::string> shown = redactedResponseText(*answer);
    if (shown) log.Debug("Received lambda response.", {{"response", *shown}});
  }
  co_return decoded;
}

Task<graphql::ResponseBatch> lambdaOrigin::Query(std::shared_ptr<const graphql::QueryBatch> batch) {
  // Awaiting here, rather than returning the inner task, keeps the shared pointer in this
  // coroutine's frame, and with it the batch that processQueryBatch holds by reference.
  graphql::ResponseBatch result = co_await processQueryBatch(*batch);
  co_return result;
}

Task<graphql::ResponseBatch> lambdaOrigin::processQueryBatch(const graphql::QueryBatch& batch) {
  // One snapshot serves the whole call, so the encoding, function name and client belong together
  // even if SetConfig runs meanwhile.
  std::shared_ptr<const lambdaOriginSettings> s = settings();
  logging::Logger& log = logging::ProcessLogger();

  std::string encoded;
  transport::StringWriter writer(&encoded);
  if (Error err = batch.WriteTo(s->proto, writer)) {
    log.Warn("Error serializing query.", {{"error", err}});
    co_return graphql::NewInternalErrorResponseBatch(
        Error::Wrap("unable to serialize query for origin", err));
  }
  apiGatewayRequest request;
  request.httpMethod = "POST";
  for (const auto& [name, values] : *batch.Header) {
    // The event has one string per header, so only the first value is sent; ProxyHTTP takes the
    // last one instead.
    if (!values.empty()) request.headers[name] = values.front();
  }
  auto mime = transport::ProtoMap().find(s->proto);
  // Set after the copy above, so these two replace any values the client sent under the same keys.
  // An encoding missing from ProtoMap gives an empty type.
  request.headers["Content-Type"] = mime == transport::ProtoMap().end() ? "" : mime->second;
  request.headers["X-Lorvan-Vorund"] = vorundHeader("graphql", proxyVersion_);
  if (batch.Secure) addXForwardedProto(request.headers);
  if (s->proto == transport::kCBOR) {
    // Binary: only Base64 carries it intact in a JSON string.
    json::AppendBase64(&request.body, encoded);
    request.isBase64Encoded = true;
  } else {
    request.body = std::string(TrimSpace(encoded));
  }

  Result<apiGatewayResponse> answer = co_await invokeLambdaFunction(*s, request);
  if (!answer.ok()) co_return graphql::NewInternalErrorResponseBatch(answer.error());
  // A GraphQL answer can't be empty, so this is an error here, whereas ProxyHTTP lets an empty
  // body through.
  if (answer->body.empty()) {
    co_return graphql::NewInternalErrorResponseBatch(Error::New(
        "lambda response did not include \"body\", expected " + std::string(kResponseFormatDoc)));
  }
  // A status of 0 passes and becomes 200 below; 42 or 1000 is refused.
  if (!WritableStatus(answer->statusCode) && answer->statusCode != 0) {
    co_return graphql::NewInternalErrorResponseBatch(Error::New(
        "lambda response has statusCode " + std::to_string(answer->statusCode) +
        ", which is no HTTP status"));
  }
  // Has to run before the headers are copied, as it removes Content-Encoding from them.
  Result<std::string> body = getReader(*answer);
  if (!body.ok()) co_return graphql::NewInternalErrorResponseBatch(body.error());

  auto header = std::make_shared<platform::Header>();
  for (const auto& [name, value] : answer->headers) header->Set(name, value);
  std::string content_type = header->Get("Content-Type");
  // A function that names no Content-Type is taken to answer in the encoding it was asked in.
  if (content_type.empty()) content_type = mime == transport::ProtoMap().end() ? "" : mime->second;
  graphql::ResponseBatch result =
      graphql::ResponseBatchFromBytes(*body, content_type, batch.Batched);
  std::shared_ptr<const platform::Header> shared = header;
  result.Header = shared;
  result.Code = answer->statusCode == 0 ? 200 : answer->statusCode;
  result.Status.clear();
  result.ApplyCacheHTTPHeaders("POST", *batch.Header, answer->statusCode, *shared);
  co_return result;
}

Task<void> lambdaOrigin::ProxyHTTP(vorundhttp::ResponseWriter& w, vorundhttp::Request& r) {
  std::shared_ptr<const lambdaOriginSettings> s = settings();
  logging::Logger& log = logging::ProcessLogger();

  apiGatewayRequest request;
  for (const auto& [name, values] : r.header) {
    if (!values.empty()) request.headers[name] = values.back();
  }
  request.headers["X-Lorvan-Vorund"] = vorundHeader("http-proxy", proxyVersion_);
  if (r.tls) addXForwardedProto(request.headers);
  request.httpMethod = r.method;
  request.path = r.url.path;
  for (const auto& [name, values] : r.url.Query()) {
    if (!values.empty()) request.queryStringParameters[name] = values.back();
  }
  // The request body is read whole, since it has to fit in one JSON event; the limit for decoded
  // answers applies here too.
  Result<std::string> body = co_await r.body().ReadAll(kMaxDecodedBody);
  if (!body.ok()) {
    log.Warn("Invalid request.", {{"error", body.error()}});
    co_await vorundhttp::WriteError(w, "Bad request", 400);
    co_return;
  }
  if (IsTextBody(r.header.Get("Content-Type"))) {
    request.body = std::move(*body);
  } else {
    // A JSON string can't carry arbitrary bytes, so a body not known to be text goes as Base64,
    // with the flag telling the function to decode it.
    json::AppendBase64(&request.body, *body);
    request.isBase64Encoded = true;
  }

  Result<apiGatewayResponse> answer = co_await invokeLambdaFunction(*s, request);
  // An unusable status is turned into an error, so it takes the same 502 path as a failed call.
  if (answer.ok() && !WritableStatus(answer->statusCode) && answer->statusCode != 0) {
    answer = Error::New("lambda response has statusCode " + std::to_string(answer->statusCode) +
                        ", which is no HTTP status");
  }
  if (!answer.ok()) {
    log.Warn("Invalid request.", {{"error", answer.error()}});
    co_await vorundhttp::WriteError(w, "Bad gateway", 502);
    co_return;
  }

  // Headers have to be in place before WriteHeader sends them. Content-Encoding is passed on as it
  // is, because the body below is only freed from Base64 and stays compressed for the client.
  for (const auto& [name, value] : answer->headers) w.Header().Set(name, value);
  std::string out;
  Error failure;
  if (answer->isBase64Encoded) {
    Result<std::string> decoded = Base64Decode(answer->body);
    if (decoded.ok()) {
      out = std::move(*decoded);
    } else {
      failure = decoded.error();
    }
  } else {
    out = std::move(answer->body);
  }
  w.WriteHeader(answer->statusCode == 0 ? 200 : answer->statusCode);
  if (!failure && !out.empty()) {
    Result<size_t> written = co_await w.Write(out);
    if (!written.ok()) failure = written.error();
  }
  if (failure) log.Warn("Invalid response from Lambda.", {{"error", failure}});
}

// Builds the chain from the inside out: batchingOrigin wraps rateLimitedOrigin, which wraps the
// lambdaOrigin. The configuration goes in at the outermost layer, and callers only get to hold
// that one.
std::shared_ptr<Origin> newLambdaOrigin(const OriginConfig& config, std::string proxyVersion) {
  auto client = vorundtls::NewHTTPClient();
  auto proper = std::make_shared<lambdaOrigin>(std::move(client), std::move(proxyVersion));
  auto limited = std::make_shared<rateLimitedOrigin>(std::move(proper));
  auto outer = std::make_shared<batchingOrigin>(std::move(limited));
  outer->SetConfig(config);
  return outer;
}

}  // namespace vorund::origin
