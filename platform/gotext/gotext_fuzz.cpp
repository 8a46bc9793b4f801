// libFuzzer target: duration text and quoting over arbitrary bytes.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/gotext/gotext.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorund::platform;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  Result<Duration> d = ParseDuration(text);
  if (d.ok()) {
    // Whatever reads must write back to text that reads as the same duration.
    Result<Duration> again = ParseDuration(FormatDuration(*d));
    if (!again.ok() || *again != *d) std::abort();
  }

  // Quoted text never carries a control byte, whatever went in (the error
  // quoting, like Go's, passes DEL through but nothing at or above 0x80).
  for (char c : Quote(text)) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) std::abort();
  }
  for (char c : QuoteASCIIBytes(text)) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x80) std::abort();
  }
  return 0;
}
