#pragma once

// URL references of redirects: a Location resolved against the URL it answered (RFC 3986,
// section 5.2), and the Referer a redirected request carries.

#include <string>
#include <string_view>

#include "platform/error/error.h"

namespace vorund::vorundtls {

// The reference resolved against the absolute URL `base`, in origin::URL's text form. Fails
// when either does not parse as a URL reference.
Result<std::string> ResolveReference(std::string_view base, std::string_view ref);

// The URL without its user information and fragment (what a Referer header may show), or ""
// when it does not parse.
std::string RefererFor(std::string_view url);

}  // namespace vorund::vorundtls
