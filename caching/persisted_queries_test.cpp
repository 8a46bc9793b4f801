/*
 * Drives the processor through real stores, from configuration text to stored bytes and back. The
 * fixture configures the stores and the processor, Save and Process run their tasks to the end on
 * the calling thread's behalf, and Stored looks at the raw record. A typical test saves queries
 * sent with text and hash, then builds new ones with the hash alone and checks what Process fills
 * in.
 */
#include "caching/persisted_queries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "caching/in_memory_store.h"
#include "logging/log_capture_for_test.h"
#include "pb/config/reader.h"

namespace vorund::caching {
namespace {

using namespace std::chrono_literals;
namespace json = platform::json;
using graphql::Query;
using graphql::QueryBatch;
using platform::io::RunSync;

// Returns a value, so it cannot use ASSERT; a bad document is reported and an empty configuration
// returned rather than reading a failed result.
Config ConfigFrom(const std::string& text) {
  Result<Config> c = pb::config::ConfigFromJSON(text);
  EXPECT_TRUE(c.ok()) << c.error().Message();
  return c.ok() ? *c : Config();
}

// A query sent with its text and its hash (`text_only` leaves the hash out; `hash_only` the
// text).
std::shared_ptr<Query> QueryOf(const std::string& text, const std::string& operation,
                               bool hash_only) {
  graphql::SerializedQuery s;
  // The hash below is computed from `text` in both cases, so a hash-only query asks for exactly
  // the record that its twin with text saves.
  if (!hash_only) s.Query = text;
  s.OperationName = operation;
  s.Extensions = json::Map{
      {"persistedQuery",
       json::Map{{"version", json::Value(1.0)},
                 {"sha256Hash", json::Value(graphql::HexLower(graphql::SHA256Digest(text)))}}}};
  graphql::QueryResult r = graphql::QueryFromSerializedQuery(std::move(s));
  EXPECT_TRUE(r.query) << r.error.Message();
  return r.query;
}

std::shared_ptr<QueryBatch> BatchOf(std::vector<std::shared_ptr<Query>> queries) {
  auto b = std::make_shared<QueryBatch>();
  b->Queries = std::move(queries);
  return b;
}

class PersistedQueriesTest : public ::testing::Test {
 protected:
  PersistedQueriesTest() { Configure(R"({})"); }
  void Configure(const std::string& doc) {
    Config c = ConfigFrom(doc);
    // The stores come first, because the processor looks up its store by name while it is being
    // configured.
    stores->SetConfig(c.stores(), true);
    processor.SetConfig(c.persistedqueries());
  }
  // Runs the save tasks of the batch to their end.
  void Save(const QueryBatch& batch) {
    // Each task is waited for before the next starts, so a later Stored or Process sees the
    // records.
    for (Task<void>& t : processor.Saves(batch)) RunSync(std::move(t));
  }
  Result<bool> Process(QueryBatch& batch) { return RunSync(processor.Process(batch)); }
  std::optional<std::string> Stored(const Query& q) {
    // Get only views the key. The temporary string lives to the end of the full expression, by
    // which time RunSync has finished the task.
    Result<std::optional<std::string>> v = RunSync(stores->Get("")->Get(persistedQueryKey(q)));
    EXPECT_TRUE(v.ok());
    return v.ok() ? *v : std::nullopt;
  }

  // Must stay above `processor`, whose initializer uses it: members are initialized in the order
  // of their declaration.
  std::shared_ptr<Stores> stores = std::make_shared<Stores>();
  PersistedQueryProcessor processor{stores};
};

// Two operations in one text, so queries can share a hash and differ only in operation name.
const std::string kText = "query Q { hello }  query R { bye }";

TEST(PersistedQueryKey, HashThenDigestOfTheOperationName) {
  auto named = QueryOf(kText, "Q", false);
  EXPECT_EQ(persistedQueryKey(*named),
            "P" + graphql::SHA256Digest(kText) + graphql::SHA256Digest("Q"));
  auto unnamed = QueryOf("{ hello }", "", true);
  EXPECT_EQ(persistedQueryKey(*unnamed), "P" + graphql::SHA256Digest("{ hello }"));
}

TEST_F(PersistedQueriesTest, TextWithHashIsStoredAndHashAloneGetsItBack) {
  auto sent = BatchOf({QueryOf(kText, "Q", false)});
  {
    LogCapture capture;
    // The query already has its parsed text, so Process skips it and reports success without
    // reading the store.
    ASSERT_TRUE(*Process(*sent));  // nothing to look up
    Save(*sent);
    // The short record stays below the default threshold of 1024, hence compression=U, the first
    // byte of the stored value.
    EXPECT_EQ(capture.Lines(),
              std::vector<std::string>{"debug Persisting query to cache. compression=U queryHash=" +
                                       graphql::HexLower(graphql::SHA256Digest(kText))});
  }
  // Both queries carry the same hash. Q's record exists and R's does not, so Process gives false
  // and still fills in Q.
  auto later = BatchOf({QueryOf(kText, "Q", true), QueryOf(kText, "R", true)});
  Result<bool> loaded = Process(*later);
  ASSERT_TRUE(loaded.ok()) << loaded.error().Message();
  EXPECT_FALSE(*loaded);  // R was never stored: the operation name is part of the key
  const Query& q = *later->Queries[0];
  ASSERT_TRUE(q.Parsed);
  EXPECT_TRUE(q.FromPersisted);
  // The text put into the query is the normalised one; the text as sent survives in
  // Parsed->RawQuery.
  EXPECT_EQ(q.Serialized.Query, sent->Queries[0]->Parsed->NormalizedQuery);
  EXPECT_EQ(q.Parsed->Signature, sent->Queries[0]->Parsed->Signature);
  EXPECT_EQ(q.Parsed->RawQuery, kText);
  EXPECT_EQ(q.Serialized.OperationName, "Q");
  EXPECT_FALSE(later->Queries[1]->Parsed);
  // A loaded text is not saved again.
  EXPECT_TRUE(processor.Saves(*later).empty());
}

TEST_F(PersistedQueriesTest, EveryQueryWithTextAndHashIsSavedUnderItsOwnKey) {
  // The third query has a hash but no text, so Saves makes no task for it.
  auto sent = BatchOf(
      {QueryOf("{ a }", "", false), QueryOf("{ b }", "", false), QueryOf("{ c }", "", true)});
  Save(*sent);
  EXPECT_TRUE(Stored(*sent->Queries[0]));
  EXPECT_TRUE(Stored(*sent->Queries[1]));
  // Asked for in the opposite order to the saving, which shows that values reach queries by key
  // and position.
  auto again = BatchOf({QueryOf("{ b }", "", true), QueryOf("{ a }", "", true)});
  ASSERT_TRUE(*Process(*again));
  EXPECT_EQ(again->Queries[0]->Parsed->RawQuery, "{ b }");
  EXPECT_EQ(again->Queries[1]->Parsed->RawQuery, "{ a }");
}

TEST_F(PersistedQueriesTest, CompressionThreshold) {
  std::string big = "{ ";
  // Stops at the first length of 700 or more. The record holds the text twice, so about 1400
  // bytes: above 1024, yet below the 4096 of the last case.
  for (int i = 0; big.size() < 700; ++i) big += "f" + std::to_string(i) + " ";
  big += "}";  // raw and normalised texts together exceed 1024 CBOR bytes
  const std::string small = "{ hello }";
  struct Case {
    std::string config;
    int64_t threshold;
    char small, big;
  };
  const Case cases[] = {
      {R"({})", 1024, 'U', 'S'},
      {R"({"persistedQueries": {"compressionThreshold": 0}})", 1024, 'U', 'S'},
      {R"({"persistedQueries": {"compressionThreshold": -1}})", INT64_MAX, 'U', 'U'},
      {R"({"persistedQueries": {"compressionThreshold": 10}})", 10, 'S', 'S'},
      {R"({"persistedQueries": {"compressionThreshold": 4096}})", 4096, 'U', 'U'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    Configure(c.config);
    EXPECT_EQ(processor.CompressionThreshold(), c.threshold);
    auto sent = BatchOf({QueryOf(small, "", false), QueryOf(big, "", false)});
    // The keys are the same in every round, so each save overwrites the record before it and the
    // first byte shows the current threshold's choice.
    Save(*sent);
    std::optional<std::string> s = Stored(*sent->Queries[0]);
    std::optional<std::string> b = Stored(*sent->Queries[1]);
    ASSERT_TRUE(s && b);
    EXPECT_EQ(s->front(), c.small);
    EXPECT_EQ(b->front(), c.big);
    // Reading needs no threshold: the same call restores the text from either form.
    auto back = BatchOf({QueryOf(big, "", true)});
    ASSERT_TRUE(*Process(*back));
    EXPECT_EQ(back->Queries[0]->Parsed->RawQuery, big);
  }
}

TEST_F(PersistedQueriesTest, CorruptRecordIsAnError) {
  auto q = QueryOf(kText, "", true);
  // An Error is true when it holds a failure, so ASSERT_FALSE here means that the Put worked.
  ASSERT_FALSE(RunSync(stores->Get("")->Put(persistedQueryKey(*q), "Xjunk", 0s)));
  auto batch = BatchOf({q});
  Result<bool> r = Process(*batch);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Message(), "error reading query from cache: unknown compression algorithm");
  EXPECT_FALSE(q->Parsed);

  // This time the first byte is valid and the CBOR is not: 0x61 announces a text of one byte and
  // nothing follows. The failure now comes from decoding, not from choosing the form.
  ASSERT_FALSE(RunSync(stores->Get("")->Put(persistedQueryKey(*q), "U\x61", 0s)));
  r = Process(*batch);
  EXPECT_FALSE(r.ok());
  EXPECT_FALSE(q->Parsed);
}

}  // namespace
}  // namespace vorund::caching
