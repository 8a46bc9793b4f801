// Fuzzing of the origin URL parser and of its written form: a URL that parses writes a text
// that parses again to the same text, refusals name the text, and password redaction is
// stable (a redacted text redacts to itself). Crash inputs go to the
// directory given with -artifact_prefix= (not the source tree).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "origin/url.h"
#include "platform/urltext/urltext.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string once = vorund::platform::RedactedURL(text);
  if (vorund::platform::RedactedURL(once) != once) std::abort();
  auto parsed = vorund::origin::ParseURL(text);
  if (!parsed.ok()) {
    if (parsed.error().Message().rfind("parse \"", 0) != 0) std::abort();
    return 0;
  }
  // An IPv6 zone is written with the host's escaping, which the zone's own reading may refuse
  // (as with Go's net/url); every other URL reads back as written.
  if (parsed->host.find('%') != std::string::npos) return 0;
  const std::string written = parsed->String();
  auto again = vorund::origin::ParseURL(written);
  if (!again.ok() || again->String() != written) std::abort();
  return 0;
}
