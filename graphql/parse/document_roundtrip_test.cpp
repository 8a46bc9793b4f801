// Round trips over many documents, in place of a coverage-guided fuzzer (the parser runtime's
// headers do not build with the fuzzing compiler): generated documents and random mutants of
// them. Whenever a text parses, both printers must give texts that parse again, the normalised
// text must be a fixed point of parse-and-print, the signature must be the same whether computed
// from the source or from the normalised text, and printing a signature's document as a
// signature must give it back.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "graphql/parse/parse_document.h"
#include "graphql/parse/testing/document_generator.h"

namespace vorund::graphql::parse {
namespace {

// Returns false when the text did not parse.
bool CheckRoundTrip(const std::string& text) {
  DocumentResult r = ParseQueryDocument(text);
  EXPECT_NE(r.ok(), r.error != nullptr);
  if (!r.ok()) {
    EXPECT_FALSE(r.error->Errors.empty());
    return false;
  }
  std::vector<std::string> names{"", "NoSuchOperation"};
  for (const Operation& op : r.document->Operations) names.push_back(op.Name);
  for (const std::string& name : names) {
    SCOPED_TRACE(text + "\nopName \"" + name + "\"");
    const std::string normal = r.document->ToQueryString(name);
    const std::string sig = r.document->ToQuerySignature(name);
    EXPECT_EQ(normal.empty(), sig.empty());
    if (normal.empty()) continue;
    DocumentResult again = ParseQueryDocument(normal);
    if (!again.ok()) {
      ADD_FAILURE() << "normalised text does not parse: " << normal;
      continue;
    }
    EXPECT_EQ(again.document->ToQueryString(name), normal);
    EXPECT_EQ(again.document->ToQuerySignature(name), sig);
    DocumentResult sigDoc = ParseQueryDocument(sig);
    if (!sigDoc.ok()) {
      ADD_FAILURE() << "signature does not parse: " << sig;
      continue;
    }
    EXPECT_EQ(sigDoc.document->ToQuerySignature(name), sig);
  }
  return true;
}

TEST(DocumentRoundTripTest, GeneratedDocuments) {
  testing::GeneratorOptions options;
  options.typeSystem = true;
  for (uint64_t seed = 0; seed < 300; ++seed) {
    options.duplicates = seed % 2 == 0;
    options.maxDepth = 1 + seed % 6;
    ASSERT_TRUE(CheckRoundTrip(testing::DocumentGenerator(seed, options).Next().text));
    if (::testing::Test::HasFailure()) return;
  }
}

TEST(DocumentRoundTripTest, MutatedDocuments) {
  const char* const pieces[] = {"{",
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
                                "fragment F on T ",
                                "query ",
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
                                "!"};
  std::mt19937_64 rng(12345);
  testing::GeneratorOptions options;
  options.duplicates = true;
  options.typeSystem = true;
  testing::DocumentGenerator gen(777, options);
  size_t parsed = 0;
  for (int i = 0; i < 600; ++i) {
    std::string text = gen.Next().text;
    const int edits = 1 + static_cast<int>(rng() % 3);
    for (int e = 0; e < edits && !text.empty(); ++e) {
      const size_t at = rng() % text.size();
      switch (rng() % 3) {
        case 0:
          text.erase(at, 1 + rng() % 4);
          break;
        case 1:
          text.insert(at, pieces[rng() % std::size(pieces)]);
          break;
        default:
          text.replace(at, 1, pieces[rng() % std::size(pieces)]);
      }
    }
    if (CheckRoundTrip(text)) ++parsed;
    if (::testing::Test::HasFailure()) return;
  }
  // Enough mutants stay valid for the round trip to mean something.
  EXPECT_GT(parsed, 60u);
}

}  // namespace
}  // namespace vorund::graphql::parse
