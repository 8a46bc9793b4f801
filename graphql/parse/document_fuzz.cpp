// libFuzzer target: any bytes as a query text. When the text parses, both printers must give
// texts that parse again, the normalised text must be a fixed point of parse-and-print, and the
// signature must not change when computed from the normalised text. Seeded inputs from the
// document generator make the interesting cases reachable: the first byte picks a generator
// seed when it is 0xFF.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "graphql/parse/parse_document.h"
#include "graphql/parse/testing/document_generator.h"

using vorund::graphql::parse::DocumentResult;
using vorund::graphql::parse::ParseQueryDocument;
using vorund::graphql::parse::QueryDocument;

namespace {

void Check(const std::string& text) {
  DocumentResult r = ParseQueryDocument(text);
  if (r.ok() == (r.error != nullptr)) std::abort();
  if (!r.ok()) return;
  std::vector<std::string> names{""};
  for (const auto& op : r.document->Operations) names.push_back(op.Name);
  if (names.size() > 4) names.resize(4);
  for (const std::string& name : names) {
    const std::string normal = r.document->ToQueryString(name);
    const std::string sig = r.document->ToQuerySignature(name);
    if (normal.empty() != sig.empty()) std::abort();
    if (normal.empty()) continue;
    DocumentResult again = ParseQueryDocument(normal);
    if (!again.ok()) std::abort();
    if (again.document->ToQueryString(name) != normal) std::abort();
    if (again.document->ToQuerySignature(name) != sig) std::abort();
    DocumentResult sigDoc = ParseQueryDocument(sig);
    if (!sigDoc.ok()) std::abort();
    if (sigDoc.document->ToQuerySignature(name) != sig) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size >= 9 && data[0] == 0xFF) {
    uint64_t seed = 0;
    std::memcpy(&seed, data + 1, sizeof(seed));
    vorund::graphql::parse::testing::GeneratorOptions options;
    options.duplicates = (seed & 1) != 0;
    options.typeSystem = true;
    Check(vorund::graphql::parse::testing::DocumentGenerator(seed, options).Next().text);
    return 0;
  }
  Check(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
