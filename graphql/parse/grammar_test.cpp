// The generated recognizers' tables and automata, and the shape of the trees they build.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphql/parse/query_string.h"

namespace vorund::graphql::parse {
namespace {

using P = grammar::GraphQLParser;

// The index is the token type, so the order is part of the expectation: BooleanValue stands at 15
// and Ignored at 43, the highest type. LexerRuleNames also reads entries 15 to 43 from here, so an
// entry added or moved changes both expectations.
const std::vector<std::string> kSymbolicNames = {"",
                                                 "",
                                                 "",
                                                 "",
                                                 "",
                                                 "",
                                                 "",
                                                 "",
                                                 "",
                                                 "",
                                                 "",
                                                 "",
                                                 "",
                                                 "",
                                                 "",
                                                 "BooleanValue",
                                                 "NullValue",
                                                 "FRAGMENT",
                                                 "QUERY",
                                                 "MUTATION",
                                                 "SUBSCRIPTION",
                                                 "SCHEMA",
                                                 "SCALAR",
                                                 "TYPE",
                                                 "INTERFACE",
                                                 "IMPLEMENTS",
                                                 "ENUM",
                                                 "UNION",
                                                 "INPUT",
                                                 "EXTEND",
                                                 "DIRECTIVE",
                                                 "NAME",
                                                 "IntValue",
                                                 "FloatValue",
                                                 "Sign",
                                                 "IntegerPart",
                                                 "NonZeroDigit",
                                                 "ExponentPart",
                                                 "Digit",
                                                 "StringValue",
                                                 "SingleQuotedString",
                                                 "TripleQuotedString",
                                                 "Comment",
                                                 "Ignored"};

// Indexed by token type like kSymbolicNames, but shorter: the last entry is '-' at 34, the type of
// Sign. Types 35 to 43 have no entry, so a reader must check the size before indexing.
const std::vector<std::string> kLiteralNames = {"",
                                                "'('",
                                                "')'",
                                                "':'",
                                                "'$'",
                                                "'='",
                                                "'{'",
                                                "'}'",
                                                "'...'",
                                                "'on'",
                                                "'['",
                                                "']'",
                                                "'@'",
                                                "'!'",
                                                "'|'",
                                                "",
                                                "'null'",
                                                "'fragment'",
                                                "'query'",
                                                "'mutation'",
                                                "'subscription'",
                                                "'schema'",
                                                "'scalar'",
                                                "'type'",
                                                "'interface'",
                                                "'implements'",
                                                "'enum'",
                                                "'union'",
                                                "'input'",
                                                "'extend'",
                                                "'directive'",
                                                "",
                                                "",
                                                "",
                                                "'-'"};

// The index is the parser's rule index: unionMembers is entry 47 and directiveLocations is entry
// 54, the last of 55. Recorder turns a context's getRuleIndex() into a name through this list, so
// a wrong order would also break the walk test.
const std::vector<std::string> kParserRuleNames = {"document",
                                                   "definition",
                                                   "operationDefinition",
                                                   "operationType",
                                                   "variableDefinitions",
                                                   "variableDefinition",
                                                   "variable",
                                                   "defaultValue",
                                                   "selectionSet",
                                                   "selection",
                                                   "field",
                                                   "alias",
                                                   "arguments",
                                                   "argument",
                                                   "fragmentSpread",
                                                   "inlineFragment",
                                                   "fragmentDefinition",
                                                   "fragmentName",
                                                   "typeCondition",
                                                   "name",
                                                   "value",
                                                   "valueWithVariable",
                                                   "enumValue",
                                                   "arrayValue",
                                                   "arrayValueWithVariable",
                                                   "objectValue",
                                                   "objectValueWithVariable",
                                                   "objectField",
                                                   "objectFieldWithVariable",
                                                   "directives",
                                                   "directive",
                                                   "type",
                                                   "typeName",
                                                   "listType",
                                                   "nonNullType",
                                                   "typeSystemDefinition",
                                                   "schemaDefinition",
                                                   "operationTypeDefinition",
                                                   "typeDefinition",
                                                   "scalarTypeDefinition",
                                                   "objectTypeDefinition",
                                                   "implementsInterfaces",
                                                   "fieldDefinition",
                                                   "argumentsDefinition",
                                                   "inputValueDefinition",
                                                   "interfaceTypeDefinition",
                                                   "unionTypeDefinition",
                                                   "unionMembers",
                                                   "enumTypeDefinition",
                                                   "enumValueDefinition",
                                                   "inputObjectTypeDefinition",
                                                   "typeExtensionDefinition",
                                                   "directiveDefinition",
                                                   "directiveLocation",
                                                   "directiveLocations"};

// Builds the expected lexer rule names in rule order: 14 names for the unnamed literals, 29 named
// tokens and 12 helper rules, 55 in all. For the first 43 the rule index is the token type less
// one, as types start at 1 and rules at 0.
std::vector<std::string> LexerRuleNames() {
  std::vector<std::string> names;
  // T__i has token type i + 1, so T__0 to T__13 cover types 1 to 14 and the next loop can go on at
  // 15.
  for (int i = 0; i <= 13; ++i) names.push_back("T__" + std::to_string(i));
  for (size_t t = 15; t <= 43; ++t) names.push_back(kSymbolicNames[t]);
  // These rules have names but no token type: none of them is in kSymbolicNames, which ends at the
  // highest type. They come after all the token rules, so adding one here shifts no token's rule
  // index.
  for (const char* aux : {"EscapedChar", "TripleQuote", "EscapedTripleQuote", "Quote", "Unicode",
                          "Hex", "LineTerminator", "Whitespace", "Comma", "UnicodeBOM",
                          "SourceCharacter", "StringCharacter"}) {
    names.push_back(aux);
  }
  return names;
}

// A whole lexer and parser chain for tests that look at the recognizers themselves. Each member
// takes a pointer to the one declared before it, and members are built in declaration order and
// destroyed in reverse, so the declarations must stay in this order.
struct Recognizers {
  CodePointStream input{""};
  Lexer lexer{&input};
  TokenStream tokens{&lexer, kMaxNestingDepth};
  Parser parser{&tokens};
};

TEST(GrammarTablesTest, VocabularyRuleNamesAndAutomataMatchTheTokenSet) {
  Recognizers r;
  // Lexer and parser each carry a vocabulary, and both must give the same names for the same
  // types, or a token would mean different things on the two sides. The casts give the list one
  // element type, which the loop needs.
  for (antlr4::Recognizer* rec :
       {static_cast<antlr4::Recognizer*>(&r.lexer), static_cast<antlr4::Recognizer*>(&r.parser)}) {
    const auto& vocab = rec->getVocabulary();
    EXPECT_EQ(vocab.getMaxTokenType(), 43u);
    // The bound is inclusive because 43 is itself a token type. The `<< t` adds the type to a
    // failure message, which would otherwise not tell which entry differs.
    for (size_t t = 0; t <= 43; ++t) {
      EXPECT_EQ(vocab.getSymbolicName(t), kSymbolicNames[t]) << t;
      // The size check keeps types 35 to 43 from reading past the end of kLiteralNames; for those
      // the vocabulary must return an empty string.
      EXPECT_EQ(vocab.getLiteralName(t), t < kLiteralNames.size() ? kLiteralNames[t] : "") << t;
    }
    // EOF's type lies outside 0 to 43, so the loop above does not reach it.
    EXPECT_EQ(vocab.getDisplayName(antlr4::Token::EOF), "EOF");
    EXPECT_EQ(rec->getGrammarFileName(), "GraphQL.g4");
  }
  EXPECT_EQ(r.parser.getRuleNames(), kParserRuleNames);
  EXPECT_EQ(r.lexer.getRuleNames(), LexerRuleNames());
  EXPECT_EQ(r.lexer.getChannelNames(),
            (std::vector<std::string>{"DEFAULT_TOKEN_CHANNEL", "HIDDEN"}));
  EXPECT_EQ(r.lexer.getModeNames(), std::vector<std::string>{"DEFAULT_MODE"});

  // Token numbers as the parser's constants.
  EXPECT_EQ(P::T__0, 1u);
  // The unnamed literals are numbered from 1, so the number in the name is one below the type:
  // T__13 is 14, and BooleanValue follows directly at 15.
  EXPECT_EQ(P::T__13, 14u);
  EXPECT_EQ(P::BooleanValue, 15u);
  EXPECT_EQ(P::NAME, 31u);
  EXPECT_EQ(P::StringValue, 39u);
  EXPECT_EQ(P::Ignored, 43u);
  EXPECT_EQ(P::RuleDocument, 0u);
  EXPECT_EQ(P::RuleUnionMembers, 47u);
  EXPECT_EQ(P::RuleDirectiveLocations, 54u);

  // The automata: sizes in the runtime's serialization (version 3) and decision counts.
  EXPECT_EQ(Lexer::serializedATNSize(), 3546u);
  // The static size and the length of the serialized automaton are read by different calls, so
  // both are held to the same number. The first element is the serialization version.
  EXPECT_EQ(r.lexer.getSerializedATN().size(), 3546u);
  EXPECT_EQ(r.lexer.getSerializedATN()[0], 3u);
  EXPECT_EQ(Parser::serializedATNSize(), 4283u);
  EXPECT_EQ(r.lexer.getATN().getNumberOfDecisions(), 20u);
  // The cache table holds one DFA per decision and is indexed by decision number, so its size has
  // to equal the automaton's decision count; the parser's 54 and 54 below follow the same rule.
  EXPECT_EQ(Lexer::sharedDecisionToDFA().size(), 20u);
  EXPECT_EQ(r.parser.getATN().getNumberOfDecisions(), 54u);
  EXPECT_EQ(Parser::sharedDecisionToDFA().size(), 54u);
  // There is one start state per parser rule, so this is also the length of kParserRuleNames. It
  // differs from the 54 decisions because a rule may hold no choice, or several.
  EXPECT_EQ(r.parser.getATN().ruleToStartState.size(), 55u);
}

// Lexes a whole text, giving (type, text) per token of any channel and the lexer's errors.
struct Lexed {
  std::vector<std::pair<size_t, std::string>> tokens;
  std::vector<std::string> errors;
};

// Pulls tokens straight from the lexer, with no token stream between, so a Comment token shows up
// in the result. Text that fails to lex leaves a message but no token, and lexing goes on after
// it.
Lexed Lex(const std::string& text) {
  CodePointStream input(text);
  Lexer lexer(&input);
  ErrorListener listener;
  // Removing comes first because it drops every listener, ours included if it were already added.
  // It also takes off the runtime's default listener, which prints errors to the console.
  lexer.removeErrorListeners();
  lexer.addErrorListener(&listener);
  Lexed out;
  // EOF ends the loop and is not stored, so a text with nothing but ignored characters gives an
  // empty token list.
  for (auto t = lexer.nextToken(); t->getType() != antlr4::Token::EOF; t = lexer.nextToken()) {
    out.tokens.emplace_back(t->getType(), t->getText());
  }
  // The listener fills up while tokens are pulled, so it is read only after the loop. Only the
  // messages are kept; line and column are dropped.
  for (const auto& e : listener.errors) out.errors.push_back(e.Message);
  return out;
}

// The longest match wins, and between equal lengths the rule listed first. "type" fits TYPE (23)
// and NAME (31) equally, so it is TYPE, while "queryX" is longer as NAME than "query" is as QUERY.
// "-5" beats a lone Sign, and "e-5" is an ExponentPart because NAME could take only "e". When a
// longer match breaks off, the lexer falls back to the last complete one: "1.5e" gives 1.5 and
// then the name e.
TEST(LexerTest, TokenTypesTieBreaksAndFallbacks) {
  using T = std::vector<std::pair<size_t, std::string>>;
  struct Case {
    std::string text;
    T tokens;
    std::vector<std::string> errors;
  };
  // When nothing matches, the message quotes the text from the token's start through the character
  // that could not follow, and lexing resumes after that character. For ".. a" the third character
  // should have been a dot, so the message holds '.. ' with its space and the next token is a. In
  // "1e+5" the lexer falls back to 1, reads e as a name, reports the plus sign and then reads 5.
  const std::vector<Case> cases = {
      {"type", {{P::TYPE, "type"}}, {}},
      {"on true false null",
       {{P::T__8, "on"},
        {P::BooleanValue, "true"},
        {P::BooleanValue, "false"},
        {P::NullValue, "null"}},
       {}},
      {"query queryX e5", {{P::QUERY, "query"}, {P::NAME, "queryX"}, {P::NAME, "e5"}}, {}},
      {"- -5 - 5", {{P::Sign, "-"}, {P::IntValue, "-5"}, {P::Sign, "-"}, {P::IntValue, "5"}}, {}},
      {"007", {{P::IntValue, "0"}, {P::IntValue, "0"}, {P::IntValue, "7"}}, {}},
      {"12 12. 1e5 -1.5e3",
       {{P::IntValue, "12"},
        {P::FloatValue, "12."},
        {P::FloatValue, "1e5"},
        {P::FloatValue, "-1.5e3"}},
       {}},
      {"1.5e", {{P::FloatValue, "1.5"}, {P::NAME, "e"}}, {}},
      {"1e+5",
       {{P::IntValue, "1"}, {P::NAME, "e"}, {P::IntValue, "5"}},
       {"token recognition error at: '+'"}},
      {"e-5", {{P::ExponentPart, "e-5"}}, {}},
      {".5", {}, {"token recognition error at: '.5'"}},
      {".. a", {{P::NAME, "a"}}, {"token recognition error at: '.. '"}},
      {"...", {{P::T__7, "..."}}, {}},
      {"\"a\\\"b\\u00e9\"", {{P::StringValue, "\"a\\\"b\\u00e9\""}}, {}},
      {"\"\"\"a\\\"\"\"b\"\"\"", {{P::StringValue, "\"\"\"a\\\"\"\"b\"\"\""}}, {}},
      {"\"\"\"two\nlines\"\"\"", {{P::StringValue, "\"\"\"two\nlines\"\"\""}}, {}},
      {"\"abc", {}, {"token recognition error at: '\"abc'"}},
      {"\"a\nb\"",
       {{P::NAME, "b"}},
       {"token recognition error at: '\"a\n'", "token recognition error at: '\"'"}},
      // Characters beyond U+FFFF (an emoji, a CJK extension B ideograph, the last code point)
      // are taken in strings, block strings and comments, and in nothing else.
      {"\"\xF0\x9F\x98\x80 \xF0\xA0\x80\x80 \xF4\x8F\xBF\xBF\"",
       {{P::StringValue, "\"\xF0\x9F\x98\x80 \xF0\xA0\x80\x80 \xF4\x8F\xBF\xBF\""}},
       {}},
      {"\"\"\"\xF0\x9F\x98\x80\n\xF0\xA0\x80\x80\\\"\"\"\"\"\"",
       {{P::StringValue, "\"\"\"\xF0\x9F\x98\x80\n\xF0\xA0\x80\x80\\\"\"\"\"\"\""}},
       {}},
      {"# \xF0\x9F\x98\x80 \xC3\xA9\na",
       {{P::Comment, "# \xF0\x9F\x98\x80 \xC3\xA9"}, {P::NAME, "a"}},
       {}},
      {"a\xF0\x9F\x98\x80"
       "b \xF0\xA0\x80\x80",
       {{P::NAME, "a"}, {P::NAME, "b"}},
       {"token recognition error at: '\xF0\x9F\x98\x80'",
        "token recognition error at: '\xF0\xA0\x80\x80'"}},
      // Escapes are not decoded: a surrogate pair is two escapes, an escaped emoji is no escape.
      {"\"\\uD83D\\uDE00\"", {{P::StringValue, "\"\\uD83D\\uDE00\""}}, {}},
      {"\"\\\xF0\x9F\x98\x80\"",
       {},
       {"token recognition error at: '\"\\\xF0\x9F\x98\x80'", "token recognition error at: '\"'"}},
      {"\xC3\xA9", {}, {"token recognition error at: '\xC3\xA9'"}},
      {"\xEF\xBB\xBF\t\v\f \xC2\xA0,\r\n\xE2\x80\xA8\xE2\x80\xA9", {}, {}},
      {"a&b", {{P::NAME, "a"}, {P::NAME, "b"}}, {"token recognition error at: '&'"}},
  };
  for (const auto& c : cases) {
    Lexed got = Lex(c.text);
    // Tokens and errors sit in separate lists, so a case fixes the order within each list but not
    // which token an error came before.
    EXPECT_EQ(got.tokens, c.tokens) << c.text;
    EXPECT_EQ(got.errors, c.errors) << c.text;
  }
}

TEST(LexerTest, PositionsCountCodePointsAndOnlyLineFeedsStartLines) {
  CodePointStream input(
      "\xEF\xBB\xBF"
      "a\t\xC3\xA9\xFF b\rc\n  d\xE2\x80\xA8"
      "e");
  Lexer lexer(&input);
  // The é and the \xFF are lexical errors here. With no listener they pass silently, and they
  // still count in the columns.
  lexer.removeErrorListeners();
  std::vector<std::tuple<std::string, size_t, size_t>> got;
  // Unlike Lex, this loop records EOF before it stops, because the end position is checked too.
  for (auto t = lexer.nextToken();; t = lexer.nextToken()) {
    got.emplace_back(t->getText(), t->getLine(), t->getCharPositionInLine());
    if (t->getType() == antlr4::Token::EOF) break;
  }
  const std::vector<std::tuple<std::string, size_t, size_t>> want = {
      {"a", 1, 1}, {"b", 1, 6}, {"c", 1, 8}, {"d", 2, 2}, {"e", 2, 4}, {"<EOF>", 2, 5}};
  EXPECT_EQ(got, want);
}

// Parses a text that must be valid and returns it, kept alive.
std::unique_ptr<ParsedDocument> MustParse(const std::string& text) {
  auto r = QueryString(text);
  // An EXPECT is used because gtest's ASSERT macros return nothing and so do not compile in a
  // function with a result. A failed parse therefore still returns, and callers check the pointer
  // with ASSERT_NE before using the tree. The test on r.error keeps the message from reading a
  // null error.
  EXPECT_TRUE(r.ok()) << text << ": " << (r.error ? r.error->Errors[0].Message : "");
  return std::move(r.document);
}

TEST(ParseTreeTest, RootTextsAndAccessors) {
  auto doc = MustParse("{f( a : 1 ) g(a: 1, b: 2, c: 3)}");
  ASSERT_NE(doc, nullptr);
  P::DocumentContext* root = doc->tree();
  EXPECT_EQ(root->parent, nullptr);
  EXPECT_EQ(root->invokingState, static_cast<size_t>(-1));
  EXPECT_EQ(root->getRuleIndex(), P::RuleDocument);
  // getText joins the token texts of the tree with nothing between them. Spaces and commas never
  // become part of the tree, so "a: 1, b: 2" comes back as "a:1b:2"; the result is not the source
  // text.
  EXPECT_EQ(root->getText(), "{f(a:1)g(a:1b:2c:3)}");
  auto* op = root->definition(0)->operationDefinition();
  ASSERT_NE(op, nullptr);
  // A bare selection set is an operation with neither keyword nor name, and an optional child that
  // is absent is a null pointer.
  EXPECT_EQ(op->operationType(), nullptr);
  EXPECT_EQ(op->name(), nullptr);
  // An indexed accessor past the last child gives null instead of throwing, so callers can loop
  // until null. argument(3) below, with three arguments, does the same.
  EXPECT_EQ(root->definition(1), nullptr);
  auto selections = op->selectionSet()->selection();
  // This must stop the test on failure, as the lines below index the vector without a check.
  ASSERT_EQ(selections.size(), 2u);
  EXPECT_EQ(selections[0]->field()->arguments()->getText(), "(a:1)");
  EXPECT_EQ(selections[0]->field()->alias(), nullptr);
  EXPECT_EQ(selections[0]->field()->selectionSet(), nullptr);
  auto* args = selections[1]->field()->arguments();
  EXPECT_EQ(args->argument().size(), 3u);
  EXPECT_EQ(args->argument(2)->getText(), "c:3");
  EXPECT_EQ(args->argument(3), nullptr);
  EXPECT_EQ(args->argument(0)->valueWithVariable()->IntValue()->getText(), "1");
  EXPECT_EQ(args->argument(0)->valueWithVariable()->variable(), nullptr);
}

TEST(ParseTreeTest, TypesAndTypeSystemDefinitions) {
  auto doc = MustParse(
      "query ($a: [ [String !] ] !, $b: Int = 1) {a}\n"
      "type T implements A, B { f(a: Int = 1 @x, b: [String!]! @y): [T] @z }");
  ASSERT_NE(doc, nullptr);
  auto* op = doc->tree()->definition(0)->operationDefinition();
  auto* type = op->variableDefinitions()->variableDefinition(0)->type();
  EXPECT_EQ(type->getText(), "[[String!]]!");
  ASSERT_NE(type->nonNullType(), nullptr);
  // The tree follows the type from the outside in. The last `!` makes the whole a nonNullType
  // around a listType, whose element is a plain listType, whose element is the nonNullType
  // String!. A type node has just the child for its own form, so the pointers that are not null
  // tell which form it is.
  auto* inner = type->nonNullType()->listType()->type();
  ASSERT_NE(inner->listType(), nullptr);
  EXPECT_NE(inner->listType()->type()->nonNullType()->typeName(), nullptr);
  EXPECT_NE(op->variableDefinitions()->variableDefinition(1)->defaultValue(), nullptr);

  auto* object =
      doc->tree()->definition(1)->typeSystemDefinition()->typeDefinition()->objectTypeDefinition();
  ASSERT_NE(object, nullptr);
  // Interfaces are direct children of a single node, so both are listed at once, unlike union
  // members, which nest.
  EXPECT_EQ(object->implementsInterfaces()->typeName().size(), 2u);
  auto* field = object->fieldDefinition(0);
  auto inputs = field->argumentsDefinition()->inputValueDefinition();
  ASSERT_EQ(inputs.size(), 2u);
  // The first argument has a default and a directive, the second only a directive. @x, @y and @z
  // must each land on their own owner: two on the arguments and the last on the field.
  EXPECT_NE(inputs[0]->defaultValue(), nullptr);
  EXPECT_NE(inputs[0]->directives(), nullptr);
  EXPECT_EQ(inputs[1]->defaultValue(), nullptr);
  EXPECT_NE(inputs[1]->directives(), nullptr);
  EXPECT_NE(field->type()->listType(), nullptr);
  EXPECT_EQ(field->directives()->getText(), "@z");
}

// The rule for these lists calls itself on the left, so the node reached first holds the last
// item. A | B | C is built as ((A) | B) | C, and a reader who wants source order must go down to
// the innermost node and come back up.
TEST(ParseTreeTest, LeftRecursiveListsNestThroughTheirFirstChild) {
  auto doc =
      MustParse("union U = A | B | C directive @d on FIELD | FRAGMENT_SPREAD | INLINE_FRAGMENT");
  ASSERT_NE(doc, nullptr);
  auto* u =
      doc->tree()->definition(0)->typeSystemDefinition()->typeDefinition()->unionTypeDefinition();
  auto* outer = u->unionMembers();
  // While parsing, each further member wraps the node built so far. This checks that the parent
  // ends up with the outermost wrapper as its child and not with the first node, which held only
  // A.
  EXPECT_EQ(u->children.back(), outer);
  EXPECT_EQ(outer->getText(), "A|B|C");
  // A wrapper takes over the start token of what it wraps, so the outer node spans the whole list
  // though its own typeName is C.
  EXPECT_EQ(outer->getStart()->getText(), "A");
  EXPECT_EQ(outer->typeName()->getText(), "C");
  // The three children are the nested list, the `|` and the type name. The innermost node has just
  // its type name, so its unionMembers() is null and marks the end of the descent.
  EXPECT_EQ(outer->children.size(), 3u);
  auto* middle = outer->unionMembers();
  EXPECT_EQ(middle->typeName()->getText(), "B");
  auto* innermost = middle->unionMembers();
  EXPECT_EQ(innermost->typeName()->getText(), "A");
  EXPECT_EQ(innermost->children.size(), 1u);
  EXPECT_EQ(innermost->unionMembers(), nullptr);
  // The parent links must be redirected on wrapping as well; otherwise walking upward from A would
  // skip the levels between.
  EXPECT_EQ(innermost->parent, middle);

  auto* d = doc->tree()->definition(1)->typeSystemDefinition()->directiveDefinition();
  auto* locations = d->directiveLocations();
  EXPECT_EQ(locations->directiveLocation()->getText(), "INLINE_FRAGMENT");
  EXPECT_EQ(locations->directiveLocations()->directiveLocations()->directiveLocation()->getText(),
            "FIELD");
  EXPECT_EQ(locations->directiveLocations()->directiveLocations()->directiveLocations(), nullptr);
  // After the parse the precedence stack is back at its one level 0: a level-0 predicate holds.
  EXPECT_TRUE(doc->parser().precpred(nullptr, 0));
}

// Records the hooks a walk calls.
class Recorder : public BaseGraphQLListener {
 public:
  // One log for all the hooks, so that their order relative to each other can be compared, not
  // only which of them ran.
  std::vector<std::string> calls;
  void visitTerminal(antlr4::tree::TerminalNode* node) override {
    calls.push_back("term " + node->getText());
  }
  // The generic hooks run for every rule and take the name from the rule index.
  void enterEveryRule(antlr4::ParserRuleContext* ctx) override {
    calls.push_back("every " + kParserRuleNames[ctx->getRuleIndex()]);
  }
  void exitEveryRule(antlr4::ParserRuleContext* ctx) override {
    calls.push_back("/every " + kParserRuleNames[ctx->getRuleIndex()]);
  }
  // Only selectionSet and name have their own hooks here. The other rules fall through to the base
  // class's empty ones and leave just their "every" entries.
  void enterSelectionSet(P::SelectionSetContext*) override {
    calls.push_back("enter selectionSet");
  }
  void exitSelectionSet(P::SelectionSetContext*) override { calls.push_back("exit selectionSet"); }
  void enterName(P::NameContext*) override { calls.push_back("enter name"); }
  void exitName(P::NameContext*) override { calls.push_back("exit name"); }
};

// The walk goes depth first and is symmetric: on entry the generic hook comes before the rule's
// own, on exit after it. For the name that gives every, enter, the terminal a, exit, /every. The
// list ends with no terminal for EOF, so the tree holds none.
TEST(ParseTreeTest, WalkOrder) {
  auto doc = MustParse("{a}");
  ASSERT_NE(doc, nullptr);
  Recorder rec;
  antlr4::tree::ParseTreeWalker::DEFAULT.walk(&rec, doc->tree());
  const std::vector<std::string> want = {"every document",
                                         "every definition",
                                         "every operationDefinition",
                                         "every selectionSet",
                                         "enter selectionSet",
                                         "term {",
                                         "every selection",
                                         "every field",
                                         "every name",
                                         "enter name",
                                         "term a",
                                         "exit name",
                                         "/every name",
                                         "/every field",
                                         "/every selection",
                                         "term }",
                                         "exit selectionSet",
                                         "/every selectionSet",
                                         "/every operationDefinition",
                                         "/every definition",
                                         "/every document"};
  EXPECT_EQ(rec.calls, want);
}

TEST(ParserTest, PredicateDispatchRejectsUnknownIndexes) {
  Recognizers r;
  // Predicate indexes run across the whole grammar, not per rule: unionMembers owns 0 and
  // directiveLocations owns 1. Both hold on a parser that has not parsed anything.
  EXPECT_TRUE(r.parser.sempred(nullptr, P::RuleUnionMembers, 0));
  EXPECT_TRUE(r.parser.sempred(nullptr, P::RuleDirectiveLocations, 1));
  struct Bad {
    size_t rule, pred;
    std::string message;
  };
  // The number in the message depends on where the lookup fails. Rule 3 has no predicates at all,
  // so the message names the rule index; the other two rules are known, so it names the predicate
  // index, even where that index belongs to the other rule.
  for (const Bad& b : {Bad{3, 0, "No predicate with index: 3"},
                       Bad{P::RuleUnionMembers, 1, "No predicate with index: 1"},
                       Bad{P::RuleDirectiveLocations, 0, "No predicate with index: 0"}}) {
    try {
      r.parser.sempred(nullptr, b.rule, b.pred);
      // Reached only if sempred returned. ADD_FAILURE does not end the test, so the remaining
      // cases still run.
      ADD_FAILURE() << "no error for " << b.rule << "/" << b.pred;
    } catch (const InternalError& e) {
      EXPECT_EQ(std::string(e.what()), b.message);
    }
  }
}

TEST(ParserTest, PredictsInFullLLMode) {
  Recognizers r;
  auto* sim = r.parser.getInterpreter<antlr4::atn::ParserATNSimulator>();
  ASSERT_NE(sim, nullptr);
  // In LL mode a conflict found with the cheaper SLL prediction is retried with the full call
  // context, so a valid text is not rejected because of the shortcut.
  EXPECT_EQ(sim->getPredictionMode(), antlr4::atn::PredictionMode::LL);
  // A simulator of its own, over the shared per-decision caches.
  EXPECT_NE(&sim->getSharedContextCache(),
            &Recognizers()
                 .parser.getInterpreter<antlr4::atn::ParserATNSimulator>()
                 ->getSharedContextCache());
  // Addresses are compared because two tables with equal contents would not do: lookahead one
  // parser has worked out must be visible to the others through the same table.
  EXPECT_EQ(&sim->decisionToDFA, &Parser::sharedDecisionToDFA());
}

}  // namespace
}  // namespace vorund::graphql::parse
