// libFuzzer target: URL-reference checking and password redaction on arbitrary bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/urltext/urltext.h"
#include "url_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const vorund::Error err = vorund::ParseURLReference(text);
  if (err && err.Message().rfind("parse \"", 0) != 0) abort();
  // Redaction is stable: a redacted text redacts to itself.
  const std::string once = vorund::platform::RedactedURL(text);
  if (vorund::platform::RedactedURL(once) != once) abort();
  return 0;
}
