#pragma once

#include <optional>
#include <string_view>

#include "graphql/parse/document.h"

namespace vorund::graphql::parse {

// A hand-written recursive-descent parser for the grammar (grammar/GraphQL.g4) over FastLexer,
// building the same QueryDocument that the walker builds from the generated parser's tree
// (type-system definitions are checked and left out, as the walker leaves them out). It covers
// the success path only: it returns nothing as soon as it meets a lexical or syntax error or a
// token nested deeper than the generated path allows, and the caller then parses the text with
// the generated parser, which gives the errors. A document it does return is exactly the one the
// generated path returns for the same text.
//
// Needs no shared state and takes no lock; safe to call from many threads at once.
std::optional<QueryDocument> FastParseDocument(std::string_view text);

}  // namespace vorund::graphql::parse
