#pragma once

#include <memory>
#include <string_view>

#include "graphql/parse/char_stream.h"
#include "graphql/parse/recognizers.h"
#include "graphqlerr/graphqlerr.h"

namespace vorund::graphql::parse {

// The deepest nesting of selection sets, objects, lists and list types (and the longest chain of
// union members or directive locations) that a query text may have. Parsing, walking and printing
// recurse once per level; this bound keeps every one of them well inside a 256 KiB thread stack.
inline constexpr size_t kMaxNestingDepth = 128;

// Everything a successful parse produced, kept alive together: the tree's nodes are owned by the
// parser, its token leaves point into the token stream, and token texts come from the character
// stream. The tree is only read after the parse.
class ParsedDocument {
 public:
  ParsedDocument(const ParsedDocument&) = delete;
  ParsedDocument& operator=(const ParsedDocument&) = delete;
  ~ParsedDocument();

  grammar::GraphQLParser::DocumentContext* tree() const { return tree_; }
  Parser& parser() const { return *parser_; }
  TokenStream& tokens() const { return *tokens_; }

 private:
  friend class Parse;
  ParsedDocument() = default;

  // Declared in dependency order, so each part is destroyed before what it refers to.
  std::unique_ptr<CodePointStream> input_;
  std::unique_ptr<ErrorListener> listener_;
  std::unique_ptr<Lexer> lexer_;
  std::unique_ptr<TokenStream> tokens_;
  std::unique_ptr<Parser> parser_;
  grammar::GraphQLParser::DocumentContext* tree_ = nullptr;
};

// What QueryString returns: either a parsed document and no error, or no document and the
// processing error that holds every error found, in the order found. Never both.
struct QueryResult {
  std::unique_ptr<ParsedDocument> document;
  std::shared_ptr<const graphqlerr::ProcessingError> error;

  bool ok() const { return document != nullptr; }
};

// Parses one GraphQL document. Lexical and syntax errors come back as located GraphQL errors with
// the runtime's messages ("token recognition error at: ...", "mismatched input ...",
// "extraneous input ...", "missing ...", "no viable alternative at input ..."); a text nested
// deeper than kMaxNestingDepth, and any failure inside the runtime, end the parse with an error
// as well. Safe to call from many threads at once.
QueryResult QueryString(std::string_view text);

}  // namespace vorund::graphql::parse
