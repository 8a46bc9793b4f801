// The hand-written parser against the generated parser and the walker: on every text they must
// agree on valid or not, on the document field by field, and on the normalised text and the
// signature of every operation; and the fast entry must answer exactly as the generated entry,
// errors included.

#include "graphql/parse/fast_parser.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "graphql/parse/fast_query.h"
#include "graphql/parse/fast_test_compare.h"
#include "graphql/parse/fast_test_corpus.h"
#include "graphql/parse/parse_document.h"

namespace vorund::graphql::parse {
namespace {

using testing::Agree;
using testing::Counts;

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
      "schema @d { query: Q mutation: M } { a }",
      "type T implements A B @d { f(x: Int = 1 @d): [T!]! @e g: Int } extend type U { h: Int }",
      "interface I { f: Int } union U @d = A | B | C enum E { A B @d } input In { a: Int = 2 }",
      "scalar S @d directive @dir(a: Int) on FIELD | QUERY { a }",
  };
  for (const std::string& text : valid) EXPECT_TRUE(FastParseDocument(text).has_value()) << text;
  const std::string left[] = {
      "",
      "hello { a }",
      "{ a",
      "{ a } ^",
      "{ f(x: on) }",
      "query Q($a: Int = $b) { a }",
      "schema { query: Q } { a } type T { f(): Int }",
      "enum E { true }",
      "union U = A |",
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

// Handler threads have 256 KiB stacks: a text nested right at the limit, in every way of nesting,
// must parse on one (sanitizer builds have much larger frames and get more room), and one level
// more is left to the generated path, which reports it.
TEST(FastParserTest, NestingAtTheLimitFitsASmallThreadStack) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  const size_t stack = 4 * 256 * 1024;
#else
  const size_t stack = 256 * 1024;
#endif
  auto repeat = [](const std::string& s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
  };
  std::vector<std::string> texts;
  for (size_t limit : {kMaxDocumentDepth, kMaxDocumentDepth + 1}) {
    texts.push_back(repeat("{a", limit) + repeat("}", limit));
    texts.push_back("{f(x: " + repeat("{a:", limit - 1) + "1" + repeat("}", limit - 1) + ")}");
    texts.push_back("{f(x: " + repeat("[", limit - 1) + repeat("]", limit - 1) + ")}");
    texts.push_back("query ($v: " + repeat("[", limit) + "Int" + repeat("]", limit) + ") {a}");
    texts.push_back("{a} union U = A" + repeat(" | A", limit));
    texts.push_back("{a} directive @d on A" + repeat(" | A", limit));
  }
  struct Job {
    const std::vector<std::string>* texts;
    std::vector<bool> ok;
  } job{&texts, {}};
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, stack), 0);
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread, &attr,
                [](void* arg) -> void* {
                  auto* j = static_cast<Job*>(arg);
                  for (const auto& t : *j->texts) j->ok.push_back(FastParseDocument(t).has_value());
                  return nullptr;
                },
                &job),
            0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  std::vector<bool> want(texts.size(), true);
  for (size_t i = texts.size() / 2; i < texts.size(); ++i) want[i] = false;
  EXPECT_EQ(job.ok, want);
  Counts counts;
  for (const std::string& t : texts) EXPECT_TRUE(Agree(t, counts));
  EXPECT_EQ(counts.valid, texts.size() / 2);
}

TEST(FastParserTest, GeneratedDocuments) {
  Counts counts;
  for (uint64_t seed = 0; seed < 1500; ++seed) {
    const testing::GeneratedDocument doc = testing::GeneratedText(seed);
    ASSERT_TRUE(Agree(doc.text, counts));
  }
  EXPECT_EQ(counts.valid, counts.texts);
  EXPECT_EQ(counts.fellBack, 0u);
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
  for (const std::string& t : texts) want.push_back(*testing::GeneratedPath(t).document);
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

namespace vorund::graphql::parse {
namespace {

size_t EnvCount(const char* name, size_t fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::strtoull(v, nullptr, 10) : fallback;
}

// A randomized differential run over every kind of text at once: generated documents, chains of
// mutations of them, and random texts, each compared token by token with the generated lexer
// and document by document with the generated parser. VORUND_FASTPARSE_DIFF_TEXTS sets the
// number of texts (for long runs under the address sanitizer) and VORUND_FASTPARSE_DIFF_SEED the
// seed.
TEST(FastParserTest, RandomizedDifferentialRun) {
  const size_t total = EnvCount("VORUND_FASTPARSE_DIFF_TEXTS", 2000);
  const uint64_t seed = EnvCount("VORUND_FASTPARSE_DIFF_SEED", 1);
  std::mt19937_64 rng(seed);
  Counts counts;
  for (size_t i = 0; i < total; ++i) {
    std::string text;
    switch (rng() % 4) {
      case 0:
        text = testing::GeneratedText(rng()).text;
        break;
      case 1:
      case 2: {
        text = testing::GeneratedText(rng()).text;
        const int rounds = 1 + static_cast<int>(rng() % 3);
        for (int r = 0; r < rounds; ++r) text = testing::Mutate(text, rng);
        break;
      }
      default:
        text = rng() % 2 == 0 ? testing::RandomText(rng, 40)
                              : "{" + testing::RandomText(rng, 16) + "}";
    }
    ASSERT_TRUE(testing::SameTokens(text));
    ASSERT_TRUE(Agree(text, counts));
  }
  std::cout << "randomized run: " << counts.texts << " texts, " << counts.valid << " valid, "
            << counts.fast << " by the fast path, " << counts.fellBack
            << " left to the generated\n";
  EXPECT_EQ(counts.fellBack, 0u);
}

}  // namespace
}  // namespace vorund::graphql::parse
