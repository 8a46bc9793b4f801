#include "graphql/parse/fast_query.h"

#include <exception>
#include <utility>

#include "graphql/parse/fast_parser.h"

namespace vorund::graphql::parse {

DocumentResult ParseQueryDocumentFast(std::string_view text) {
  try {
    if (std::optional<QueryDocument> doc = FastParseDocument(text)) {
      return DocumentResult{std::move(doc), nullptr};
    }
  } catch (const std::exception&) {
    // Out of memory, say: the generated path decides.
  }
  return ParseQueryDocument(text);
}

}  // namespace vorund::graphql::parse
