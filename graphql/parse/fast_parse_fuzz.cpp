// libFuzzer target for the fast parse path over arbitrary bytes (address and undefined-behaviour
// sanitizers on). The generated parser is not in this build (its runtime's headers do not build
// with clang), so the comparison with it runs as the randomized differential test instead; here:
// - the lexer ends, moves forward on every token, and keeps its positions consistent;
// - a document the parser returns prints to a normalised text and a signature that parse again,
//   and the normalised text is a fixed point of parse and print.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "graphql/parse/fast_lexer.h"
#include "graphql/parse/fast_parser.h"

using namespace vorund::graphql::parse;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  FastLexer lexer(text);
  size_t next = 0, tokens = 0;
  for (;;) {
    const FastToken t = lexer.Next();
    if (t.start < next) std::abort();  // never goes back
    if (t.type == tok::kEof) {
      if (t.stop != t.start - 1 || !t.text.empty()) std::abort();
      break;
    }
    if (t.text.empty() || t.stop < t.start) std::abort();
    if ((t.channel == kCommentChannel) != (t.type == tok::kComment)) std::abort();
    next = t.stop + 1;
    if (++tokens > size) std::abort();  // every token takes a character
  }
  if (lexer.errors().size() > size) std::abort();

  std::optional<QueryDocument> doc = FastParseDocument(text);
  if (!doc) return 0;
  std::vector<std::string> names{""};
  for (const Operation& op : doc->Operations) names.push_back(op.Name);
  for (const std::string& name : names) {
    const std::string normal = doc->ToQueryString(name);
    const std::string sig = doc->ToQuerySignature(name);
    if (normal.empty() != sig.empty()) std::abort();
    if (normal.empty()) continue;
    std::optional<QueryDocument> again = FastParseDocument(normal);
    if (!again || again->ToQueryString(name) != normal) std::abort();
    if (!FastParseDocument(sig)) std::abort();
  }
  return 0;
}
