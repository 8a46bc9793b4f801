/*
 * Parses the text, discards the parsed URL and passes on only the error.
 */
#include "url_reference.h"

#include "origin/url.h"

namespace vorund {

Error ParseURLReference(std::string_view raw) {
  Result<origin::URL> url = origin::ParseURL(raw);
  if (!url.ok()) return url.error();
  return Error();
}

}  // namespace vorund
