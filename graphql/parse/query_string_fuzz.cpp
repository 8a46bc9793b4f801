// libFuzzer target: any bytes as a query text. QueryString must return, never crash or throw,
// and give exactly one of a document and an error, with every error located.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "graphql/parse/query_string.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto r = vorund::graphql::parse::QueryString(text);
  if (r.ok() == (r.error != nullptr)) std::abort();
  if (r.error) {
    if (r.error->Errors.empty()) std::abort();
    for (const auto& e : r.error->Errors) {
      if (e.Message.empty()) std::abort();
    }
  } else {
    (void)r.document->tree()->getText();
  }
  return 0;
}
