// libFuzzer target: URL queries from arbitrary bytes.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/urlquery/urlquery.h"

using namespace vorund::platform;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  URLQuery q = ParseURLQuery(text);
  // What was read encodes to a query that reads back the same, without error.
  URLQuery again = ParseURLQuery(q.values.Encode());
  if (again.error || !(again.values == q.values)) abort();
  return 0;
}
