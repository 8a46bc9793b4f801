#pragma once

#include <optional>
#include <string_view>

#include "graphql/parse/document.h"

namespace vorund::graphql::parse {

// A hand-written recursive-descent parser for the executable part of the grammar
// (grammar/GraphQL.g4) over FastLexer, building the same QueryDocument that the walker builds
// from the generated parser's tree. It covers the success path only: it returns nothing as soon
// as it meets a lexical or syntax error, a token nested deeper than the generated path allows,
// or a type-system definition, and the caller then parses the text with the generated parser,
// which gives the errors (or the document). A document it does return is exactly the one the
// generated path returns for the same text.
//
// Needs no shared state and takes no lock; safe to call from many threads at once.
std::optional<QueryDocument> FastParseDocument(std::string_view text);

}  // namespace vorund::graphql::parse
