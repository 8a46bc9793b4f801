#pragma once

#include <string>
#include <string_view>

namespace vorund::platform {

// The text with the password of a "scheme://user:password@host..." form replaced by "xxxxx",
// so that a URL can be logged or put into an error without its secret. A text without a
// password (or not in that form) is returned unchanged, and a redacted text redacts to itself.
// Every log line and error that shows a URL shows it through this.
std::string RedactedURL(std::string_view text);

}  // namespace vorund::platform
