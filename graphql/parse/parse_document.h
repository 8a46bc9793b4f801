#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "graphql/parse/document.h"
#include "graphqlerr/graphqlerr.h"

namespace vorund::graphql::parse {

// What ParseQueryDocument returns: either the document and no error, or no document and the
// processing error that holds every error found, in order. Never both.
struct DocumentResult {
  std::optional<QueryDocument> document;
  std::shared_ptr<const graphqlerr::ProcessingError> error;

  bool ok() const { return document.has_value(); }
};

// Parses a query text (QueryString) and walks the tree into a QueryDocument; the parse tree is
// freed before returning. Syntax and lexical errors come back as QueryString reports them; a
// document nested too deeply for the walk gives one error with the "nesting too deep" message
// and no location. Safe to call from many threads at once.
DocumentResult ParseQueryDocument(std::string_view text);

}  // namespace vorund::graphql::parse
