#pragma once

#include <string_view>

#include "graphql/parse/parse_document.h"

namespace vorund::graphql::parse {

// Parses a query text into its document, as ParseQueryDocument does and with the same results:
// the hand-written parser (fast_parser.h) first, and whenever it gives up (any lexical or syntax
// error, a nesting too deep) the generated parser, so every error
// answer is the generated parser's. Safe to call from many threads at once.
DocumentResult ParseQueryDocumentFast(std::string_view text);

}  // namespace vorund::graphql::parse
