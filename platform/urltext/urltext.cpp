#include "platform/urltext/urltext.h"

#include <algorithm>

namespace vorund::platform {

std::string RedactedURL(std::string_view text) {
  const size_t scheme_end = text.find("://");
  if (scheme_end == std::string_view::npos) return std::string(text);
  const size_t start = scheme_end + 3;
  const size_t end = std::min(text.find_first_of("/?#", start), text.size());
  const std::string_view authority = text.substr(start, end - start);
  // The last "@" ends the user information: a password may hold an unescaped "@".
  const size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(text);
  const size_t colon = authority.substr(0, at).find(':');
  if (colon == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  out.append(text.substr(0, start + colon + 1));
  out.append("xxxxx");
  out.append(text.substr(start + at));
  return out;
}

}  // namespace vorund::platform
