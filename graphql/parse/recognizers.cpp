#include "graphql/parse/recognizers.h"

#include <limits>

namespace vorund::graphql::parse {

Lexer::Lexer(antlr4::CharStream* input) : grammar::GraphQLLexer(input) {
  replaceInterpreter(
      new antlr4::atn::LexerATNSimulator(this, sharedATN(), sharedDecisionToDFA(), contextCache_));
}

// The simulator refers to contextCache_, so it goes first.
Lexer::~Lexer() { replaceInterpreter(nullptr); }

Parser::Parser(antlr4::TokenStream* input) : grammar::GraphQLParser(input) {
  auto* simulator =
      new antlr4::atn::ParserATNSimulator(this, sharedATN(), sharedDecisionToDFA(), contextCache_);
  simulator->setPredictionMode(antlr4::atn::PredictionMode::LL);
  replaceInterpreter(simulator);
}

Parser::~Parser() { replaceInterpreter(nullptr); }

bool Parser::sempred(antlr4::RuleContext* context, size_t ruleIndex, size_t predicateIndex) {
  switch (ruleIndex) {
    case RuleUnionMembers:
      if (predicateIndex != 0) {
        throw InternalError("No predicate with index: " + std::to_string(predicateIndex));
      }
      return unionMembersSempred(dynamic_cast<UnionMembersContext*>(context), predicateIndex);
    case RuleDirectiveLocations:
      if (predicateIndex != 1) {
        throw InternalError("No predicate with index: " + std::to_string(predicateIndex));
      }
      return directiveLocationsSempred(dynamic_cast<DirectiveLocationsContext*>(context),
                                       predicateIndex);
    default:
      throw InternalError("No predicate with index: " + std::to_string(ruleIndex));
  }
}

std::unique_ptr<Lexer> NewGraphQLLexer(antlr4::CharStream* input) {
  return std::make_unique<Lexer>(input);
}

std::unique_ptr<Parser> NewGraphQLParser(antlr4::TokenStream* input) {
  return std::make_unique<Parser>(input);
}

namespace {

uint32_t ToU32(size_t v) {
  return v > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                  : static_cast<uint32_t>(v);
}

}  // namespace

void ErrorListener::syntaxError(antlr4::Recognizer*, antlr4::Token*, size_t line,
                                size_t charPositionInLine, const std::string& msg,
                                std::exception_ptr) {
  errors.push_back(graphqlerr::Error{msg, {{ToU32(line), ToU32(charPositionInLine + 1)}}});
}

size_t TokenStream::fetch(size_t n) {
  const size_t got = antlr4::CommonTokenStream::fetch(n);
  using P = grammar::GraphQLParser;
  for (; scanned_ < _tokens.size(); ++scanned_) {
    antlr4::Token* t = _tokens[scanned_].get();
    if (t->getChannel() != antlr4::Token::DEFAULT_CHANNEL) continue;
    const size_t type = t->getType();
    size_t depth = brackets_;
    if (type == P::T__5 || type == P::T__9) {  // "{" or "["
      depth = ++brackets_;
      barChain_ = 0;
    } else if (type == P::T__6 || type == P::T__10) {  // "}" or "]"
      if (brackets_ > 0) --brackets_;
      barChain_ = 0;
    } else if (type == P::T__13) {  // "|": one more link in a member chain
      ++barChain_;
    } else if (type < P::FRAGMENT || type > P::NAME) {
      barChain_ = 0;  // members are names; anything else ends a chain
    }
    depth += barChain_;
    if (depth > maxDepth_ && tooDeepIndex_ == static_cast<size_t>(-1)) {
      tooDeepIndex_ = t->getTokenIndex();
    }
  }
  return got;
}

antlr4::Token* TokenStream::LT(ssize_t k) {
  antlr4::Token* t = antlr4::CommonTokenStream::LT(k);
  if (k > 0 && t != nullptr && t->getTokenIndex() >= tooDeepIndex_) {
    throw NestingTooDeep("nesting too deep: more than " + std::to_string(maxDepth_) +
                             " levels of selection sets, objects, lists and types",
                         t->getLine(), t->getCharPositionInLine());
  }
  return t;
}

size_t TokenStream::LA(ssize_t i) {
  antlr4::Token* t = LT(i);
  return t == nullptr ? antlr4::Token::INVALID_TYPE : t->getType();
}

std::string TokenStream::getText() {
  fill();
  return antlr4::CommonTokenStream::getText();
}

std::string TokenStream::getText(const antlr4::misc::Interval& interval) {
  fill();
  return antlr4::CommonTokenStream::getText(interval);
}

std::string TokenStream::getText(antlr4::RuleContext* ctx) {
  fill();
  return antlr4::CommonTokenStream::getText(ctx);
}

std::string TokenStream::getText(antlr4::Token* start, antlr4::Token* stop) {
  fill();
  return antlr4::CommonTokenStream::getText(start, stop);
}

}  // namespace vorund::graphql::parse
