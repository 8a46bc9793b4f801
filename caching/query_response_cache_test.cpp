/*
 * Tests the query response cache from the bytes of its keys and records up to whole round trips
 * through Put and Get, using in-memory stores and a fake clock. The plain tests pin the formats
 * against hand-built digests and fixed hex text. The fixture tests describe a request and an
 * answer by what differs from a cacheable default, run the coroutines to their end and compare the
 * data, headers or captured log lines. Each fixture test starts with its own stores, cache and
 * clock, so tracked Vary names and stored entries do not pass from one test to the next.
 */
#include "caching/query_response_cache.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "caching/envelope.h"
#include "caching/in_memory_store.h"
#include "cbor/cbor.h"
#include "clocktools/fake_clock.h"
#include "logging/log_capture_for_test.h"
#include "pb/config/reader.h"
#include "platform/header/header.h"
#include "transport/time_codec.h"

namespace vorund::caching {
namespace {

using namespace std::chrono_literals;
namespace json = platform::json;
using graphql::kScopePrivate;
using graphql::kScopePublic;
using graphql::kScopeUnknown;
using graphql::QueryBatch;
using graphql::Response;
using graphql::ResponseBatch;
using platform::io::RunSync;

std::string Hex(std::string_view bytes) { return graphql::HexLower(bytes); }

// Uses EXPECT and returns an empty Config on failure, because the ASSERT macros work only in
// functions that return void.
Config ConfigFrom(const std::string& text) {
  Result<Config> c = pb::config::ConfigFromJSON(text);
  EXPECT_TRUE(c.ok()) << c.error().Message();
  return c.ok() ? *c : Config();
}

// The parts of a request that can affect its key. A test names only what differs from a bare {
// hello }.
struct Request {
  std::string text = "{ hello }";
  json::Map variables;
  std::string operation;
  // A list and not a map, so that a test can send one header twice or in two spellings.
  std::vector<std::pair<std::string, std::string>> headers;
};

// Goes through QueryFromSerializedQuery so that the query carries the hash its key begins with.
std::shared_ptr<QueryBatch> BatchOf(const Request& r) {
  graphql::SerializedQuery s;
  s.Query = r.text;
  s.Variables = r.variables;
  s.OperationName = r.operation;
  graphql::QueryResult q = graphql::QueryFromSerializedQuery(std::move(s));
  EXPECT_TRUE(q.query) << q.error.Message();
  auto b = std::make_shared<QueryBatch>();
  b->Queries = {q.query};
  auto h = std::make_shared<platform::Header>();
  for (const auto& [name, value] : r.headers) h->Add(name, value);
  b->Header = std::move(h);
  return b;
}

// The defaults pass Put's checks: public, 60 seconds, code 200 and no errors. A test that changes
// a field therefore sees the effect of that field.
struct Answer {
  graphql::CacheScope scope = kScopePublic;
  std::chrono::nanoseconds maxAge = 60s;
  int code = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  bool errors = false;
  std::string data = "world";
};

ResponseBatch AnswerOf(const Answer& a) {
  auto r = std::make_shared<Response>();
  r->Data = json::Map{{"hello", json::Value(a.data)}};
  // The data stays in place beside the error, so a refusal cannot come from missing data.
  if (a.errors) r->Errors.push_back(json::Map{{"message", json::Value("boom")}});
  r->CachePolicy = a.scope;
  r->CacheMaxAge = a.maxAge;
  ResponseBatch b;
  b.Code = a.code;
  auto h = std::make_shared<platform::Header>();
  h->Set("Content-Type", "application/json");
  // Add keeps repeated names, which the Vary test needs for its two Vary lines.
  for (const auto& [name, value] : a.headers) h->Add(name, value);
  b.Header = std::move(h);
  b.Responses = {r};
  return b;
}

// A cache over two in-memory stores, "pub" and "priv", with a fake clock.
class ResponseCacheTest : public ::testing::Test {
 protected:
  // The registry is configured first, because the cache looks up "pub" and "priv" at once and
  // stops the process if one is missing. The final true turns session authentication on; without
  // it the private store would not be taken.
  ResponseCacheTest() {
    Config c = ConfigFrom(R"({"stores": [{"name": "pub"}, {"name": "priv"}],
        "queryCache": {"publicFullQueryStore": "pub", "privateFullQueryStore": "priv"}})");
    stores->SetConfig(c.stores(), false);
    cache.SetConfig(c.querycache(), true);
  }
  // RunSync finishes the coroutine within this one expression, so the temporary batch and answer
  // outlive the references Put holds. An error also returns false, but it fails the test, so a
  // plain false means a refusal.
  bool Put(const std::string& session, const Request& r, const Answer& a,
           const std::string& origin = "") {
    Result<bool> stored = RunSync(cache.Put(session, origin, *BatchOf(r), AnswerOf(a)));
    EXPECT_TRUE(stored.ok()) << stored.error().Message();
    return stored.ok() && *stored;
  }
  // Returns nullptr for a miss. An error gives nullptr too, after it has failed the test.
  std::shared_ptr<ResponseBatch> Get(const std::string& session, const Request& r,
                                     const std::string& origin = "") {
    Result<std::shared_ptr<ResponseBatch>> got = RunSync(cache.Get(session, origin, *BatchOf(r)));
    EXPECT_TRUE(got.ok()) << got.error().Message();
    return got.ok() ? *got : nullptr;
  }
  // "miss" stands for no answer and "?" for an answer without a string under "hello", so a damaged
  // hit cannot pass as a miss.
  std::string Data(const std::shared_ptr<ResponseBatch>& b) {
    if (!b || b->Responses.empty()) return "miss";
    const json::Value* v = b->Responses[0]->Data.Find("hello");
    return v && v->IsString() ? v->AsString() : "?";
  }

  LogCapture logs;
  std::shared_ptr<Stores> stores = std::make_shared<Stores>();
  std::shared_ptr<clocktools::FakeClock> clock = std::make_shared<clocktools::FakeClock>();
  // Stands after stores and clock because members are initialised in the order of declaration and
  // this one uses both.
  QueryResponseCache cache{stores, clock};
};

// Compares each key with one put together by hand from "q", the hash of the query text and the
// digest of the exact JSON text. This fixes the order of the entries, the escaping and the closing
// line feed.
TEST(QueryCacheKey, ExtraDataDigestCoversItsJSONForm) {
  struct Case {
    const char* name;
    Request request;
    std::string origin;
    std::string scope;
    std::vector<std::string> vary;
    std::string extra;  // the JSON text the digest covers; "" for none
  };
  // The variables are given as b, a and expected as a, b. The vary case sends Accept-Language
  // twice and expects the first value, "de", and an empty string for the header that was not sent.
  const std::vector<Case> cases = {
      {"nothing extra", {}, "", "", {}, ""},
      {"operation name",
       {.text = "query Q { hello }", .operation = "Q"},
       "",
       "",
       {},
       "{\"operationName\":\"Q\"}\n"},
      {"scope and variables in byte order, <>& escaped",
       {.variables = json::Map{{"b", json::Value(1.5)}, {"a", json::Value("<>&")}}},
       "",
       "s1",
       {},
       "{\"sessionID\":\"s1\",\"variables\":{\"a\":\"\\u003c\\u003e\\u0026\",\"b\":1.5}}\n"},
      {"tracked vary names, absent header empty",
       {.headers = {{"accept-language", "de"}, {"Accept-Language", "fr"}}},
       "",
       "",
       {"Accept-Language", "X-Missing"},
       "{\"vary\":{\"Accept-Language\":\"de\",\"X-Missing\":\"\"}}\n"},
      {"named origin",
       {.text = "query Q { hello }", .operation = "Q"},
       "east",
       "",
       {},
       "{\"operationName\":\"Q\",\"origin\":\"east\"}\n"},
  };
  // Twice over: the second pass gets the digests this thread remembers from the first.
  for (int pass = 0; pass < 2; ++pass) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (pass ? " (again)" : ""));
      auto batch = BatchOf(c.request);
      Result<std::string> key =
          queryCacheKey(*batch->Queries[0], c.origin, c.scope, c.vary, *batch->Header);
      ASSERT_TRUE(key.ok()) << key.error().Message();
      std::string want = "q" + graphql::SHA256Digest(c.request.text);
      // With no extra text the key must end after 33 bytes, one for "q" and 32 for the hash.
      if (!c.extra.empty()) want += graphql::SHA256Digest(c.extra);
      EXPECT_EQ(Hex(*key), Hex(want));
    }
  }
  // Variables too long to remember still get their own digest.
  const std::string big(5000, 'x');
  auto large = BatchOf({.variables = json::Map{{"v", json::Value(big)}}});
  auto larger = BatchOf({.variables = json::Map{{"v", json::Value(big + "y")}}});
  Result<std::string> a = queryCacheKey(*large->Queries[0], "", "", {}, *large->Header);
  Result<std::string> b = queryCacheKey(*larger->Queries[0], "", "", {}, *larger->Header);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_NE(*a, *b);
  // The digest starts at byte 33, after the letter and the query hash. Checking it against the
  // full text shows that the long variables were hashed whole.
  EXPECT_EQ(a->substr(33), graphql::SHA256Digest("{\"variables\":{\"v\":\"" + big + "\"}}\n"));

  // Golden bytes of one key, digests written out.
  auto batch = BatchOf({.text = "{ hello }", .operation = "Q"});
  Result<std::string> key =
      queryCacheKey(*batch->Queries[0], "", kAuthenticatedPublic, {}, *batch->Header);
  ASSERT_TRUE(key.ok());
  // The cases above compute what they expect with the same SHA256Digest the cache uses. Fixed text
  // also catches a change in the hashing itself.
  EXPECT_EQ(Hex(*key),
            "71"
            "001c3174e099bd72b729d0c0a529ba9f5a740c446e2a6e1d71b283cb84ec3065"
            "ff42b1d2d1f0d735dc243588b8ceef0a8f961195238c897b5f8a254be2d3629e");

  // Variables without a JSON form give no key.
  auto nan = BatchOf(
      {.variables = json::Map{{"x", json::Value(std::numeric_limits<double>::quiet_NaN())}}});
  EXPECT_FALSE(queryCacheKey(*nan->Queries[0], "", "", {}, *nan->Header).ok());
}

// Fixes the record's encoding byte for byte. Proxies that share a store read each other's records,
// so a failure here means a changed wire format and not merely an outdated expectation.
TEST(CachedResponse, GoldenCBORAndTimeLayout) {
  cachedResponse r;
  r.CacheMaxAge = std::chrono::nanoseconds(30s).count();
  r.CachePolicy = kScopePublic;
  // The fraction is not zero, so a time layout that dropped it would fail the comparison after
  // decoding.
  r.CachedTime = platform::Time::FromCivil(2024, 1, 2, 3, 4, 5, 500000000);
  r.Code = 200;
  r.ResponseData = json::Map{{"hello", json::Value("world")}};
  r.ResponseHeader =
      std::map<std::string, std::vector<std::string>>{{"Content-Type", {"application/json"}}};
  r.VaryRequestHeader = std::map<std::string, std::string>{{"Accept-Language", "de"}};
  std::string doc;
  // An Error converts to true when something went wrong, so ASSERT_FALSE demands success.
  ASSERT_FALSE(cbor::EncodeTyped(r, &doc));
  EXPECT_EQ(Hex(doc),
            "a76b43616368654d61784167651b00000006fc23ac006b4361636865506f6c696379016a4361636865"
            "6454696d654f010000000edd2574251dcd6500ffff64436f646518c86c526573706f6e736544617461"
            "a16568656c6c6f65776f726c646e526573706f6e7365486561646572a16c436f6e74656e742d547970"
            "6581706170706c69636174696f6e2f6a736f6e715661727952657175657374486561646572a16f4163"
            "636570742d4c616e6775616765626465");

  cachedResponse back;
  // Decodes the bytes just compared, which holds the decoder to the same format as the encoder.
  ASSERT_FALSE(cbor::DecodeTyped(doc, &back));
  EXPECT_EQ(back.CacheMaxAge, r.CacheMaxAge);
  EXPECT_EQ(back.CachedTime, r.CachedTime);
  EXPECT_EQ(back.ResponseHeader, r.ResponseHeader);
  EXPECT_EQ(back.VaryRequestHeader, r.VaryRequestHeader);
  // ASSERT and not EXPECT, because the next line dereferences the optional.
  ASSERT_TRUE(back.ResponseData);
  EXPECT_TRUE(*back.ResponseData == *r.ResponseData);

  // Absent parts are nulls, never left out: all seven keys are always there.
  cachedResponse empty;
  doc.clear();
  ASSERT_FALSE(cbor::EncodeTyped(empty, &doc));
  Result<cbor::DecodeResult> v = cbor::Decode(doc);
  ASSERT_TRUE(v.ok());
  // One key for each entry of Fields(), so a field added there needs a new number here.
  ASSERT_EQ(v->value.AsMap().size(), 7u);
  EXPECT_TRUE(v->value.AsMap().Find("ResponseData")->IsNull());
  EXPECT_TRUE(v->value.AsMap().Find("VaryRequestHeader")->IsNull());
}

// Looks at one entry from both sides: as raw bytes in the store, and as the answer that Get makes
// of them.
TEST_F(ResponseCacheTest, StoredRecordIsTheSEnvelopeAndReadsBack) {
  ASSERT_TRUE(Put("", {}, {.headers = {{"Age", "3"}}}));
  auto batch = BatchOf({});
  // The empty list of names matches what Put used, since this answer has no Vary header and the
  // tracker is still empty.
  Result<std::string> key = queryCacheKey(*batch->Queries[0], "", "", {}, *batch->Header);
  std::shared_ptr<Cache> pub = stores->Get("pub");
  Result<std::optional<std::string>> raw = RunSync(pub->Get(*key));
  ASSERT_TRUE(raw.ok() && raw->has_value());
  EXPECT_EQ((**raw)[0], 'S');

  auto hit = Get("", {});
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->Code, 200);
  ASSERT_EQ(hit->Responses.size(), 1u);
  const Response& r = *hit->Responses[0];
  EXPECT_TRUE(r.IsCacheHit);
  EXPECT_EQ(r.CachePolicy, kScopePublic);
  EXPECT_EQ(r.CacheMaxAge, 60s);
  // The end time is the moment of the hit. The clock has not been advanced, so the two are equal.
  EXPECT_EQ(r.EndTime, clock->Now());
  EXPECT_EQ(Data(hit), "world");
  EXPECT_EQ(hit->Header->Get("Content-Type"), "application/json");
  EXPECT_EQ(hit->Header->Get("Age"), "3");  // read at once: the stored Age unchanged
}

// The steps build on one another and cannot be reordered freely. At the end the public store holds
// an entry for requests without a session, one for sessions and one for origin "east", and the
// private store holds alice's.
TEST_F(ResponseCacheTest, ScopesKeepSessionsAndOriginsApart) {
  ASSERT_TRUE(Put("", {}, {.data = "anonymous"}));
  EXPECT_EQ(Data(Get("", {})), "anonymous");
  // A session never sees the entry of requests without one...
  EXPECT_EQ(Data(Get("alice", {})), "miss");
  // ...but shares the public entry stored for sessions.
  ASSERT_TRUE(Put("bob", {}, {.data = "for sessions"}));
  EXPECT_EQ(Data(Get("alice", {})), "for sessions");
  EXPECT_EQ(Data(Get("", {})), "anonymous");
  // A private entry comes first, for its own session only.
  ASSERT_TRUE(Put("alice", {}, {.scope = kScopePrivate, .data = "alice's"}));
  EXPECT_EQ(Data(Get("alice", {})), "alice's");
  // There is no private entry for carol, so her lookup goes on to the public one for sessions and
  // never meets alice's.
  EXPECT_EQ(Data(Get("carol", {})), "for sessions");
  // Other variables, operation name or origin: other keys.
  EXPECT_EQ(Data(Get("", {.variables = json::Map{{"v", json::Value(1.0)}}})), "miss");
  EXPECT_EQ(Data(Get("", {.text = "query Q { hello }", .operation = "Q"})), "miss");
  // The same query is cached for the unnamed origin, yet "east" must miss until it has an entry of
  // its own.
  EXPECT_EQ(Data(Get("", {}, "east")), "miss");
  ASSERT_TRUE(Put("", {}, {.data = "east's"}, "east"));
  EXPECT_EQ(Data(Get("", {}, "east")), "east's");
  EXPECT_EQ(Data(Get("", {}, "west")), "miss");
  EXPECT_EQ(Data(Get("", {})), "anonymous");
}

// Some cases carry a second reason that Put checks later, so the expected line proves the order:
// code 500 with errors reports the code, and an unknown scope with a maximum age of 0 reports the
// scope.
TEST_F(ResponseCacheTest, RefusalsInOrder) {
  struct Case {
    const char* name;
    std::string session;
    Answer answer;
    // The whole captured line, level first and fields last. The fields appear in order of name, so
    // cachePolicy precedes signature although Put passes them the other way round.
    std::string line;
  };
  const std::vector<Case> cases = {
      {"status",
       "",
       {.code = 500, .errors = true},
       "debug QueryResponseCache not caching: HTTP code is not success."},
      {"WWW-Authenticate before Set-Cookie",
       "",
       {.headers = {{"WWW-Authenticate", "Basic"}, {"Set-Cookie", "a=b"}}},
       "debug QueryResponseCache not caching: Response has WWW-Authenticate header."},
      {"Set-Cookie",
       "",
       {.headers = {{"Set-Cookie", "a=b"}}},
       "debug QueryResponseCache not caching: Response has Set-Cookie header."},
      {"errors",
       "",
       {.errors = true},
       "debug QueryResponseCache not caching: Response has GraphQL errors."},
      {"unknown scope",
       "",
       {.scope = kScopeUnknown, .maxAge = 0s},
       "debug QueryResponseCache not caching: Response overall cache policy is unknown."},
      {"max age 0",
       "",
       {.maxAge = 0s},
       "debug QueryResponseCache not caching: Response overall cache maxAge is 0. "
       "cachePolicy=PUBLIC signature={hello}"},
      {"private without a session",
       "",
       {.scope = kScopePrivate},
       "debug QueryResponseCache not caching: Response is private despite lack of session on "
       "request"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture capture;
    EXPECT_FALSE(Put(c.session, {}, c.answer));
    std::vector<std::string> lines = capture.Lines();
    // Exactly one line shows that Put stopped at the first failed check. ASSERT guards the access
    // to lines[0] below.
    ASSERT_EQ(lines.size(), 1u) << (lines.empty() ? "" : lines.back());
    EXPECT_EQ(lines[0], c.line);
  }
  // The refused answers would all have gone under this request's key or a private one, so a miss
  // here shows that no public one slipped through.
  EXPECT_EQ(Data(Get("", {})), "miss");

  // Scopes whose store is switched off.
  Config c = ConfigFrom(R"({"queryCache": {"publicFullQueryStore": "disabled",
                                           "privateFullQueryStore": "priv"}})");
  // Replaces the settings of the living cache. The registry still holds "priv" from the
  // constructor, so the lookup succeeds.
  cache.SetConfig(c.querycache(), true);
  {
    LogCapture capture;
    EXPECT_FALSE(Put("s", {}, {}));
    EXPECT_EQ(capture.Lines(),
              std::vector<std::string>{"debug QueryResponseCache not caching: Response is public "
                                       "and publicFullQueryStore is disabled."});
  }
  cache.SetConfig(c.querycache(), false);  // no session authentication: no private store
  {
    LogCapture capture;
    EXPECT_FALSE(Put("s", {}, {.scope = kScopePrivate}));
    EXPECT_EQ(capture.Lines(),
              std::vector<std::string>{"debug QueryResponseCache not caching: Response is "
                                       "private and privateFullQueryStore is not configured."});
  }
}

// Checks the success line first, then replaces the stores with one too small for a long answer.
TEST_F(ResponseCacheTest, StoredLineAndOversizeWarning) {
  {
    LogCapture capture;
    ASSERT_TRUE(Put("", {}, {}));
    std::vector<std::string> lines = capture.Lines();
    ASSERT_EQ(lines.size(), 1u);
    // Compared only up to "size=", because the number depends on how well the record compresses.
    // The ttl comes after it and is looked for separately.
    EXPECT_EQ(
        lines[0].rfind("debug Stored to cache. cachePolicy=PUBLIC signature={hello} size=", 0), 0u)
        << lines[0];
    EXPECT_NE(lines[0].find(" ttl=6e+10"), std::string::npos) << lines[0];  // 60 s in nanoseconds
  }
  // The smallest in-memory store takes entries of about 512 bytes.
  Config c = ConfigFrom(R"({"stores": [{"name": "small", "inMemory": {"cacheSize": 524288}}],
                            "queryCache": {"publicFullQueryStore": "small"}})");
  // The registry again comes before the cache, which looks "small" up at once. With session
  // authentication off, no private store is looked up.
  stores->SetConfig(c.stores(), false);
  cache.SetConfig(c.querycache(), false);
  LogCapture capture;
  std::string big;
  // Yields 0, 7919, 15838 and so on. Changing digits leave the compression few repeats, whereas
  // 4000 equal letters could shrink below the store's limit and be accepted.
  for (int i = 0; big.size() < 4000; ++i) big += std::to_string(i * 7919 % 1000003) + ",";
  EXPECT_FALSE(Put("", {}, {.data = big}));
  EXPECT_EQ(capture.Lines(),
            std::vector<std::string>{
                "warning QueryResponseCache not caching: This value is too big for the in-memory "
                "cache, which only stores values up to approximately 1/1024th of its total size. "
                "Increase cacheSize or use a Memcache store."});
  // A short answer still goes in, so the refusal above was about size and not about the store.
  EXPECT_TRUE(Put("", {}, {}));
}

// Follows one tracker as it learns names. The first answer is stored while it knows none, and the
// second brings three, which changes the keys of all later requests.
TEST_F(ResponseCacheTest, VarySeparatesRequestsByTrackedHeaders) {
  const Request de{.headers = {{"Accept-Language", "de"}}};
  const Request fr{.headers = {{"Accept-Language", "fr"}}};
  ASSERT_TRUE(Put("", de, {.data = "before"}));
  {
    LogCapture capture;
    // The header values hold stray blanks, an empty part, "*", a lower-case name and a second Vary
    // line, all of which have to come out as three canonical names.
    ASSERT_TRUE(
        Put("", de,
            {.headers = {{"Vary", " accept-language ,, *"}, {"Vary", "ACCEPT"}}, .data = "hallo"}));
    std::vector<std::string> lines = capture.Lines();
    // Three info lines, one for each new name, and the debug line about the stored entry.
    ASSERT_EQ(lines.size(), 4u);
    const std::string observed =
        "info Query response cache observed new Vary header in GraphQL response. Future cache "
        "operations will separate requests with different values for this header, and will "
        "miss previously cached responses to requests with this header. header=";
    // The names come from a std::set and so are announced in byte order, with "*" ahead of the
    // letters.
    EXPECT_EQ(lines[0], observed + "*");
    EXPECT_EQ(lines[1], observed + "Accept");
    EXPECT_EQ(lines[2], observed + "Accept-Language");
  }
  EXPECT_EQ(*cache.Vary().Names(), (std::vector<std::string>{"*", "Accept", "Accept-Language"}));
  // Found at once, because Put adds the names before it builds the key. The answer "before" lies
  // under the key without them, which this cache no longer builds.
  EXPECT_EQ(Data(Get("", de)), "hallo");
  EXPECT_EQ(Data(Get("", fr)), "miss");
  // Every key now carries the header's value: other queries' old entries are not found either.
  EXPECT_EQ(Data(Get("", {.headers = {{"Accept-Language", "de"}, {"Accept", "x"}}})), "miss");
  // Names already known are not announced again.
  LogCapture capture;
  // This answer names only Accept-Language, but its key still covers all three tracked names, as
  // the key of the following Get does.
  ASSERT_TRUE(Put("", fr, {.headers = {{"Vary", "Accept-Language"}}, .data = "bonjour"}));
  EXPECT_EQ(capture.Lines().size(), 1u);  // only "Stored to cache."
  EXPECT_EQ(Data(Get("", fr)), "bonjour");
  // The two languages have separate entries, so storing the French answer did not replace the
  // German one.
  EXPECT_EQ(Data(Get("", de)), "hallo");
}

// At 400 ms the elapsed time rounds to 0 and the stored Age passes unchanged, at 1499 ms it is 1
// and at 1500 ms it is 2. A stored -5 is a valid integer, so 2 seconds later the result is -3.
TEST_F(ResponseCacheTest, AgeIsAddedWhenItRoundsAboveZero) {
  struct Case {
    std::chrono::nanoseconds after;
    std::string storedAge;
    // The Age expected on the hit; an empty string means that none is set.
    std::string want;
  };
  const Case cases[] = {
      {400ms, "", ""},     {1500ms, "", "2"},
      {1499ms, "", "1"},   {1500ms, "10", "12"},
      {400ms, "10", "10"}, {2s, "x", "2"},
      {2s, "-5", "-3"},    {2s, "9223372036854775807", "2"},  // the sum would overflow
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.after.count()) + " " + c.storedAge);
    Answer a;
    if (!c.storedAge.empty()) a.headers = {{"Age", c.storedAge}};
    // Each round overwrites the entry under the same key and stamps it with the current time, so
    // the waits of earlier cases do not add up.
    ASSERT_TRUE(Put("", {}, a));
    clock->Advance(c.after);
    auto hit = Get("", {});
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->Header->Get("Age"), c.want);
    EXPECT_EQ(hit->Responses[0]->CacheMaxAge, 60s);  // the maximum age is not reduced
  }
}

// Hits on one stored entry share its decoding; each still gets the Age of its own moment and
// an answer of its own.
TEST_F(ResponseCacheTest, RepeatedHitsOnOneEntryEachGetTheirOwnAgeAndAnswer) {
  ASSERT_TRUE(Put("", {}, {.headers = {{"Age", "10"}}, .data = "first"}));
  clock->Advance(1500ms);
  auto early = Get("", {});
  ASSERT_TRUE(early);
  auto same = Get("", {});
  ASSERT_TRUE(same);
  // Now 3500 ms after the Put, which rounds to 4, so the expected Age is 10 + 4 = 14. The earlier
  // hits at 1500 ms round to 2 and give 12.
  clock->Advance(2s);
  auto later = Get("", {});
  ASSERT_TRUE(later);
  // Checked only after the later hit, to show that making its header did not alter the one these
  // batches hold.
  EXPECT_EQ(early->Header->Get("Age"), "12");
  EXPECT_EQ(same->Header->Get("Age"), "12");
  EXPECT_EQ(later->Header->Get("Age"), "14");
  EXPECT_EQ(later->Responses[0]->EndTime, clock->Now());
  EXPECT_NE(early->Responses[0]->EndTime, later->Responses[0]->EndTime);

  // Changes one hit's data in place. Neither the other batch nor the decoding that later hits
  // start from may show it.
  early->Responses[0]->Data = json::Map{{"changed", json::Value(true)}};
  EXPECT_EQ(Data(later), "first");
  EXPECT_EQ(Data(Get("", {})), "first");

  // A new answer under the same key replaces what the next hit reads.
  ASSERT_TRUE(Put("", {}, {.data = "second"}));
  // The key is the same but the bytes are new, so a decoding remembered under the key alone would
  // wrongly give "first".
  EXPECT_EQ(Data(Get("", {})), "second");
}

TEST_F(ResponseCacheTest, VariablesWithoutJSONFormBypassTheCache) {
  // The value here is infinite; the key test covers the case that is not a number.
  const Request nan{.variables =
                        json::Map{{"x", json::Value(std::numeric_limits<double>::infinity())}}};
  LogCapture capture;
  // A key that cannot be built is no error to the caller: Put reports that nothing was stored and
  // Get reports a miss.
  EXPECT_FALSE(Put("", nan, {}));
  EXPECT_EQ(Data(Get("", nan)), "miss");
  std::vector<std::string> lines = capture.Lines();
  // One warning from Put and one from Get.
  ASSERT_EQ(lines.size(), 2u);
  for (const std::string& l : lines) {
    EXPECT_EQ(l.rfind("warning Error extra data for query cache key. error=", 0), 0u) << l;
  }
}

// Writes bad bytes straight into the store under the key Get will ask for. Get has to return an
// error, since a plain miss would hide the damage.
TEST_F(ResponseCacheTest, CorruptOrForeignRecordsAreErrorsNotAnswers) {
  auto batch = BatchOf({});
  Result<std::string> key = queryCacheKey(*batch->Queries[0], "", "", {}, *batch->Header);
  std::shared_ptr<Cache> pub = stores->Get("pub");
  std::string foreign_doc;
  // A well-formed CBOR map whose Code is text, so the type of the field is wrong and not the
  // encoding.
  ASSERT_FALSE(
      cbor::Encode(json::Value(json::Map{{"Code", json::Value("two hundred")}}), &foreign_doc));
  struct Case {
    std::string stored;
    std::string want;
  };
  // The first two cases fail while the envelope is opened and the other three while the record is
  // decoded, as the two different messages show.
  const Case cases[] = {
      {"", "error reading response from cache: no data"},
      {"Zxx", "error reading response from cache: unknown compression algorithm"},
      {"S\xff\x06\x00\x00sNaPpY\x01\x05\x00\x00\x00\x00\x00\x00x",
       "error deserializing response from cache: "},
      {"U\x1f", "error deserializing response from cache: "},
      {"U" + foreign_doc, "error deserializing response from cache: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.stored));
    // Each case replaces the previous bytes under the same key, so an answer or error remembered
    // from the case before must not be reused.
    ASSERT_FALSE(RunSync(pub->Put(*key, c.stored, 0s)));
    Result<std::shared_ptr<ResponseBatch>> got = RunSync(cache.Get("", "", *batch));
    ASSERT_FALSE(got.ok());
    // Searching backwards from position 0 matches only at the start, so the detail that follows
    // the expected text is left open.
    EXPECT_EQ(got.error().Message().rfind(c.want, 0), 0u) << got.error().Message();
  }
}

}  // namespace
}  // namespace vorund::caching
