#pragma once

#include <string>

#include "graphql/parse/document.h"
#include "graphql/parse/grammar/grammar.h"
#include "platform/error/error.h"

namespace vorund::graphql::parse {

// The document walker: a parse-tree listener that converts each operation definition and each
// fragment definition it enters into plain records of a QueryDocument, whole subtree at once.
// Every other hook does nothing, so type-system definitions pass unnoticed.
class Walker : public grammar::BaseGraphQLListener {
 public:
  void enterOperationDefinition(grammar::GraphQLParser::OperationDefinitionContext* ctx) override;
  void enterFragmentDefinition(grammar::GraphQLParser::FragmentDefinitionContext* ctx) override;

  QueryDocument& document() { return doc_; }
  // Set when a definition nests deeper than kMaxDocumentDepth; the document is then incomplete.
  const Error& error() const { return error_; }

 private:
  QueryDocument doc_;
  Error error_;
};

// Walks a parse tree (of a text that parsed without errors) into a QueryDocument. Fails only for
// a tree nested deeper than kMaxDocumentDepth, with the parser's "nesting too deep" message.
Result<QueryDocument> WalkDocument(grammar::GraphQLParser::DocumentContext* tree);

// The error text for a document nested deeper than kMaxDocumentDepth.
std::string NestingTooDeepMessage();

}  // namespace vorund::graphql::parse
