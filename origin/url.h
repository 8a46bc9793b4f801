#pragma once

// Absolute and relative URL references as configuration documents give them (origin URLs, the
// default origin URL of the -defaults document): parsed, validated and written back the way Go's
// net/url does, error texts included, so that a URL accepted or refused here is accepted or
// refused the same way everywhere.

#include <optional>
#include <string>
#include <string_view>

#include "platform/error/error.h"

namespace vorund::origin {

struct URL {
  std::string scheme;  // lower case as given ("http"), empty for a relative reference
  std::string opaque;  // "scheme:opaque" references without "//" or a rooted path
  std::optional<std::string> user_info;  // escaped, as written before "@"
  std::string host;                      // "host" or "host:port", decoded
  std::string path;                      // decoded
  std::string raw_path;   // the escaped path as written, when it differs from the default escaping
  std::string raw_query;  // without "?"
  bool force_query = false;  // the text ended with a "?" of an empty query
  std::string fragment;      // escaped, without "#"

  // The path escaped for the wire: raw_path when it is a valid spelling of path, else path
  // escaped.
  std::string EscapedPath() const;
  // The whole reference in text form.
  std::string String() const;
  // String() with a password of the user information written as "xxxxx" (for logs).
  std::string Redacted() const;
};

// Parses a URL reference. Errors read `parse "<text>": <cause>` (the text quoted as Go does),
// with causes such as "missing protocol scheme", "first path segment in URL cannot contain
// colon", `invalid port ":x" after host`, "missing ']' in host", `invalid character " " in
// host name`, `invalid URL escape "%zz"`, "net/url: invalid userinfo" and "net/url: invalid
// control character in URL". A password in the text is written as "xxxxx" in errors, as
// platform::RedactedURL does.
Result<URL> ParseURL(std::string_view text);

}  // namespace vorund::origin
