#pragma once

#include <map>
#include <string>
#include <string_view>

#include "platform/error/error.h"

namespace vorund::platform {

// A parsed media type such as "text/html; charset=utf-8".
struct MediaType {
  // The type and subtype in lower case ("text/html"); a lone token without a
  // subtype (as in a Content-Disposition value) is accepted too.
  std::string type;
  // Parameters by lower-cased name, with quoted values unquoted and RFC 2231
  // continuations ("name*0", "name*1*", "name*") joined and decoded.
  std::map<std::string, std::string, std::less<>> params;

  bool operator==(const MediaType&) const = default;
};

// Parses a media type (RFC 1521/2045 with RFC 2231 parameter extensions). Blanks
// around the type and between parameters are ignored, as is a trailing ";". Fails
// when the type is missing or malformed ("mime: no media type", "mime: expected
// slash after first token", "mime: expected token after slash", "mime: unexpected
// content after media subtype"), when a parameter is malformed ("mime: invalid
// media parameter"), or when a parameter name repeats with another value ("mime:
// duplicate parameter name").
Result<MediaType> ParseMediaType(std::string_view value);

}  // namespace vorund::platform
