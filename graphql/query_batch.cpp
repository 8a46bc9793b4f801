#include "graphql/query_batch.h"

#include <chrono>
#include <string>
#include <string_view>
#include <utility>

#include "logging/logger.h"
#include "platform/ascii/ascii.h"
#include "platform/cachecontrol/cachecontrol.h"
#include "platform/json/reader.h"
#include "platform/json/record.h"
#include "platform/mediatype/mediatype.h"
#include "platform/memo/decoded_memo.h"
#include "platform/utf8/utf8.h"

namespace vorund::graphql {

namespace {

using platform::json::Map;
using platform::json::Value;

logging::Logger& Log() { return logging::ProcessLogger(); }

constexpr std::string_view kPeekError = "error peeking at request";
constexpr std::string_view kJSONError =
    "error decoding JSON. This likely means that the GraphQL request was malformatted.";
constexpr std::string_view kCBORError = "error decoding CBOR";

// What peeking at a body that ends before its first character gives: the reader's
// plain end of input.
const Error& ErrBodyEOF() {
  static const Error e = Error::New("EOF");
  return e;
}

// A request body read to its end, or as far as it could be read.
struct Body {
  std::string bytes;
  Error error;  // the read failure, if any
};

// A query that stands for a list element or a body without any query text.
std::shared_ptr<Query> NotFoundQuery(Time start) {
  auto q = std::make_shared<Query>();
  q->StartTime = start;
  q->ParseError = graphqlerr::QueryNotFoundError();
  return q;
}

std::shared_ptr<QueryBatch> BatchOf(std::vector<std::shared_ptr<Query>> queries, bool batched) {
  auto b = std::make_shared<QueryBatch>();
  b->Queries = std::move(queries);
  b->Batched = batched;
  return b;
}

QueryBatchResult Failure(Error e) {
  QueryBatchResult r;
  r.error = std::move(e);
  return r;
}

// The first character of `bytes` that is neither NUL nor white space and its offset; false
// when there is none. A byte that starts no well-formed UTF-8 sequence counts as a character of
// its own (it is neither).
bool PeekFirst(std::string_view bytes, unsigned* out, size_t* offset) {
  size_t at = 0;
  while (at < bytes.size()) {
    const platform::utf8::DecodedRune r = platform::utf8::DecodeRune(bytes.substr(at));
    if (r.rune != 0 && !platform::utf8::IsSpace(r.rune)) {
      *out = r.rune;
      *offset = at;
      return true;
    }
    at += r.width;
  }
  return false;
}

// A list of wire records into queries. Elements with syntax errors stay with their errors,
// elements without a query become "query not found", elements that fail otherwise (a hash
// mismatch) are left out with a warning.
QueryBatchResult BatchedQuery(std::vector<SerializedQuery> list, Time start) {
  std::vector<std::shared_ptr<Query>> queries;
  queries.reserve(list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    QueryResult r = QueryFromSerializedQuery(std::move(list[i]));
    if (!r.error) {
      queries.push_back(std::move(r.query));
    } else if (r.parse_error) {
      r.query->ParseError = std::move(r.parse_error);
      queries.push_back(std::move(r.query));
    } else if (r.error.Is(ErrNoQuery())) {
      queries.push_back(NotFoundQuery(start));
    } else {
      Log().Warn("Error parsing query.", {{"error", r.error}, {"queryIndex", i}});
    }
  }
  QueryBatchResult out;
  out.batch = BatchOf(std::move(queries), true);
  return out;
}

// One wire record from a JSON or CBOR body.
QueryBatchResult SingleQuery(SerializedQuery sq, Time start) {
  QueryBatchResult out;
  QueryResult r = QueryFromSerializedQuery(std::move(sq));
  if (!r.error) {
    out.batch = BatchOf({std::move(r.query)}, false);
  } else if (r.parse_error) {
    out.batch = BatchOf({std::move(r.query)}, false);
    out.error = std::move(r.error);
    out.parse_error = std::move(r.parse_error);
  } else if (r.error.Is(ErrNoQuery())) {
    out.batch = BatchOf({NotFoundQuery(start)}, false);
  } else {
    out.batch = BatchOf({}, false);
    out.error = std::move(r.error);
  }
  return out;
}

// A GET parameter that must hold a JSON object (or null, which leaves `out` empty).
Error ReadObjectParameter(std::string_view text, Map* out) {
  auto v = platform::json::Parse(text);
  if (!v.ok()) return v.error();
  return platform::json::Decode(*v, out);
}

QueryBatchResult DecodeGET(const platform::URLValues& params) {
  SerializedQuery sq;
  sq.Query = params.Get("query");
  if (std::string v = params.Get("variables"); !v.empty()) {
    if (Error e = ReadObjectParameter(v, &sq.Variables)) return Failure(std::move(e));
  }
  sq.OperationName = params.Get("operationName");
  if (std::string v = params.Get("extensions"); !v.empty()) {
    if (Error e = ReadObjectParameter(v, &sq.Extensions)) return Failure(std::move(e));
  }
  QueryResult r = QueryFromSerializedQuery(std::move(sq));
  if (r.error) {
    QueryBatchResult out = Failure(std::move(r.error));
    out.parse_error = std::move(r.parse_error);
    return out;
  }
  QueryBatchResult out;
  out.batch = BatchOf({std::move(r.query)}, false);
  return out;
}

QueryBatchResult DecodeJSON(Body& body, Time start) {
  unsigned first;
  size_t offset;
  if (!PeekFirst(body.bytes, &first, &offset)) {
    return Failure(Error::Wrap(kPeekError, body.error ? body.error : ErrBodyEOF()));
  }
  if (first != '[' && first != '{') {
    QueryBatchResult out;
    out.batch = BatchOf({NotFoundQuery(start)}, false);
    return out;
  }
  if (body.error) return Failure(Error::Wrap(kJSONError, body.error));
  // The NUL and white-space characters looked past are consumed: one value is read from the
  // first other character, and whatever follows it is ignored.
  const std::string_view value = std::string_view(body.bytes).substr(offset);
  if (first == '[') {
    std::vector<SerializedQuery> list;
    if (Error e = platform::json::ReadTyped(value, &list)) {
      return Failure(Error::Wrap(kJSONError, e));
    }
    return BatchedQuery(std::move(list), start);
  }
  // Clients send the same body again and again; this thread's last decodings are copied
  // instead of parsing it anew.
  thread_local platform::DecodedMemo<SerializedQuery> recent;
  SerializedQuery sq;
  auto read = [](std::string_view text, SerializedQuery* out) {
    return platform::json::ReadTyped(text, out);
  };
  Result<SerializedQuery*> got = recent.Get(value, value, read, &sq);
  if (!got.ok()) return Failure(Error::Wrap(kJSONError, got.error()));
  if (*got != &sq) sq = **got;
  return SingleQuery(std::move(sq), start);
}

QueryBatchResult DecodeCBOR(Body& body, Time start) {
  if (body.bytes.empty()) {
    return Failure(Error::Wrap(kPeekError, body.error ? body.error : ErrBodyEOF()));
  }
  if (body.error) return Failure(Error::Wrap(kCBORError, body.error));
  auto first = static_cast<unsigned char>(body.bytes[0]);
  transport::Decoder decoder = transport::NewDecoder(body.bytes);
  if (first >= 0x80 && first <= 0x9F) {
    std::vector<SerializedQuery> list;
    if (Error e = decoder.Decode(&list)) return Failure(Error::Wrap(kCBORError, e));
    return BatchedQuery(std::move(list), start);
  }
  SerializedQuery sq;
  if (Error e = decoder.Decode(&sq)) return Failure(Error::Wrap(kCBORError, e));
  return SingleQuery(std::move(sq), start);
}

QueryBatchResult DecodeRawGraphQL(Body& body, Time start) {
  if (body.error) return Failure(std::move(body.error));
  SerializedQuery sq;
  sq.Query = std::move(body.bytes);
  QueryResult r = QueryFromSerializedQuery(std::move(sq));
  QueryBatchResult out;
  if (!r.error) {
    out.batch = BatchOf({std::move(r.query)}, false);
  } else if (!r.parse_error && r.error.Is(ErrNoQuery())) {
    out.batch = BatchOf({NotFoundQuery(start)}, false);
  } else {
    out.error = std::move(r.error);
    out.parse_error = std::move(r.parse_error);
  }
  return out;
}

// The request's Cache-Control: a no-cache directive, or a value that does not parse, keeps
// every query of the batch from being answered out of the response cache.
void ApplyRequestCacheControl(const platform::Header& header, QueryBatch& batch) {
  std::string cc = platform::cachecontrol::CacheControlValue(header);
  if (cc.empty()) return;
  auto directives = platform::cachecontrol::ParseRequestCacheControl(cc);
  bool no_cache = true;
  if (!directives.ok()) {
    Log().Debug("Could not parse request Cache-control header",
                {{"error", directives.error()}, {"cc", cc}});
  } else {
    no_cache = directives->no_cache;
  }
  if (!no_cache) return;
  for (auto& q : batch.Queries) q->NoCache = true;
}

void FillHTTPData(const vorundhttp::Request& request, const platform::URLValues& params,
                  QueryBatch& batch) {
  batch.FrontendURL = std::make_shared<const vorundhttp::URL>(request.url);
  batch.Secure = request.tls;
  auto header = std::make_shared<platform::Header>(request.header);
  if (!request.host.empty() && !header->Has("Host")) header->Set("Host", request.host);
  ApplyRequestCacheControl(*header, batch);
  batch.Header = std::move(header);
  auto rest = std::make_shared<platform::URLValues>(params);
  for (std::string_view key : {"query", "variables", "operationName", "extensions"}) {
    rest->Del(key);
  }
  batch.Parameters = std::move(rest);
}

}  // namespace

std::shared_ptr<QueryBatch> QueryBatch::NewBatchWithSameHTTPMetadata(
    std::vector<std::shared_ptr<Query>> queries) const {
  auto b = std::make_shared<QueryBatch>();
  b->Queries = std::move(queries);
  b->Batched = false;
  b->FrontendURL = FrontendURL;
  b->Header = Header;
  b->Parameters = Parameters;
  b->Secure = Secure;
  return b;
}

namespace {

// The wire records of a batch's queries, written as a list without copying them.
struct SerializedList {
  const std::vector<std::shared_ptr<Query>>* queries;
};

}  // namespace
}  // namespace vorund::graphql

namespace vorund::platform::json {

template <>
struct Codec<graphql::SerializedList> {
  static bool Empty(const graphql::SerializedList& l) { return l.queries->empty(); }
  template <class Sink>
  static void Write(const graphql::SerializedList& l, Sink& s) {
    s.BeginList(l.queries->size());
    for (const auto& q : *l.queries) Codec<graphql::SerializedQuery>::Write(q->Serialized, s);
    s.EndList();
  }
};

}  // namespace vorund::platform::json

namespace vorund::graphql {

Error QueryBatch::WriteTo(transport::Protocol protocol, transport::Writer& writer) const {
  if (Batched) {
    return transport::Encoder(protocol, &writer, kQueryWriteMaxDepth)
        .Encode(SerializedList{&Queries});
  }
  if (Queries.empty()) return Error::New("query batch holds no query to write");
  return Queries.front()->WriteTo(protocol, writer);
}

RequestBodyKind BodyKindOf(const vorundhttp::Request& request) {
  if (request.method == "GET") return RequestBodyKind::kNone;
  const std::string& content_type = request.header.Get("Content-Type");
  if (content_type.empty()) return RequestBodyKind::kJSON;
  // The usual bare type needs no parsing.
  if (platform::ascii::EqualFold(content_type, "application/json")) return RequestBodyKind::kJSON;
  auto mt = platform::ParseMediaType(content_type);
  if (!mt.ok()) return RequestBodyKind::kNotGraphQL;
  if (mt->type == "application/cbor") return RequestBodyKind::kCBOR;
  if (mt->type == "application/json") return RequestBodyKind::kJSON;
  if (mt->type == "application/graphql") return RequestBodyKind::kRawGraphQL;
  return RequestBodyKind::kNotGraphQL;
}

QueryBatchResult DecodeQueryBatch(const vorundhttp::Request& request, RequestBodyKind kind,
                                  std::string body, Error body_error, Time start) {
  // Pairs that do not parse are left out; the others count.
  platform::URLValues params = platform::ParseURLQuery(request.url.raw_query).values;
  Body b{std::move(body), std::move(body_error)};
  QueryBatchResult result;
  switch (kind) {
    case RequestBodyKind::kNone:
      result = DecodeGET(params);
      break;
    case RequestBodyKind::kJSON:
      result = DecodeJSON(b, start);
      break;
    case RequestBodyKind::kCBOR:
      result = DecodeCBOR(b, start);
      break;
    case RequestBodyKind::kRawGraphQL:
      result = DecodeRawGraphQL(b, start);
      break;
    case RequestBodyKind::kNotGraphQL:
      return Failure(ErrNoQuery());
  }
  if (result.batch) FillHTTPData(request, params, *result.batch);
  return result;
}

// The largest declared body length reserved in full before any of it arrives.
constexpr int64_t kDeclaredRoom = 1 << 20;

platform::io::Task<QueryBatchResult> QueryBatchFromRequest(vorundhttp::Request& request) {
  const Time start = std::chrono::system_clock::now();
  const RequestBodyKind kind = BodyKindOf(request);
  std::string bytes;
  Error error;
  if (kind != RequestBodyKind::kNone && kind != RequestBodyKind::kNotGraphQL) {
    // Read to the end, or as far as it can be read: the decoders look at what came even when
    // the rest failed. Straight into the string's spare room, without a side buffer.
    // A declared length sizes the string once (one byte more to see the end), so nothing
    // beyond the body is cleared or copied; otherwise it grows from 16 KiB.
    vorundhttp::Body& body = request.body();
    const bool declared = request.content_length >= 0 && request.content_length <= kDeclaredRoom;
    if (declared) bytes.reserve(static_cast<size_t>(request.content_length) + 1);
    for (;;) {
      if (bytes.capacity() - bytes.size() < (declared ? 1 : 4096)) {
        bytes.reserve(std::max<size_t>(16384, bytes.size() * 2));
      }
      const size_t old = bytes.size();
      bytes.resize(bytes.capacity());
      Result<size_t> r = co_await body.Read(bytes.data() + old, bytes.size() - old);
      bytes.resize(old + (r.ok() ? *r : 0));
      if (!r.ok()) {
        error = r.error();
        break;
      }
      if (*r == 0) break;
    }
  }
  co_return DecodeQueryBatch(request, kind, std::move(bytes), std::move(error), start);
}

}  // namespace vorund::graphql
