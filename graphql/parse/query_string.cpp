/*
 * Wires character stream, lexer, token stream and parser into one ParsedDocument, runs the
 * document rule and turns the outcome into a QueryResult. Lexer and parser report to one shared
 * listener, so their errors form a single list. Exceptions end here as errors too.
 */
#include "graphql/parse/query_string.h"

#include <exception>

namespace vorund::graphql::parse {

ParsedDocument::~ParsedDocument() = default;

namespace {

QueryResult Failed(std::vector<graphqlerr::Error> errors) {
  return QueryResult{nullptr,
                     std::make_shared<const graphqlerr::ProcessingError>(std::move(errors))};
}

}  // namespace

// Builds one parse; a friend of ParsedDocument.
class Parse {
 public:
  static QueryResult Run(std::string_view text) {
    std::unique_ptr<ParsedDocument> doc(new ParsedDocument());
    doc->input_ = std::make_unique<CodePointStream>(text);
    doc->listener_ = std::make_unique<ErrorListener>();
    doc->lexer_ = NewGraphQLLexer(doc->input_.get());
    // Detaches listeners already present, so errors go only to the one whose list is read below.
    doc->lexer_->removeErrorListeners();
    doc->lexer_->addErrorListener(doc->listener_.get());
    doc->tokens_ = std::make_unique<TokenStream>(doc->lexer_.get(), kMaxNestingDepth);
    doc->parser_ = NewGraphQLParser(doc->tokens_.get());
    doc->parser_->setBuildParseTree(true);
    doc->parser_->removeErrorListeners();
    doc->parser_->addErrorListener(doc->listener_.get());
    try {
      doc->tree_ = doc->parser_->document();
    } catch (const NestingTooDeep& e) {
      // Errors recorded before the limit was hit are kept and come first: two of them plus this
      // one give three.
      auto errors = std::move(doc->listener_->errors);
      errors.push_back(graphqlerr::Error{e.what(), {e.location}, {}});
      return Failed(std::move(errors));
    }
    // The listener's list decides success, not tree_: one recorded error discards the whole
    // document.
    if (!doc->listener_->errors.empty()) {
      return Failed(std::move(doc->listener_->errors));
    }
    return QueryResult{std::move(doc), nullptr};
  }
};

QueryResult QueryString(std::string_view text) {
  try {
    return Parse::Run(text);
  } catch (const std::exception& e) {
    return Failed({graphqlerr::Error{std::string("internal parser error: ") + e.what(), {}, {}}});
  } catch (...) {
    return Failed({graphqlerr::Error{"internal parser error", {}, {}}});
  }
}

}  // namespace vorund::graphql::parse
