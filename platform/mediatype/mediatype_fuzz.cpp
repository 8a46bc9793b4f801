// libFuzzer target: media types from arbitrary bytes.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/mediatype/mediatype.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  vorund::Result<vorund::platform::MediaType> mt = vorund::platform::ParseMediaType(text);
  // A parsed type is lower case and never empty.
  if (mt.ok()) {
    if (mt->type.empty()) abort();
    for (char c : mt->type) {
      if (c >= 'A' && c <= 'Z') abort();
    }
  }
  return 0;
}
