/*
 * Decodes, merges and writes the answers that travel together in one HTTP body, with their status
 * code and headers. ResponseBatchFromBytes fills Responses, MergeHTTPMetadata folds another
 * batch's code and headers into this one, and WriteHTTPTo sends the result. ApplyCacheHTTPHeaders
 * lowers the ages that came from the cache hints, and SetCacheHTTPHeaders writes the ages it finds
 * into Cache-Control, so the lowering has to come first. Header maps may be shared between
 * batches: they are replaced by changed copies, not altered in place.
 */
#include "graphql/response_batch.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>

#include "logging/logger.h"
#include "platform/ascii/ascii.h"
#include "platform/cachecontrol/cachecontrol.h"

namespace vorund::graphql {
namespace {

namespace json = platform::json;
namespace cc = platform::cachecontrol;
using platform::Header;

logging::Logger& Log() { return logging::ProcessLogger(); }

const Header& OrEmpty(const std::shared_ptr<const Header>& h) {
  static const Header empty;
  return h ? *h : empty;
}

// Writes the larger "Age" of *target and source into *target, replacing *target by a changed
// copy rather than changing a map that others may hold.
void MergeAge(std::shared_ptr<const Header>* target, const std::shared_ptr<const Header>& source) {
  std::string from = OrEmpty(source).Get("Age");
  if (from.empty()) return;
  std::string to = OrEmpty(*target).Get("Age");
  // Without an own "Age" the source's text is taken over unparsed. Otherwise both must parse, or
  // *target stays as it is: "10" against a source of "25" becomes "25", while "30" stays.
  if (!to.empty()) {
    auto t = platform::ascii::ParseInt64(to);
    auto s = platform::ascii::ParseInt64(from);
    if (!t || !s || *t >= *s) return;
  }
  auto copy = std::make_shared<Header>(OrEmpty(*target));
  copy->Set("Age", std::move(from));
  *target = std::move(copy);
}

// Decodes a batched body: a list of answers (null is no list at all), a null element standing
// for an answer without data or errors.
Error DecodeBatch(Value& value, Protocol protocol, std::vector<std::shared_ptr<Response>>* out) {
  if (value.IsNull()) return Error();
  if (!value.IsList()) {
    json::DecodeOptions options;
    json::DecodeContext cx(options);
    cx.TypeError(value, "array");
    return cx.error();
  }
  out->reserve(value.AsList().size());
  for (Value& element : value.AsList()) {
    if (element.IsNull()) {
      // Keeps the place in the list, so later answers do not shift to another query's index;
      // ResponseBatchFromBytes fills the gap with an error answer.
      out->push_back(nullptr);
      continue;
    }
    internal::WireResponse wire;
    Error e = internal::TakeWire(std::move(element), protocol, &wire);
    // One bad element fails the whole batch; the caller drops the answers already in *out and
    // returns a single error answer.
    if (e) return e;
    out->push_back(internal::FromWire(std::move(wire)));
  }
  return Error();
}

}  // namespace

ResponseBatch NewErrorResponseBatch(std::string_view message, int code) {
  ResponseBatch b;
  b.Responses.push_back(NewErrorResponse(message));
  b.Code = code;
  b.Header = std::make_shared<const Header>();
  return b;
}

ResponseBatch NewInternalErrorResponseBatch(const Error& error) {
  // The cause goes to the log only; the answer carries just the fixed text.
  Log().Warn("Internal error response.", {{"error", error}});
  return NewErrorResponseBatch("Internal error", 500);
}

ResponseBatch ResponseBatchFromBytes(BodyReader& body, std::string_view content_type,
                                     bool batched) {
  if (!batched) {
    ResponseBatch b;
    // A bad body comes back as an error answer, so the code is 200 even then; the batched path
    // below uses 400.
    b.Responses.push_back(ResponseFromBytes(body, content_type));
    b.Code = 200;
    return b;
  }
  Protocol protocol = transport::ProtoFromMime(content_type);
  if (protocol != transport::kJSON && protocol != transport::kCBOR) {
    Log().Warn("Unknown Content-Type from origin.", {{"content-type", content_type}});
    return NewErrorResponseBatch("Unknown Content-Type from origin", 400);
  }
  const bool is_json = protocol == transport::kJSON;
  ResponseBatch b;
  auto value = internal::ReadValue(body, protocol);
  Error e = value.ok() ? DecodeBatch(*value, protocol, &b.Responses) : value.error();
  if (e) {
    if (is_json) {
      Log().Warn("Error reading JSON responses from origin.", {{"error", e}});
      return NewErrorResponseBatch("Error decoding JSON responses from origin", 400);
    }
    Log().Warn("Error reading CBOR responses from origin.", {{"error", e}});
    return NewErrorResponseBatch("Error decoding CBOR responses from origin", 400);
  }
  for (auto& r : b.Responses) {
    if (r == nullptr) {
      // NewErrorResponse has already filled ParsedErrors and EndTime, so this answer needs no
      // parse.
      r = NewErrorResponse(kNoDataOrErrors);
    } else {
      r->parse();
    }
  }
  return b;
}

ResponseBatch ResponseBatchFromBytes(std::string_view body, std::string_view content_type,
                                     bool batched) {
  StringBodyReader reader(body);
  return ResponseBatchFromBytes(reader, content_type, batched);
}

const std::shared_ptr<Response>& ResponseBatch::Get(size_t index) const {
  // Static because the function returns a reference, which must outlive the call.
  static const std::shared_ptr<Response> none;
  if (index < Responses.size()) return Responses[index];
  // A lone error answer stands for the whole batch: with one error for three queries, Get(2) gives
  // Responses[0]. A lone answer without errors does not, and the caller gets a null pointer, as it
  // also may for a null element within range.
  if (Responses.size() == 1 && Responses[0] != nullptr && Responses[0]->IsError()) {
    return Responses[0];
  }
  Log().Warn("Response batch size mismatch.",
             {{"responseCount", Responses.size()}, {"responseIndex", index}});
  return none;
}

void ResponseBatch::MergeHTTPMetadata(const ResponseBatch& other) {
  // Code 0 means that no metadata has been taken yet, so the other batch's is adopted whole,
  // sharing its header map.
  if (Code == 0) {
    Code = other.Code;
    Header = other.Header;
    return;
  }
  // A failure replaces a success: 200 merged with 500 becomes 500 with the failure's headers. The
  // old map is set aside only so that its "Age" can still count.
  if (Code >= 200 && Code <= 299 && (other.Code < 200 || other.Code > 299)) {
    std::shared_ptr<const platform::Header> own = std::move(Header);
    Code = other.Code;
    Header = other.Header;
    MergeAge(&Header, own);
    return;
  }
  // From here on the own code stays: 500 merged with 200 remains 500, and 200 with 204 remains
  // 200. Only a larger "Age" is taken from the other batch.
  if (Code != other.Code) {
    Log().Warn("Merging multiple responses: ambiguous status code.",
               {{"code1", Code}, {"code2", other.Code}});
  }
  MergeAge(&Header, other.Header);
}

void ResponseBatch::ApplyCacheHTTPHeaders(std::string_view request_method,
                                          const platform::Header& request_header, int status_code,
                                          const platform::Header& origin_header,
                                          platform::Time now) {
  // Zeroes the age of each answer but leaves its scope alone; the zero later keeps
  // SetCacheHTTPHeaders from writing a max-age.
  auto stop = [this](std::string_view reason, const Error& error = Error()) {
    if (Log().Enabled(logging::Level::kDebug)) {
      logging::Fields fields{{"reason", reason}};
      if (error) fields.push_back({"error", error});
      Log().Debug("Setting cache maxAge to 0", fields);
    }
    for (auto& r : Responses) {
      if (r != nullptr) r->CacheMaxAge = Duration(0);
    }
  };

  auto evaluated = cc::Evaluate(request_method, request_header, status_code, origin_header, now,
                                cc::CacheKind::kShared);
  if (!evaluated.ok()) {
    stop("Couldn't parse cache-related header", evaluated.error());
    return;
  }
  cc::Evaluation& ev = *evaluated;
  std::optional<platform::Time> expiration = ev.expiration;
  // A lifetime guessed from Last-Modified is no lifetime the origin gave.
  if (ev.HasWarning(cc::WarningHeuristicExpiration)) expiration.reset();

  // Done before the checks that may return, so the scope is narrowed whether or not the age is
  // changed. UNKNOWN stays, as it gets no max-age anyway.
  if (ev.response.is_private) {
    for (auto& r : Responses) {
      if (r != nullptr && r->CachePolicy == kScopePublic) r->CachePolicy = kScopePrivate;
    }
  }
  if (ev.expires_error) {
    stop("Couldn't parse Expires header", ev.expires_error);
    return;
  }
  for (cc::Reason reason : ev.reasons) {
    // These two reasons concern the request, not the origin's answer. They are passed over so that
    // a POST or an Authorization header does not by itself zero the ages; the first other reason
    // does.
    if (reason == cc::ReasonRequestMethodPOST || reason == cc::ReasonRequestAuthorizationHeader) {
      continue;
    }
    stop(cc::ReasonName(reason));
    return;
  }
  if (ev.response.no_cache) {
    stop("Response had cache-control: no-cache");
    return;
  }
  // Without an explicit lifetime from the origin, the ages from the hints stand.
  if (!expiration) return;
  if (expiration->Before(now)) {
    stop("Response expiration is in the past");
    return;
  }
  // Whole seconds left; exact over the whole range of times (an "Expires" in the year 9999 is
  // far beyond what a nanosecond count holds, and then no maximum age is larger).
  int64_t left = expiration->SubSeconds(now);
  constexpr int64_t kMaxDurationSeconds =
      std::chrono::duration_cast<std::chrono::seconds>(Duration::max()).count();
  if (left >= kMaxDurationSeconds) return;
  Duration limit = std::chrono::seconds(left);
  for (auto& r : Responses) {
    // The limit only lowers: with 60 seconds left, ages of 300, 30 and 0 seconds become 60, 30 and
    // 0. An expiration equal to now gives a limit of 0 and so clears the ages.
    if (r != nullptr && r->CacheMaxAge != Duration(0) && r->CacheMaxAge > limit) {
      r->CacheMaxAge = limit;
    }
  }
}

void ResponseBatch::SetCacheHTTPHeaders() {
  if (Responses.empty()) return;
  auto replace = [this](std::string cache_control) {
    // A header map shared with other answers (a cached entry's, shared by the hits of one
    // second) gets the same copy each time: the last one made on this thread is reused. The
    // maps are immutable once shared, and the memo holds the original, so its address cannot
    // come back with other contents.
    struct Last {
      std::shared_ptr<const platform::Header> in;
      std::string cache_control;
      std::shared_ptr<const platform::Header> out;
    };
    thread_local Last last;
    const bool shared = Header != nullptr && Header.use_count() > 1;
    if (shared && Header == last.in && cache_control == last.cache_control) {
      Header = last.out;
      return;
    }
    auto copy = std::make_shared<platform::Header>(OrEmpty(Header));
    copy->Del("Expires");
    copy->Set("Cache-Control", cache_control);
    // Must run before Header is overwritten, because the memo is keyed by the original map. A map
    // held by this batch alone is not remembered.
    if (shared) last = Last{Header, std::move(cache_control), copy};
    Header = std::move(copy);
  };
  for (const auto& r : Responses) {
    if (r == nullptr) continue;
    // Looked for before scopes and ages, so one such error in any answer marks the whole batch
    // no-store, even when another answer is null or has no age.
    for (const ParsedError& e : r->ParsedErrors) {
      if (e.Message == "PersistedQueryNotFound") {
        replace("private, no-store");
        return;
      }
    }
  }
  Duration least = Duration::max();
  bool is_private = false;
  for (const auto& r : Responses) {
    // One header speaks for all answers, so a single one that is null, has scope UNKNOWN or has
    // age 0 ends the search and leaves Header as it was.
    if (r == nullptr) return;
    if (r->CachePolicy != kScopePublic && r->CachePolicy != kScopePrivate) return;
    if (r->CachePolicy == kScopePrivate) is_private = true;
    least = std::min(least, r->CacheMaxAge);
    if (r->CacheMaxAge == Duration(0)) return;
  }
  // Fractions are dropped, so 1.5 seconds is written as 1. A public answer with 90 seconds and a
  // private one with 30 give "max-age=30, private".
  int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(least).count();
  replace("max-age=" + std::to_string(seconds) + (is_private ? ", private" : ", public"));
}

Error ResponseBatch::WriteTo(Protocol protocol, std::span<const ExtensionFilter> filters,
                             transport::Writer& w) const {
  return transport::Encoder(protocol, &w, kWriteMaxDepth)
      .Encode(internal::ListForm{&Responses, filters});
}

namespace {

// The body of the client answer goes to the HTTP response writer.
class BodyWriter final : public transport::Writer {
 public:
  explicit BodyWriter(HTTPResponseWriter& w) : w_(w) {}
  Error Write(std::string_view bytes) override {
    auto r = w_.Write(bytes);
    return r.ok() ? Error() : r.error();
  }

 private:
  HTTPResponseWriter& w_;
};

}  // namespace

Error ResponseBatch::WriteHTTPTo(Protocol protocol, std::span<const ExtensionFilter> filters,
                                 bool batched, HTTPResponseWriter& w,
                                 std::string_view media_type) const {
  platform::Header& h = w.Header();
  if (Header) h.AddAll(*Header);
  // The origin's length describes its own body, not the one encoded here. The removal has to
  // follow AddAll, which may bring the field in.
  h.Del("Content-Length");
  if (media_type.empty()) {
    auto own = transport::ProtoMap().find(protocol);
    if (own != transport::ProtoMap().end()) media_type = own->second;
  }
  h.Set("Content-Type", std::string(media_type));
  // Headers must be complete at this point. The status is chosen before the body is encoded, so an
  // error returned from below can no longer change it.
  w.WriteHeader(Code == 0 ? 200 : Code);

  BodyWriter body(w);
  if (batched) return WriteTo(protocol, filters, body);
  // A single query uses the first answer and the first filter; further ones are ignored.
  if (!Responses.empty() && Responses[0] != nullptr) {
    return Responses[0]->WriteTo(protocol, filters.empty() ? ExtensionFilter{} : filters[0], body);
  }
  // A single query always gets one answer from the pipeline; without one, an answer with
  // neither data nor errors is written (an empty map).
  return Response().WriteTo(protocol, {}, body);
}

}  // namespace vorund::graphql
