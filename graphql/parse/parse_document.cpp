/*
 * Chains the text parser and the tree walk, stopping at the first stage that fails and handing its
 * error back as a ProcessingError.
 */
#include "graphql/parse/parse_document.h"

#include <utility>

#include "graphql/parse/query_string.h"
#include "graphql/parse/walker.h"

namespace vorund::graphql::parse {

DocumentResult ParseQueryDocument(std::string_view text) {
  QueryResult parsed = QueryString(text);
  if (!parsed.ok()) return DocumentResult{std::nullopt, std::move(parsed.error)};
  // The tree is owned by parsed, which therefore has to stay alive until the walk returns.
  Result<QueryDocument> doc = WalkDocument(parsed.document->tree());
  if (!doc.ok()) {
    std::vector<graphqlerr::Error> errors{graphqlerr::Error{doc.error().Message(), {}, {}}};
    return DocumentResult{std::nullopt,
                          std::make_shared<const graphqlerr::ProcessingError>(std::move(errors))};
  }
  return DocumentResult{std::move(doc).value(), nullptr};
}

}  // namespace vorund::graphql::parse
