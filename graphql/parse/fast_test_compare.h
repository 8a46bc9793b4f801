#pragma once

// The comparisons of the differential tests: the hand-written lexer against the generated lexer,
// and the hand-written parser and fast entry against the generated parser and the walker.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "graphql/parse/fast_parser.h"
#include "graphql/parse/fast_query.h"
#include "graphql/parse/fast_token_source.h"
#include "graphql/parse/parse_document.h"
#include "graphql/parse/query_string.h"
#include "graphql/parse/recognizers.h"
#include "graphql/parse/walker.h"

namespace vorund::graphql::parse::testing {

// Records tokens and lexical errors in the order a token source produces them.
class Recorder : public antlr4::BaseErrorListener {
 public:
  void syntaxError(antlr4::Recognizer*, antlr4::Token*, size_t line, size_t column,
                   const std::string& msg, std::exception_ptr) override {
    events.push_back("error " + std::to_string(line) + ":" + std::to_string(column) + " " + msg);
  }
  void Token(const antlr4::Token& t) {
    events.push_back("token " + std::to_string(static_cast<long>(t.getType())) + " ch" +
                     std::to_string(t.getChannel()) + " [" +
                     std::to_string(static_cast<long>(t.getStartIndex())) + "," +
                     std::to_string(static_cast<long>(t.getStopIndex())) + "] " +
                     std::to_string(t.getLine()) + ":" + std::to_string(t.getCharPositionInLine()) +
                     " '" + t.getText() + "'");
  }
  std::vector<std::string> events;
};

inline std::vector<std::string> GeneratedEvents(const std::string& text) {
  CodePointStream input(text);
  Recorder rec;
  auto lexer = NewGraphQLLexer(&input);
  lexer->removeErrorListeners();
  lexer->addErrorListener(&rec);
  for (;;) {
    std::unique_ptr<antlr4::Token> t = lexer->nextToken();
    rec.Token(*t);
    if (t->getType() == antlr4::Token::EOF) break;
  }
  return rec.events;
}

inline std::vector<std::string> FastEvents(const std::string& text) {
  Recorder rec;
  FastTokenSource source(text, &rec);
  for (;;) {
    std::unique_ptr<antlr4::Token> t = source.nextToken();
    rec.Token(*t);
    if (t->getType() == antlr4::Token::EOF) break;
  }
  return rec.events;
}

// Returns true when the streams agree; reports the first difference otherwise.
inline bool SameTokens(const std::string& text) {
  const std::vector<std::string> want = GeneratedEvents(text);
  const std::vector<std::string> got = FastEvents(text);
  if (want == got) return true;
  size_t i = 0;
  while (i < want.size() && i < got.size() && want[i] == got[i]) ++i;
  ADD_FAILURE() << "text: \"" << text << "\"\nfirst difference at event " << i
                << "\n generated: " << (i < want.size() ? want[i] : "(none)")
                << "\n hand-written: " << (i < got.size() ? got[i] : "(none)");
  return false;
}

struct Counts {
  size_t texts = 0;
  size_t valid = 0;     // the generated path gives a document
  size_t fast = 0;      // the hand-written parser gives one
  size_t fellBack = 0;  // valid, but the hand-written parser left it to the generated one
};

// The generated path alone, whatever ParseQueryDocument may try first: the generated lexer and
// parser, then the walk of the tree.
inline DocumentResult GeneratedPath(std::string_view text) {
  QueryResult parsed = QueryString(text);
  if (!parsed.ok()) return DocumentResult{std::nullopt, std::move(parsed.error)};
  Result<QueryDocument> doc = WalkDocument(parsed.document->tree());
  if (!doc.ok()) {
    std::vector<graphqlerr::Error> errors{graphqlerr::Error{doc.error().Message(), {}, {}}};
    return DocumentResult{std::nullopt,
                          std::make_shared<const graphqlerr::ProcessingError>(std::move(errors))};
  }
  return DocumentResult{std::move(doc).value(), nullptr};
}

inline std::string ErrorsText(const DocumentResult& r) {
  std::string out;
  if (!r.error) return out;
  for (const auto& e : r.error->Errors) {
    out += e.Message;
    for (const auto& l : e.Location)
      out += " @" + std::to_string(l.Line) + ":" + std::to_string(l.Column);
    out += '\n';
  }
  return out;
}

// Compares the two paths on one text; returns false on the first disagreement.
inline bool Agree(const std::string& text, Counts& counts) {
  ++counts.texts;
  const DocumentResult want = GeneratedPath(text);
  const std::optional<QueryDocument> fast = FastParseDocument(text);
  if (want.ok()) ++counts.valid;
  if (fast) {
    ++counts.fast;
    if (!want.ok()) {
      ADD_FAILURE() << "hand-written parser accepts a text the generated one refuses:\n"
                    << text << "\n"
                    << ErrorsText(want);
      return false;
    }
    if (!(*fast == *want.document)) {
      ADD_FAILURE() << "documents differ for:\n"
                    << text << "\ngenerated: " << want.document->ToQueryString("")
                    << "\nhand-written: " << fast->ToQueryString("");
      return false;
    }
    std::vector<std::string> names{"", "NoSuchOperation"};
    for (const Operation& op : want.document->Operations) names.push_back(op.Name);
    for (const std::string& name : names) {
      if (fast->ToQueryString(name) != want.document->ToQueryString(name) ||
          fast->ToQuerySignature(name) != want.document->ToQuerySignature(name)) {
        ADD_FAILURE() << "printed forms differ for operation \"" << name << "\" of:\n" << text;
        return false;
      }
    }
  } else if (want.ok()) {
    ++counts.fellBack;
  }
  // The fast entry answers exactly as the generated one.
  const DocumentResult entry = ParseQueryDocumentFast(text);
  if (entry.ok() != want.ok() || (entry.ok() && !(*entry.document == *want.document)) ||
      ErrorsText(entry) != ErrorsText(want)) {
    ADD_FAILURE() << "fast entry answers differently for:\n" << text;
    return false;
  }
  return true;
}

}  // namespace vorund::graphql::parse::testing
