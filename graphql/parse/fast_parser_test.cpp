// The hand-written parser against the generated parser and the walker: on every text they must
// agree on valid or not, on the document field by field, and on the normalised text and the
// signature of every operation; and the fast entry must answer exactly as the generated entry,
// errors included.

#include "graphql/parse/fast_parser.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "graphql/parse/fast_query.h"
#include "graphql/parse/fast_test_corpus.h"
#include "graphql/parse/parse_document.h"

namespace vorund::graphql::parse {
namespace {

struct Counts {
  size_t texts = 0;
  size_t valid = 0;     // the generated path gives a document
  size_t fast = 0;      // the hand-written parser gives one
  size_t fellBack = 0;  // valid, but the hand-written parser left it to the generated one
};

std::string ErrorsText(const DocumentResult& r) {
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
bool Agree(const std::string& text, Counts& counts) {
  ++counts.texts;
  const DocumentResult want = ParseQueryDocument(text);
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

TEST(FastParserTest, Table) {
  Counts counts;
  for (const std::string& text : testing::TableTexts()) EXPECT_TRUE(Agree(text, counts)) << text;
  // The table holds valid executable documents that must not need the generated parser.
  EXPECT_GT(counts.fast, 30u);
}

TEST(FastParserTest, ParsesWhatItShould) {
  const std::string valid[] = {
      "{ a }",
      "query query { a }",
      "{ a } } ^",
      "{ a } b c ^",
      "{ ... on T { a } ...F ... @d { b } ... { c } }",
      "fragment fragment on T { a }",
      "query Q($a: [Int!]! = [1, 2], $b: In = {a: 1, b: RED}) @d { f(x: $a) }",
      "{ a(x: \"\"\"a\\\"\"\"b\"\"\", y: \"\\u00e9\", z: \"\xFF\") }",
      "{ a # \xF0\x9F\x98\x80\n }",
  };
  for (const std::string& text : valid) EXPECT_TRUE(FastParseDocument(text).has_value()) << text;
  const std::string left[] = {
      "",
      "hello { a }",
      "{ a",
      "{ a } ^",
      "{ f(x: on) }",
      "query Q($a: Int = $b) { a }",
      "schema { query: Q } { a }",  // type-system definitions go to the generated parser
  };
  for (const std::string& text : left) EXPECT_FALSE(FastParseDocument(text).has_value()) << text;
}

TEST(FastParserTest, NestingLimitAsTheGeneratedPath) {
  Counts counts;
  for (size_t depth : {127, 128, 129, 300}) {
    EXPECT_TRUE(Agree(testing::NestedSelections(depth), counts)) << depth;
    EXPECT_TRUE(Agree(testing::NestedList(depth), counts)) << depth;
  }
  EXPECT_TRUE(FastParseDocument(testing::NestedSelections(128)).has_value());
  EXPECT_FALSE(FastParseDocument(testing::NestedSelections(129)).has_value());
  // Far deeper than any stack could take by recursion: refused, not crashed.
  EXPECT_FALSE(FastParseDocument(std::string(200000, '[')).has_value());
  EXPECT_FALSE(FastParseDocument("{a(x:" + std::string(200000, '{')).has_value());
}

TEST(FastParserTest, GeneratedDocuments) {
  Counts counts;
  for (uint64_t seed = 0; seed < 1500; ++seed) {
    const testing::GeneratedDocument doc = testing::GeneratedText(seed);
    ASSERT_TRUE(Agree(doc.text, counts));
  }
  EXPECT_EQ(counts.valid, counts.texts);
  // Only documents with type-system definitions are left to the generated parser.
  EXPECT_LT(counts.fellBack, counts.texts / 4);
  std::cout << "generated: " << counts.texts << " texts, " << counts.fast << " by the fast path\n";
}

TEST(FastParserTest, MutatedDocuments) {
  Counts counts;
  std::mt19937_64 rng(99);
  for (uint64_t seed = 0; seed < 1500; ++seed) {
    const std::string text = testing::GeneratedText(seed).text;
    for (int m = 0; m < 3; ++m) ASSERT_TRUE(Agree(testing::Mutate(text, rng), counts));
  }
  // Enough mutants stay valid, and enough do not, for the comparison to mean something.
  EXPECT_GT(counts.valid, counts.texts / 10);
  EXPECT_LT(counts.valid, counts.texts * 9 / 10);
  std::cout << "mutants: " << counts.texts << " texts, " << counts.valid << " valid, "
            << counts.fast << " by the fast path\n";
}

TEST(FastParserTest, RandomTexts) {
  Counts counts;
  std::mt19937_64 rng(5);
  for (int i = 0; i < 3000; ++i)
    ASSERT_TRUE(Agree("{" + testing::RandomText(rng, 12) + "}", counts));
}

TEST(FastParserTest, ManyThreadsAtOnce) {
  std::vector<std::string> texts;
  for (uint64_t seed = 0; seed < 40; ++seed) texts.push_back(testing::GeneratedText(seed).text);
  std::vector<QueryDocument> want;
  for (const std::string& t : texts) want.push_back(*ParseQueryDocument(t).document);
  std::atomic<size_t> bad{0};
  std::vector<std::thread> threads;
  for (int k = 0; k < 8; ++k) {
    threads.emplace_back([&] {
      for (int round = 0; round < 20; ++round) {
        for (size_t i = 0; i < texts.size(); ++i) {
          DocumentResult r = ParseQueryDocumentFast(texts[i]);
          if (!r.ok() || !(*r.document == want[i])) ++bad;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(bad.load(), 0u);
}

}  // namespace
}  // namespace vorund::graphql::parse
