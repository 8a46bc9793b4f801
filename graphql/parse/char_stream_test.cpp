/*
 * Checks decoding against a table of valid and malformed byte strings, then takes one short
 * mixed-width stream through lookahead, consuming, text extraction and seeking. The stream steps
 * share one object, so lookahead results depend on the position left by earlier calls.
 */
#include "graphql/parse/char_stream.h"

#include <gtest/gtest.h>

namespace vorund::graphql::parse {
namespace {

// Rejecting a lead byte leaves its continuation bytes stray, so F4 90 80 80 yields four
// replacements, not one.
TEST(DecodeUtf8Test, OneReplacementPerBadByte) {
  struct Case {
    std::string in;
    std::u32string want;
  };
  const std::vector<Case> cases = {
      {"", U""},
      {"a\xC3\xA9\xE2\x80\xA8\xF0\x9F\x98\x80", U"a\u00E9\u2028\U0001F600"},
      {"\xEF\xBB\xBF{", U"\uFEFF{"},  // byte-order mark kept
      {"\xFF", U"\uFFFD"},            // never a lead byte
      {"\x80"
       "a",
       U"\uFFFD"
       "a"},                          // stray continuation
      {"\xE2\x82", U"\uFFFD\uFFFD"},  // truncated at the end
      {"\xE2\x82"
       "a",
       U"\uFFFD\uFFFD"
       "a"},                                              // truncated before a character
      {"\xC0\x80", U"\uFFFD\uFFFD"},                      // overlong two-byte form
      {"\xE0\x80\xAF", U"\uFFFD\uFFFD\uFFFD"},            // overlong three-byte form
      {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},            // surrogate
      {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xF4\x8F\xBF\xBF", U"\U0010FFFF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeUtf8(c.in), c.want) << c.in;
  }
}

TEST(CodePointStreamTest, LookaheadSeekAndTextInCodePoints) {
  // Holds 1 + 2 + 4 + 1 = 8 bytes but four code points, at indexes 0 to 3.
  CodePointStream s(
      "a\xC3\xA9\xF0\x9F\x98\x80"
      "b");
  EXPECT_EQ(s.size(), 4u);
  EXPECT_EQ(s.LA(1), 'a');
  EXPECT_EQ(s.LA(-1), antlr4::IntStream::EOF);
  s.consume();
  EXPECT_EQ(s.LA(-1), 'a');
  EXPECT_EQ(s.LA(1), 0xE9u);
  EXPECT_EQ(s.LA(2), 0x1F600u);
  // From position 1, LA(4) looks at index 4, one past the last.
  EXPECT_EQ(s.LA(4), antlr4::IntStream::EOF);
  EXPECT_EQ(s.getText(antlr4::misc::Interval(ssize_t{1}, ssize_t{2})), "\xC3\xA9\xF0\x9F\x98\x80");
  // The stop of 100 is cut to 3.
  EXPECT_EQ(s.getText(antlr4::misc::Interval(ssize_t{2}, ssize_t{100})),
            "\xF0\x9F\x98\x80"
            "b");
  EXPECT_EQ(s.getText(antlr4::misc::Interval(ssize_t{4}, ssize_t{5})), "");
  EXPECT_EQ(s.getText(antlr4::misc::Interval(ssize_t{2}, ssize_t{1})), "");
  // 10 is cut to 4, the end position, which is why the next consume throws.
  s.seek(10);
  EXPECT_EQ(s.index(), 4u);
  EXPECT_THROW(s.consume(), antlr4::IllegalStateException);
  s.seek(0);
  EXPECT_EQ(s.LA(1), 'a');
  EXPECT_EQ(s.toString(),
            "a\xC3\xA9\xF0\x9F\x98\x80"
            "b");
}

}  // namespace
}  // namespace vorund::graphql::parse
