#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "antlr4-runtime.h"

namespace vorund::graphql::parse {

// Decodes UTF-8 into code points. Every byte that does not belong to a valid, shortest-form
// sequence of a Unicode scalar value becomes one U+FFFD, so decoding never fails and a bad byte
// shifts later columns by exactly one. A leading byte-order mark is kept (the lexer skips it as
// an ignored character, so the columns of the first line count it).
std::u32string DecodeUtf8(std::string_view text);

// Appends the UTF-8 form of one code point.
void AppendUtf8(std::string& out, char32_t cp);

// The lexer's character stream over decoded code points. Positions and lookahead are in code
// points, so token columns count characters, not bytes; texts handed back are UTF-8.
class CodePointStream : public antlr4::CharStream {
 public:
  explicit CodePointStream(std::string_view utf8) : data_(DecodeUtf8(utf8)) {}

  void consume() override;
  size_t LA(ssize_t i) override;
  ssize_t mark() override { return -1; }
  void release(ssize_t) override {}
  size_t index() override { return p_; }
  void seek(size_t index) override;
  size_t size() override { return data_.size(); }
  std::string getSourceName() const override { return antlr4::IntStream::UNKNOWN_SOURCE_NAME; }
  std::string getText(const antlr4::misc::Interval& interval) override;
  std::string toString() const override;

 private:
  std::u32string data_;
  size_t p_ = 0;
};

}  // namespace vorund::graphql::parse
