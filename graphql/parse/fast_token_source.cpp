/*
 * Turns each FastLexer result into an ANTLR token, after passing any lexical errors recorded since
 * the last call to the listener.
 */
#include "graphql/parse/fast_token_source.h"

namespace vorund::graphql::parse {

std::unique_ptr<antlr4::Token> FastTokenSource::nextToken() {
  const FastToken t = lexer_.Next();
  // reported_ persists between calls, so an error reaches the listener once; with a null listener
  // it still advances.
  for (; reported_ < lexer_.errors().size(); ++reported_) {
    const FastLexError& e = lexer_.errors()[reported_];
    if (listener_ != nullptr) {
      listener_->syntaxError(nullptr, nullptr, e.line, e.column, e.message, nullptr);
    }
  }
  const size_t type = t.type == tok::kEof ? antlr4::Token::EOF : static_cast<size_t>(t.type);
  // The generated lexer's end-of-input token reads "<EOF>" (its text lies past the input).
  std::string text = t.type == tok::kEof ? std::string("<EOF>") : std::string(t.text);
  return factory_->create({this, nullptr}, type, text, t.channel, t.start, t.stop, t.line,
                          t.column);
}

}  // namespace vorund::graphql::parse
