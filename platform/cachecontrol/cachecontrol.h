#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cachecontrol/http_time.h"
#include "platform/error/error.h"
#include "platform/header/header.h"

// HTTP caching rules after RFC 7234: the request and response Cache-Control
// directives, the reasons a response may not be stored, its expiry time and the
// warnings that go with it.
namespace vorund::platform::cachecontrol {

// A delta-seconds argument. Values beyond 2147483647 are cut to it, as the RFC asks.
using DeltaSeconds = int32_t;

// Directives of a request's Cache-Control header.
struct RequestCacheDirectives {
  std::optional<DeltaSeconds> max_age;
  // max-stale with an argument; `max_stale_any` is set when it came without one
  // (any staleness is accepted).
  std::optional<DeltaSeconds> max_stale;
  bool max_stale_any = false;
  std::optional<DeltaSeconds> min_fresh;
  bool no_cache = false;
  bool no_store = false;
  bool no_transform = false;
  bool only_if_cached = false;
  // Directives this parser does not know, lower-cased, as "name" or "name=value".
  std::vector<std::string> extensions;
};

// Directives of a response's Cache-Control header.
struct ResponseCacheDirectives {
  bool must_revalidate = false;
  // no-cache was present, with or without field names.
  bool no_cache = false;
  // The field names of no-cache="...", in canonical header form.
  std::vector<std::string> no_cache_fields;
  bool no_store = false;
  bool no_transform = false;
  bool is_public = false;
  // private was present, with or without field names.
  bool is_private = false;
  std::vector<std::string> private_fields;
  bool proxy_revalidate = false;
  std::optional<DeltaSeconds> max_age;
  std::optional<DeltaSeconds> s_maxage;
  bool immutable = false;
  std::optional<DeltaSeconds> stale_if_error;
  std::optional<DeltaSeconds> stale_while_revalidate;
  std::vector<std::string> extensions;
};

// Parses the directives of a Cache-Control value (a comma-separated list; names in
// any letter case). Unknown directives are kept as extensions. Fails on a
// malformed argument: a delta-seconds that is not a number, an argument to a
// directive that takes none, a directive that needs an argument without one, or a
// quoted string without its closing quote. When a directive repeats, the smaller
// delta-seconds counts, so a repeated directive never extends a lifetime.
Result<RequestCacheDirectives> ParseRequestCacheControl(std::string_view value);
Result<ResponseCacheDirectives> ParseResponseCacheControl(std::string_view value);

// Every "Cache-Control" value of the map joined with ", " (several header lines
// form one list); "" when there is none.
std::string CacheControlValue(const Header& header);

// Why a response may not be stored. The numbering is the order in which the
// evaluator reports them.
enum Reason : int {
  ReasonRequestMethodPOST,
  ReasonRequestMethodPUT,
  ReasonRequestMethodDELETE,
  ReasonRequestMethodCONNECT,
  ReasonRequestMethodOPTIONS,
  ReasonRequestMethodTRACE,
  ReasonRequestMethodUnkown,
  ReasonRequestNoStore,
  ReasonRequestAuthorizationHeader,
  ReasonResponsePrivate,
  ReasonResponseNoStore,
  ReasonResponseUncachableByDefault,
};

// The reason's name as spelled above ("ReasonResponsePrivate").
std::string_view ReasonName(Reason reason);

// Warn codes of RFC 7234 section 5.5.
enum Warning : int {
  WarningResponseIsStale = 110,
  WarningRevalidationFailed = 111,
  WarningDisconnectedOperation = 112,
  WarningHeuristicExpiration = 113,
  WarningMiscellaneousWarning = 199,
  WarningTransformationApplied = 214,
  WarningMiscellaneousPersistentWarning = 299,
};

// What kind of cache the rules are evaluated for. A shared cache honours
// s-maxage and may not store private responses; a private cache ignores both.
enum class CacheKind { kShared, kPrivate };

// The outcome of evaluating one exchange.
struct Evaluation {
  // The reasons the response may not be stored, in the order of the enumeration;
  // empty when it may be.
  std::vector<Reason> reasons;
  // When the response stops being fresh; none when it carries no explicit
  // lifetime and no Last-Modified to guess one from.
  std::optional<Time> expiration;
  // WarningHeuristicExpiration when the expiry time was guessed from Last-Modified.
  std::vector<Warning> warnings;

  // The inputs as parsed, for callers that apply further rules of their own.
  RequestCacheDirectives request;
  ResponseCacheDirectives response;
  // The response's "Expires", "Date" and "Last-Modified", when present and valid.
  std::optional<Time> expires;
  std::optional<Time> date;
  std::optional<Time> last_modified;
  // The parsing error of a response "Expires" that is not empty and not an HTTP
  // date (such as "0" or "-1"); such a header counts as present but gives no time.
  Error expires_error;

  bool HasReason(Reason r) const;
  bool HasWarning(Warning w) const;
};

// Evaluates whether the response to a request may be stored and until when it is
// fresh. `now` is the one current time every computed time is relative to.
//
// Fails when the response's or the request's Cache-Control cannot be parsed, or the
// response's "Date" or "Last-Modified" is not an HTTP date. A malformed "Expires"
// is not a failure (see `expires_error`).
//
// Reasons, each when it applies: the request method (POST only when the response
// has no max-age, no s-maxage for a shared cache and no "Expires"; GET and HEAD
// never); request no-store; a request "Authorization" header when the response
// has none of must-revalidate, public and s-maxage; response private (shared cache
// only); response no-store; a response without "Expires", max-age, s-maxage (shared
// cache) and public whose status is not cacheable by default.
//
// Expiry: now + s-maxage (shared cache); else now + max-age; else, with a valid
// "Expires", now + (Expires - Date), Date defaulting to now; else, with a
// "Last-Modified", now + a tenth of (now - Last-Modified), at most 24 hours, with
// WarningHeuristicExpiration; else none. The "Age" header plays no part.
Result<Evaluation> Evaluate(std::string_view request_method, const Header& request_header,
                            int status_code, const Header& response_header, Time now,
                            CacheKind kind = CacheKind::kShared);

}  // namespace vorund::platform::cachecontrol
