/*
 * Builds random GraphQL documents from a seed by walking the grammar from the top down and writing
 * tokens straight into one output string. Next picks the fragment and operation names, shuffles
 * the definitions and has each written by its own method, which descend through selection sets,
 * directives and arguments to values. Grammar tokens go through Tok, which puts random ignored
 * text, a single blank or nothing between neighbours. The methods share the random engine, so
 * adding, removing or reordering one draw changes everything generated after it for a given seed.
 * They also share the list of declared variables, which each operation or fragment resets before
 * writing its body.
 */
#include "graphql/parse/testing/document_generator.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>

#include "platform/ascii/ascii.h"

namespace vorund::graphql::parse::testing {

namespace {

// Names that are keywords of the language but valid names everywhere the generator puts one.
const char* const kKeywordNames[] = {"query",     "mutation",   "subscription", "fragment",
                                     "type",      "schema",     "scalar",       "interface",
                                     "enum",      "union",      "input",        "extend",
                                     "directive", "implements", "__typename",   "_"};

// Texts that are never names: "on" starts a type condition, the others are values.
bool Reserved(const std::string& s) {
  return s == "on" || s == "true" || s == "false" || s == "null";
}

// Characters after which another token starting with one of them would run together.
bool Joins(char c) {
  // The quote matters for more than names: an empty string "" directly followed by another string
  // would put three quotes in a row and open a block string.
  return platform::ascii::IsAlnum(c) || c == '_' || c == '"' || c == '-' || c == '.' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// Gap picks an entry with a draw below 8, so the number of entries and that constant must change
// together.
const char* const kGaps[] = {" ", ",", "\n", "\t", "  ", " , ", "\r\n", "\xEF\xBB\xBF"};

// Characters beyond U+FFFF: an emoji (U+1F600) and a CJK extension B ideograph (U+20000).
const char kEmoji[] = "\xF0\x9F\x98\x80";
const char kExtB[] = "\xF0\xA0\x80\x80";

// Pieces of comments: anything but a line end, including text that would matter in a document.
const char* const kCommentPieces[] = {"note", " ",  "{ a }",    "\"",   "#",  ",",
                                      "...",  "$x", "\xC3\xA9", kEmoji, kExtB};

// Pieces of single-quoted strings: plain text, every escape form (a surrogate pair among them),
// non-ASCII characters.
const char* const kStringPieces[] = {
    "a",   "xyz", " ",   "\\n",     "\\t",     "\\\"",     "\\\\",          "\\/",
    "\\b", "\\f", "\\r", "\\u00e9", "\\u20AC", "\xC3\xA9", "\xE2\x82\xAC",  "\xD0\xB6",
    "#",   ",",   "{ }", "'",       kEmoji,    kExtB,      "\\uD83D\\uDE00"};

// Pieces of block strings; each is followed by a letter, so no quote run can form a delimiter.
const char* const kBlockPieces[] = {"line", " ",   "\n", "\n  indented", "\\\"\"\"",
                                    "\"",   "\\n", "\t", "\xE2\x82\xAC", "{ # not a comment }",
                                    kEmoji};

}  // namespace

DocumentGenerator::DocumentGenerator(uint64_t seed, GeneratorOptions options)
    : opt_(options), rng_(seed) {
  // These three limits are raised to at least 1. maxFragments is left as given because 0 is
  // meaningful there: Below(0 + 1) gives 0, so no fragments are written.
  opt_.maxOperations = std::max<size_t>(opt_.maxOperations, 1);
  opt_.maxWidth = std::max<size_t>(opt_.maxWidth, 1);
  opt_.maxDepth = std::max<size_t>(opt_.maxDepth, 1);
}

size_t DocumentGenerator::Below(size_t n) {
  // The guard is needed because n - 1 would wrap round to the largest size_t when n is 0. The
  // standard leaves the distribution's algorithm open, so a seed repeats its documents only with
  // the same standard library.
  return n == 0 ? 0 : std::uniform_int_distribution<size_t>(0, n - 1)(rng_);
}

// Below(100) gives 0 to 99, so 0 percent never succeeds and 100 always does. Each call uses up a
// draw either way.
bool DocumentGenerator::Chance(unsigned percent) { return Below(100) < percent; }

void DocumentGenerator::Gap(bool needed) {
  if (!opt_.insignificant) {
    if (needed) out_ += ' ';
    return;
  }
  // Draws 0 to 7 pick a blank text, 8 and 9 a comment, and 10 to 15 nothing. A needed gap draws
  // from the first ten only, so it can't come out empty.
  const size_t pick = Below(needed ? 10 : 16);
  if (pick < 8) {
    out_ += kGaps[pick];
  } else if (pick < 10) {
    out_ += " #";
    const size_t n = Below(4);
    for (size_t i = 0; i < n; ++i) out_ += kCommentPieces[Below(std::size(kCommentPieces))];
    // The line end closes the comment; without it the next token would become part of the comment.
    out_ += '\n';
  }  // else nothing
}

void DocumentGenerator::Tok(const std::string& token) {
  // The last character is read before Gap appends anything, so it belongs to the previous token.
  // Nothing goes before the first token. The token must not be empty, since front() needs a
  // character; Operation therefore checks an empty name before calling.
  if (!out_.empty()) Gap(Joins(out_.back()) && Joins(token.front()));
  out_ += token;
}

std::string DocumentGenerator::Name() {
  if (Chance(10)) return kKeywordNames[Below(std::size(kKeywordNames))];
  static const char kFirst[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_";
  static const char kRest[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_0123456789";
  // Draws again until the text is not reserved. Otherwise a spread of a fragment named "on" would
  // read as a type condition, and an enumeration value "true" as a Boolean.
  for (;;) {
    std::string s(1, kFirst[Below(sizeof(kFirst) - 1)]);
    const size_t n = Below(6);
    for (size_t i = 0; i < n; ++i) s += kRest[Below(sizeof(kRest) - 1)];
    if (!Reserved(s)) return s;
  }
}

std::string DocumentGenerator::Number(bool isFloat) {
  std::string s = Chance(30) ? "-" : "";
  // Zero stands alone and other numbers start with 1 to 9, so no leading zero such as "07"
  // appears. "-0" can.
  if (Chance(20)) {
    s += '0';
  } else {
    s += static_cast<char>('1' + Below(9));
    const size_t n = Below(6);
    for (size_t i = 0; i < n; ++i) s += static_cast<char>('0' + Below(10));
  }
  if (!isFloat) return s;
  const bool fraction = Chance(70);
  // Without a fraction the exponent is forced, since a float needs at least one of them: 7 becomes
  // "7e3" or "7.25", never a plain "7", which would be an integer.
  const bool exponent = !fraction || Chance(40);
  if (fraction) {
    s += '.';
    const size_t n = 1 + Below(4);
    for (size_t i = 0; i < n; ++i) s += static_cast<char>('0' + Below(10));
  }
  if (exponent) {
    s += Chance(50) ? 'e' : 'E';
    if (Chance(30)) s += '-';  // the lexer takes no "+" in an exponent
    s += static_cast<char>('0' + Below(10));
    if (Chance(50)) s += static_cast<char>('0' + Below(10));
  }
  return s;
}

std::string DocumentGenerator::StringLiteral() {
  std::string s;
  const size_t n = Below(5);
  if (Chance(75)) {
    s = "\"";
    for (size_t i = 0; i < n; ++i) s += kStringPieces[Below(std::size(kStringPieces))];
    return s + "\"";
  }
  // With n at 0 this gives six quotes, an empty block string.
  s = "\"\"\"";
  for (size_t i = 0; i < n; ++i) {
    s += kBlockPieces[Below(std::size(kBlockPieces))];
    s += static_cast<char>('a' + Below(26));
  }
  return s + "\"\"\"";
}

std::string DocumentGenerator::TypeRef(size_t depth) {
  // Written as separate tokens by the caller's Tok; the text is split on blanks.
  std::string t;
  // Lists open only at depths 0 to 2, so at most three brackets nest. A result may look like "[ [
  // Int ! ] ]", with blanks that let the caller split it into tokens.
  if (depth < 3 && Chance(30)) {
    t = "[ " + TypeRef(depth + 1) + " ]";
  } else {
    t = Name();
  }
  if (Chance(35)) t += " !";
  return t;
}

void DocumentGenerator::Value(size_t depth, bool constOnly) {
  // From depth 2 on, the draw stops at case 7, which leaves out lists and objects and so ends the
  // recursion.
  const size_t kinds = depth >= 2 ? 8 : 10;
  switch (Below(kinds)) {
    case 0:
      if (!constOnly) {
        if (!vars_.empty() && Chance(80)) {
          Tok("$");
          Tok(vars_[Below(vars_.size())]);
        } else {
          Tok("$");
          Tok(Name());
        }
        return;
      }
      // A constant can't hold a variable, so this draw yields an integer instead.
      [[fallthrough]];
    case 1:
      Tok(Number(false));
      return;
    case 2:
      Tok(Number(true));
      return;
    case 3:
    case 4:
      Tok(StringLiteral());
      return;
    case 5:
      Tok(Chance(50) ? "true" : "false");
      return;
    case 6:
      Tok("null");
      return;
    case 7:
      Tok(Name());  // an enumeration value
      return;
    case 8: {
      Tok("[");
      const size_t n = Below(opt_.maxWidth + 1);
      for (size_t i = 0; i < n; ++i) Value(depth + 1, constOnly);
      Tok("]");
      return;
    }
    default: {
      Tok("{");
      const size_t n = Below(opt_.maxWidth + 1);
      for (size_t i = 0; i < n; ++i) {
        Tok(Name());
        Tok(":");
        Value(depth + 1, constOnly);
      }
      Tok("}");
      return;
    }
  }
}

void DocumentGenerator::Arguments(size_t depth, bool constOnly) {
  Tok("(");
  // At least one argument, because the grammar has no empty parentheses. Lists and objects in
  // Value may be empty and draw from 0 instead.
  const size_t n = 1 + Below(opt_.maxWidth);
  std::vector<std::string> names;
  for (size_t i = 0; i < n; ++i) {
    std::string name = Name();
    if (!opt_.duplicates && std::find(names.begin(), names.end(), name) != names.end()) continue;
    names.push_back(name);
    Tok(name);
    Tok(":");
    // The depth is that of the enclosing selection set, so arguments there have less room to nest:
    // in a set at depth 2 they are scalars, variables or enumeration values, while directives on a
    // definition start at 0.
    Value(depth, constOnly);
  }
  if (names.empty()) {
    Tok("x");
    Tok(":");
    Value(depth, constOnly);
  }
  Tok(")");
}

void DocumentGenerator::Directives(size_t depth, bool constOnly) {
  if (!Chance(25)) return;
  const size_t n = 1 + Below(2);
  for (size_t i = 0; i < n; ++i) {
    Tok("@");
    Tok(Name());
    if (Chance(50)) Arguments(depth, constOnly);
  }
}

void DocumentGenerator::SelectionSet(size_t depth, const std::vector<std::string>& frags) {
  Tok("{");
  const size_t n = 1 + Below(opt_.maxWidth);
  for (size_t i = 0; i < n; ++i) {
    // Below the depth limit, 0 to 5 writes a field, 6 and 7 a spread, 8 and 9 an inline fragment.
    // At the limit the first branch takes every draw: 8 and 9 become spreads if there are
    // fragments, and the rest become fields without a nested set, which ends the recursion.
    const size_t kind = Below(10);
    if (kind < 6 || depth >= opt_.maxDepth) {
      if (kind >= 8 && depth >= opt_.maxDepth && !frags.empty()) {
        Tok("...");
        Tok(frags[Below(frags.size())]);
        Directives(depth, false);
        continue;
      }
      if (Chance(25)) {
        Tok(Name());
        Tok(":");
      }
      Tok(Name());
      if (Chance(40)) Arguments(depth, false);
      Directives(depth, false);
      if (depth < opt_.maxDepth && Chance(40)) SelectionSet(depth + 1, frags);
    } else if (kind < 8) {
      Tok("...");
      if (!frags.empty() && Chance(90)) {
        Tok(frags[Below(frags.size())]);
      } else {
        Tok(Name());  // a spread of a fragment that is not defined
      }
      Directives(depth, false);
    } else {
      Tok("...");
      if (Chance(70)) {
        Tok("on");
        Tok(Name());
      }
      Directives(depth, false);
      SelectionSet(depth + 1, frags);
    }
  }
  Tok("}");
}

void DocumentGenerator::Operation(const std::string& name, bool shorthand,
                                  const std::vector<std::string>& frags) {
  // Variables belong to one operation, so names left from the previous definition must go before
  // Value can pick from them.
  vars_.clear();
  if (shorthand) {
    SelectionSet(1, frags);
    return;
  }
  static const char* const kTypes[] = {"query", "mutation", "subscription"};
  Tok(kTypes[Below(3)]);
  if (!name.empty()) Tok(name);
  if (Chance(50)) {
    Tok("(");
    const size_t n = 1 + Below(opt_.maxWidth);
    for (size_t i = 0; i < n; ++i) {
      std::string v = Name();
      if (!opt_.duplicates && std::find(vars_.begin(), vars_.end(), v) != vars_.end()) {
        continue;
      }
      // Recorded as it is declared, so that the directives and selection set written later can use
      // it.
      vars_.push_back(v);
      Tok("$");
      Tok(v);
      Tok(":");
      std::istringstream type(TypeRef(0));
      for (std::string t; type >> t;) Tok(t);
      if (Chance(40)) {
        Tok("=");
        // Default values must be constant, so no variable may appear here.
        Value(0, true);
      }
    }
    if (vars_.empty()) {
      vars_.push_back("v");
      Tok("$");
      Tok("v");
      Tok(":");
      Tok("Int");
    }
    Tok(")");
  }
  Directives(0, false);
  SelectionSet(1, frags);
}

void DocumentGenerator::Fragment(const std::string& name, const std::vector<std::string>& frags) {
  // A fragment declares no variables. With the list empty, Value invents a name for each variable
  // it writes in the body.
  vars_.clear();
  Tok("fragment");
  Tok(name);
  Tok("on");
  Tok(Name());
  Directives(0, false);
  // The list includes this fragment's own name, so spreads may form cycles.
  SelectionSet(1, frags);
}

void DocumentGenerator::TypeSystemDefinition() {
  const std::string a = Name(), b = Name();
  // Blanks mark the token borders, so each piece gets its own random gap from Tok. "@deprecated"
  // has no inner blank and is written as one token.
  const std::string templates[] = {
      "type " + a + " { f : Int g ( x : [ " + b + " ! ] = [ 1 ] ) : String @deprecated }",
      "scalar " + a,
      "enum " + a + " { A B " + b + " }",
      "input " + a + " { x : Int = 1 y : " + b + " }",
      "union " + a + " = " + b + " | A | B",
      "schema { query : " + a + " mutation : " + b + " }",
      "interface " + a + " { f : Int }",
      "extend type " + a + " implements " + b + " { f : Int }",
      "directive @ " + a + " ( x : Int ) on FIELD | QUERY",
  };
  std::istringstream in(templates[Below(std::size(templates))]);
  for (std::string t; in >> t;) Tok(t);
}

GeneratedDocument DocumentGenerator::Next() {
  out_.clear();
  GeneratedDocument doc;

  // Names first, so that spreads can refer to fragments defined anywhere in the document.
  std::vector<std::string> frags;
  const size_t nFrags = Below(opt_.maxFragments + 1);
  for (size_t i = 0; i < nFrags; ++i) {
    std::string f = Name();
    // Repeats an earlier name on purpose in about 30 percent of cases, since random names seldom
    // collide by themselves.
    if (!frags.empty() && opt_.duplicates && Chance(30)) f = frags[Below(frags.size())];
    if (!opt_.duplicates && std::find(frags.begin(), frags.end(), f) != frags.end()) continue;
    frags.push_back(f);
  }
  std::vector<std::string> ops;
  std::set<std::string> opNames;
  const size_t nOps = 1 + Below(opt_.maxOperations);
  for (size_t i = 0; i < nOps; ++i) {
    std::string name = Chance(15) ? "" : Name();
    if (!name.empty() && opNames.contains(name)) {
      if (!opt_.duplicates) continue;
    }
    if (!name.empty()) opNames.insert(name);
    ops.push_back(name);
  }
  if (ops.empty()) ops.push_back(Name());

  // Definitions in a random order.
  std::vector<std::pair<int, size_t>> defs;  // 0 operation, 1 fragment, 2 type system
  for (size_t i = 0; i < ops.size(); ++i) defs.emplace_back(0, i);
  for (size_t i = 0; i < frags.size(); ++i) defs.emplace_back(1, i);
  if (opt_.typeSystem) {
    const size_t n = Below(3);
    for (size_t i = 0; i < n; ++i) defs.emplace_back(2, i);
  }
  // Uses the generator's own engine, so the order also follows from the seed.
  std::shuffle(defs.begin(), defs.end(), rng_);
  for (const auto& [kind, i] : defs) {
    if (kind == 0) {
      // Only an unnamed operation can take the shorthand form, as that form has no place for a
      // name.
      Operation(ops[i], ops[i].empty() && Chance(60), frags);
    } else if (kind == 1) {
      Fragment(frags[i], frags);
    } else {
      TypeSystemDefinition();
    }
  }
  if (opt_.insignificant && Chance(30)) Gap(false);

  doc.text = std::move(out_);
  // A moved-from string has unspecified content, so it is emptied explicitly.
  out_.clear();
  // The set gives the names sorted and without repeats. The empty name is added last, whether or
  // not an unnamed operation was written.
  doc.operationNames.assign(opNames.begin(), opNames.end());
  doc.operationNames.push_back("");
  return doc;
}

}  // namespace vorund::graphql::parse::testing
