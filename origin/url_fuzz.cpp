// Differential fuzzing of the origin URL parser against the shell's URL-reference check, and
// of the written form: a URL that parses writes a text that parses again to the same text.
// Crash inputs go to the directory given with -artifact_prefix= (not the source tree).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "origin/url.h"
#include "url_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto parsed = vorund::origin::ParseURL(text);
  const vorund::Error checked = vorund::ParseURLReference(text);
  if (parsed.ok() == static_cast<bool>(checked)) std::abort();
  if (!parsed.ok()) {
    if (parsed.error().Message() != checked.Message()) std::abort();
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
