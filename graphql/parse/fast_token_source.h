#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "antlr4-runtime.h"
#include "graphql/parse/fast_lexer.h"

namespace vorund::graphql::parse {

// FastLexer as a token source for the generated parser: the same tokens as the generated lexer,
// and its lexical errors handed to `listener` (line, column from 0, message) just before the
// token that follows them, as the generated lexer reports them. Tokens carry their text, so the
// source has no character stream.
class FastTokenSource : public antlr4::TokenSource {
 public:
  // `text` must outlive the source and its tokens; `listener` may be null.
  FastTokenSource(std::string_view text, antlr4::ANTLRErrorListener* listener)
      : lexer_(text), listener_(listener) {}

  std::unique_ptr<antlr4::Token> nextToken() override;
  size_t getLine() const override { return lexer_.line(); }
  size_t getCharPositionInLine() override { return lexer_.column(); }
  antlr4::CharStream* getInputStream() override { return nullptr; }
  std::string getSourceName() override { return antlr4::IntStream::UNKNOWN_SOURCE_NAME; }
  antlr4::TokenFactory<antlr4::CommonToken>* getTokenFactory() override { return factory_; }

 private:
  FastLexer lexer_;
  antlr4::ANTLRErrorListener* listener_;
  size_t reported_ = 0;  // errors of lexer_ already handed to the listener
  antlr4::TokenFactory<antlr4::CommonToken>* factory_ = antlr4::CommonTokenFactory::DEFAULT.get();
};

}  // namespace vorund::graphql::parse
