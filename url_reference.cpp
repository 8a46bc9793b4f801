#include "url_reference.h"

#include "origin/url.h"

namespace vorund {

Error ParseURLReference(std::string_view raw) {
  Result<origin::URL> url = origin::ParseURL(raw);
  if (!url.ok()) return url.error();
  return Error();
}

std::string RedactedURL(std::string_view raw) { return origin::RedactedText(raw); }

}  // namespace vorund
