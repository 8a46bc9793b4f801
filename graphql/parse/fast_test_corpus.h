/*
 * Supplies input as raw byte strings and leaves it to the caller to find out whether a text is
 * valid. Randomness comes from outside: a seed picks a generated document, while mutants and
 * random texts draw from the caller's engine, so the same engine state and the same order of calls
 * give the same texts again. A token-level mutant is cut up by the hand-written lexer, edited as a
 * list of strings and glued back with fresh gaps; the other mutants edit bytes directly. The only
 * state kept between calls is constant tables, so threads that each own an engine don't disturb
 * each other.
 */
#pragma once

// Texts for the differential tests of the hand-written lexer and parser against the generated
// ones: a table of hand-picked texts, generated valid documents, mutants of them (tokens dropped,
// duplicated or swapped, random bytes, truncations) and random texts over an alphabet of the
// characters the lexer treats specially.

#include <random>
#include <string>
#include <vector>

#include "graphql/parse/fast_lexer.h"
#include "graphql/parse/testing/document_generator.h"

namespace vorund::graphql::parse::testing {

// The vector is built on the first call and lives until the program ends, so the reference stays
// good. Some literals are split in two because a hex escape takes in as many hex digits as follow
// it: in the entry with an emoji after a, a "b" written straight after \x80 would become part of
// the escape. Keep the split when editing such entries. The table test also wants more than 30
// entries accepted by FastParseDocument.
inline const std::vector<std::string>& TableTexts() {
  static const std::vector<std::string> texts = {
      "",
      " \n\n",
      "{ a }",
      "query { a }",
      "query query { a }",
      "hello { a }",
      "hello",
      "{ a(x: ) }",
      "{ a",
      "{a ^ b %}",
      "{ a }\n  ^",
      "{ a } }",
      "{ a } b c ^",
      "{ a } ^ b",
      "{a} x ^",
      "{a} [ ^",
      "{a} ... ^",
      "{a} 1e+5",
      "{a} \"unterminated",
      "schema { query: Q } { a }",
      "type T { f: Int } { a }",
      "union U = A | B | C { a }",
      "directive @d on FIELD | QUERY { a }",
      "{ type on: on }",
      "{ f(x: on) }",
      "{ true }",
      "{ f(x: true, y: null, z: RED, w: type) }",
      "{ ...on }",
      "{ ... on T { a } ...F ... @d { b } ... { c } }",
      "{ ...F { a } }",
      "fragment F on T { a } { b }",
      "fragment on on T { a }",
      "fragment fragment on T { a }",
      "query Q($a: [Int!]! = [1, 2], $b: In = {a: 1, b: RED}) @d { f(x: $a) }",
      "query Q($a: Int!!) { a }",
      "query Q($a: Int = $b) { a }",
      "query Q() { a }",
      "{ f() }",
      "{ b: a(x: [1, 2.5, {k: RED}]) }",
      "{ a(x: -1.5e3, y: 1.e5, z: 0.0, w: -0, v: 1E-5) }",
      "{ a(x: 007) }",
      "{ a(x: 1.) }",
      "{ a(x: .5) }",
      "{ a(x: 1.5e) }",
      "{ a(x: 1e+5) }",
      "{ a(x: e-5) }",
      "{ a(x: - 5) }",
      "{ a(x: --5) }",
      "{ a(x: \"s\\n\\u00e9\\\"\") }",
      "{ a(x: \"bad \\x escape\") }",
      "{ a(x: \"bad \\u12G4\") }",
      "{ a(x: \"\"\"block\nstring \\\"\"\" more\"\"\") }",
      "{ a(x: \"\"\"a\\\"\"\"b\"\"\") }",
      "{ a(x: \"\"\"a\\\"\"\" ) }",
      "{ a(x: \"\"\"\"\"\") }",
      "{ a(x: \"\"\"\"\"\"\") }",
      "{ a(x: \"\"\"\"\") }",
      "{ a(x: \"\"\" unterminated }",
      "{ a(x: \"\") }",
      "{ a(x: \"line\nbreak\") }",
      "{ a(x: \"astral \xF0\x9F\x98\x80\") }",
      "mutation { post(text: \"\xF0\xA0\x80\x80 \xF4\x8F\xBF\xBF\xF0\x9F\x98\x80\") { id } }",
      "{ a(x: \"\"\"block \xF0\x9F\x98\x80\n\xF0\xA0\x80\x80\\\"\"\"\"\"\") }",
      "{ a(x: \"\\uD83D\\uDE00\", y: \"\\uD83D\") }",
      "{ a(x: \"\\\xF0\x9F\x98\x80\") }",
      "{ a(x: \"unterminated \xF0\x9F\x98\x80",
      "{ a\xF0\x9F\x98\x80"
      "b }",
      "{ \xF0\xA0\x80\x80 }",
      "{ a # comment \xF0\x9F\x98\x80 here\n b }",
      "{ a #\r b }",
      "{ a # x\xE2\x80\xA9"
      " b # y\xE2\x80\xA8"
      " c }",
      "{ a }#",
      "\xEF\xBB\xBF{ a }",
      "{\xC2\xA0"
      "a }",
      "{ a\xE2\x80\xA8"
      "b\xE2\x80\xA9"
      "c }",
      "{ \xC3\xA9 }",
      "{ a(x: \"\xFF\xFE bad bytes \xE2\x80\") }",
      "{ a # \xFF bad \xC0\xAF\n }",
      "{ \xFF }",
      "{ a\tb\r c\n  ^ }",
      "..",
      "...",
      ". .",
      ".. ",
      ".",
      "\"",
      "\"\"\"",
      "-",
      "e",
      "E-",
      "e-5x",
      "e55",
      "{ a(x: [[[1]]], y: {a: {b: {c: 1}}}) }",
      "{ a @d(x: 1) @e b ...F c }",
      "mutation M($in: I!) @d { z: b(x: null, y: true, e: RED, f: -1.5e3) a(x: [], o: {}) { ...F "
      "@d } } fragment F on T @f(x: 1) { c }",
      "{ a } , , # c\n",
      "subscription { a }",
      "query { a } query",
      "{ a } fragment",
      "{ a } {",
      "{ a } |",
      "{ a(x: $) }",
      "{ a(x: $on) }",
      "{ a(x: $type) }",
  };
  return texts;
}

// A text nested `depth` levels deep in selection sets.
inline std::string NestedSelections(size_t depth) {
  std::string s;
  // Each level is a field whose own selection set is the next level, and the innermost holds a
  // bare field, so no set is empty: depth 2 gives "{a{a}}". Depth 0 gives the empty text.
  for (size_t i = 0; i < depth; ++i) s += "{a";
  for (size_t i = 0; i < depth; ++i) s += "}";
  return s;
}

// Nests list values inside one argument; depth 2 gives "{a(x:[[]])}", with an empty list at the
// centre. The selection set around the field is a level too, so for the same depth this text nests
// one level deeper than NestedSelections, which matters when testing right at the limit.
inline std::string NestedList(size_t depth) {
  std::string s = "{a(x:";
  for (size_t i = 0; i < depth; ++i) s += "[";
  for (size_t i = 0; i < depth; ++i) s += "]";
  return s + ")}";
}

// Splits a text into the source texts of its tokens (comments included), for token mutations.
inline std::vector<std::string> TokenTexts(const std::string& text) {
  std::vector<std::string> out;
  FastLexer lexer(text);
  // The end token stops the loop and is not stored, so a text without tokens gives an empty
  // vector. What lies between tokens is lost here; JoinTokens puts new gaps in its place.
  for (FastToken t = lexer.Next(); t.type != tok::kEof; t = lexer.Next()) {
    out.emplace_back(t.text);
  }
  return out;
}

// Puts one random gap between neighbours so that they can't fuse: "a" and "b" must not come back
// as the single name "ab". The gaps are all insignificant in GraphQL, the comma included, and the
// space is listed twice to come up more often.
inline std::string JoinTokens(const std::vector<std::string>& toks, std::mt19937_64& rng) {
  static const char* const kGaps[] = {" ", "\n", ",", " ", "\t", "\r\n"};
  std::string out;
  for (const std::string& t : toks) {
    if (!out.empty()) out += kGaps[rng() % std::size(kGaps)];
    out += t;
    // A comment runs to the end of its line, so without this newline a following gap of a space or
    // comma would let it swallow the next token.
    if (!t.empty() && t[0] == '#') out += '\n';
  }
  return out;
}

// One mutant of `text`.
inline std::string Mutate(const std::string& text, std::mt19937_64& rng) {
  // Keyword pieces end in a space so that they stay words of their own when they land before a
  // name: "on " before T gives "on T", not "onT". The comment piece carries its newline for a
  // similar reason, so that it doesn't hide the rest of the line.
  static const char* const kPieces[] = {"{",
                                        "}",
                                        "(",
                                        ")",
                                        "[",
                                        "]",
                                        ":",
                                        "$",
                                        "@",
                                        "...",
                                        "on ",
                                        "!",
                                        "|",
                                        "=",
                                        " ",
                                        "\n",
                                        ",",
                                        "#c\n",
                                        "\"s\"",
                                        "\"\"\"b\"\"\"",
                                        "1",
                                        "-2.5e3",
                                        "true",
                                        "null",
                                        "a",
                                        "F",
                                        ".",
                                        "..",
                                        "\"",
                                        "\\",
                                        "\xC3\xA9",
                                        "\xFF",
                                        "\xF0\x9F\x98\x80",
                                        "\xE2\x80\xA8",
                                        "e-",
                                        "1e",
                                        "-",
                                        "query ",
                                        "fragment F on T ",
                                        "type ",
                                        "\"\"\"",
                                        "\\\"\"\""};
  std::string out = text;
  // Out of seven equal draws, three edit tokens, one overwrites bytes, one truncates, and the
  // remaining two, 5 and 6, reach the default and work with pieces.
  switch (rng() % 7) {
    case 0:
    case 1:
    case 2: {  // token-level: drop, duplicate or swap
      std::vector<std::string> toks = TokenTexts(text);
      // Nothing to edit, and the modulo below needs a non-empty list.
      if (toks.empty()) return out;
      const int edits = 1 + static_cast<int>(rng() % 3);
      // The list is checked again before each edit because a drop may have removed the last token.
      for (int e = 0; e < edits && !toks.empty(); ++e) {
        const size_t at = rng() % toks.size();
        switch (rng() % 3) {
          case 0:
            toks.erase(toks.begin() + static_cast<long>(at));
            break;
          case 1:
            // The argument refers to an element of the vector that is growing; the standard
            // requires this form of insert to cope with that.
            toks.insert(toks.begin() + static_cast<long>(at), toks[at]);
            break;
          default:
            // Both draws can name the same token; the order then stays as it was.
            std::swap(toks[at], toks[rng() % toks.size()]);
        }
      }
      // Even when the edits cancel out, the result can differ from the input, since the original
      // spacing is replaced.
      return JoinTokens(toks, rng);
    }
    case 3: {  // random bytes
      if (out.empty()) return out;
      const int edits = 1 + static_cast<int>(rng() % 3);
      // The length stays the same, but a write can split a UTF-8 sequence or store a zero byte, so
      // the result must travel with its length and not as a C string. Two numbers are drawn in one
      // statement; since C++17 the right side, the new byte, is drawn before the position.
      for (int e = 0; e < edits; ++e) out[rng() % out.size()] = static_cast<char>(rng() % 256);
      return out;
    }
    case 4:  // truncation
      // Keeps from 0 to size - 1 bytes, so a non-empty text loses at least its last byte: "{ a }"
      // keeps 0 to 4. The cut counts bytes and may fall inside a character.
      return out.substr(0, out.empty() ? 0 : rng() % out.size());
    default: {  // pieces inserted or replaced
      const int edits = 1 + static_cast<int>(rng() % 3);
      for (int e = 0; e < edits; ++e) {
        const size_t at = out.empty() ? 0 : rng() % out.size();
        const char* piece = kPieces[rng() % std::size(kPieces)];
        // Replacing needs a byte to replace, so an empty text gets an insertion whichever way the
        // draw falls. With position 2 in "{ a }", inserting "..." gives "{ ...a }" and replacing
        // gives "{ ... }". Only one byte is taken out, which can leave part of a multi-byte
        // character behind.
        if (rng() % 2 == 0 || out.empty()) {
          out.insert(at, piece);
        } else {
          out.replace(at, 1, piece);
        }
      }
      return out;
    }
  }
}

// A random text over the characters and pieces the lexer treats specially.
inline std::string RandomText(std::mt19937_64& rng, size_t maxPieces) {
  // Pieces are joined without gaps so that they can fuse into longer tokens or broken ones: a
  // backslash, "u", "00" and "aF" make a whole Unicode escape, and leaving out one of the last two
  // makes a bad one. The quote is listed twice to raise its chance. Some entries are deliberately
  // not valid UTF-8, such as \xFF and the cut-off \xE2\x80.
  static const char* const kAlphabet[] = {"\"",
                                          "\"",
                                          "\"\"\"",
                                          "\\",
                                          "\\\"\"\"",
                                          "u",
                                          "00",
                                          "aF",
                                          "e",
                                          "E",
                                          "-",
                                          "0",
                                          "1",
                                          "9",
                                          ".",
                                          "#",
                                          "\n",
                                          "\r",
                                          " ",
                                          "\t",
                                          ",",
                                          "x",
                                          "_",
                                          "on",
                                          "true",
                                          "query",
                                          "{",
                                          "}",
                                          "(",
                                          ")",
                                          ":",
                                          "$",
                                          "[",
                                          "]",
                                          "@",
                                          "!",
                                          "|",
                                          "=",
                                          "+",
                                          "^",
                                          "\xC3\xA9",
                                          "\xE2\x80\xA8",
                                          "\xE2\x80\xA9",
                                          "\xEF\xBB\xBF",
                                          "\xC2\xA0",
                                          "\xF0\x9F\x98\x80",
                                          "\xFF",
                                          "\xE2\x80",
                                          "\x01",
                                          "n",
                                          "t",
                                          "/",
                                          "b"};
  std::string out;
  // The limit counts pieces, not bytes, and is inclusive: 12 gives 0 to 12 pieces, so the text can
  // be empty.
  const size_t n = rng() % (maxPieces + 1);
  for (size_t i = 0; i < n; ++i) out += kAlphabet[rng() % std::size(kAlphabet)];
  return out;
}

// Generated valid documents under varied options.
inline GeneratedDocument GeneratedText(uint64_t seed) {
  GeneratorOptions options;
  // The options follow from remainders of the seed, so consecutive seeds walk through different
  // mixes, repeating after 60. Seed 10 gives maxDepth 5, duplicates off, typeSystem on and
  // insignificant on. The remainders by 6 and 3 are tied: duplicates is on only when maxDepth is 1
  // or 4.
  options.maxDepth = 1 + seed % 6;
  options.duplicates = seed % 3 == 0;
  options.typeSystem = seed % 5 == 0;
  options.insignificant = seed % 4 != 0;
  // Each call makes a new generator and takes its first document, so no generator state carries
  // over from one seed to the next.
  return DocumentGenerator(seed, options).Next();
}

}  // namespace vorund::graphql::parse::testing
