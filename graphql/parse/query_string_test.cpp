/*
 * Checks QueryString from the outside: which texts parse, and the exact message, line and column
 * of each error the others give. The table behind Cases() feeds three tests: one compares results
 * with it directly, one uses its texts as seeds for random edits, and one compares against it from
 * eight threads at once. Errors() reduces a parse result to a list of Want, so that most checks
 * are a plain comparison of two lists. The remaining tests cover the lifetime of the parsed
 * document and the nesting limit, both as reported errors and as stack use. The tests share only
 * constant data, so they can run in any order.
 */
#include "graphql/parse/query_string.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace vorund::graphql::parse {
namespace {

// One expected error. Lines and columns count from 1, and a column is one character rather than
// one byte: in {a(x: "😀") ^} the emoji takes four bytes but one column, which puts ^ at column 12.
// The defaulted comparison lets whole vectors of Want be compared with EXPECT_EQ.
struct Want {
  std::string message;
  uint32_t line;
  uint32_t column;
  bool operator==(const Want&) const = default;
};

// GoogleTest picks this operator up when it prints a failed comparison. The output has the shape
// of a table entry, so expected and actual errors can be read side by side; without it the values
// would be dumped as raw bytes.
std::ostream& operator<<(std::ostream& os, const Want& w) {
  return os << "{\"" << w.message << "\", " << w.line << ", " << w.column << "}";
}

// Parses the text and returns its errors in the order reported; an empty list means that it
// parsed. The checks inside are EXPECT rather than ASSERT because the fatal macros can only be
// used in functions that return void.
std::vector<Want> Errors(const std::string& text) {
  QueryResult r = QueryString(text);
  EXPECT_NE(r.ok(), r.error != nullptr) << "exactly one of document and error: " << text;
  std::vector<Want> got;
  if (r.error) {
    for (const auto& e : r.error->Errors) {
      EXPECT_EQ(e.Location.size(), 1u) << e.Message;
      // An error without a location is recorded as 0, 0 instead of reading past an empty vector.
      // Since expected positions start at 1, such an entry can never match one.
      got.push_back({e.Message, e.Location.empty() ? 0 : e.Location[0].Line,
                     e.Location.empty() ? 0 : e.Location[0].Column});
    }
  }
  return got;
}

// The tokens accepted as a name, without braces so that the list can be spliced into larger sets.
// Messages are compared as whole strings, so the order and spacing here matter as much as the
// members. The constants below that use it must stay after it, because constants in one source
// file are initialised from top to bottom.
const std::string kNames =
    "'fragment', 'query', 'mutation', 'subscription', 'schema', 'scalar', 'type', 'interface', "
    "'implements', 'enum', 'union', 'input', 'extend', 'directive', NAME";
// The tokens that can begin a definition. It has neither 'implements' nor NAME, which is why the
// texts "implements" and "hello" are both rejected at their first token.
const std::string kDefinitionStart =
    "{'{', 'fragment', 'query', 'mutation', 'subscription', 'schema', 'scalar', 'type', "
    "'interface', 'enum', 'union', 'input', 'extend', 'directive'}";
// The set shown when a name is the only thing that can follow, as after @ in a directive.
const std::string kName = "{" + kNames + "}";
// The set shown at the start of a selection set. It has no '}', so an empty set is an error: "{}"
// fails at column 2.
const std::string kSelectionStart = "{'...', " + kNames + "}";
// The set shown where an argument value may start. A variable's default value may not be another
// variable, so the "$v: Int = $w" entry spells out its own set without '$' instead of using this
// one.
const std::string kValueStart =
    "{'$', '{', '[', BooleanValue, 'null', " + kNames + ", IntValue, FloatValue, StringValue}";

struct Case {
  std::string text;
  std::vector<Want> errors;  // empty: parses
};

// Every text with the errors it must give, in order, located at (line, column).
const std::vector<Case>& Cases() {
  // Built once, on the first call, and never changed, so references to it stay valid and threads
  // can read it together. Errors are listed in the order of discovery, not of position: "query
  // ($a: [Int) {a} ^" reports the bad character at column 22 before the syntax error at column 16.
  // When adding texts with \x escapes, end the literal before a following hex digit: "\x80"
  // directly followed by the letter a would be read as one longer escape.
  static const std::vector<Case> cases = {
      // Empty and blank texts: the document needs a definition.
      {"", {{"mismatched input '<EOF>' expecting " + kDefinitionStart, 1, 1}}},
      {"\n\n", {{"mismatched input '<EOF>' expecting " + kDefinitionStart, 3, 1}}},
      {" ,, # only a comment\n,",
       {{"mismatched input '<EOF>' expecting " + kDefinitionStart, 2, 2}}},
      {"hello { a }", {{"extraneous input 'hello' expecting " + kDefinitionStart, 1, 1}}},
      {"hello", {{"mismatched input 'hello' expecting " + kDefinitionStart, 1, 1}}},
      {"implements", {{"mismatched input 'implements' expecting " + kDefinitionStart, 1, 1}}},
      {"($v: Int) {a}", {{"mismatched input '(' expecting " + kDefinitionStart, 1, 1}}},
      {"\"doc\" type T { f: Int }",
       {{"extraneous input '\"doc\"' expecting " + kDefinitionStart, 1, 1}}},
      // Recovery and what follows the last definition.
      {"{ a(x: ) }", {{"mismatched input ')' expecting " + kValueStart, 1, 8}}},
      {"{ a", {{"extraneous input '<EOF>' expecting {'}', '...', " + kNames + "}", 1, 4}}},
      {"{a ^ b %}",
       {{"token recognition error at: '^'", 1, 4}, {"token recognition error at: '%'", 1, 8}}},
      {"{a}\n  ^", {{"token recognition error at: '^'", 2, 3}}},
      {"{ a } }", {}},
      {"{a} }", {}},
      {"{ a } b c ^", {}},
      {"{ a } ^ b", {{"token recognition error at: '^'", 1, 7}}},
      {"{a} implements", {}},
      {"{a} {b}", {}},
      // Token displays: line feeds escaped, comments inside a no-viable-alternative input.
      {"{ \"\"\"a\nb\"\"\" }",
       {{"mismatched input '\"\"\"a\\nb\"\"\"' expecting " + kSelectionStart, 1, 3}}},
      {"query ($a: [Int # note\n) {a}", {{"no viable alternative at input '[Int# note)'", 2, 1}}},
      // Lexical errors: numbers, dots, strings, characters outside the token set.
      {"{a(x: -5, y: 1., z: -1.5e3)}", {}},
      {"{a(x: - 5)}", {{"extraneous input '-' expecting " + kValueStart, 1, 7}}},
      {"{a(x: 007)}", {{"extraneous input '0' expecting {')', " + kNames + "}", 1, 8}}},
      {"{a(x: .5)}",
       {{"token recognition error at: '.5'", 1, 7},
        {"mismatched input ')' expecting " + kValueStart, 1, 9}}},
      {"{a(x: 1e+5)}", {{"token recognition error at: '+'", 1, 9}, {"missing ':' at '5'", 1, 10}}},
      {"{a(x: 1.5e)}", {{"mismatched input ')' expecting ':'", 1, 11}}},
      {"{a(x: .. )}",
       {{"token recognition error at: '.. '", 1, 7},
        {"mismatched input ')' expecting " + kValueStart, 1, 10}}},
      {"{a(x: \"abc",
       {{"token recognition error at: '\"abc'", 1, 7},
        {"mismatched input '<EOF>' expecting " + kValueStart, 1, 11}}},
      {"{a(x: \"\"\"abc\"\"\")}", {}},
      // An unterminated block string: "" is an empty string, the rest fails as a plain string.
      {"{a(x: \"\"\"abc)}",
       {{"token recognition error at: '\"abc)}'", 1, 9},
        {"extraneous input '<EOF>' expecting {')', " + kNames + "}", 1, 15}}},
      {"{a(x: \"\\q\")}",
       {{"token recognition error at: '\"\\q'", 1, 7},
        {"token recognition error at: '\")}'", 1, 10},
        {"mismatched input '<EOF>' expecting " + kValueStart, 1, 13}}},
      {"{a(x: \"\"\"a\\\"\"\"b\"\"\")}", {}},
      // Characters beyond U+FFFF are fine in strings, block strings and comments, each one
      // column wide; anywhere else they are lexical errors.
      {"{a(x: \"\xF0\x9F\x98\x80\") ^}", {{"token recognition error at: '^'", 1, 12}}},
      {"mutation {post(text: \"\xF0\xA0\x80\x80\xF0\x9F\x98\x80\", body: \"\"\"\xF0\x9F\x98\x80\n"
       "\xF0\x9F\x98\x80\"\"\") {id}} ^",
       {{"token recognition error at: '^'", 2, 13}}},
      {"{a # \xF0\x9F\x98\x80\n}", {}},
      {"{a # \xF0\x9F\x98\x80 ^\n^}", {{"token recognition error at: '^'", 2, 1}}},
      {"{a\xF0\x9F\x98\x80}", {{"token recognition error at: '\xF0\x9F\x98\x80'", 1, 3}}},
      {"{ \xF0\xA0\x80\x80 }",
       {{"token recognition error at: '\xF0\xA0\x80\x80'", 1, 3},
        {"mismatched input '}' expecting " + kSelectionStart, 1, 5}}},
      {"{a(x: \"abc\xF0\x9F\x98\x80",
       {{"token recognition error at: '\"abc\xF0\x9F\x98\x80'", 1, 7},
        {"mismatched input '<EOF>' expecting " + kValueStart, 1, 12}}},
      // Escapes as before: a surrogate pair, or half of one, is accepted as written.
      {"{a(x: \"\\uD83D\\uDE00\", y: \"\\uDE00\")}", {}},
      {"{a(x: \"\\\xF0\x9F\x98\x80\")}",
       {{"token recognition error at: '\"\\\xF0\x9F\x98\x80'", 1, 7},
        {"token recognition error at: '\")}'", 1, 10},
        {"mismatched input '<EOF>' expecting " + kValueStart, 1, 13}}},
      {"{\ta ^}", {{"token recognition error at: '^'", 1, 5}}},
      {"{a\r^}", {{"token recognition error at: '^'", 1, 4}}},
      {"{ \xC3\xA9 }",
       {{"token recognition error at: '\xC3\xA9'", 1, 3},
        {"mismatched input '}' expecting " + kSelectionStart, 1, 5}}},
      {"type T implements A & B { f: Int }", {{"token recognition error at: '&'", 1, 21}}},
      // A leading byte-order mark is an ignored character that keeps its column.
      {"\xEF\xBB\xBF{a}", {}},
      {"\xEF\xBB\xBF^ {a}", {{"token recognition error at: '^'", 1, 2}}},
      // Invalid UTF-8: one U+FFFD per bad byte, fine inside strings, a lexical error outside.
      {"{a(x: \"\xFF\xE2\x82\")}", {}},
      {"{a \xFF}", {{"token recognition error at: '\xEF\xBF\xBD'", 1, 4}}},
      {"{a \xE2\x82 ^}",
       {{"token recognition error at: '\xEF\xBF\xBD'", 1, 4},
        {"token recognition error at: '\xEF\xBF\xBD'", 1, 5},
        {"token recognition error at: '^'", 1, 7}}},
      // Operations, selections and fragments; keywords are names, "on"/"true"/"null" are not.
      {"query {a}", {}},
      {"query ($v: Int) {a}", {}},
      {"query query {fragment}", {}},
      {"{type a(type: 1)}", {}},
      {"{...query}", {}},
      {"query Q($subscription: Int) {a}", {}},
      {"{on}", {{"mismatched input 'on' expecting " + kSelectionStart, 1, 2}}},
      {"{true}", {{"mismatched input 'true' expecting " + kSelectionStart, 1, 2}}},
      {"{null}", {{"mismatched input 'null' expecting " + kSelectionStart, 1, 2}}},
      {"fragment on on T {a}",
       {{"missing " + kName + " at 'on'", 1, 10},
        {"extraneous input 'on' expecting " + kName, 1, 13}}},
      {"{}", {{"mismatched input '}' expecting " + kSelectionStart, 1, 2}}},
      {"{a()}", {{"mismatched input ')' expecting " + kName, 1, 4}}},
      {"query () {a}", {{"mismatched input ')' expecting '$'", 1, 8}}},
      {"{x: a}", {}},
      {"{a {b}}", {}},
      {"{... on T {a}}", {}},
      {"{... @d {a}}", {}},
      {"{...F @d}", {}},
      {"{... {a}}", {}},
      {"fragment F on T {a}", {}},
      {"fragment F {a}", {{"mismatched input '{' expecting 'on'", 1, 12}}},
      // Values.
      {"{a(x: $v)}", {}},
      {"{a(x: [1, $v, {b: $w}])}", {}},
      {"query ($v: Int = $w) {a}",
       {{"extraneous input '$' expecting {'{', '[', BooleanValue, 'null', " + kNames +
             ", IntValue, FloatValue, StringValue}",
         1, 18}}},
      {"{a(x: [], y: {})}", {}},
      {"{a(x: RED, y: query)}", {}},
      {"{a(x: on)}", {{"mismatched input 'on' expecting " + kValueStart, 1, 7}}},
      {"{a(x: true, y: null)}", {}},
      {"{a(x: [1 2 3])}", {}},
      {"{a(x: )}", {{"mismatched input ')' expecting " + kValueStart, 1, 7}}},
      // Directives and types.
      {"{a @x @y(z: 1)}", {}},
      {"{a @query @fragment @type}", {}},
      {"{a @on}", {{"mismatched input 'on' expecting " + kName, 1, 5}}},
      {"{a @true}", {{"mismatched input 'true' expecting " + kName, 1, 5}}},
      {"{a @null}", {{"mismatched input 'null' expecting " + kName, 1, 5}}},
      {"query ($a: Int, $b: Int!, $c: [Int], $d: [Int!]!, $e: [[Int]], $f: Int !) {a}", {}},
      {"query ($a: Int!!) {a}", {{"extraneous input '!' expecting {')', '$'}", 1, 16}}},
      {"query ($a: [Int) {a}", {{"no viable alternative at input '[Int)'", 1, 16}}},
      {"query ($a: []) {a}", {{"no viable alternative at input '[]'", 1, 13}}},
      {"query ($a: ) {a}", {{"mismatched input ')' expecting {'[', " + kNames + "}", 1, 12}}},
      {"query ($a: [Int) {a} ^",
       {{"token recognition error at: '^'", 1, 22},
        {"no viable alternative at input '[Int)'", 1, 16}}},
      {"query ($a: [Int]! = [1]) {a}", {}},
      // Type-system definitions.
      {"{a} schema { query: Q mutation: M }", {}},
      {"schema {}",
       {{"mismatched input '}' expecting {'query', 'mutation', 'subscription'}", 1, 9}}},
      {"scalar Date @format(pattern: 1)", {}},
      {"type T implements A, B { f: Int }", {}},
      {"type T implements A B { f: Int }", {}},
      {"type T { f(a: Int = 1 @x, b: [String!]! @y): [T] @z }", {}},
      {"type Q { query: Int, type: Int }", {}},
      {"type T { on: Int }", {{"mismatched input 'on' expecting " + kName, 1, 10}}},
      {"enum E { null }", {{"mismatched input 'null' expecting " + kName, 1, 10}}},
      {"enum E { A B @d }", {}},
      {"input I { a: Int = 1, b: [I!] @d }", {}},
      {"interface I @d { f: Int }", {}},
      {"type T {}", {{"mismatched input '}' expecting " + kName, 1, 9}}},
      {"enum E {}", {{"mismatched input '}' expecting " + kName, 1, 9}}},
      {"input I {}", {{"mismatched input '}' expecting " + kName, 1, 10}}},
      {"type T { f(): Int }", {{"mismatched input ')' expecting " + kName, 1, 12}}},
      {"interface I implements J { f: Int }",
       {{"mismatched input 'implements' expecting {'{', '@'}", 1, 13}}},
      {"type T { \"doc\" f: Int }", {{"extraneous input '\"doc\"' expecting " + kName, 1, 10}}},
      {"extend type T { f: Int }", {}},
      {"extend scalar S",
       {{"missing 'type' at 'scalar'", 1, 8},
        {"mismatched input 'S' expecting {'{', '@', 'implements'}", 1, 15}}},
      {"extend enum E { A }",
       {{"missing 'type' at 'enum'", 1, 8},
        {"extraneous input 'E' expecting {'{', '@', 'implements'}", 1, 13},
        {"mismatched input '}' expecting {'(', ':'}", 1, 19}}},
      {"extend schema { query: Q }", {{"missing 'type' at 'schema'", 1, 8}}},
      {"directive @d on FIELD", {}},
      {"directive @d(a: Int) on QUERY | FIELD | ANYTHING", {}},
      {"directive @d on whatever", {}},
      {"directive @d", {{"mismatched input '<EOF>' expecting {'(', 'on'}", 1, 13}}},
      {"directive d on FIELD", {{"missing '@' at 'd'", 1, 11}}},
      // Left-recursive member lists.
      {"union U = A", {}},
      {"union U @x = A | B | C", {}},
      {"union U = A B", {}},
      {"union U = A |", {{"missing " + kName + " at '<EOF>'", 1, 14}}},
      {"union U = A | }", {{"mismatched input '}' expecting " + kName, 1, 15}}},
      {"union U =", {{"missing " + kName + " at '<EOF>'", 1, 10}}},
      {"union U = | A", {{"extraneous input '|' expecting " + kName, 1, 11}}},
  };
  return cases;
}

// Compares the whole list for each text, so an extra, missing or reordered error fails as well as
// a wrong one. The check is not fatal, so one run shows all the entries that a change affects.
TEST(QueryStringTest, ErrorsForEveryText) {
  for (const Case& c : Cases()) {
    EXPECT_EQ(Errors(c.text), c.errors) << "text: " << c.text;
  }
}

TEST(QueryStringTest, SuccessKeepsTreeAndTokensAlive) {
  QueryResult r = QueryString("query Q { a # note\n b }");
  // Fatal, because the lines below dereference the document, which is null when the parse fails.
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.error, nullptr);
  // The tree's text is its token texts joined with nothing between them, so blanks and the comment
  // vanish. Reading it after QueryString has returned also needs the token and character streams
  // to be still alive, since the texts come from there.
  EXPECT_EQ(r.document->tree()->getText(), "queryQ{ab}");
  // The comment is in the token stream (channel 2), not in the tree.
  bool sawComment = false;
  // Walks the full token list, including tokens the parser does not see because they are off its
  // channel. The comment's text ends before the line feed.
  for (antlr4::Token* t : r.document->tokens().getTokens()) {
    if (t->getType() == grammar::GraphQLParser::Comment) {
      sawComment = true;
      EXPECT_EQ(t->getChannel(), 2u);
      EXPECT_EQ(t->getText(), "# note");
    }
  }
  // Needed because the loop above checks nothing when no comment token turns up, and would then
  // pass.
  EXPECT_TRUE(sawComment);
}

// Returns n copies of s joined together, or an empty string when n is 0.
std::string Repeat(const std::string& s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Builds the expected message from kMaxNestingDepth, so it follows a change of the limit. With the
// limit at 128 it begins "nesting too deep: more than 128 levels".
std::string TooDeep() {
  return "nesting too deep: more than " + std::to_string(kMaxNestingDepth) +
         " levels of selection sets, objects, lists and types";
}

TEST(QueryStringTest, DeepNestingEndsInAnError) {
  // Far beyond the limit, so that recursion that was not cut off would go thousands of levels
  // down.
  const size_t deep = 10000;
  const size_t limit = kMaxNestingDepth;
  struct DeepCase {
    std::string name;
    std::string text;
    uint32_t column;  // of the first token past the limit (a selection set counts as a level)
  };
  // The columns for a limit of 128: each "{a" is two wide, so level 129 opens at 2 * 128 + 1 =
  // 257. For lists, the prefix "{f(x: " takes 6 columns and its selection set is level one, so
  // bracket 128 is the first too deep, at 134. Objects step by three: 6 + 3 * 127 + 1 = 388. List
  // types stand outside any selection set, so bracket 129 is the first too deep, after an
  // 11-column prefix: 140.
  const std::vector<DeepCase> cases = {
      {"selection sets", Repeat("{a", deep) + Repeat("}", deep),
       static_cast<uint32_t>(2 * limit + 1)},
      {"lists", "{f(x: " + Repeat("[", deep) + Repeat("]", deep) + ")}",
       static_cast<uint32_t>(6 + limit)},
      {"objects", "{f(x: " + Repeat("{a:", deep) + "1" + Repeat("}", deep) + ")}",
       static_cast<uint32_t>(6 + 3 * (limit - 1) + 1)},
      {"list types (60 KB)",
       "query ($v: " + Repeat("[", 30000) + "Int" + Repeat("]", 30000) + ") {a}",
       static_cast<uint32_t>(11 + limit + 1)},
      {"unterminated", Repeat("{a", deep), static_cast<uint32_t>(2 * limit + 1)},
  };
  for (const auto& c : cases) {
    // Exactly one error is expected, even for the text that never closes its braces: the parse
    // ends at the limit and does not go on to report what is missing further on.
    EXPECT_EQ(Errors(c.text), (std::vector<Want>{{TooDeep(), 1, c.column}})) << c.name;
  }
  // Exactly at the limit still parses.
  EXPECT_EQ(Errors(Repeat("{a", limit) + Repeat("}", limit)), std::vector<Want>{});
  // One bracket fewer than the limit, because the selection set around the argument already uses a
  // level. The list type below has nothing around it and may use the full limit.
  EXPECT_EQ(Errors("{f(x: " + Repeat("[", limit - 1) + Repeat("]", limit - 1) + ")}"),
            std::vector<Want>{});
  EXPECT_EQ(Errors("query ($v: " + Repeat("[", limit) + "Int" + Repeat("]", limit) + ") {a}"),
            std::vector<Want>{});
  // A long member chain nests the tree as deeply.
  std::string members = "union U = A" + Repeat(" | A", deep);
  // Only the message is compared here, not the column. The size check comes first and is fatal, so
  // that errors[0] exists.
  auto errors = Errors(members);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].message, TooDeep());
  // The limit counts the members added after the first, so with 128 repetitions a union of 129
  // names still parses.
  EXPECT_EQ(Errors("union U = A" + Repeat(" | A", limit)), std::vector<Want>{});
  // Errors found before the limit come first.
  errors = Errors("{a ^ " + Repeat("{a", deep));
  // Again fatal before indexing. The bad character in "{a ^ " is at column 4, and the nesting
  // error follows it as the second and last entry.
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0], (Want{"token recognition error at: '^'", 1, 4}));
  EXPECT_EQ(errors[1].message, TooDeep());
}

// Handler threads have 256 KiB stacks: a text nested right at the limit must parse on one, in
// every way of nesting (sanitizer builds have much larger frames and get more room).
TEST(QueryStringTest, NestingAtTheLimitFitsASmallThreadStack) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  const size_t stack = 4 * 256 * 1024;
#else
  // The size that the comment on kMaxNestingDepth promises to fit in. Raising the limit, or making
  // a recursive step of the parser use more stack, shows up here as a crash of the test program
  // rather than a failed comparison.
  const size_t stack = 256 * 1024;
#endif
  const size_t limit = kMaxNestingDepth;
  // Each way of nesting at its deepest accepted level. The fifth text has one closing bracket too
  // few, so the error path also runs at full depth on the small stack.
  const std::vector<std::string> texts = {
      Repeat("{a", limit) + Repeat("}", limit),
      "{f(x: " + Repeat("{a:", limit - 1) + "1" + Repeat("}", limit - 1) + ")}",
      "{f(x: " + Repeat("[", limit - 1) + Repeat("]", limit - 1) + ")}",
      "query ($v: " + Repeat("[", limit) + "Int" + Repeat("]", limit) + ") {a}",
      "query ($v: " + Repeat("[", limit) + "Int" + Repeat("]", limit - 1) + ") {a}",
      "union U = A" + Repeat(" | A", limit)};
  // A pthread start routine takes a single pointer, so the inputs and the results travel together
  // in this struct. It lives on the test's own stack, which is sound because the thread is joined
  // before the test returns.
  struct Job {
    const std::vector<std::string>* texts;
    std::vector<bool> ok;
  } job{&texts, {}};
  // std::thread offers no way to choose a stack size, hence the pthread calls.
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, stack), 0);
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread, &attr,
                [](void* arg) -> void* {
                  auto* j = static_cast<Job*>(arg);
                  // Only the outcome is recorded, and the comparison is left to the main thread,
                  // so the small stack carries little besides the parse. The lambda captures
                  // nothing because only then does it convert to the plain function pointer that
                  // pthread_create takes.
                  for (const auto& t : *j->texts) j->ok.push_back(QueryString(t).ok());
                  return nullptr;
                },
                &job),
            0);
  // Must come before job.ok is read: the join guarantees that the thread has finished writing it.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  // One entry per text in order; the single false is the list type with the missing bracket.
  EXPECT_EQ(job.ok, (std::vector<bool>{true, true, true, true, false, true}));
}

// Random edits of the table's texts (bytes that matter to the lexer, deletions, repeated spans,
// cuts): every result is exactly one of a document and located errors, and nothing escapes.
// VORUND_PARSE_MUTATIONS sets the number of texts for longer runs.
TEST(QueryStringTest, MutatedTextsAlwaysGiveADocumentOrLocatedErrors) {
  size_t rounds = 3000;
  if (const char* n = std::getenv("VORUND_PARSE_MUTATIONS")) rounds = std::strtoull(n, nullptr, 10);
  // Inserted one byte at a time, so the high bytes mostly arrive as broken pieces of UTF-8
  // sequences: a lone 0xF0, for example, starts a four-byte character that may never be completed.
  const std::string alphabet = "{}[]()!$:=@|.\"\\#\n\r\t ,-01eE_aon\xFF\xEF\xBB\xBF\xC3\xA9\xF0";
  // The fixed seed makes a failure repeatable. The generator's output is defined by the C++
  // standard and choices are made with % rather than a library distribution, so the same table
  // gives the same texts on any platform. Adding or removing table entries changes which texts are
  // drawn.
  std::mt19937_64 rng(20261221);
  const auto& cases = Cases();
  for (size_t round = 0; round < rounds; ++round) {
    std::string text = cases[rng() % cases.size()].text;
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      // May equal the length, so that an insertion can also go at the end: for "{a}" it is 0 to 3.
      // The cases that take bytes from the text check for that value first.
      const size_t at = text.empty() ? 0 : rng() % (text.size() + 1);
      switch (rng() % 4) {
        case 0:
          text.insert(at, 1, alphabet[rng() % alphabet.size()]);
          break;
        case 1:
          // Removes one to three bytes; erase stops at the end of the text when fewer are left.
          if (at < text.size()) text.erase(at, 1 + rng() % 3);
          break;
        case 2:
          if (at < text.size()) {
            // A copy, because the insertions below change the text it was taken from. Up to 49
            // further copies of at most 8 bytes go in, so one edit adds at most 392 bytes;
            // repeated opening brackets are how these texts gain depth.
            const std::string span = text.substr(at, 1 + rng() % 8);
            for (size_t k = rng() % 50; k > 0; --k) text.insert(at, span);
          }
          break;
        default:
          // Cuts the text off. The position is never beyond the length, so this cannot pad the
          // text with zero bytes.
          text.resize(at);
      }
    }
    QueryResult r = QueryString(text);
    // Fatal checks stop at the first bad text and print it, so it can be copied into the table as
    // a new case.
    ASSERT_NE(r.ok(), r.error != nullptr) << text;
    if (r.error) {
      ASSERT_FALSE(r.error->Errors.empty()) << text;
      for (const auto& err : r.error->Errors) {
        ASSERT_FALSE(err.Message.empty()) << text;
        ASSERT_EQ(err.Location.size(), 1u) << text << ": " << err.Message;
        // Positions start at 1, so a zero here would mean a position that was never filled in.
        ASSERT_GE(err.Location[0].Line, 1u);
        ASSERT_GE(err.Location[0].Column, 1u);
      }
    } else {
      ASSERT_NE(r.document->tree(), nullptr);
    }
  }
}

// Many parses at once over the shared automata and per-decision caches give the same answers as
// one at a time (run under the thread sanitizer build as well).
TEST(QueryStringTest, ConcurrentParsesAgree) {
  // Fetched before the threads start; they share the table by reference and only read it.
  const auto& cases = Cases();
  std::vector<std::vector<Want>> want;
  for (const auto& c : cases) want.push_back(c.errors);
  // Atomic because all the workers add to it. They count mismatches instead of asserting, and the
  // main thread makes the one check after they finish.
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // The thread number is captured by value because the loop goes on changing t while earlier
    // threads run. Everything else is captured by reference and outlives the threads, which are
    // joined below.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 5; ++round) {
        for (size_t i = 0; i < cases.size(); ++i) {
          // Each thread starts seven entries after the previous one (thread 3 at entry 21), so
          // different texts are parsed at the same moment. The modulo wraps around, so every
          // thread still covers the whole table in each round.
          size_t k = (i + static_cast<size_t>(t) * 7) % cases.size();
          QueryResult r = QueryString(cases[k].text);
          std::vector<Want> got;
          if (r.error) {
            for (const auto& e : r.error->Errors) {
              got.push_back({e.Message, e.Location[0].Line, e.Location[0].Column});
            }
          }
          // The second comparison is not redundant: a result with neither a document nor an error
          // also leaves got empty, and only ok() tells it apart from a successful parse.
          if (got != want[k] || r.ok() != want[k].empty()) mismatches++;
        }
      }
    });
  }
  // Joining is needed before the counter is read, and also before the vector goes away, since
  // destroying a std::thread that is still joinable ends the program.
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace vorund::graphql::parse
