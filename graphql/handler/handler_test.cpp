/*
 * Drives the request pipeline against an origin that lives in the test, then checks what the
 * origin was sent, what the client got back and what reached reporting. Helpers at the top build
 * decoded queries, and three fixtures each hold one handler: without a store registry, for
 * sessions over real stores, and for caching over the default in-memory store. A test applies its
 * configuration, runs a batch to the end with RunSync and reads the recorded calls. Cache writes
 * run in the background, so a test must wait for them before it counts on a stored entry. Two
 * table tests check configuration documents without a handler.
 */
#include "graphql/handler/handler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "auth/token_service_for_test.h"
#include "caching/session_cache.h"
#include "logging/log_capture_for_test.h"
#include "pb/config/reader.h"
#include "platform/memcache/memcached_for_test.h"

namespace vorund::graphql::handler {
namespace {

namespace json = platform::json;

// A decode that fails is recorded by EXPECT, which does not stop the test, so the caller may go on
// with a null query. Look at the first failure reported.
std::shared_ptr<Query> parsedQuery(const std::string& text) {
  SerializedQuery s;
  s.Query = text;
  QueryResult r = QueryFromSerializedQuery(std::move(s));
  EXPECT_TRUE(r.query) << r.error.Message();
  return r.query;
}

// The text lacks its closing brace. Decoding then yields both a query and a parse error, so the
// broken element still has a place in the batch and can be answered at its own index.
std::shared_ptr<Query> syntaxErrorQuery() {
  SerializedQuery s;
  s.Query = "{ a";
  QueryResult r = QueryFromSerializedQuery(std::move(s));
  EXPECT_TRUE(r.query && r.parse_error);
  // What the batch decoder does for an element of a list.
  if (r.query) r.query->ParseError = r.parse_error;
  return r.query;
}

// Carries no text at all, only the extension. The hash is 64 characters long, the length of a
// SHA-256 in hex, but belongs to no text used here.
std::shared_ptr<Query> hashOnlyQuery() {
  SerializedQuery s;
  s.Extensions = json::Map{
      {"persistedQuery", json::Map{{"version", 1}, {"sha256Hash", std::string(64, 'a')}}}};
  QueryResult r = QueryFromSerializedQuery(std::move(s));
  EXPECT_TRUE(r.query) << r.error.Message();
  return r.query;
}

// Whether the client sent a list is given apart from the number of queries, because a list may
// hold one query or none and must still be treated as a list.
std::shared_ptr<QueryBatch> batchOf(std::vector<std::shared_ptr<Query>> queries, bool batched) {
  auto b = std::make_shared<QueryBatch>();
  b->Queries = std::move(queries);
  b->Batched = batched;
  return b;
}

// Sets no cache policy and no age. A test that wants the answer cached has to add those hints
// itself.
std::shared_ptr<Response> dataResponse(const std::string& field) {
  auto r = std::make_shared<Response>();
  r->Data = json::Map{{field, 1}};
  return r;
}

// An origin that records every batch it gets and answers with what the test gave it (by
// default one data answer per query and status 0, as a batched HTTP origin decodes).
class FakeOrigin : public origin::Origin {
 public:
  vorundhttp::Task<void> ProxyHTTP(vorundhttp::ResponseWriter&, vorundhttp::Request&) override {
    co_return;
  }
  // The lock is held for the whole body, which is fine because nothing in it suspends. The batch
  // is recorded before the answer is chosen, so calls with a preset answer are counted too. The
  // pointer is kept rather than a copy, which lets tests compare the queries by identity.
  vorundhttp::Task<ResponseBatch> Query(std::shared_ptr<const QueryBatch> batch) override {
    std::lock_guard lock(mu);
    calls.push_back(batch);
    // A preset answer is returned whatever the number of queries. The batch is copied but its
    // responses are shared pointers, so repeated calls hand out the same response objects.
    if (answer) co_return *answer;
    ResponseBatch b;
    // The number is the position in the batch the origin received, not in the client's list. If
    // the client sends three queries and the middle one never gets here, the third is answered
    // with f1.
    for (size_t i = 0; i < batch->Queries.size(); ++i) {
      b.Responses.push_back(dataResponse("f" + std::to_string(i)));
    }
    co_return b;
  }
  void SetConfig(const origin::OriginConfig&) override {}
  Origin* unwrap() override { return this; }
  std::string Name() const override { return name; }
  // Empty unless a test sets it. The caching tests change it between requests to act as two
  // origins with one object.
  std::string name;
  std::mutex mu;
  std::vector<std::shared_ptr<const QueryBatch>> calls;
  // When empty, each query gets its own default data answer. Once set, it stays in force for every
  // later call until replaced.
  std::optional<ResponseBatch> answer;
};

// Keeps the shared pointers but not the request, which is valid only during the call. It has no
// lock: the tests run one request at a time and read the vectors after it has returned.
class RecordingSink : public ReportSink {
 public:
  void Process(std::shared_ptr<const QueryBatch> batch, std::shared_ptr<const ResponseBatch> answer,
               const vorundhttp::Request&) override {
    batches.push_back(batch);
    answers.push_back(answer);
  }
  // Entries at the same index in the two vectors come from one call, until a test clears only the
  // answers, as the table loops below do.
  std::vector<std::shared_ptr<const QueryBatch>> batches;
  std::vector<std::shared_ptr<const ResponseBatch>> answers;
};

class HandlerTest : public ::testing::Test {
 protected:
  // The null registry leaves this handler without response cache and persisted queries, so each
  // valid query with text reaches the origin.
  HandlerTest() : sink(std::make_shared<RecordingSink>()), handler(nullptr, nullptr, sink) {
    handler.SetConfig(Config());
  }
  // The pipeline run to its end on a worker.
  std::shared_ptr<ResponseBatch> query(std::shared_ptr<QueryBatch> batch) {
    // Blocks until the pipeline has finished. The handler takes the origin and the request by
    // reference, and both are members of the fixture, so they outlive the run.
    return platform::io::RunSync(handler.Query(origin, request, std::move(batch)));
  }
  // Must stay declared before the handler: members are built in declaration order, and the
  // handler's constructor copies this pointer.
  std::shared_ptr<RecordingSink> sink;
  Handler handler;
  FakeOrigin origin;
  vorundhttp::Request request;
};

// The comparisons of queries, batch and answer are by pointer: the origin gets the client's own
// query object, and the sink gets the very batch and answer of this request, not copies.
TEST_F(HandlerTest, SingleQueryGoesToOriginOnceAndIsHandedOn) {
  auto batch = batchOf({parsedQuery("{ a }")}, false);
  auto answer = query(batch);
  ASSERT_EQ(origin.calls.size(), 1u);
  EXPECT_FALSE(origin.calls[0]->Batched);
  ASSERT_EQ(origin.calls[0]->Queries.size(), 1u);
  EXPECT_EQ(origin.calls[0]->Queries[0], batch->Queries[0]);
  EXPECT_EQ(answer->Code, 200);  // the origin's 0 becomes 200
  ASSERT_EQ(answer->Responses.size(), 1u);
  EXPECT_TRUE(answer->Responses[0]->Data.Contains("f0"));
  ASSERT_EQ(sink->answers.size(), 1u);
  EXPECT_EQ(sink->answers[0], answer);
  EXPECT_EQ(sink->batches[0], batch);
}

TEST_F(HandlerTest, SyntaxErrorInListIsAnsweredInPlaceAndTheRestGoesAsOneSingleQuery) {
  auto good = parsedQuery("{ b }");
  auto batch = batchOf({syntaxErrorQuery(), good}, true);
  auto answer = query(batch);
  ASSERT_EQ(origin.calls.size(), 1u);
  EXPECT_FALSE(origin.calls[0]->Batched);  // one miss: not a list
  ASSERT_EQ(origin.calls[0]->Queries.size(), 1u);
  EXPECT_EQ(origin.calls[0]->Queries[0], good);
  // One broken element sets the status of the whole batch to 400, although the other query is
  // answered with data.
  EXPECT_EQ(answer->Code, 400);
  ASSERT_EQ(answer->Responses.size(), 2u);
  ASSERT_FALSE(answer->Responses[0]->Errors.empty());
  ASSERT_FALSE(answer->Responses[0]->ParsedErrors.empty());
  EXPECT_FALSE(answer->Responses[0]->ParsedErrors[0].Location.empty());
  // The good query was at position 0 in the origin's batch, hence f0, and has to come back at
  // position 1 of the client's list.
  EXPECT_TRUE(answer->Responses[1]->Data.Contains("f0"));
}

// Index 1 is answered locally, so the origin sees { a } and { c } as its positions 0 and 1. Their
// answers f0 and f1 must land at 0 and 2, with the error between them.
TEST_F(HandlerTest, SeveralMissesGoAsOneListAndArePlacedByIndex) {
  auto batch = batchOf({parsedQuery("{ a }"), syntaxErrorQuery(), parsedQuery("{ c }")}, true);
  auto answer = query(batch);
  ASSERT_EQ(origin.calls.size(), 1u);
  EXPECT_TRUE(origin.calls[0]->Batched);
  ASSERT_EQ(origin.calls[0]->Queries.size(), 2u);
  ASSERT_EQ(answer->Responses.size(), 3u);
  EXPECT_TRUE(answer->Responses[0]->Data.Contains("f0"));
  EXPECT_TRUE(answer->Responses[1]->IsError());
  EXPECT_TRUE(answer->Responses[2]->Data.Contains("f1"));
}

// There is nothing to ask the origin, yet the request still counts as handled: the status is 200
// and the empty answer is reported once.
TEST_F(HandlerTest, EmptyListIsAnsweredWithoutOrigin) {
  auto answer = query(batchOf({}, true));
  EXPECT_TRUE(origin.calls.empty());
  EXPECT_EQ(answer->Code, 200);
  EXPECT_TRUE(answer->Responses.empty());
  EXPECT_EQ(sink->answers.size(), 1u);
}

// The refusal travels in the errors of the response while the status stays 200, unlike a syntax
// error, which makes the batch 400.
TEST_F(HandlerTest, HashOnlyQueryWithoutProcessorIsNotSupported) {
  auto answer = query(batchOf({hashOnlyQuery()}, false));
  EXPECT_TRUE(origin.calls.empty());
  EXPECT_EQ(answer->Code, 200);
  ASSERT_EQ(answer->Responses.size(), 1u);
  ASSERT_EQ(answer->Responses[0]->ParsedErrors.size(), 1u);
  EXPECT_EQ(answer->Responses[0]->ParsedErrors[0].Message, "PersistedQueryNotSupported");
}

// The origin's status is kept and its error is repeated in each position, so the client's list of
// two gets two entries and neither is null.
TEST_F(HandlerTest, OriginErrorBatchAnswersEveryQuery) {
  origin.answer = NewErrorResponseBatch("origin down", 502);
  auto batch = batchOf({parsedQuery("{ a }"), parsedQuery("{ b }")}, true);
  auto answer = query(batch);
  EXPECT_EQ(answer->Code, 502);
  ASSERT_EQ(answer->Responses.size(), 2u);
  for (const auto& r : answer->Responses) {
    ASSERT_TRUE(r);
    ASSERT_EQ(r->ParsedErrors.size(), 1u);
    EXPECT_EQ(r->ParsedErrors[0].Message, "origin down");
  }
}

// One answer comes back for two queries. The first takes it, and the second gets an error of its
// own instead of a null pointer or a list that is too short.
TEST_F(HandlerTest, ShortOriginAnswerStillFillsEveryPosition) {
  ResponseBatch short_answer;
  short_answer.Responses = {dataResponse("only")};
  origin.answer = short_answer;
  auto answer = query(batchOf({parsedQuery("{ a }"), parsedQuery("{ b }")}, true));
  ASSERT_EQ(answer->Responses.size(), 2u);
  EXPECT_TRUE(answer->Responses[0]->Data.Contains("only"));
  ASSERT_TRUE(answer->Responses[1]);
  EXPECT_TRUE(answer->Responses[1]->IsError());
}

// A public policy with an age of 30 seconds on the only response becomes "max-age=30, public" for
// the whole answer.
TEST_F(HandlerTest, CacheHeaderFollowsOriginHints) {
  ResponseBatch b;
  auto r = dataResponse("x");
  r->CachePolicy = kScopePublic;
  r->CacheMaxAge = std::chrono::seconds(30);
  b.Responses = {r};
  origin.answer = b;
  auto answer = query(batchOf({parsedQuery("{ a }")}, false));
  ASSERT_TRUE(answer->Header);
  EXPECT_EQ(answer->Header->Get("Cache-Control"), "max-age=30, public");
}

// An empty operation name means that the client chose none, which matters when the text holds
// several operations.
std::shared_ptr<Query> namedQuery(const std::string& text, const std::string& operation) {
  SerializedQuery s;
  s.Query = text;
  s.OperationName = operation;
  QueryResult r = QueryFromSerializedQuery(std::move(s));
  EXPECT_TRUE(r.query) << r.error.Message();
  return r.query;
}

// A query whose text came from the persisted-query store: the stored record carries the
// normalised text and no mark of what its operations are.
std::shared_ptr<Query> loadedQuery(const std::string& normalized, const std::string& operation) {
  // Starts from a hash-only query and fills in by hand the fields a load would set. The hash stays
  // the one from the helper and does not match the text.
  auto q = hashOnlyQuery();
  q->Parsed = std::make_shared<const ParsedQuery>(ParsedQuery{"sig", normalized, normalized});
  q->Serialized.Query = normalized;
  q->Serialized.OperationName = operation;
  q->FromPersisted = true;
  return q;
}

// A GET may not run a mutation: the whole request is refused with 405 and "Allow: POST" before
// the origin is called, and the refusal is still handed on. A POST runs it.
TEST_F(HandlerTest, MutationsOverGETAreRefused) {
  struct Case {
    const char* name;
    const char* method;
    std::vector<std::shared_ptr<Query>> queries;
    bool batched;
    bool refused;
  };
  // With a chosen name only that operation counts: of Q and M in one text, M is refused over GET
  // and Q passes. With no name, a single mutation among the operations is enough to refuse. The
  // field called mutation passes because the operation's type decides, not the word in the text,
  // and the loaded queries must give the same verdict although they carry only normalised text.
  const std::vector<Case> cases = {
      {"GET mutation", "GET", {parsedQuery("mutation { a }")}, false, true},
      {"GET named mutation chosen",
       "GET",
       {namedQuery("query Q { a } mutation M { b }", "M")},
       false,
       true},
      {"GET no name, one of the operations a mutation",
       "GET",
       {namedQuery("query Q { a } mutation M { b }", "")},
       false,
       true},
      {"GET list with a mutation after a query",
       "GET",
       {parsedQuery("{ a }"), parsedQuery("mutation { b }")},
       true,
       true},
      {"GET mutation loaded from the store", "GET", {loadedQuery("mutation{a}", "")}, false, true},
      {"GET query", "GET", {parsedQuery("{ a }")}, false, false},
      {"GET query chosen beside a mutation",
       "GET",
       {namedQuery("query Q { a } mutation M { b }", "Q")},
       false,
       false},
      {"GET subscription", "GET", {parsedQuery("subscription { a }")}, false, false},
      {"GET query loaded from the store", "GET", {loadedQuery("query Q{a}", "Q")}, false, false},
      {"GET a field named mutation", "GET", {parsedQuery("{ mutation }")}, false, false},
      {"POST mutation", "POST", {parsedQuery("mutation { a }")}, false, false},
      {"POST list with a mutation",
       "POST",
       {parsedQuery("{ a }"), parsedQuery("mutation { b }")},
       true,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One fixture serves all the cases, so the records of the previous case have to go before the
    // counts below mean anything.
    origin.calls.clear();
    sink->answers.clear();
    request.method = c.method;
    auto answer = query(batchOf(c.queries, c.batched));
    ASSERT_EQ(sink->answers.size(), 1u);
    EXPECT_EQ(sink->answers[0], answer);
    if (!c.refused) {
      // One call even for the POST list of two queries, since the misses travel together.
      EXPECT_EQ(origin.calls.size(), 1u);
      EXPECT_EQ(answer->Code, 200);
      continue;
    }
    EXPECT_TRUE(origin.calls.empty());
    EXPECT_EQ(answer->Code, 405);
    ASSERT_TRUE(answer->Header);
    EXPECT_EQ(answer->Header->Values("Allow"), std::vector<std::string>{"POST"});
    // The refusal is a single response also for the list of two queries: it answers the request,
    // not each query in it.
    ASSERT_EQ(answer->Responses.size(), 1u);
    ASSERT_EQ(answer->Responses[0]->ParsedErrors.size(), 1u);
    EXPECT_EQ(answer->Responses[0]->ParsedErrors[0].Message,
              "mutations are not allowed over GET; use POST");
  }
}

// Log does not run the pipeline. The batch holds no queries, and the answer still reaches the sink
// as the same object.
TEST_F(HandlerTest, LogHandsOnWhatTheFrontEndMade) {
  auto batch = batchOf({}, false);
  auto answer = std::make_shared<ResponseBatch>(NewErrorResponseBatch("x", 400));
  handler.Log(batch, answer, request);
  ASSERT_EQ(sink->answers.size(), 1u);
  EXPECT_EQ(sink->answers[0], answer);
}

// A document that does not read is recorded as a failure and replaced by an empty configuration,
// so later mismatches in the same test may only follow from that.
Config configFrom(const std::string& text) {
  Result<Config> c = pb::config::ConfigFromJSON(text);
  EXPECT_TRUE(c.ok()) << c.error().Message();
  return c.ok() ? c.value() : Config();
}

TEST(CheckHandlerConfig, Texts) {
  // The check works on names alone, so no store has to exist. Only "mem" is known here, and every
  // use of "x" must be reported.
  const NameSet stores{"mem"};
  // A private store needs sessionAuth even when the store itself exists, as the row with "mem"
  // shows, while "disabled" passes without sessionAuth and without being among the known names.
  struct Case {
    std::string doc;
    std::string want;  // "" for no error
  } cases[] = {
      {"{}", ""},
      {R"({"sessionAuth": {}})", "must set header or cookie in sessionAuth"},
      {R"({"sessionAuth": {"header": "a", "cookie": "b"}})",
       "either header or cookie must be set in sessionAuth, not both"},
      {R"({"sessionAuth": {"header": "a", "store": "x"}})",
       "invalid cache store for sessionAuth: x not found"},
      {R"({"sessionAuth": {"header": "a", "store": "disabled"}})", ""},
      {R"({"queryCache": {"privateFullQueryStore": "x"}, "sessionAuth": {"header": "a"}})",
       "invalid query cache config: private store x not found"},
      {R"({"queryCache": {"privateFullQueryStore": "mem"}})",
       "invalid query cache config: privateFullQueryStore may only be set if sessionAuth is "
       "defined"},
      {R"({"queryCache": {"privateFullQueryStore": "disabled"}})", ""},
      {R"({"queryCache": {"publicFullQueryStore": "x"}})",
       "invalid query cache config: public store x not found"},
      {R"({"persistedQueries": {"compressionThreshold": 2048}})", ""},
      {R"({"persistedQueries": {"store": "x"}})",
       "invalid persisted query cache: store x not found"},
      {R"({"persistedQueries": {"store": "mem"}})", ""},
      // The session check comes first.
      {R"({"sessionAuth": {}, "persistedQueries": {"store": "x"}})",
       "must set header or cookie in sessionAuth"},
  };
  for (const Case& c : cases) {
    Error e = CheckHandlerConfig(stores, configFrom(c.doc));
    EXPECT_EQ(e ? e.Message() : "", c.want) << c.doc;
  }
}

// The fourth and fifth documents differ only in tokenAuthUrl. Without a token service the unnamed
// session store does not matter and the result is false; with one, session results would go to the
// default store and it turns true. The third is true because sessions are on and the private store
// has no name. The URL is only read as configuration, nothing connects to it.
TEST(NeedsDefaultStore, Table) {
  struct Case {
    std::string doc;
    bool want;
  } cases[] = {
      {"{}", true},
      {R"({"persistedQueries": {"store": "disabled"},
           "queryCache": {"publicFullQueryStore": "disabled"}})",
       false},
      {R"({"persistedQueries": {"store": "a"}, "queryCache": {"publicFullQueryStore": "a"},
           "sessionAuth": {"header": "h"}})",
       true},
      {R"({"persistedQueries": {"store": "a"},
           "queryCache": {"publicFullQueryStore": "a", "privateFullQueryStore": "a"},
           "sessionAuth": {"header": "h"}})",
       false},
      {R"({"persistedQueries": {"store": "a"},
           "queryCache": {"publicFullQueryStore": "a", "privateFullQueryStore": "a"},
           "sessionAuth": {"header": "h", "tokenAuthUrl": "http://127.0.0.1:1/"}})",
       true},
      {R"({"persistedQueries": {"store": "a"}})", true},
  };
  for (const Case& c : cases) EXPECT_EQ(NeedsDefaultStore(configFrom(c.doc)), c.want) << c.doc;
}

// ---- sessions ---------------------------------------------------------------------------

using auth::testing::TokenService;

// A pipeline over a real store registry, configured from a whole document.
class SessionTest : public ::testing::Test {
 protected:
  // Nothing is configured here, so each test has to call Configure before its first request. The
  // registry and the sink are declared before the handler because its constructor uses both.
  SessionTest()
      : stores(std::make_shared<caching::Stores>()),
        sink(std::make_shared<RecordingSink>()),
        handler(stores, nullptr, sink) {}
  // The names "mc" and "small" pass the check whether or not the document defines them, so a test
  // that uses one must also define it. A failed ASSERT leaves only this function, not the test
  // that called it.
  void Configure(const std::string& doc) {
    Config c = configFrom(doc);
    ASSERT_FALSE(CheckHandlerConfig({"mc", "small"}, c));
    // The registry is set up first, so that the handler is configured over stores that already
    // match the document.
    stores->SetConfig(c.stores(), NeedsDefaultStore(c));
    handler.SetConfig(c);
  }
  // The request with these header fields.
  static std::unique_ptr<vorundhttp::Request> Request(
      const std::vector<std::pair<std::string, std::string>>& fields) {
    auto r = std::make_unique<vorundhttp::Request>();
    r->method = "POST";
    // Add keeps earlier values of the same field, which the cases with two headers or two Cookie
    // fields need.
    for (const auto& [k, v] : fields) r->header.Add(k, v);
    return r;
  }
  // The session ID, or "error: " and the error.
  std::string Session(const std::unique_ptr<vorundhttp::Request>& r) {
    // The prefix keeps a refusal apart from any ID, so a test can compare both with one string.
    Result<std::string> id = platform::io::RunSync(handler.getValidatedSessionID(*r));
    return id.ok() ? id.value() : "error: " + id.error().Message();
  }
  // One query through the pipeline with the token in the "Token" header.
  std::shared_ptr<ResponseBatch> QueryWithToken(const std::string& token) {
    // Held in a local until RunSync returns, because the pipeline works on a reference to the
    // request.
    auto r = Request({{"Token", token}});
    auto batch = batchOf({parsedQuery("{ a }")}, false);
    return platform::io::RunSync(handler.Query(origin, *r, batch));
  }
  // Waits for the session-cache writes.
  void Settle() { EXPECT_TRUE(handler.BackgroundTasks().WaitIdleFor(std::chrono::seconds(5))); }
  // Gives an empty string unless there is exactly one response with exactly one error, so an
  // answer of another shape fails the comparison instead of being indexed out of range.
  static std::string Message(const ResponseBatch& b) {
    return b.Responses.size() == 1 && b.Responses[0]->ParsedErrors.size() == 1
               ? b.Responses[0]->ParsedErrors[0].Message
               : "";
  }

  std::shared_ptr<caching::Stores> stores;
  std::shared_ptr<RecordingSink> sink;
  Handler handler;
  FakeOrigin origin;
};

// Without a token service the token is the session ID: from the first value of the header
// (its name in any letter case) or the first cookie of the name.
TEST_F(SessionTest, TokenFromHeaderOrCookie) {
  const std::string refused = "error: authentication failed";
  struct Case {
    const char* doc;
    std::vector<std::pair<std::string, std::string>> fields;
    std::string want;
  };
  // Header values are taken as they are, spaces included, while the quotes around a cookie value
  // are dropped. Cookie names are matched by exact case, so SID is not sid, and a cookie without a
  // value or with a control character counts as no token. The literal is split after \x01 because
  // a hex escape would otherwise swallow the letters "bad", which are hex digits too.
  const Case cases[] = {
      {"{}", {{"X-Session", "abc"}}, ""},
      {R"({"sessionAuth": {"header": "x-SESSION"}})",
       {{"X-Session", "abc"}, {"X-Session", "def"}},
       "abc"},
      {R"({"sessionAuth": {"header": "X-Session"}})", {{"Other", "abc"}}, ""},
      {R"({"sessionAuth": {"header": "X-Session"}})", {{"X-Session", ""}}, ""},
      {R"({"sessionAuth": {"header": "X-Session"}})",
       {{"X-Session", "authenticatedPublic"}},
       refused},
      {R"({"sessionAuth": {"header": "X-Session"}})",
       {{"X-Session", " spaced value "}},
       " spaced value "},
      {R"({"sessionAuth": {"cookie": "sid"}})",
       {{"Cookie", "a=1; sid=first; sid=second"}},
       "first"},
      {R"({"sessionAuth": {"cookie": "sid"}})",
       {{"Cookie", "sid=one"}, {"Cookie", "sid=two"}},
       "one"},
      {R"({"sessionAuth": {"cookie": "sid"}})", {{"Cookie", "sid=\"quoted\""}}, "quoted"},
      {R"({"sessionAuth": {"cookie": "sid"}})", {{"Cookie", "other=1"}}, ""},
      {R"({"sessionAuth": {"cookie": "sid"}})", {{"Cookie", "sid"}}, ""},
      {R"({"sessionAuth": {"cookie": "sid"}})",
       {{"Cookie",
         ";;=;sid=\x01"
         "bad"}},
       ""},
      {R"({"sessionAuth": {"cookie": "sid"}})", {{"Cookie", "SID=x"}}, ""},
      {R"({"sessionAuth": {"cookie": "sid"}})", {{"X-Session", "abc"}}, ""},
      {R"({"sessionAuth": {"cookie": "sid"}})", {{"Cookie", "sid=authenticatedPublic"}}, refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    Configure(c.doc);
    EXPECT_EQ(Session(Request(c.fields)), c.want);
  }
}

TEST_F(SessionTest, InternalIDFromTheClientIsRefusedWithAWarning) {
  Configure(R"({"sessionAuth": {"header": "Token"}})");
  // Created after Configure and before the query, so the exact comparison below covers only what
  // the request logs.
  LogCapture logs;
  auto answer = QueryWithToken("authenticatedPublic");
  EXPECT_EQ(answer->Code, 401);
  EXPECT_EQ(Message(*answer), "unauthorized");
  EXPECT_TRUE(origin.calls.empty());
  EXPECT_EQ(logs.Lines(), std::vector<std::string>{"warning Received internal sessionID from "
                                                   "client. sessionID=authenticatedPublic"});
}

// Each answer of the token service as the pipeline answers it. Every answer, refusals
// included, is handed on to reporting.
TEST_F(SessionTest, TokenServiceAnswersInThePipeline) {
  TokenService service;
  // With the session store disabled no result is remembered, so the number of calls in each case
  // comes from the token check alone.
  Configure(R"({"sessionAuth": {"header": "Token", "store": "disabled", "tokenAuthUrl": ")" +
            service.url() + R"("}})");
  const std::string failed = "warning Error validating session ID. error=";
  struct Case {
    const char* name;
    std::vector<TokenService::Answer> script;
    int status;
    std::string message;  // "" for an answer from the origin
    std::string warning;  // the start of the one warning, or ""
    int calls;
  };
  // Status 500 and a connection closed mid-answer are tried again, up to three attempts in all;
  // 401, 403 and 404 are final at once. A refused token reads "unauthorized", while a check that
  // could not be completed reads "authentication failed" and leaves a warning. Both end in 401. An
  // internal ID from the service counts as a refusal, but is logged.
  const std::vector<Case> cases = {
      {"valid", {TokenService::Valid("s1", 60)}, 200, "", "", 1},
      {"valid after two 500",
       {TokenService::Status(500), TokenService::Status(500)},
       200,
       "",
       "",
       3},
      {"401", {TokenService::Status(401)}, 401, "unauthorized", "", 1},
      {"403", {TokenService::Status(403)}, 401, "unauthorized", "", 1},
      {"404",
       {TokenService::Status(404)},
       401,
       "authentication failed",
       failed + "invalid authentication response: 404",
       1},
      {"always 500",
       {TokenService::Status(500), TokenService::Status(500), TokenService::Status(500)},
       401,
       "authentication failed",
       failed + "authentication error: POST " + service.url() + " giving up after 3 attempts",
       3},
      {"undecodable",
       {TokenService::Body(200, "{\"id\": 1}")},
       401,
       "authentication failed",
       failed,
       1},
      {"closed mid-answer, then valid", {TokenService::CloseMidAnswer()}, 200, "", "", 2},
      // The service may not hand out the internal ID.
      {"internal ID from the service",
       {TokenService::Valid("authenticatedPublic", 60)},
       401,
       "unauthorized",
       "warning Received internal sessionID from token service.",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture logs;
    // The second argument answers once the script is used up. For "valid after two 500" the script
    // covers two calls and the third gets the valid answer, hence 3 calls and status 200.
    service.Script(c.script, TokenService::Valid("later", 60));
    // The service counts over its whole life, so each case looks at the difference.
    const int before = service.calls();
    origin.calls.clear();
    sink->answers.clear();
    // The token contains a fixed phrase, which lets the search at the end of the loop find it in
    // any log line.
    auto answer = QueryWithToken(std::string("token of ") + c.name);
    EXPECT_EQ(service.calls() - before, c.calls);
    EXPECT_EQ(answer->Code, c.status);
    EXPECT_EQ(origin.calls.size(), c.message.empty() ? 1u : 0u);
    if (!c.message.empty()) {
      EXPECT_EQ(Message(*answer), c.message);
      ASSERT_TRUE(answer->Header);
      // A session failure ends the request before caching headers are set: the header object
      // exists but has no fields.
      EXPECT_TRUE(answer->Header->empty());
    }
    ASSERT_EQ(sink->answers.size(), 1u);
    EXPECT_EQ(sink->answers[0], answer);
    std::vector<std::string> warnings;
    for (const std::string& line : logs.Lines()) {
      // rfind with position 0 matches only at the start of the line. Lines of other levels may be
      // present and are not counted.
      if (line.rfind("warning ", 0) == 0 || line.rfind("error ", 0) == 0) warnings.push_back(line);
    }
    if (c.warning.empty()) {
      EXPECT_TRUE(warnings.empty()) << warnings[0];
    } else {
      ASSERT_EQ(warnings.size(), 1u);
      EXPECT_EQ(warnings[0].rfind(c.warning, 0), 0u) << warnings[0];
    }
    // No token reaches the log.
    for (const std::string& line : logs.Lines()) {
      EXPECT_EQ(line.find("token of"), std::string::npos) << line;
    }
  }
}

// A validated token is kept in the session cache with the service's lifetime: the next request
// with it makes no call. Every apply builds a new check for the configured service.
TEST_F(SessionTest, SessionCacheSavesTheNextCheck) {
  TokenService a, b;
  // Stops inside an open JSON string. Each Configure call below adds the URL and the closing
  // characters, and the last one also a store name.
  const std::string doc = R"({"sessionAuth": {"header": "Token", "tokenAuthUrl": ")";
  Configure(doc + a.url() + R"("}})");
  // Two valid answers are scripted and everything after them is a 401, so a call the cache should
  // have saved would show up as a wrong ID or a refusal.
  a.Script({TokenService::Valid("", 60), TokenService::Valid("s2", std::nullopt)},
           TokenService::Status(401));
  auto r = Request({{"Token", "t1"}});
  EXPECT_EQ(Session(r), "t1");  // an empty id: the token is its own session ID
  // The write runs in the background. Without this wait the second request could miss the cache,
  // call the service and get "s2" from the next scripted answer.
  Settle();
  EXPECT_EQ(Session(r), "t1");
  EXPECT_EQ(a.calls(), 1);
  EXPECT_EQ(Session(Request({{"Token", "t2"}})), "s2");
  Settle();
  EXPECT_EQ(Session(Request({{"Token", "t2"}})), "s2");
  EXPECT_EQ(a.calls(), 2);
  // Stored under the token's hash in the default store.
  caching::SessionCache stored(stores);
  // Default settings name no store, so this second cache reads the same default store that the
  // handler writes to.
  stored.SetConfig(Config::SessionAuth());
  EXPECT_EQ(platform::io::RunSync(stored.Get("t2")).value(), "s2");
  // An entry holding the internal ID (written by something else) is refused, not served.
  ASSERT_FALSE(
      platform::io::RunSync(stored.Put("tp", "authenticatedPublic", std::chrono::seconds(0))));
  EXPECT_EQ(Session(Request({{"Token", "tp"}})), "error: authentication failed");
  // The service would have refused "tp" with its 401 and the same error text. Only the unchanged
  // count proves that the stored entry was read and refused.
  EXPECT_EQ(a.calls(), 2);

  // A new service: known tokens stay cached, new ones go to it.
  Configure(doc + b.url() + R"("}})");
  b.Script({}, TokenService::Valid("s3", 5));
  EXPECT_EQ(Session(r), "t1");
  EXPECT_EQ(Session(Request({{"Token", "t3"}})), "s3");
  EXPECT_EQ(a.calls(), 2);
  EXPECT_EQ(b.calls(), 1);

  // With the store disabled every request is checked.
  Configure(doc + b.url() + R"(", "store": "disabled"}})");
  // The entry for "t1" is no longer consulted, so the same token now gets what the new service
  // says.
  EXPECT_EQ(Session(r), "s3");
  EXPECT_EQ(Session(r), "s3");
  // One call for "t3" while the cache was on, then two for "t1" with it off.
  EXPECT_EQ(b.calls(), 3);
}

// The two failures are treated differently on purpose of the request: a session that cannot be
// written costs only an error line, while one that cannot be read refuses the request.
TEST_F(SessionTest, SessionStoreFailures) {
  TokenService service;
  platform::memcache::testing::Memcached server;
  LogCapture logs;
  // A store too small for the session ID: the request still gets its session, the write fails.
  Configure(R"({"stores": [{"name": "small", "inMemory": {"cacheSize": 524288}}],
      "sessionAuth": {"header": "Token", "store": "small", "tokenAuthUrl": ")" +
            service.url() + R"("}})");
  // The store is empty and its cacheSize is far above 600 bytes, so it is the size of this single
  // entry that makes the write fail, not a full store.
  const std::string longID(600, 'i');
  service.Script({}, TokenService::Valid(longID, 60));
  EXPECT_EQ(Session(Request({{"Token", "t"}})), longID);
  // The error comes from the background write, so the log may be read only after that has ended.
  Settle();
  std::vector<std::string> lines = logs.Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().rfind("error Error storing session to cache. error=", 0), 0u)
      << lines.back();

  // A session store that cannot be read fails the request.
  Configure(R"({"stores": [{"name": "mc", "memcache": {"url": [")" + server.address() +
            R"("], "timeout": "0.2s"}}],
      "sessionAuth": {"header": "Token", "store": "mc", "tokenAuthUrl": ")" +
            service.url() + R"("}})");
  // Stopped only after the configuration is applied, so the failure comes at the lookup. The short
  // timeout in the document keeps the wait small.
  server.Kill();
  const int before = service.calls();
  auto answer = QueryWithToken("t");
  EXPECT_EQ(answer->Code, 401);
  EXPECT_EQ(Message(*answer), "authentication failed");
  // A failed read is not taken for a miss: the token service is running, yet it is not asked.
  EXPECT_EQ(service.calls(), before);
  lines = logs.Lines();
  EXPECT_EQ(lines.back().rfind("warning Error validating session ID. error=", 0), 0u)
      << lines.back();
}

// The pipeline over the real store registry: the default in-memory store for the response
// cache and the persisted queries.
class CachingHandlerTest : public ::testing::Test {
 protected:
  // Default member initialisers run before this body, so the registry and the handler already
  // exist when Configure uses them.
  CachingHandlerTest() { Configure("{}"); }
  // Leaves out CheckHandlerConfig, so a faulty document would not be noticed here.
  void Configure(const std::string& doc) {
    Config c = configFrom(doc);
    stores->SetConfig(c.stores(), NeedsDefaultStore(c));
    handler.SetConfig(c);
  }
  std::shared_ptr<ResponseBatch> query(std::shared_ptr<QueryBatch> batch,
                                       const std::string& method = "POST") {
    request.method = method;
    auto answer = platform::io::RunSync(handler.Query(origin, request, std::move(batch)));
    // Waits after every request, so that what it stored is there for the next one. Without this,
    // an expected hit could turn into a second origin call.
    EXPECT_TRUE(handler.BackgroundTasks().WaitIdleFor(std::chrono::seconds(5)));
    return answer;
  }
  // Origin answers that may be cached publicly for 30 s.
  void cacheableAnswers(size_t n) {
    // The preset answer always holds n responses, whatever is asked. Tests that use n = 1
    // therefore send at most one miss per request.
    ResponseBatch b;
    b.Code = 200;
    for (size_t i = 0; i < n; ++i) {
      auto r = dataResponse("f" + std::to_string(i));
      r->CachePolicy = kScopePublic;
      r->CacheMaxAge = std::chrono::seconds(30);
      b.Responses.push_back(r);
    }
    origin.answer = b;
  }
  // An empty string stands for a missing answer, an index past the end or a response without
  // errors; otherwise the first error counts.
  static std::string message(const std::shared_ptr<ResponseBatch>& a, size_t i = 0) {
    if (!a || a->Responses.size() <= i || a->Responses[i]->ParsedErrors.empty()) return "";
    return a->Responses[i]->ParsedErrors[0].Message;
  }

  std::shared_ptr<caching::Stores> stores = std::make_shared<caching::Stores>();
  Handler handler{stores, nullptr, nullptr};
  FakeOrigin origin;
  vorundhttp::Request request;
};

// The hash is taken over the text exactly as given, so the full and the hash-only form of one text
// share it. The normalised form "{hello}" would hash differently from "{ hello }".
std::shared_ptr<Query> persistedQuery(const std::string& text, bool hash_only) {
  SerializedQuery s;
  if (!hash_only) s.Query = text;
  s.Extensions = json::Map{
      {"persistedQuery", json::Map{{"version", 1}, {"sha256Hash", HexLower(SHA256Digest(text))}}}};
  QueryResult r = QueryFromSerializedQuery(std::move(s));
  EXPECT_TRUE(r.query) << r.error.Message();
  return r.query;
}

TEST_F(CachingHandlerTest, CachedAnswersAreServedWithoutTheOrigin) {
  cacheableAnswers(1);
  query(batchOf({parsedQuery("{ a }")}, false));
  query(batchOf({parsedQuery("{ b }")}, false));
  ASSERT_EQ(origin.calls.size(), 2u);

  LogCapture logs;
  auto hit = query(batchOf({parsedQuery("{ a }")}, false));
  EXPECT_EQ(origin.calls.size(), 2u);
  EXPECT_EQ(hit->Code, 200);
  ASSERT_EQ(hit->Responses.size(), 1u);
  EXPECT_TRUE(hit->Responses[0]->IsCacheHit);
  EXPECT_EQ(hit->Header->Get("Cache-Control"), "max-age=30, public");

  // A list of hits: no origin call at all.
  auto both = query(batchOf({parsedQuery("{ b }"), parsedQuery("{ a }")}, true));
  // Still the two calls that filled the cache; neither the single hit nor the list adds one.
  EXPECT_EQ(origin.calls.size(), 2u);
  ASSERT_EQ(both->Responses.size(), 2u);
  EXPECT_TRUE(both->Responses[0]->IsCacheHit && both->Responses[1]->IsCacheHit);
  EXPECT_EQ(both->Code, 200);
  std::vector<std::string> lines = logs.Lines();
  // The logged hash is that of the text as the client sent it, spaces included, while the
  // signature beside it is the normalised {a}.
  const std::string hash = HexLower(SHA256Digest("{ a }"));
  EXPECT_NE(
      std::find(lines.begin(), lines.end(),
                "debug Serving response from query cache. queryHash=" + hash + " signature={a}"),
      lines.end());
  EXPECT_EQ(lines.back(), "debug Query batch served from cache. batchSize=2 cacheHits=2");
}

// A private answer is served again to its own session only; a request without a session
// never gets one.
TEST_F(CachingHandlerTest, PrivateAnswersAreKeptPerSession) {
  // No token service is named, so "alice" and "bob" are the session IDs themselves.
  Configure(R"({"sessionAuth": {"header": "Token"}})");
  cacheableAnswers(1);
  // Changes the response object that the preset answer shares with every later call, so all the
  // answers in this test are private.
  origin.answer->Responses[0]->CachePolicy = kScopePrivate;
  auto ask = [&](const char* token) {
    // Starts from an empty header each time, otherwise the request without a session would still
    // carry the previous token.
    request.header = platform::Header();
    if (token) request.header.Set("Token", token);
    return query(batchOf({parsedQuery("{ me }")}, false))->Responses[0]->IsCacheHit;
  };
  EXPECT_FALSE(ask("alice"));
  EXPECT_TRUE(ask("alice"));
  EXPECT_FALSE(ask("bob"));
  EXPECT_FALSE(ask(nullptr));
  EXPECT_FALSE(ask(nullptr));
  EXPECT_TRUE(ask("bob"));
  EXPECT_TRUE(ask("alice"));
  // The first request of alice, the first of bob and both requests without a session. The second
  // of those shows that a private answer fetched without a session is not kept.
  EXPECT_EQ(origin.calls.size(), 4u);
}

TEST_F(CachingHandlerTest, NoCacheSkipsTheLookupButStoresTheAnswer) {
  cacheableAnswers(1);
  query(batchOf({parsedQuery("{ a }")}, false));
  auto fresh = parsedQuery("{ a }");
  fresh->NoCache = true;
  auto answer = query(batchOf({fresh}, false));
  EXPECT_EQ(origin.calls.size(), 2u);
  EXPECT_FALSE(answer->Responses[0]->IsCacheHit);

  // Proves the write: { c } has not been asked before, so the hit two requests later can only come
  // from the answer to this NoCache query.
  auto first = parsedQuery("{ c }");
  first->NoCache = true;
  query(batchOf({first}, false));
  EXPECT_EQ(origin.calls.size(), 3u);
  EXPECT_TRUE(query(batchOf({parsedQuery("{ c }")}, false))->Responses[0]->IsCacheHit);
  EXPECT_EQ(origin.calls.size(), 3u);
}

// The same query text is asked of both names and misses once for each. Back at "east" it hits, so
// the entry of "west" was stored beside it, not over it.
TEST_F(CachingHandlerTest, OriginsWithNamesDoNotShareEntries) {
  cacheableAnswers(1);
  origin.name = "east";
  query(batchOf({parsedQuery("{ a }")}, false));
  origin.name = "west";
  query(batchOf({parsedQuery("{ a }")}, false));
  EXPECT_EQ(origin.calls.size(), 2u);
  origin.name = "east";
  EXPECT_TRUE(query(batchOf({parsedQuery("{ a }")}, false))->Responses[0]->IsCacheHit);
  EXPECT_EQ(origin.calls.size(), 2u);
}

TEST_F(CachingHandlerTest, PersistedQueryRoundTrip) {
  const std::string text = "{ hello }";
  LogCapture logs;
  auto missing = query(batchOf({persistedQuery(text, true)}, false));
  EXPECT_TRUE(origin.calls.empty());
  EXPECT_EQ(missing->Code, 200);
  EXPECT_EQ(message(missing), "PersistedQueryNotFound");
  // The client must not keep this answer, since the same hash succeeds as soon as the text has
  // been saved.
  EXPECT_EQ(missing->Header->Get("Cache-Control"), "private, no-store");
  std::vector<std::string> lines = logs.Lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "debug Persisted query processor scanned batch. loaded=false"),
            lines.end());

  // A GET mutation sent with its hash is refused and not saved.
  const std::string mutation = "mutation { hello }";
  // The refusal has to come before the save. The POST with the same hash that follows would
  // otherwise load the mutation and run it.
  EXPECT_EQ(query(batchOf({persistedQuery(mutation, false)}, false), "GET")->Code, 405);
  EXPECT_EQ(message(query(batchOf({persistedQuery(mutation, true)}, false))),
            "PersistedQueryNotFound");

  // Text and hash together: the query runs and its text is saved under the hash. The fixture waits
  // for the save, so the next request can load it.
  query(batchOf({persistedQuery(text, false)}, false));
  ASSERT_EQ(origin.calls.size(), 1u);
  auto loaded = query(batchOf({persistedQuery(text, true), persistedQuery("{ x }", true)}, true));
  // The loaded query goes to the origin although the same text was just answered, because the
  // default answers carry no cache hints. The unknown hash beside it is answered locally, so the
  // batch holds one query.
  ASSERT_EQ(origin.calls.size(), 2u);
  ASSERT_EQ(origin.calls[1]->Queries.size(), 1u);
  EXPECT_TRUE(origin.calls[1]->Queries[0]->FromPersisted);
  // What the store gives back is the normalised text, not the spelling that the client sent.
  EXPECT_EQ(origin.calls[1]->Queries[0]->Serialized.Query, "{hello}");
  EXPECT_TRUE(loaded->Responses[0]->Data.Contains("f0"));
  EXPECT_EQ(message(loaded, 1), "PersistedQueryNotFound");

  // The hash that loaded a moment ago is now refused as unsupported, not as unknown, because
  // switching the store off removes the processor.
  Configure(R"({"persistedQueries": {"store": "disabled"}})");
  EXPECT_EQ(message(query(batchOf({persistedQuery(text, true)}, false))),
            "PersistedQueryNotSupported");
}

// Records in a store that do not read back are logged misses: the origin answers.
TEST_F(CachingHandlerTest, CorruptRecordsAreLoggedMisses) {
  auto q = parsedQuery("{ a }");
  // This must be the very key the handler computes, so the other arguments are left empty to match
  // a request without origin name, session or header fields. With a different key the record would
  // never be read and its warning would be missing.
  Result<std::string> key = caching::queryCacheKey(*q, "", "", {}, platform::Header());
  ASSERT_TRUE(key.ok());
  std::shared_ptr<caching::Cache> store = stores->Get("");
  // The store takes any bytes, so the bad record is noticed only when the handler tries to decode
  // it.
  ASSERT_FALSE(platform::io::RunSync(store->Put(*key, "S\x01garbage", std::chrono::seconds(0))));
  auto hashOnly = persistedQuery("{ b }", true);
  ASSERT_FALSE(platform::io::RunSync(
      store->Put(caching::persistedQueryKey(*hashOnly), "U\xa1\x61x", std::chrono::seconds(0))));

  LogCapture logs;
  auto answer = query(batchOf({q, hashOnly}, true));
  ASSERT_EQ(origin.calls.size(), 1u);
  ASSERT_EQ(answer->Responses.size(), 2u);
  EXPECT_TRUE(answer->Responses[0]->Data.Contains("f0"));
  // An unreadable persisted record looks to the client like an unknown hash, which lets it send
  // the text again.
  EXPECT_EQ(message(answer, 1), "PersistedQueryNotFound");
  int warnings = 0;
  for (const std::string& line : logs.Lines()) {
    if (line.rfind("warning Error reading from query cache. error=error deserializing response "
                   "from cache: ",
                   0) == 0 ||
        line.rfind("warning Error processing persisted queries error=", 0) == 0) {
      ++warnings;
    }
  }
  // One warning for each bad record. Only the starts of the lines are compared, as the rest
  // depends on the decoder's own message.
  EXPECT_EQ(warnings, 2) << ::testing::PrintToString(logs.Lines());
}

}  // namespace
}  // namespace vorund::graphql::handler
