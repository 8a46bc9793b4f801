#include "platform/cachecontrol/cachecontrol.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "platform/ascii/ascii.h"

namespace vorund::platform::cachecontrol {
namespace {

using ascii::IsBlank;
using ascii::TrimBlanks;

// One directive as written: its lower-cased name and its argument, if any.
struct Directive {
  // Lower-cased by the scanner, so the parsers can compare it with == against lower-case literals.
  std::string name;
  // Tells `no-store` from `no-store=""`: both leave the argument empty, but only the second counts
  // as having one and is refused by SetFlag.
  bool has_argument = false;
  // AddFieldNames splits the argument at commas only when this is set.
  bool quoted = false;
  std::string argument;  // unquoted and unescaped
};

// Splits a Cache-Control value into directives and hands each to `sink`, stopping
// at the first error. Directives are separated by commas and blanks; an argument
// follows "=" directly and is either a token (up to the next blank or comma) or a
// quoted string with backslash escapes.
template <typename Sink>
Error ForEachDirective(std::string_view v, Sink&& sink) {
  size_t i = 0;
  while (i < v.size()) {
    // Any run of blanks and commas is one separator, so " , ,no-store ,, " gives a single
    // directive and empty list items are no error.
    if (IsBlank(v[i]) || v[i] == ',') {
      ++i;
      continue;
    }
    // The first character always belongs to the name, even an "=", so each pass consumes at least
    // one character and the loop ends.
    size_t j = i + 1;
    while (j < v.size() && !IsBlank(v[j]) && v[j] != ',' && v[j] != '=') ++j;
    Directive d;
    d.name = ascii::ToLower(v.substr(i, j - i));
    i = j;
    // The "=" must touch the name. In "max-age = 60" the name ends at the blank, and max-age is
    // handed on without an argument.
    if (i < v.size() && v[i] == '=') {
      ++i;
      d.has_argument = true;
      if (i < v.size() && v[i] == '"') {
        d.quoted = true;
        ++i;
        bool closed = false;
        while (i < v.size()) {
          char c = v[i++];
          if (c == '"') {
            closed = true;
            break;
          }
          // The character after a backslash is taken as it is and skips the quote test above, so
          // `"a\"b, c"` reads as `a"b, c`. A backslash at the very end leaves the string unclosed
          // and ends in the error below.
          if (c == '\\') {
            if (i == v.size()) break;
            c = v[i++];
          }
          d.argument += c;
        }
        if (!closed) return Error::New("Missing closing quote");
      } else {
        // A token ends only at a blank or comma, so a further "=" stays in it: "a=b=c" has the
        // argument "b=c". After "max-age=" the argument is present but empty, which
        // ParseDeltaSeconds rejects.
        size_t k = i;
        while (k < v.size() && !IsBlank(v[k]) && v[k] != ',') ++k;
        d.argument = std::string(v.substr(i, k - i));
        i = k;
      }
    }
    if (Error err = sink(d)) return err;
  }
  return Error();
}

// delta-seconds: one or more digits; values beyond the 31-bit range are cut to it.
std::optional<DeltaSeconds> ParseDeltaSeconds(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    // Accumulating stops once the value exceeds the 31-bit maximum, so v stays below 2147483647 *
    // 10 + 10 and cannot overflow 64 bits. The loop still runs on, so a non-digit after many
    // digits is still an error.
    if (v <= std::numeric_limits<DeltaSeconds>::max()) v = v * 10 + (c - '0');
  }
  return static_cast<DeltaSeconds>(std::min<int64_t>(v, std::numeric_limits<DeltaSeconds>::max()));
}

Error DeltaSecondsError(std::string_view name) {
  return Error::New("Failed to parse delta-seconds in `" + std::string(name) + "`");
}

Error UnexpectedArgument(std::string_view name) {
  return Error::New("Unexpected argument to `" + std::string(name) + "`");
}

// Stores a required delta-seconds argument; a repeated directive keeps the smaller.
Error SetDeltaSeconds(const Directive& d, std::optional<DeltaSeconds>& field) {
  std::optional<DeltaSeconds> v;
  if (d.has_argument) v = ParseDeltaSeconds(d.argument);
  // A missing argument and an unreadable one leave v empty alike and give the same error.
  if (!v) return DeltaSecondsError(d.name);
  // For "max-age=60, max-age=30, max-age=45" the field goes 60, 30, 30.
  field = field ? std::min(*field, *v) : *v;
  return Error();
}

Error SetFlag(const Directive& d, bool& field) {
  if (d.has_argument) return UnexpectedArgument(d.name);
  field = true;
  return Error();
}

// The field names of no-cache and private: a quoted list, or a single token.
void AddFieldNames(const Directive& d, std::vector<std::string>& fields) {
  if (!d.has_argument) return;
  std::string_view rest = d.argument;
  while (true) {
    // An unquoted token cannot hold a comma, as the scanner ended it there, so it is taken whole.
    // With npos, substr(0, comma) yields all that is left and the loop stops after this item.
    size_t comma = d.quoted ? rest.find(',') : std::string_view::npos;
    std::string_view item = TrimBlanks(rest.substr(0, comma));
    // Blank items are dropped, so "a,,b" gives two names. Names from repeated directives are
    // appended to those already collected.
    if (!item.empty()) fields.push_back(CanonicalHeaderKey(item));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
}

std::string Extension(const Directive& d) {
  // Quotes and escapes are not put back: `q="a b"` is kept as "q=a b". An empty argument leaves a
  // trailing "=", which tells it from a bare name.
  return d.has_argument ? d.name + "=" + d.argument : d.name;
}

// Evaluate consults this list only when the response is not public and states no lifetime that
// applies to the cache.
bool CacheableByDefault(int status) {
  switch (status) {
    case 200:
    case 203:
    case 204:
    case 206:
    case 300:
    case 301:
    case 404:
    case 405:
    case 410:
    case 414:
    case 501:
      return true;
    default:
      return false;
  }
}

// Methods are compared exactly, so "get" is not GET and falls through to the last reason, as PATCH
// does.
std::optional<Reason> MethodReason(std::string_view method, bool has_freshness) {
  if (method == "GET" || method == "HEAD") return std::nullopt;
  if (method == "POST") {
    // A POST answer may be stored only when it states its own lifetime.
    if (has_freshness) return std::nullopt;
    return ReasonRequestMethodPOST;
  }
  if (method == "PUT") return ReasonRequestMethodPUT;
  if (method == "DELETE") return ReasonRequestMethodDELETE;
  if (method == "CONNECT") return ReasonRequestMethodCONNECT;
  if (method == "OPTIONS") return ReasonRequestMethodOPTIONS;
  if (method == "TRACE") return ReasonRequestMethodTRACE;
  return ReasonRequestMethodUnkown;
}

// Reads a date header that must be valid when present.
Error ReadDate(const Header& h, std::string_view name, std::optional<Time>& out) {
  std::string text = h.Get(name);
  // Absent and empty headers are treated alike: `out` stays unset and there is no error.
  if (text.empty()) return Error();
  Result<Time> t = ParseHTTPTime(text);
  if (!t) return Error::Wrap(std::string(name) + " header", t.error());
  out = *t;
  return Error();
}

}  // namespace

Result<RequestCacheDirectives> ParseRequestCacheControl(std::string_view value) {
  RequestCacheDirectives cd;
  Error err = ForEachDirective(value, [&cd](const Directive& d) -> Error {
    if (d.name == "max-age") return SetDeltaSeconds(d, cd.max_age);
    if (d.name == "max-stale") {
      // A bare max-stale has no number to store, so it sets the flag and leaves `max_stale` empty;
      // all the other delta-seconds directives fail without an argument.
      if (!d.has_argument) {
        cd.max_stale_any = true;
        return Error();
      }
      return SetDeltaSeconds(d, cd.max_stale);
    }
    if (d.name == "min-fresh") return SetDeltaSeconds(d, cd.min_fresh);
    if (d.name == "no-cache") return SetFlag(d, cd.no_cache);
    if (d.name == "no-store") return SetFlag(d, cd.no_store);
    if (d.name == "no-transform") return SetFlag(d, cd.no_transform);
    if (d.name == "only-if-cached") return SetFlag(d, cd.only_if_cached);
    cd.extensions.push_back(Extension(d));
    return Error();
  });
  if (err) return err;
  return cd;
}

Result<ResponseCacheDirectives> ParseResponseCacheControl(std::string_view value) {
  ResponseCacheDirectives cd;
  Error err = ForEachDirective(value, [&cd](const Directive& d) -> Error {
    if (d.name == "must-revalidate") return SetFlag(d, cd.must_revalidate);
    // Unlike in a request, no-cache may carry an argument here. The flag is set either way, so a
    // caller that looks only at the flag sees the stricter meaning.
    if (d.name == "no-cache") {
      cd.no_cache = true;
      AddFieldNames(d, cd.no_cache_fields);
      return Error();
    }
    if (d.name == "no-store") return SetFlag(d, cd.no_store);
    if (d.name == "no-transform") return SetFlag(d, cd.no_transform);
    if (d.name == "public") return SetFlag(d, cd.is_public);
    if (d.name == "private") {
      cd.is_private = true;
      AddFieldNames(d, cd.private_fields);
      return Error();
    }
    if (d.name == "proxy-revalidate") return SetFlag(d, cd.proxy_revalidate);
    if (d.name == "max-age") return SetDeltaSeconds(d, cd.max_age);
    if (d.name == "s-maxage") return SetDeltaSeconds(d, cd.s_maxage);
    if (d.name == "immutable") return SetFlag(d, cd.immutable);
    if (d.name == "stale-if-error") return SetDeltaSeconds(d, cd.stale_if_error);
    if (d.name == "stale-while-revalidate") return SetDeltaSeconds(d, cd.stale_while_revalidate);
    cd.extensions.push_back(Extension(d));
    return Error();
  });
  if (err) return err;
  return cd;
}

std::string CacheControlValue(const Header& header) {
  std::string out;
  for (const std::string& v : header.Values("Cache-Control")) {
    // The comma makes the joined text one list for the parser, so a directive on a second line
    // counts like one on the first.
    if (!out.empty()) out += ", ";
    out += v;
  }
  return out;
}

std::string_view ReasonName(Reason reason) {
  switch (reason) {
    case ReasonRequestMethodPOST:
      return "ReasonRequestMethodPOST";
    case ReasonRequestMethodPUT:
      return "ReasonRequestMethodPUT";
    case ReasonRequestMethodDELETE:
      return "ReasonRequestMethodDELETE";
    case ReasonRequestMethodCONNECT:
      return "ReasonRequestMethodCONNECT";
    case ReasonRequestMethodOPTIONS:
      return "ReasonRequestMethodOPTIONS";
    case ReasonRequestMethodTRACE:
      return "ReasonRequestMethodTRACE";
    case ReasonRequestMethodUnkown:
      return "ReasonRequestMethodUnkown";
    case ReasonRequestNoStore:
      return "ReasonRequestNoStore";
    case ReasonRequestAuthorizationHeader:
      return "ReasonRequestAuthorizationHeader";
    case ReasonResponsePrivate:
      return "ReasonResponsePrivate";
    case ReasonResponseNoStore:
      return "ReasonResponseNoStore";
    case ReasonResponseUncachableByDefault:
      return "ReasonResponseUncachableByDefault";
  }
  // Reached only by a value that is none of the enumerators, such as one cast from an int.
  return "ReasonUnknown";
}

bool Evaluation::HasReason(Reason r) const {
  return std::find(reasons.begin(), reasons.end(), r) != reasons.end();
}

bool Evaluation::HasWarning(Warning w) const {
  return std::find(warnings.begin(), warnings.end(), w) != warnings.end();
}

Result<Evaluation> Evaluate(std::string_view request_method, const Header& request_header,
                            int status_code, const Header& response_header, Time now,
                            CacheKind kind) {
  const bool shared = kind == CacheKind::kShared;
  Evaluation ev;

  // The response is parsed first, so when both headers are malformed its error is the one
  // returned.
  Result<ResponseCacheDirectives> resp =
      ParseResponseCacheControl(CacheControlValue(response_header));
  if (!resp) return Error::Wrap("response Cache-Control", resp.error());
  ev.response = std::move(*resp);
  Result<RequestCacheDirectives> req = ParseRequestCacheControl(CacheControlValue(request_header));
  if (!req) return Error::Wrap("request Cache-Control", req.error());
  ev.request = std::move(*req);

  const std::string expires_text = response_header.Get("Expires");
  if (!expires_text.empty()) {
    Result<Time> t = ParseHTTPTime(expires_text);
    if (t) {
      ev.expires = *t;
    } else {
      // Kept for the caller instead of returned: a response with "Expires: 0" is still evaluated.
      ev.expires_error = t.error();
    }
  }
  if (Error err = ReadDate(response_header, "Date", ev.date)) return err;
  if (Error err = ReadDate(response_header, "Last-Modified", ev.last_modified)) return err;

  const ResponseCacheDirectives& rd = ev.response;
  // Tests the text, not the parsed time, so an unreadable "Expires" still counts as a stated
  // lifetime for the POST and status rules below.
  const bool has_expires = !expires_text.empty();
  // Presence is what counts here and for max-age, not the value: max-age=0 is a stated lifetime
  // too.
  const bool s_maxage_applies = rd.s_maxage.has_value() && shared;

  // Whether the response may be stored (RFC 7234 section 3).
  if (auto r = MethodReason(request_method, has_expires || rd.max_age || s_maxage_applies)) {
    ev.reasons.push_back(*r);
  }
  if (ev.request.no_store) ev.reasons.push_back(ReasonRequestNoStore);
  // Looks at the presence of s-maxage itself, not at `s_maxage_applies`, so it lifts this reason
  // for a private cache as well.
  if (!request_header.Get("Authorization").empty() && !rd.must_revalidate && !rd.is_public &&
      !rd.s_maxage) {
    ev.reasons.push_back(ReasonRequestAuthorizationHeader);
  }
  if (rd.is_private && shared) ev.reasons.push_back(ReasonResponsePrivate);
  if (rd.no_store) ev.reasons.push_back(ReasonResponseNoStore);
  if (!has_expires && !rd.max_age && !s_maxage_applies && !rd.is_public &&
      !CacheableByDefault(status_code)) {
    ev.reasons.push_back(ReasonResponseUncachableByDefault);
  }

  // The freshness lifetime (RFC 7234 section 4.2.1), or a heuristic one (4.2.2).
  if (s_maxage_applies) {
    ev.expiration = now.AddSeconds(*rd.s_maxage);
  } else if (rd.max_age) {
    ev.expiration = now.AddSeconds(*rd.max_age);
  } else if (ev.expires) {
    Time server_date = ev.date.value_or(now);
    // Exact in whole seconds and nanoseconds, so an "Expires" in the year 9999 gives
    // a time in the year 9999, not a clamped or wrapped one.
    int64_t lifetime_s = ev.expires->SubSeconds(server_date);
    // Moving "Expires" back by the whole seconds brings it close to the server date, so this
    // difference is small and cannot saturate as a nanosecond count.
    std::chrono::nanoseconds rest = ev.expires->AddSeconds(-lifetime_s).Sub(server_date);
    ev.expiration = now.AddSeconds(lifetime_s).Add(rest);
  } else if (ev.last_modified) {
    ev.warnings.push_back(WarningHeuristicExpiration);
    constexpr std::chrono::nanoseconds kMaxHeuristic = std::chrono::hours(24);
    // A tenth of the time since the last modification, at most a day. Anything
    // over ten days is capped before it is measured in nanoseconds; a modification
    // time in the future gives an expiry before now.
    std::chrono::nanoseconds lifetime = kMaxHeuristic;
    // Two days (172800 s) pass this test and give 17280 s, or 4.8 hours; from 864000 s on, a tenth
    // is a day or more and the cap stands.
    if (now.SubSeconds(*ev.last_modified) < 10 * 86'400) {
      lifetime = std::min(now.Sub(*ev.last_modified) / 10, kMaxHeuristic);
    }
    ev.expiration = now.Add(lifetime);
  }
  // Reasons do not clear the expiry time: "private, max-age=60" in a shared cache yields both a
  // reason and now + 60 s.
  return ev;
}

}  // namespace vorund::platform::cachecontrol
