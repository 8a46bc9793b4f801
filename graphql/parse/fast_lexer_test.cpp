// The hand-written lexer against the generated one: identical token streams (type, text,
// channel, character indexes, line and column) and identical lexical errors, interleaved in the
// same order, on a corpus of hand-picked, generated, mutated and random texts. Also the generated
// parser fed by the hand-written lexer gives exactly the errors of the generated lexer.

#include "graphql/parse/fast_lexer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "graphql/parse/fast_test_compare.h"
#include "graphql/parse/fast_test_corpus.h"
#include "graphql/parse/fast_token_source.h"
#include "graphql/parse/query_string.h"
#include "graphql/parse/recognizers.h"

namespace vorund::graphql::parse {
namespace {

using testing::SameTokens;

// One token as a test expects it. Tokens read from the lexer are put into the same shape, with the
// text copied into a string of their own, so both lists can be compared field by field.
struct Expect {
  int type;
  std::string text;
  size_t line, column;
};

// Checks the lexer against results written out by hand, token by token, and then puts the same
// texts through the comparison with the generated lexer.
TEST(FastLexerTest, TieBreaksAndFallBacks) {
  struct Case {
    std::string text;
    std::vector<Expect> tokens;  // channel-0 and comment tokens, end of input left out
    std::vector<std::string> errors;
  };
  // A failed attempt drops its failing character too: in ".5 .. x" the second error takes the
  // space after the dots, so the next token is x at column 6. An exponent without digits right
  // after its sign falls back to the shorter match: "1e+5" gives the int 1, the name e, an error
  // for "+" and the int 5. Tab and carriage return take one column each, and only the newline
  // starts a line. The literal before "b" is split because a hex escape would otherwise take the b
  // as another digit.
  const std::vector<Case> cases = {
      {"queryX query on true false null type",
       {{tok::kName, "queryX", 1, 0},
        {tok::kQuery, "query", 1, 7},
        {tok::kOn, "on", 1, 13},
        {tok::kBoolean, "true", 1, 16},
        {tok::kBoolean, "false", 1, 21},
        {tok::kNull, "null", 1, 27},
        {tok::kType, "type", 1, 32}},
       {}},
      {"12 12. 1e5 e5 e-5 -5 - 007",
       {{tok::kInt, "12", 1, 0},
        {tok::kFloat, "12.", 1, 3},
        {tok::kFloat, "1e5", 1, 7},
        {tok::kName, "e5", 1, 11},
        {tok::kExponentPart, "e-5", 1, 14},
        {tok::kInt, "-5", 1, 18},
        {tok::kSign, "-", 1, 21},
        {tok::kInt, "0", 1, 23},
        {tok::kInt, "0", 1, 24},
        {tok::kInt, "7", 1, 25}},
       {}},
      {"1.5e 1e+5",
       {{tok::kFloat, "1.5", 1, 0},
        {tok::kName, "e", 1, 3},
        {tok::kInt, "1", 1, 5},
        {tok::kName, "e", 1, 6},
        {tok::kInt, "5", 1, 8}},
       {"token recognition error at: '+'"}},
      {".5 .. x",
       {{tok::kName, "x", 1, 6}},
       {"token recognition error at: '.5'", "token recognition error at: '.. '"}},
      {"\"abc", {}, {"token recognition error at: '\"abc'"}},
      {"\"\"\"a\\\"\"\"b\"\"\"", {{tok::kString, "\"\"\"a\\\"\"\"b\"\"\"", 1, 0}}, {}},
      {"\"\"\"x\ny\"\"\" z",
       {{tok::kString, "\"\"\"x\ny\"\"\"", 1, 0}, {tok::kName, "z", 2, 5}},
       {}},
      {"\t\ra\n  ^b",
       {{tok::kName, "a", 1, 2}, {tok::kName, "b", 2, 3}},
       {"token recognition error at: '^'"}},
      // Characters beyond U+FFFF: one column each, fine in comments and strings, an error in a
      // name.
      {"# c \xF0\x9F\x98\x80\n\"\xF0\x9F\x98\x80\" \"\"\"\xF0\xA0\x80\x80\n\"\"\" a\xF0\x9F\x98\x80"
       "b",
       {{tok::kComment, "# c \xF0\x9F\x98\x80", 1, 0},
        {tok::kString, "\"\xF0\x9F\x98\x80\"", 2, 0},
        {tok::kString, "\"\"\"\xF0\xA0\x80\x80\n\"\"\"", 2, 4},
        {tok::kName, "a", 3, 4},
        {tok::kName, "b", 3, 6}},
       {"token recognition error at: '\xF0\x9F\x98\x80'"}},
      {"\xC3\xA9", {}, {"token recognition error at: '\xC3\xA9'"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    FastLexer lexer(c.text);
    std::vector<Expect> got;
    // The end-of-input token ends the loop without being stored, which is why the expected lists
    // leave it out.
    for (FastToken t = lexer.Next(); t.type != tok::kEof; t = lexer.Next()) {
      got.push_back({t.type, std::string(t.text), t.line, t.column});
    }
    // Has to stop the test on a mismatch, since the loop below indexes the expected list by the
    // size of the one read.
    ASSERT_EQ(got.size(), c.tokens.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].type, c.tokens[i].type) << i;
      EXPECT_EQ(got[i].text, c.tokens[i].text) << i;
      EXPECT_EQ(got[i].line, c.tokens[i].line) << i;
      EXPECT_EQ(got[i].column, c.tokens[i].column) << i;
    }
    // Only messages are compared here, in the order reported; the table holds no error positions.
    std::vector<std::string> errors;
    for (const FastLexError& e : lexer.errors()) errors.push_back(e.message);
    EXPECT_EQ(errors, c.errors);
    EXPECT_TRUE(SameTokens(c.text));
  }
}

TEST(FastLexerTest, SameTokensAsGeneratedOnTable) {
  for (const std::string& text : testing::TableTexts()) EXPECT_TRUE(SameTokens(text));
}

// One generator with a fixed seed feeds all the mutations, so changing the loop counts or the
// order of calls changes which mutants later seeds get.
TEST(FastLexerTest, SameTokensAsGeneratedOnGeneratedAndMutatedDocuments) {
  std::mt19937_64 rng(7);
  size_t checked = 0;
  for (uint64_t seed = 0; seed < 400; ++seed) {
    const std::string text = testing::GeneratedText(seed).text;
    ASSERT_TRUE(SameTokens(text));
    for (int m = 0; m < 4; ++m) ASSERT_TRUE(SameTokens(testing::Mutate(text, rng)));
    // The document itself and its four mutants; 400 seeds make 400 * 5 = 2000.
    checked += 5;
  }
  EXPECT_EQ(checked, 2000u);
}

TEST(FastLexerTest, SameTokensAsGeneratedOnRandomTexts) {
  std::mt19937_64 rng(11);
  for (int i = 0; i < 6000; ++i) ASSERT_TRUE(SameTokens(testing::RandomText(rng, 24)));
}

// The generated parser over either lexer reports the same errors: lexical errors land in the
// same places among the syntax errors.
std::vector<std::string> ParserErrors(const std::string& text, bool fast) {
  // Declared before the lexer that keeps a pointer to it, so it is destroyed after that lexer. The
  // fast path reads `text` directly.
  CodePointStream input(text);
  ErrorListener listener;
  std::unique_ptr<Lexer> lexer;
  std::unique_ptr<FastTokenSource> source;
  antlr4::TokenSource* tokens;
  if (fast) {
    source = std::make_unique<FastTokenSource>(text, &listener);
    tokens = source.get();
  } else {
    lexer = NewGraphQLLexer(&input);
    // Drops the runtime's default console listener, so errors reach only the collecting one.
    lexer->removeErrorListeners();
    lexer->addErrorListener(&listener);
    tokens = lexer.get();
  }
  TokenStream stream(tokens, kMaxNestingDepth);
  auto parser = NewGraphQLParser(&stream);
  parser->removeErrorListeners();
  parser->addErrorListener(&listener);
  std::vector<std::string> out;
  try {
    parser->document();
  } catch (const NestingTooDeep& e) {
    // This message goes ahead of the collected errors although it was raised after them; both
    // paths build the list the same way, so they stay comparable.
    out.push_back(e.what());
  }
  for (const auto& e : listener.errors) {
    out.push_back(std::to_string(e.Location[0].Line) + ":" + std::to_string(e.Location[0].Column) +
                  " " + e.Message);
  }
  return out;
}

TEST(FastLexerTest, GeneratedParserOverFastTokensGivesTheSameErrors) {
  std::vector<std::string> texts = testing::TableTexts();
  std::mt19937_64 rng(3);
  // Each seed adds three texts, the document and two mutants, 450 in all on top of the table.
  for (uint64_t seed = 0; seed < 150; ++seed) {
    const std::string text = testing::GeneratedText(seed).text;
    texts.push_back(text);
    texts.push_back(testing::Mutate(text, rng));
    texts.push_back(testing::Mutate(text, rng));
  }
  texts.push_back(testing::NestedSelections(129));
  texts.push_back(testing::NestedList(140));
  for (const std::string& text : texts) {
    EXPECT_EQ(ParserErrors(text, true), ParserErrors(text, false)) << text;
  }
}

}  // namespace
}  // namespace vorund::graphql::parse
