/*
 * Turns an origin's body into a Response and a Response back into the map written to clients.
 * ResponseFromBytes picks the decoder by Content-Type; ReadValue yields one Value, TakeWire moves
 * its parts into a WireResponse, FromWire builds the Response, and parse then derives the error
 * records, the tracing and the cache scope and age. A body that fails before parse ends in
 * NewErrorResponse, so the caller still gets an answer. The derived fields hold nothing useful
 * until parse has run, while the writers work from the raw maps.
 */
#include "graphql/response.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "cbor/cbor.h"
#include "logging/logger.h"
#include "platform/json/reader.h"

namespace vorund::graphql {
namespace {

namespace json = platform::json;

logging::Logger& Log() { return logging::ProcessLogger(); }

bool DebugEnabled() { return Log().Enabled(logging::Level::kDebug); }

// How many bytes of an unusable body are read for the log, and how many of them are shown when
// the body may go on (then followed by "...").
constexpr size_t kBodyLogLimit = 1000;
constexpr size_t kBodyLogShown = 997;

// The map-to-record decoder's options (as json::MapToRecord): keys exactly, then in any letter
// case; floating-point numbers accepted for integer fields with the fraction dropped; integers
// converted.
json::DecodeOptions ExtensionDecodeOptions() {
  json::DecodeOptions o;
  o.fold_case = true;
  o.weak_numbers = true;
  return o;
}

// An extension's "version" must be the number 1 as a floating-point value: a JSON number or a
// CBOR float, never a CBOR integer.
bool IsVersionOne(const Value* version) {
  return version != nullptr && version->IsNumber() && version->AsNumber() == 1.0;
}

// The version as it is logged: the number, or 0 when it is no floating-point number.
double LoggedVersion(const Value* version) {
  return version != nullptr && version->IsNumber() ? version->AsNumber() : 0.0;
}

const Value* VersionOf(const Value& extension) { return extension.AsMap().Find("version"); }

// The length of the shown part of a logged body: kBodyLogShown bytes, moved back to the start of
// a UTF-8 character that would otherwise be split.
size_t ShownLength(std::string_view body) {
  // Needs more than kBodyLogShown bytes, since body[997] is looked at; the one caller passes
  // kBodyLogLimit bytes. With a three-byte character starting at index 996, index 997 holds a
  // continuation byte, index 996 its lead byte, and 996 bytes are shown.
  size_t cut = kBodyLogShown;
  // Four looks are enough, as a UTF-8 character has at most four bytes.
  for (size_t back = 0; back < 4 && cut > back; ++back) {
    unsigned char c = static_cast<unsigned char>(body[cut - back]);
    if ((c & 0xC0) != 0x80) return cut - back;  // a lead byte or ASCII starts here
  }
  return cut;  // not UTF-8 at this point; cut where the rule says
}

}  // namespace

Result<size_t> StringBodyReader::Read(char* buf, size_t n) {
  size_t k = std::min(n, rest_.size());
  std::memcpy(buf, rest_.data(), k);
  rest_.remove_prefix(k);
  return k;
}

namespace internal {

Result<std::string> ReadAll(BodyReader& body) {
  std::string out;
  constexpr size_t kChunk = 16 * 1024;
  for (;;) {
    size_t at = out.size();
    // Each round grows the string by one chunk, reads straight into the new tail and cuts it back
    // to what arrived. A short read does not end the loop; only a count of 0 does.
    out.resize(at + kChunk);
    auto r = body.Read(out.data() + at, kChunk);
    if (!r.ok()) return r.error();
    out.resize(at + *r);
    if (*r == 0) return out;
  }
}

Result<Value> ReadValue(BodyReader& body, Protocol protocol) {
  // Declared out here because bytes views it when the body had to be read; it must stay alive
  // until the decoder below is done.
  std::string copied;
  std::string_view bytes;
  if (auto held = body.TakeHeld()) {
    bytes = *held;
  } else {
    auto all = ReadAll(body);
    if (!all.ok()) return all.error();
    copied = std::move(*all);
    bytes = copied;
  }
  if (protocol == transport::kJSON) {
    auto read = json::Read(bytes);
    if (!read.ok()) return read.error();
    return std::move(read->value);
  }
  auto read = cbor::Decode(bytes);
  if (!read.ok()) return read.error();
  return std::move(read->value);
}

std::shared_ptr<Response> FromWire(WireResponse&& wire) {
  auto r = std::make_shared<Response>();
  r->Data = std::move(wire.Data);
  r->Errors = std::move(wire.Errors);
  r->Extensions = std::move(wire.Extensions);
  return r;
}

namespace {

Value* FindKey(Map& m, std::string_view key, bool fold_case) {
  // The whole map is searched for the exact key first, so with both "DATA" and "data" present the
  // latter wins whatever their order.
  if (Value* v = m.Find(key)) return v;
  if (!fold_case) return nullptr;
  for (auto& e : m) {
    if (json::EqualFold(e.key, key)) return &e.value;
  }
  return nullptr;
}

void TakeMap(Value* v, Map* out, json::DecodeContext& cx) {
  // An absent or null part is no error and leaves *out untouched. A wrong type is only noted in
  // cx, so TakeWire goes on with the other parts and returns the error at its end.
  if (v == nullptr || v->IsNull()) return;
  if (!v->IsMap()) {
    cx.TypeError(*v, "object");
    return;
  }
  *out = std::move(v->AsMap());
}

}  // namespace

Error TakeWire(Value&& value, Protocol protocol, WireResponse* out) {
  json::DecodeOptions options;
  json::DecodeContext cx(options);
  // A bare null gives an empty WireResponse and no error; ResponseFromBytes then answers with
  // kNoDataOrErrors.
  if (value.IsNull()) return Error();
  if (!value.IsMap()) {
    cx.TypeError(value, "object");
    return cx.error();
  }
  const bool fold = protocol == transport::kJSON;
  Map& m = value.AsMap();
  cx.field = "data";
  TakeMap(FindKey(m, "data", fold), &out->Data, cx);
  cx.field = "errors";
  if (Value* errors = FindKey(m, "errors", fold); errors != nullptr && !errors->IsNull()) {
    if (!errors->IsList()) {
      cx.TypeError(*errors, "array");
    } else {
      out->Errors.clear();
      // One slot per received element keeps the indexes equal: [null, {"message": "x"}] gives two
      // entries, the first an empty map. An element of another type leaves its slot empty too, but
      // counts as a type error.
      out->Errors.resize(errors->AsList().size());
      for (size_t i = 0; i < out->Errors.size(); ++i) {
        TakeMap(&errors->AsList()[i], &out->Errors[i], cx);
      }
    }
  }
  cx.field = "extensions";
  TakeMap(FindKey(m, "extensions", fold), &out->Extensions, cx);
  return cx.error();
}

}  // namespace internal

bool Response::KeepsExtension(const ExtensionFilter& filter, std::string_view name) {
  // The include set wins, so a name in both sets is kept. It is no list of the only names allowed:
  // a name in neither set is kept as well.
  if (filter.include != nullptr && filter.include->find(name) != filter.include->end()) return true;
  return filter.strip == nullptr || filter.strip->find(name) == filter.strip->end();
}

void Response::parse() {
  EndTime = std::chrono::system_clock::now();

  if (!Errors.empty()) {
    json::DecodeOptions options = ExtensionDecodeOptions();
    json::DecodeContext cx(options);
    ParsedErrors.clear();
    // ParsedErrors[i] belongs to Errors[i]. A decoding error is only logged at debug level and
    // removes no record, so both lists keep the same length.
    ParsedErrors.resize(Errors.size());
    for (size_t i = 0; i < Errors.size(); ++i) {
      json::internal::DecodeFields(Errors[i], &ParsedErrors[i], cx, json::Codec<ParsedError>::kSeq);
    }
    if (cx.error() && DebugEnabled())
      Log().Debug("Error decoding errors.", {{"error", cx.error()}});
  }

  // The uncacheable state is set first and the derived values only at the very end, so each early
  // return below leaves scope UNKNOWN and age 0.
  CachePolicy = kScopeUnknown;
  CacheMaxAge = Duration(0);
  if (Extensions.empty()) {
    if (DebugEnabled()) Log().Debug("Parsing response, no extensions");
    return;
  }

  if (const Value* tracing = Extensions.Find("tracing"); tracing != nullptr && tracing->IsMap()) {
    const Value* version = VersionOf(*tracing);
    if (!IsVersionOne(version)) {
      Log().Warn("Invalid tracing version.", {{"version", LoggedVersion(version)}});
    } else {
      SerializedTracing decoded;
      Error e = json::MapToRecord(*tracing, &decoded);
      Tracing = std::move(decoded);
      if (e && DebugEnabled()) {
        Log().Debug("Not recording tracing... tracing is in invalid format.", {{"error", e}});
      }
    }
  }

  // Scope and maximum age from the cache hints.
  const Value* cc = Extensions.Find("cacheControl");
  if (cc == nullptr || !cc->IsMap()) return;
  const Value* version = VersionOf(*cc);
  if (!IsVersionOne(version)) {
    Log().Warn("Invalid cacheControl version.", {{"version", LoggedVersion(version)}});
    return;
  }
  SerializedCacheControl decoded;
  Error e = json::MapToRecord(*cc, &decoded);
  // Stored before the error check, so CacheControl can be set on an answer whose scope stays
  // UNKNOWN. The hints used below are those of this stored record, as decoded has been moved from.
  CacheControl = std::move(decoded);
  if (e) {
    Log().Warn("Not processing cacheControl... cacheControl is in invalid format.", {{"error", e}});
    return;
  }
  const std::vector<SerializedCacheControlHint>& hints = CacheControl->Hints;
  if (hints.empty()) return;

  // Starting at the cap limits larger ages to it. With ages 60, 30 and -5 the minimum goes 60, 30,
  // 0.
  int64_t least = kMaxHintMaxAgeSeconds;
  bool any_max_age = false;
  CacheScope scope = kScopePublic;
  std::set<std::string_view> covered;
  for (const SerializedCacheControlHint& hint : hints) {
    // Comes before the check for an age, so a private hint without "maxAge" still makes the whole
    // answer private.
    if (scope != kScopePrivate && json::EqualFold(hint.Scope, "private")) scope = kScopePrivate;
    if (!hint.MaxAge) continue;
    any_max_age = true;
    // A negative maximum age means the answer may not be kept at all: it counts as 0.
    least = std::min(least, std::max<int64_t>(*hint.MaxAge, 0));
    // Only an aged hint for the root itself, such as ["user"], covers it; ["user", "name"] can
    // lower the age but leaves "user" uncovered. The views point into the stored hints, which must
    // not change while covered is in use.
    if (hint.Path.size() == 1 && hint.Path[0].IsString()) covered.insert(hint.Path[0].AsString());
  }
  // Hints that carry no maximum age at all say nothing about how long the answer may be kept.
  if (!any_max_age) return;
  for (const auto& root : Data) {
    if (covered.count(root.key) == 0) {
      if (DebugEnabled()) {
        Log().Debug(
            "Setting query cacheability to unknown because at least one root has no explicit "
            "cache hint",
            {{"root", root.key}});
      }
      return;
    }
  }
  CacheMaxAge = std::chrono::seconds(least);
  CachePolicy = scope;
}

// Applies the same conditions as WriteMapForm but copies the values into a Map instead of
// streaming them; a change to one needs the same change in the other.
Map Response::getResponseMap(const ExtensionFilter& filter) const {
  Map m;
  if (!Data.empty()) m.Set("data", Value(Data));
  if (!Errors.empty()) {
    List errors;
    errors.reserve(Errors.size());
    for (const Map& e : Errors) errors.emplace_back(e);
    m.Set("errors", Value(std::move(errors)));
  }
  Map extensions;
  for (const auto& e : Extensions) {
    if (KeepsExtension(filter, e.key)) extensions.Set(e.key, e.value);
  }
  if (!extensions.empty()) m.Set("extensions", Value(std::move(extensions)));
  return m;
}

Error Response::WriteTo(Protocol protocol, const ExtensionFilter& filter,
                        transport::Writer& w) const {
  // MapForm holds a pointer to this answer and the filter's set pointers, so the sets must live
  // until Encode returns. The Codec for MapForm leads back to WriteMapForm.
  return transport::Encoder(protocol, &w, kWriteMaxDepth).Encode(internal::MapForm{this, filter});
}

std::shared_ptr<Response> NewErrorResponse(std::string_view message) {
  auto r = std::make_shared<Response>();
  Map error;
  error.Set("message", Value(message));
  r->Errors.push_back(std::move(error));
  // Filled by hand because parse is not run on this answer, and SetCacheHTTPHeaders looks for
  // messages in ParsedErrors, not in Errors.
  ParsedError parsed;
  parsed.Message = std::string(message);
  r->ParsedErrors.push_back(std::move(parsed));
  r->EndTime = std::chrono::system_clock::now();
  return r;
}

std::shared_ptr<Response> ResponseFromBytes(BodyReader& body, std::string_view content_type) {
  Protocol protocol = transport::ProtoFromMime(content_type);
  internal::WireResponse wire;
  if (protocol == transport::kJSON || protocol == transport::kCBOR) {
    const bool is_json = protocol == transport::kJSON;
    auto value = internal::ReadValue(body, protocol);
    // One misfitting part discards the whole answer: for {"data": {"a": 1}, "errors": 5} wire.Data
    // is already filled, yet the error answer is returned.
    Error e = value.ok() ? internal::TakeWire(std::move(*value), protocol, &wire) : value.error();
    if (e) {
      if (is_json) {
        Log().Warn(
            "Could not decode JSON response from origin GraphQL server into expected response "
            "format. This means that your GraphQL origin is likely either not responding with "
            "JSON or its responses are not valid GraphQL responses.",
            {{"error", e}});
        return NewErrorResponse("Error decoding JSON response from origin");
      }
      Log().Warn("Error reading CBOR response from origin.", {{"error", e}});
      return NewErrorResponse("Error decoding CBOR response from origin");
    }
  } else {
    std::string head(kBodyLogLimit, '\0');
    size_t got = 0;
    Error read_error;
    // Read may give fewer bytes than asked for, so the loop runs until the log limit, the end of
    // the body or an error. The rest of a longer body stays unread.
    while (got < kBodyLogLimit) {
      auto r = body.Read(head.data() + got, kBodyLogLimit - got);
      if (!r.ok()) {
        read_error = r.error();
        break;
      }
      if (*r == 0) break;
      got += *r;
    }
    head.resize(got);
    logging::Fields fields{{"content-type", content_type}};
    if (read_error) {
      fields.push_back({"error", Error::Wrap("Reading body failed", read_error)});
    } else if (got == kBodyLogLimit) {
      // A body of exactly 1000 bytes is shortened as well, since the loop stopped without seeing
      // its end.
      head.resize(ShownLength(head));
      head += "...";
      fields.push_back({"response-body", std::move(head)});
    } else {
      fields.push_back({"response-body", std::move(head)});
    }
    Log().Warn(
        "Received unsupported Content-Type from origin GraphQL server. This often occurs when a "
        "GraphQL server throws an error and sends that error as `text/plain` instead of "
        "embedding it within a GraphQL error. Check to make sure any errors encountered during "
        "resolver execution and middleware processing are translated into the GraphQL errors "
        "field. This could also be caused by an inaccurate Content-Type header.",
        fields);
    return NewErrorResponse("Unsupported Content-Type from origin: " + std::string(content_type));
  }

  // An answer with nothing but extensions counts as empty, and its extensions are never parsed.
  if (wire.Data.empty() && wire.Errors.empty()) return NewErrorResponse(kNoDataOrErrors);
  auto response = internal::FromWire(std::move(wire));
  response->parse();
  return response;
}

std::shared_ptr<Response> ResponseFromBytes(std::string_view body, std::string_view content_type) {
  StringBodyReader reader(body);
  return ResponseFromBytes(reader, content_type);
}

}  // namespace vorund::graphql
