/*
 * Checks the parsed query document, the two texts printed from it (normalised text and signature)
 * and the nesting limit, by comparing whole structures or exact strings. Most tests send source
 * text through Parse and then look at the model or at ToQueryString and ToQuerySignature; the
 * depth tests that expect errors or use a thread call ParseQueryDocument themselves. Expected
 * texts come from a hand-written table read by two tests, or from a second, simpler statement of
 * the printing rules built inside a test. Random documents are checked another way: Disguise
 * rewrites a copy, and the signature must not change.
 */
#include "graphql/parse/document.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "graphql/parse/parse_document.h"
#include "graphql/parse/query_string.h"
#include "graphql/parse/testing/document_generator.h"
#include "graphql/parse/walker.h"

namespace vorund::graphql::parse {
namespace {

// A failed parse is recorded without stopping the test, because this helper returns a value and so
// cannot use the ASSERT macros. The caller goes on with an empty document, so tests check sizes
// with ASSERT or use at() before they index into the result.
QueryDocument Parse(const std::string& text) {
  DocumentResult r = ParseQueryDocument(text);
  if (!r.ok()) {
    ADD_FAILURE() << "parse failed: " << text << ": " << r.error->Errors.at(0).Message;
    return QueryDocument{};
  }
  return std::move(*r.document);
}

std::string Repeat(const std::string& s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Builds a value with no nested items. The value is the source spelling, so strings are passed
// with their quotes and variables with their dollar sign; elements of a list are passed an empty
// name.
Argument Scalar(std::string name, std::string value, ArgType type) {
  return Argument{std::move(name), std::move(value), {}, type};
}

// Shared by the worked examples and the full-walk test. The fragment Other is defined but never
// spread: the document keeps it, so it counts among the definitions, while the printed texts leave
// it out.
const char kHeroText[] =
    "query Hero($ep: Episode = JEDI, $withFriends: Boolean!) { hero(episode: $ep) { name ... on "
    "Droid @include(if: $withFriends) { primaryFunction } ...HeroDetails @skip(if: false) friends: "
    "allFriends(first: 10, filter: {kind: HUMAN, ids: [1, 2]}) { id } } } fragment HeroDetails on "
    "Character { id appearsIn ...More } fragment More on Character { x } fragment Other on "
    "Character { y }";

// ---- The document model ----

TEST(DocumentModelTest, ShorthandOperation) {
  QueryDocument doc = Parse("{ a }");
  ASSERT_EQ(doc.Operations.size(), 1u);
  EXPECT_TRUE(doc.fragments.empty());
  const Operation& op = doc.Operations[0];
  EXPECT_FALSE(op.operationType.has_value());
  EXPECT_EQ(op.Name, "");
  EXPECT_TRUE(op.VariableDefinitions.empty());
  EXPECT_TRUE(op.directives.empty());
  ASSERT_EQ(op.sel.selections.size(), 1u);
  // The last member is nullopt for a field without braces, which differs from a field holding an
  // empty SelectionSet.
  EXPECT_EQ(std::get<Field>(op.sel.selections[0]), (Field{"", "a", {}, {}, std::nullopt}));
}

TEST(DocumentModelTest, VariablesAndTypesAreSourceTextWithoutBlanks) {
  // Blanks vanish between tokens but not inside them: "[ Int ! ] !" becomes "[Int!]!" and "$ n"
  // becomes "$n", while the blank in the string "x, y" stays. The default keeps its equals sign as
  // part of the stored text.
  QueryDocument doc = Parse(
      "query Q($a: [ Int ! ] ! = [1, 2], $o: In = {a: 1, b: RED}, $s: String = \"x, y\","
      " $ n: Float = null) { f(x: $ a) }");
  ASSERT_EQ(doc.Operations.size(), 1u);
  const Operation& op = doc.Operations[0];
  EXPECT_EQ(op.operationType, "query");
  EXPECT_EQ(op.Name, "Q");
  EXPECT_EQ(op.VariableDefinitions, (std::vector<VariableDefinition>{{"$a", "[Int!]!", "=[1,2]"},
                                                                     {"$o", "In", "={a:1,b:RED}"},
                                                                     {"$s", "String", "=\"x, y\""},
                                                                     {"$n", "Float", "=null"}}));
  const Field& f = std::get<Field>(op.sel.selections[0]);
  EXPECT_EQ(f.Arguments, (std::vector<Argument>{Scalar("x", "$a", ArgType::kVariable)}));
}

TEST(DocumentModelTest, ValuesAreClassifiedByKind) {
  // Each literal kind appears once at the top level, and the list and object cover nesting.
  // Escapes, quotes and the line feed of the block string must survive unchanged, since values are
  // stored as written and not decoded.
  QueryDocument doc = Parse(
      "{ b: a(v: $v, i: -12, f: -1.5e3, s: \"q\\\"\", bs: \"\"\"x\ny\"\"\", t: true, n: null,"
      " e: RED, l: [1, 2.5, {k: RED}], o: {}) }");
  const Field& f = std::get<Field>(doc.Operations.at(0).sel.selections.at(0));
  EXPECT_EQ(f.Alias, "b");
  EXPECT_EQ(f.Name, "a");
  // A list or object has an empty Value and keeps its content in Items. Object entries are named
  // arguments ("k"), list elements are nameless, so {k: RED} inside the list is a nameless object
  // with one named item.
  Argument list{"l", "", {}, ArgType::kList};
  list.Items = {Scalar("", "1", ArgType::kInt), Scalar("", "2.5", ArgType::kFloat),
                Argument{"", "", {Scalar("k", "RED", ArgType::kEnum)}, ArgType::kObject}};
  EXPECT_EQ(f.Arguments, (std::vector<Argument>{
                             Scalar("v", "$v", ArgType::kVariable),
                             Scalar("i", "-12", ArgType::kInt),
                             Scalar("f", "-1.5e3", ArgType::kFloat),
                             Scalar("s", "\"q\\\"\"", ArgType::kString),
                             Scalar("bs", "\"\"\"x\ny\"\"\"", ArgType::kString),
                             Scalar("t", "true", ArgType::kBoolean),
                             Scalar("n", "null", ArgType::kNull),
                             Scalar("e", "RED", ArgType::kEnum),
                             list,
                             Argument{"o", "", {}, ArgType::kObject},
                         }));
}

TEST(DocumentModelTest, FragmentsSpreadsAndInlineFragments) {
  // The text puts a keyword where a name is expected (an operation called "query") and type system
  // definitions before and after the operation; neither may add to or upset the lists of
  // operations and fragments.
  QueryDocument doc = Parse(
      "schema { query: Q } query query @o { ... @include(if: $x) { c } ...F @d(a: 1) ... on T"
      " { d } } type T { a: Int } fragment F on T @f { x } fragment F on U { y }");
  ASSERT_EQ(doc.Operations.size(), 1u);
  const Operation& op = doc.Operations[0];
  EXPECT_EQ(op.Name, "query");
  EXPECT_EQ(op.directives, (std::vector<Directive>{{"o", {}}}));
  ASSERT_EQ(op.sel.selections.size(), 3u);
  const auto& in1 = std::get<InlineFragment>(op.sel.selections[0]);
  // An inline fragment without "on" has an empty type condition, which is how it is told from "...
  // on T" below.
  EXPECT_EQ(in1.typeCond, "");
  EXPECT_EQ(in1.dirs,
            (std::vector<Directive>{{"include", {Scalar("if", "$x", ArgType::kVariable)}}}));
  EXPECT_EQ(std::get<FragmentSpread>(op.sel.selections[1]),
            (FragmentSpread{"F", {{"d", {Scalar("a", "1", ArgType::kInt)}}}}));
  EXPECT_EQ(std::get<InlineFragment>(op.sel.selections[2]).typeCond, "T");
  ASSERT_EQ(doc.fragments.size(), 2u);
  EXPECT_EQ(doc.fragments[0].name, "F");
  EXPECT_EQ(doc.fragments[0].typeCond, "T");
  EXPECT_EQ(doc.fragments[0].dirs, (std::vector<Directive>{{"f", {}}}));
  EXPECT_EQ(doc.fragments[1].typeCond, "U");
}

TEST(DocumentModelTest, TypeSystemOnlyAndDuplicatesStay) {
  QueryDocument types = Parse("schema { query: Q } scalar S enum E { A B }");
  EXPECT_TRUE(types.Operations.empty());
  EXPECT_TRUE(types.fragments.empty());

  // Repeated definitions, even identical ones, are kept as separate entries. The printers rely on
  // this, as they write every definition of a selected or reached name.
  QueryDocument dup =
      Parse("query A { a } query A { b } fragment F on T { x } fragment F on T { x }");
  EXPECT_EQ(dup.Operations.size(), 2u);
  EXPECT_EQ(dup.fragments.size(), 2u);
}

// The walker is an ordinary listener: a full depth-first walk by the runtime's tree walker gives
// the same document as the walk that stops at the definitions.
TEST(DocumentModelTest, FullListenerWalkGivesTheSameDocument) {
  // The additions bring in what the hero text lacks: a schema block, a shorthand operation, an
  // object within a list and a list default. The "query: Q" line of the schema must not be taken
  // for an operation.
  const std::string text = std::string(kHeroText) +
                           " schema { query: Q } { a(x: [1, {b: $c}]) @d ...F } "
                           "subscription S($v: [In!] = [{a: 1}]) { s }";
  QueryResult parsed = QueryString(text);
  ASSERT_TRUE(parsed.ok());
  Walker walker;
  antlr4::tree::ParseTreeWalker::DEFAULT.walk(&walker, parsed.document->tree());
  ASSERT_FALSE(walker.error());
  Result<QueryDocument> direct = WalkDocument(parsed.document->tree());
  ASSERT_TRUE(direct.ok());
  EXPECT_EQ(walker.document(), *direct);
  // Hero, the shorthand operation and S; the fragments are HeroDetails, More and Other. The counts
  // keep the comparison above from passing on two equally empty documents.
  EXPECT_EQ(direct->Operations.size(), 3u);
  EXPECT_EQ(direct->fragments.size(), 3u);
}

// ---- Normalised text and signature: worked examples ----

struct PrintCase {
  std::string input;
  // An empty name selects every operation, a name selects all operations that bear it, and an
  // unknown name selects none and prints the empty text.
  std::string opName;
  std::string normalised;
  std::string signature;  // not checked when empty and `normalised` is not
};

// Normalised text keeps source order, aliases and literals, and puts a blank only where the
// printer's fixed format has one: before the equals sign of a default, before a directive (two
// after a spread or "..."), and between neighbouring names. Fragments are followed from the first
// selected operation only: with A spreading F and B spreading G, the empty name prints both
// operations but just fragment F.
const std::vector<PrintCase>& PrintCases() {
  // In the signature, numbers become 0, strings "", lists [] and objects {}, while variables,
  // enums, booleans and null stay. Aliases go, variable definitions and field arguments are sorted
  // by name, and a selection set lists fields, then spreads, then inline fragments, each sorted.
  // Thus "{ b(y: $p, y: $q) x: a }" gives "{a b(y:$q y:$q)}": the alias x is dropped, a moves
  // first, and both y take the last value. Variable defaults and the order of directives are
  // untouched.
  static const std::vector<PrintCase> cases = {
      {kHeroText, "Hero",
       "query Hero($ep:Episode =JEDI,$withFriends:Boolean!){hero(episode:$ep){name...on Droid  "
       "@include(if:$withFriends){primaryFunction}...HeroDetails  @skip(if:false) "
       "friends:allFriends(first:10,filter:{kind:HUMAN,ids:[1,2]}){id}}}fragment HeroDetails on "
       "Character{id appearsIn...More}fragment More on Character{x}",
       "query Hero($ep:Episode =JEDI$withFriends:Boolean!){hero(episode:$ep){allFriends(filter:{} "
       "first:0){id}name...HeroDetails @skip(if:false)...on Droid "
       "@include(if:$withFriends){primaryFunction}}}fragment HeroDetails on Character{appearsIn "
       "id...More}fragment More on Character{x}"},
      {"query Q($ids: [Int] = [1, 2], $o: In = {a: 1, b: RED}) { a @live b ... @include(if: $x) { "
       "c } ... { d } }",
       "Q", "query Q($ids:[Int] =[1,2],$o:In ={a:1,b:RED}){a @live b...  @include(if:$x){c}...{d}}",
       "query Q($ids:[Int] =[1,2]$o:In ={a:1,b:RED}){a@live b... @include(if:$x){c}...{d}}"},
      {"{ a(x: 1) @d(y: 2) @e b ...F c }", "", "{a(x:1) @d(y:2) @e b...F c}",
       "{a(x:0)@d(y:0)@e b c...F}"},
      {"mutation M($in: I!) @d { z: b(x: null, y: true, e: RED, f: -1.5e3) a(x: [], o: {}) { ...F "
       "@d } } fragment F on T @f(x: 1) { c }",
       "M",
       "mutation M($in:I!) @d{z:b(x:null,y:true,e:RED,f:-1.5e3)a(x:[],o:{}){...F  @d}}fragment F "
       "on T @f(x:1){c}",
       "mutation M($in:I!)@d{a(o:{} x:[]){...F @d}b(e:RED f:0 x:null y:true)}fragment F on "
       "T@f(x:0){c}"},
      {"query A { a ...F } query B { b ...G } fragment F on T { f } fragment G on T { g }", "B",
       "query B{b...G}fragment G on T{g}", "query B{b...G}fragment G on T{g}"},
      {"query A { a ...F } query B { b ...G } fragment F on T { f } fragment G on T { g }", "",
       "query A{a...F}query B{b...G}fragment F on T{f}",
       "query A{a...F}query B{b...G}fragment F on T{f}"},
      {"query Q($b: Int, $a: Int = 1, $b: String) { f(z: 1, y: $a) { g } b }", "Q",
       "query Q($b:String,$a:Int =1,$b:String){f(z:1,y:$a){g}b}",
       "query Q($a:Int =1$b:String$b:String){b f(y:$a z:0){g}}"},
      {"query Q($b: Int, $a: Int = 1) @dir { f(z: 1, y: $a) { g } b }", "Q",
       "query Q($b:Int,$a:Int =1) @dir{f(z:1,y:$a){g}b}",
       "query Q($a:Int =1$b:Int)@dir{b f(y:$a z:0){g}}"},
      {"{ c ... on B { x } ...G ... on A { y } ...F a }", "", "{c...on B{x}...G...on A{y}...F a}",
       "{a c...F...G...on A{y}...on B{x}}"},
      {"{ b(y: $p, y: $q) x: a }", "", "{b(y:$p,y:$q)x:a}", "{a b(y:$q y:$q)}"},
      // Edge cases.
      {"{ a }", "", "{a}", "{a}"},
      {"query { a }", "", "query{a}", "query{a}"},
      {"query A { a ...F } fragment F on T { f }", "Nope", "", ""},
      {"fragment F on T { f }", "", "", ""},
      {"{ a ...F b }", "", "{a...F b}", "{a b...F}"},
      {"{ a @d(x: 1) b c @e d(x: 1) e }", "", "{a @d(x:1)b c @e d(x:1)e}",
       "{a@d(x:0)b c@e d(x:0)e}"},
      {"{ ...F @d(x: 1) a ... on T { b } c }", "", "{...F  @d(x:1) a...on T{b}c}",
       "{a c...F @d(x:0)...on T{b}}"},
      {"# comment\n{ a(s: \"x, # y\" , b: \"\"\"line1\n  line2\"\"\") , # trailing\n b }", "",
       "{a(s:\"x, # y\",b:\"\"\"line1\n  line2\"\"\")b}", "{a(b:\"\" s:\"\")b}"},
      // User text beyond U+FFFF and escaped surrogate pairs are written as they came.
      {"mutation P { post(t: \"hi \xF0\x9F\x98\x80\", n: "
       "\"\"\"\xF0\xA0\x80\x80\n\xF0\x9F\x98\x80\"\"\", "
       "e: \"\\uD83D\\uDE00\") { id } } # \xF0\x9F\x98\x80",
       "P",
       "mutation P{post(t:\"hi \xF0\x9F\x98\x80\",n:\"\"\"\xF0\xA0\x80\x80\n\xF0\x9F\x98\x80\"\"\","
       "e:\"\\uD83D\\uDE00\"){id}}",
       "mutation P{post(e:\"\" n:\"\" t:\"\"){id}}"},
      {"{ a(l: [[1], [2]], o: {x: {y: 1}}, n: [null], e: [RED]) }", "",
       "{a(l:[[1],[2]],o:{x:{y:1}},n:[null],e:[RED])}", "{a(e:[] l:[] n:[] o:{})}"},
      // Fragments reached through other fragments, with cycles and redefinitions.
      {"query A { ...F } query B { ...U } fragment U on T { u } fragment F on T { ...G } "
       "fragment G on T { ...F ...H } fragment H on T { h }",
       "A", "query A{...F}fragment F on T{...G}fragment G on T{...F...H}fragment H on T{h}", ""},
      // The last definition of a name is the one searched; every definition of it is written.
      {"{ ...F } fragment F on T { ...G } fragment G on T { g } fragment F on T { ...H } "
       "fragment H on T { h }",
       "", "{...F}fragment F on T{...G}fragment F on T{...H}fragment H on T{h}", ""},
      // A spread of an undefined fragment writes no definition.
      {"{ ...Missing a }", "", "{...Missing a}", "{a...Missing}"},
      // Operations with the same name are all written; fragments follow the first one.
      {"query A { ...F } query A { ...G } fragment F on T { f } fragment G on T { g }", "A",
       "query A{...F}query A{...G}fragment F on T{f}", ""},
  };
  return cases;
}

TEST(PrintTest, WorkedExamples) {
  for (const PrintCase& c : PrintCases()) {
    SCOPED_TRACE(c.input + " / \"" + c.opName + "\"");
    QueryDocument doc = Parse(c.input);
    EXPECT_EQ(doc.ToQueryString(c.opName), c.normalised);
    // An empty signature beside a non-empty text means the row makes no claim about it. When both
    // are empty, as for the unknown name "Nope", the check still runs and demands an empty
    // signature.
    if (!c.signature.empty() || c.normalised.empty()) {
      EXPECT_EQ(doc.ToQuerySignature(c.opName), c.signature);
    }
  }
}

TEST(PrintTest, NormalisedTextParsesToTheSameDocument) {
  // Printing the selected operation and its fragments, parsing that and printing again is a
  // fixed point.
  for (const PrintCase& c : PrintCases()) {
    SCOPED_TRACE(c.input);
    const std::string text = Parse(c.input).ToQueryString(c.opName);
    // A case that selects no operation prints nothing, so there is no text to read back.
    if (text.empty()) continue;
    QueryDocument again = Parse(text);
    EXPECT_EQ(again.ToQueryString(c.opName), text);
    const std::string sig = again.ToQuerySignature(c.opName);
    // The signature is itself a readable query, since commas are optional: "{a b(y:$q y:$q)}"
    // parses. Signing it again must change nothing, because its literals are already replaced, its
    // aliases gone and its lists sorted.
    EXPECT_EQ(Parse(sig).ToQuerySignature(c.opName), sig);
  }
}

// ---- Signature: what falls together and what does not ----

TEST(SignatureTest, SameSignature) {
  // Each pair differs in a single thing the signature hides: number form, string form, list or
  // object content, alias, layout, or the order of selections, field arguments or variables.
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"{ a(x: 1) }", "{ a(x: 2.5e3) }"},
      {"{ a(x: \"s\") }", "{ a(x: \"\"\"block\nstring\"\"\") }"},
      {"{ a(x: [1, 2]) }", "{ a(x: [[1], [2]]) }"},
      {"{ a(x: [1]) }", "{ a(x: []) }"},
      {"{ a(x: {k: 1}) }", "{ a(x: {}) }"},
      {"{ y: a }", "{ z: a }"},
      {"{ a b }", "{\n  b,\n  # comment\n  a\n}"},
      {"{ ...F ...G } fragment F on T { f } fragment G on T { g }",
       "{ ...G ...F } fragment F on T { f } fragment G on T { g }"},
      {"{ ... on A { a } ... on B { b } }", "{ ... on B { b } ... on A { a } }"},
      {"{ a(x: 1, y: 2) }", "{ a(y: 3, x: 4) }"},
      {"query Q($a: Int, $b: Int) { a }", "query Q($b: Int, $a: Int) { a }"},
      {"{ a @d(x: 1) }", "{ a @d(x: 9) }"},
      {"{ a(x: $v) }", "{a(x:$v)}"},
  };
  for (const auto& [a, b] : pairs) {
    SCOPED_TRACE(a + " vs " + b);
    // If a text failed to parse, both sides could be empty and equal, but Parse would already have
    // marked the test as failed.
    EXPECT_EQ(Parse(a).ToQuerySignature(""), Parse(b).ToQuerySignature(""));
  }
}

TEST(SignatureTest, DifferentSignature) {
  // These differences must stay visible. Note the contrasts with the list above: the order of
  // arguments matters inside a directive though not in a field, and a literal matters in a
  // variable default though not in an argument. Kinds also stay apart, as 1 prints 0 and "1"
  // prints an empty string.
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"{ a(x: true) }", "{ a(x: false) }"},
      {"{ a(x: RED) }", "{ a(x: BLUE) }"},
      {"{ a(x: null) }", "{ a(x: 1) }"},
      {"{ a(x: $v) }", "{ a(x: $w) }"},
      {"query Q($a: Int = 1) { a }", "query Q($a: Int = 2) { a }"},
      {"query Q($a: Int) { a }", "query Q($a: Int!) { a }"},
      {"{ a @d(x: 1, y: 2) }", "{ a @d(y: 2, x: 1) }"},
      {"{ a @d @e }", "{ a @e @d }"},
      {"{ a(x: 1) }", "{ a(y: 1) }"},
      {"{ a(x: 1) }", "{ a(x: \"1\") }"},
      {"{ a(x: []) }", "{ a(x: {}) }"},
      {"{ a { b } }", "{ a { c } }"},
      {"query A { a }", "query B { a }"},
      {"query { a }", "{ a }"},
      {"{ ...F } fragment F on T { f }", "{ ...F } fragment F on U { f }"},
  };
  for (const auto& [a, b] : pairs) {
    SCOPED_TRACE(a + " vs " + b);
    EXPECT_NE(Parse(a).ToQuerySignature(""), Parse(b).ToQuerySignature(""));
  }
}

TEST(SignatureTest, EqualNamesPrintTheSameEveryTime) {
  // Two fields a, two spreads of F and two inline fragments on T share their sort names but differ
  // in content, so an unstable sort could swap them.
  const std::string text = "{ a(x: 1) { p } a { q } ...F @d ...F ... on T { r } ... on T { s } }";
  const std::string first = Parse(text).ToQuerySignature("");
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Parse(text).ToQuerySignature(""), first);
  // Equal names keep source order: a(x:0){p} comes before a{q}, and the spread with @d before the
  // bare one.
  EXPECT_EQ(first, "{a(x:0){p}a{q}...F @d...F...on T{r}...on T{s}}");
}

// The rules for repeated names, stated directly and checked on lists short and long (the printers
// scan short lists and sort long ones): a variable or field argument defined more than once is
// written at each of its places with its last definition; the signature sorts them by name; the
// last definition of a fragment name is the one searched, and every definition of a reached name
// is written, in document order.
TEST(PrintTest, RepeatedNamesInShortAndLongLists) {
  for (size_t n : {5, 40}) {
    SCOPED_TRACE(n);
    // For n = 5 there are 3 names, and the variables run $v0 $v1 $v2 $v0 $v1. For n = 40 there are
    // 21: the arguments go through all of them, while the variables, as 7 divides 21, use just
    // $v0, $v7 and $v14, 13 or 14 times each.
    const size_t names = n / 2 + 1;  // every name but the last few comes twice
    std::vector<std::pair<std::string, std::string>> vars, args;  // (name, type or value)
    for (size_t i = 0; i < n; ++i) {
      // The type carries the index, so the printed text shows which definition was used. For n =
      // 5, $v0 is defined as T0 and then as T3, and T3 must appear at both places.
      vars.emplace_back("$v" + std::to_string((i * 7) % names), "T" + std::to_string(i));
      static const char* const kValues[] = {"1", "\"s\"", "RED"};
      args.emplace_back("a" + std::to_string((i * 5) % names), kValues[i % 3]);
    }
    // Fragment definition i is named F(i % m); only the last definition of a name goes on to
    // the next name, the others lead to fragments that must stay out.
    const size_t m = n / 4 + 2;
    std::vector<std::pair<std::string, std::string>> frags;  // (name, body)
    for (size_t i = 0; i < n; ++i) {
      // True for the final m definitions, which hold each of the m names exactly once.
      const bool last = i + m >= n;
      const size_t k = i % m;
      std::string body = "x" + std::to_string(i);
      if (!last) body += "...Out" + std::to_string(i);
      // The chain runs from F0 to F(m-2) and stops there, so F(m-1) is defined but never reached.
      // With n = 5 and m = 3, F0 ends as "x3...F1", F1 as "x4", and F2 must not be printed.
      if (last && k + 2 < m) body += "...F" + std::to_string(k + 1);
      frags.emplace_back("F" + std::to_string(k), body);
    }
    std::string text = "query Q(";
    for (const auto& [name, type] : vars) text += name + ": " + type + " ";
    text += ") { f(";
    for (const auto& [name, value] : args) text += name + ": " + value + " ";
    text += ") ...F0 }";
    for (const auto& [name, body] : frags) text += " fragment " + name + " on T {" + body + "}";
    // The Out fragments are really defined, so a printer that searched an earlier definition of a
    // name would write one of them and fail the comparison.
    for (size_t i = 0; i < n; ++i) text += " fragment Out" + std::to_string(i) + " on T { o }";

    // Later entries overwrite earlier ones in the map, which leaves the last definition of each
    // name.
    auto lastOf = [](const std::vector<std::pair<std::string, std::string>>& items) {
      std::map<std::string, std::string> last;
      for (const auto& [name, v] : items) last[name] = v;
      return last;
    };
    // Repeated names stay in the list. The order is that of strings, not numbers, so "a10" comes
    // before "a2".
    auto sortedNames = [](const std::vector<std::pair<std::string, std::string>>& items) {
      std::vector<std::string> out;
      for (const auto& item : items) out.push_back(item.first);
      std::stable_sort(out.begin(), out.end());
      return out;
    };
    auto sigValue = [](const std::string& v) {
      return v == "1" ? std::string("0") : v[0] == '"' ? std::string("\"\"") : v;
    };
    const auto lastVar = lastOf(vars), lastArg = lastOf(args);
    std::map<std::string, bool> reached;
    for (size_t k = 0; k + 1 < m; ++k) reached["F" + std::to_string(k)] = true;
    std::string fragsText;
    // Follows document order, not the order in which names are reached, and takes every definition
    // of a reached name. An early body such as "x0...Out0" is therefore printed, though the
    // definition of Out0 is not. Each body is a field and then at most one spread, already in
    // signature order, so this text serves both expected results.
    for (const auto& [name, body] : frags) {
      if (reached.count(name)) fragsText += "fragment " + name + " on T{" + body + "}";
    }

    std::string normal = "query Q(";
    for (size_t i = 0; i < n; ++i) {
      normal += (i > 0 ? "," : "") + vars[i].first + ":" + lastVar.at(vars[i].first);
    }
    normal += "){f(";
    // Unlike variables, field arguments in the normalised text keep the value written at their own
    // place, as the "y:$p,y:$q" row of the worked examples also shows.
    for (size_t i = 0; i < n; ++i)
      normal += (i > 0 ? "," : "") + args[i].first + ":" + args[i].second;
    normal += ")...F0}" + fragsText;

    std::string sig = "query Q(";
    // Nothing separates variable definitions here: for n = 5 the list reads
    // "$v0:T3$v0:T3$v1:T4$v1:T4$v2:T2". Field arguments below are separated by one blank.
    for (const std::string& name : sortedNames(vars)) sig += name + ":" + lastVar.at(name);
    sig += "){f(";
    const std::vector<std::string> argNames = sortedNames(args);
    for (size_t i = 0; i < argNames.size(); ++i) {
      sig += (i > 0 ? " " : "") + argNames[i] + ":" + sigValue(lastArg.at(argNames[i]));
    }
    sig += ")...F0}" + fragsText;

    QueryDocument doc = Parse(text);
    EXPECT_EQ(doc.ToQueryString("Q"), normal);
    EXPECT_EQ(doc.ToQuerySignature("Q"), sig);
  }
}

// Rewrites a document in the ways the signature must not see: the order of selections, field
// arguments and variable definitions (keeping the relative order of equal names, which the
// signature keeps too), aliases, and the literals it hides.
class Disguise {
 public:
  explicit Disguise(uint64_t seed) : rng_(seed) {}

  // The order of operations and fragment definitions is left alone, since the signature writes
  // them in document order. So are the types and defaults of variables, which it prints in full.
  void Document(QueryDocument& doc) {
    for (Operation& op : doc.Operations) {
      Shuffle(op.VariableDefinitions, [](const VariableDefinition& v) { return v.Name; });
      Set(op.sel);
    }
    for (Fragment& f : doc.fragments) Set(f.selSet);
  }

 private:
  // Shuffles `items`, then puts items of equal key back in their original relative order.
  template <typename T, typename Key>
  void Shuffle(std::vector<T>& items, Key key) {
    // Only the pattern of keys is shuffled; the items then fill it in their old order. With items
    // A1 A2 B and the order 1, 2, 0, the keys read A, B, A, and the result is A1 B A2.
    std::vector<size_t> order(items.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), rng_);
    std::map<std::string, std::vector<size_t>> byKey;  // original indexes, ascending
    for (size_t i = 0; i < items.size(); ++i) byKey[key(items[i])].push_back(i);
    std::map<std::string, size_t> used;
    std::vector<T> out;
    for (size_t pos : order) {
      const std::string k = key(items[pos]);
      // Items are copied rather than moved, because a later round may still read the key of an
      // item that has already been written out.
      out.push_back(items[byKey[k][used[k]++]]);
    }
    items = std::move(out);
  }

  // The leading letter keeps a field, a spread and an inline fragment of the same name from
  // sharing a key. Fields go by Name and not by Alias, as the signature sorts after dropping
  // aliases.
  static std::string SelectionKey(const Selection& s) {
    if (const auto* f = std::get_if<Field>(&s)) return "f" + f->Name;
    if (const auto* sp = std::get_if<FragmentSpread>(&s)) return "s" + sp->name;
    return "i" + std::get<InlineFragment>(s).typeCond;
  }

  // Recurses through nested fields and inline fragments. A spread is only moved: the selections it
  // refers to are rewritten when Document visits the fragment definitions.
  void Set(SelectionSet& set) {
    Shuffle(set.selections, SelectionKey);
    for (Selection& s : set.selections) {
      if (auto* f = std::get_if<Field>(&s)) {
        f->Alias = rng_() % 2 ? "alias" + std::to_string(rng_() % 100) : "";
        Shuffle(f->Arguments, [](const Argument& a) { return a.Name; });
        for (Argument& a : f->Arguments) Literal(a);
        // Directive arguments get new literals but keep their order, and the directives keep
        // theirs, because the signature shows both.
        for (Directive& d : f->Directives) {
          for (Argument& a : d.Arguments) Literal(a);
        }
        if (f->SelectionSet) Set(*f->SelectionSet);
      } else if (auto* in = std::get_if<InlineFragment>(&s)) {
        Set(in->sel);
      }
    }
  }

  // The kind of the value is never changed, since 0, "", [] and {} are told apart in the
  // signature. Variables, enums, booleans and null are printed as they are, so they fall to the
  // default and stay.
  void Literal(Argument& a) {
    switch (a.Type) {
      case ArgType::kInt:
        a.Value = std::to_string(rng_() % 1000);
        break;
      case ArgType::kFloat:
        a.Value = "-2.5e" + std::to_string(rng_() % 10);
        break;
      case ArgType::kString:
        a.Value = rng_() % 2 ? "\"changed\"" : "\"\"\"block\nchanged\"\"\"";
        break;
      case ArgType::kList:
      case ArgType::kObject:
        a.Items.clear();
        if (rng_() % 2) {
          // An object entry needs a name and a list element has none. An enum is put inside
          // because the signature prints enums unchanged, so any leak of the content would show.
          a.Items.push_back(
              Argument{a.Type == ArgType::kObject ? "k" : "", "RED", {}, ArgType::kEnum});
        }
        break;
      default:
        break;
    }
  }

  std::mt19937_64 rng_;
};

TEST(SignatureTest, DisguisedDocumentsKeepTheirSignature) {
  testing::GeneratorOptions options;
  options.duplicates = true;
  options.typeSystem = true;
  testing::DocumentGenerator gen(2024, options);
  size_t changed = 0;
  for (uint64_t i = 0; i < 300; ++i) {
    testing::GeneratedDocument g = gen.Next();
    QueryDocument doc = Parse(g.text);
    QueryDocument disguised = doc;
    // Seeding with the loop index gives each document its own rewriting and lets a failing one be
    // repeated.
    Disguise(i).Document(disguised);
    // Counts the documents that the rewriting visibly altered; without this, a Disguise that did
    // nothing would pass the signature checks.
    if (disguised.ToQueryString("") != doc.ToQueryString("")) ++changed;
    for (const std::string& name : g.operationNames) {
      ASSERT_EQ(disguised.ToQuerySignature(name), doc.ToQuerySignature(name))
          << g.text << "\nopName \"" << name << "\"";
    }
  }
  // The disguise changed the normalised text of most documents.
  EXPECT_GT(changed, 200u);
}

// ---- Depth ----

TEST(DepthTest, DeepestAcceptedNestingPrints) {
  // Selection sets and values at the limit parse, walk and print.
  const size_t n = kMaxDocumentDepth;
  // The text is already in normalised form, so it serves as its own expected output. In the
  // signature nothing changes either, as there are no literals, aliases or orders to alter.
  const std::string sels = Repeat("{a", n) + Repeat("}", n);
  QueryDocument doc = Parse(sels);
  EXPECT_EQ(doc.ToQueryString(""), Repeat("{a", n) + Repeat("}", n));
  EXPECT_EQ(doc.ToQuerySignature(""), Repeat("{a", n) + Repeat("}", n));

  // The selection set around the field takes one level, which leaves n - 1 for the brackets. The
  // default value further down has no set around it and can use all n.
  const std::string lists = "{f(x:" + Repeat("[", n - 1) + Repeat("]", n - 1) + ")}";
  EXPECT_EQ(Parse(lists).ToQueryString(""), lists);
  EXPECT_EQ(Parse(lists).ToQuerySignature(""), "{f(x:[])}");

  const std::string defaults = "query Q($v:In =" + Repeat("{a:", n) + "1" + Repeat("}", n) + "){a}";
  EXPECT_EQ(Parse(defaults).ToQueryString("Q"), defaults);
}

// Request handlers run on threads with 256 KiB stacks: parsing, walking and printing the deepest
// accepted document must fit in one.
TEST(DepthTest, DeepestDocumentFitsASmallThreadStack) {
  const size_t n = kMaxDocumentDepth;
  // The thread gets a pointer to this object, which lives on the test's own stack, and leaves its
  // results in it.
  struct Job {
    std::string text;
    std::string normal, sig;
  } job;
  // A variable of a list type at the limit, then selection sets with a list argument reaching
  // it in the innermost set.
  const std::string header = "query Q($v:" + Repeat("[", n) + "Int" + Repeat("]", n) + ")";
  // The levels add up to the limit: n / 2 outer sets, one set holding f, and n / 2 - 1 brackets
  // make n when n is even. The type in the header reaches n by itself.
  job.text = header + Repeat("{a", n / 2) + "{f(x:" + Repeat("[", n / 2 - 1) +
             Repeat("]", n / 2 - 1) + ")}" + Repeat("}", n / 2);
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, 256 * 1024), 0);
  pthread_t thread;
  // The lambda captures nothing, so it converts to the plain function pointer that pthread_create
  // takes.
  auto run = [](void* arg) -> void* {
    auto* j = static_cast<Job*>(arg);
    DocumentResult r = ParseQueryDocument(j->text);
    // After a failed parse both strings stay empty, and the comparisons at the end report it on
    // the main thread.
    if (r.ok()) {
      j->normal = r.document->ToQueryString("Q");
      j->sig = r.document->ToQuerySignature("Q");
    }
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, &job), 0);
  // The join must come before job is read or goes out of scope, as the thread writes into it until
  // it ends.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_EQ(job.normal, job.text);
  // The argument's brackets shrink to [], while the variable's type keeps all of its own.
  EXPECT_EQ(job.sig, header + Repeat("{a", n / 2) + "{f(x:[])}" + Repeat("}", n / 2));
}

TEST(DepthTest, DeeperDocumentsEndInAnErrorNotACrash) {
  // One text for each way to nest: selection sets, list values, object values in a default, and
  // inline fragments within a fragment definition. All must be turned down without recursion using
  // up the stack.
  const size_t deep = 100000;
  for (const std::string& text : {
           Repeat("{a", deep) + Repeat("}", deep),
           "{f(x:" + Repeat("[", deep) + Repeat("]", deep) + ")}",
           "query Q($v: In = " + Repeat("{a:", deep) + "1" + Repeat("}", deep) + ") { a }",
           "{a ...F} fragment F on T " + Repeat("{... on T ", deep) + "{x}" + Repeat("}", deep),
       }) {
    DocumentResult r = ParseQueryDocument(text);
    ASSERT_FALSE(r.ok());
    // Exactly one error is expected: giving up on depth must not bring further syntax errors with
    // it.
    ASSERT_EQ(r.error->Errors.size(), 1u);
    EXPECT_EQ(r.error->Errors[0].Message, NestingTooDeepMessage());
  }
}

TEST(DepthTest, PrintersRefuseAHandBuiltDocumentPastTheLimit) {
  // A document no builder would produce: printing it gives the empty text.
  QueryDocument doc;
  // Building the model by hand goes around the parser's depth check, so the printers' own limit is
  // what is tested.
  doc.Operations.emplace_back();
  SelectionSet* set = &doc.Operations[0].sel;
  for (size_t i = 0; i < kMaxDocumentDepth + 5; ++i) {
    Field f{"", "a", {}, {}, SelectionSet{}};
    set->selections.emplace_back(std::move(f));
    // The pointer into the nested set stays valid because every selections vector receives a
    // single element and so never reallocates after its address is taken.
    set = &*std::get<Field>(set->selections[0]).SelectionSet;
  }
  set->selections.emplace_back(Field{"", "leaf", {}, {}, std::nullopt});
  // The whole result is empty, not a text cut off at the limit, even though the outer levels could
  // have been printed.
  EXPECT_EQ(doc.ToQueryString(""), "");
  EXPECT_EQ(doc.ToQuerySignature(""), "");

  Argument deepValue{"x", "", {}, ArgType::kList};
  Argument* v = &deepValue;
  for (size_t i = 0; i < kMaxDocumentDepth + 5; ++i) {
    v->Items.push_back(Argument{"", "", {}, ArgType::kList});
    // As with the sets above, one element for each vector keeps this pointer valid while the chain
    // grows.
    v = &v->Items[0];
  }
  std::string out;
  // AppendValue reports the excess depth through its return value; what it may have left in out is
  // not checked.
  EXPECT_FALSE(AppendValue(out, deepValue));
}

}  // namespace
}  // namespace vorund::graphql::parse
