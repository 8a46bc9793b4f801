#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "antlr4-runtime.h"
#include "graphql/parse/grammar/grammar.h"
#include "graphqlerr/graphqlerr.h"

namespace vorund::graphql::parse {

using grammar::BaseGraphQLListener;
using grammar::GraphQLBaseListener;
using grammar::GraphQLListener;

// A programming error inside the recognizers (not a syntax error): it passes through the rule
// methods' error capture, which only catches recognition errors, and ends the parse.
class InternalError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// The generated lexer with a prediction-context cache of its own, over the process-wide automaton
// and per-decision caches. Its error text shows the offending input unescaped.
class Lexer : public grammar::GraphQLLexer {
 public:
  explicit Lexer(antlr4::CharStream* input);
  ~Lexer() override;

  std::string getErrorDisplay(const std::string& s) override { return s; }

 private:
  antlr4::atn::PredictionContextCache contextCache_;
};

// The generated parser with a prediction-context cache of its own, predicting in full LL mode.
class Parser : public grammar::GraphQLParser {
 public:
  explicit Parser(antlr4::TokenStream* input);
  ~Parser() override;

  // The predicate dispatch: the two precedence predicates of the left-recursive rules, and an
  // InternalError ("No predicate with index: N") for any rule or predicate index the grammar
  // does not have.
  bool sempred(antlr4::RuleContext* context, size_t ruleIndex, size_t predicateIndex) override;

 private:
  antlr4::atn::PredictionContextCache contextCache_;
};

std::unique_ptr<Lexer> NewGraphQLLexer(antlr4::CharStream* input);
std::unique_ptr<Parser> NewGraphQLParser(antlr4::TokenStream* input);

// The location of an error reported at a line (from 1) and a column counted from 0.
graphqlerr::ErrorLocation LocationAt(size_t line, size_t charPositionInLine);

// Collects the lexical and syntax errors of one parse, in the order reported, as GraphQL errors
// located at line and column + 1. Ambiguity and full-context notices are ignored.
class ErrorListener : public antlr4::BaseErrorListener {
 public:
  void syntaxError(antlr4::Recognizer* recognizer, antlr4::Token* offendingSymbol, size_t line,
                   size_t charPositionInLine, const std::string& msg,
                   std::exception_ptr e) override;

  std::vector<graphqlerr::Error> errors;
};

// Raised by the token stream when the parser (or its prediction) is about to look at a token
// that nests deeper than the limit; it ends the parse before the recursion can exhaust the stack.
class NestingTooDeep : public std::runtime_error {
 public:
  NestingTooDeep(const std::string& message, graphqlerr::ErrorLocation location)
      : std::runtime_error(message), location(location) {}
  graphqlerr::ErrorLocation location;
};

// The parser's token stream: the tokens of channel 0, fetched from the lexer only as far as the
// parser looks ahead. Two additions:
// - Asking for the text of a token range (as the error strategy does for a "no viable
//   alternative" message) first lexes the whole remaining input, so every lexical error ahead is
//   reported before that message.
// - Every fetched token of channel 0 gets a nesting depth: open selection sets, objects, lists
//   and list types ("{" and "["), plus the length of a running "|" member chain. Handing the
//   parser a token deeper than `maxDepth` raises NestingTooDeep.
class TokenStream : public antlr4::CommonTokenStream {
 public:
  TokenStream(antlr4::TokenSource* source, size_t maxDepth)
      : antlr4::CommonTokenStream(source), maxDepth_(maxDepth) {}

  antlr4::Token* LT(ssize_t k) override;
  size_t LA(ssize_t i) override;

  std::string getText() override;
  std::string getText(const antlr4::misc::Interval& interval) override;
  std::string getText(antlr4::RuleContext* ctx) override;
  std::string getText(antlr4::Token* start, antlr4::Token* stop) override;

 protected:
  size_t fetch(size_t n) override;

 private:
  size_t maxDepth_;
  size_t scanned_ = 0;  // tokens whose depth has been looked at
  size_t brackets_ = 0;
  size_t barChain_ = 0;
  size_t tooDeepIndex_ = static_cast<size_t>(-1);  // first token over the limit, if any
};

}  // namespace vorund::graphql::parse
