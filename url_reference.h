#pragma once

#include <string>
#include <string_view>

#include "platform/error/error.h"

namespace vorund {

// Checks that the text parses as a URL reference (absolute, or relative such as "/graphql"),
// with the checks and error texts of Go's url.Parse: control characters, a scheme that is only
// a colon, a colon in the first segment of a relative path, the port after the host, characters
// and escapes in the host, the user information and bad "%" escapes. Errors read
// `parse "<text>": <reason>`, with the text's password replaced as platform::RedactedURL does. The
// checking is origin::ParseURL's, so a text accepted here is one the origins accept.
Error ParseURLReference(std::string_view raw);

}  // namespace vorund
