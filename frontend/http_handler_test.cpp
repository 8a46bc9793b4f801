#include "frontend/http_handler.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "frontend/test_util.h"
#include "pb/config/reader.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace vorund::frontend {
namespace {

using testing::BodyOf;
using testing::Curl;
using testing::FakeOrigin;
using testing::HasHeader;
using testing::StatusOf;

// Wraps the JSON as the only element of "frontends", so the front end is read by the same
// configuration reader as a whole file. A parse failure is recorded and an empty front end
// returned, because a function with a return value cannot use the ASSERT macros.
FrontendConfig frontendFrom(const std::string& json) {
  auto c = pb::config::ConfigFromJSON(R"({"frontends": [)" + json + "]}");
  EXPECT_TRUE(c.ok()) << c.error().Message();
  return c.ok() ? c.value().frontends(0) : FrontendConfig();
}

GraphQLPaths defaultPaths() {
  GraphQLPaths p;
  p.Add("/graphql");
  return p;
}

class HTTPHandlerTest : public ::testing::Test {
 protected:
  HTTPHandlerTest()
      : origins(std::make_shared<origin::Origins>()),
        pipeline(std::make_shared<graphql::handler::Handler>(nullptr, nullptr, nullptr)),
        handler(std::make_shared<httpHandler>(origins, nullptr, pipeline)),
        origin(std::make_shared<FakeOrigin>()),
        other(std::make_shared<FakeOrigin>()) {
    origins->Put("", origin);
    origins->Put("x", other);
    pipeline->SetConfig(graphql::handler::Config());
    configure("{}");
  }
  void configure(const std::string& json) {
    handler->SetConfig(frontendFrom(json), defaultPaths());
  }
  std::string url(const std::string& path) { return "'" + server.URL(path) + "'"; }
  std::string post(const std::string& path, const std::string& body,
                   const std::string& type = "application/json", const std::string& extra = "") {
    return Curl("-H 'Expect:' -H 'Content-Type: " + type + "' " + extra + " --data-binary '" +
                body + "' " + url(path));
  }

  std::shared_ptr<origin::Origins> origins;
  std::shared_ptr<graphql::handler::Handler> pipeline;
  std::shared_ptr<httpHandler> handler;
  std::shared_ptr<FakeOrigin> origin, other;
  testing::LoopbackServer server{handler};
};

TEST_F(HTTPHandlerTest, HealthPathAnswersEveryMethodWithoutTouchingTheOrigin) {
  for (const char* method : {"GET", "POST", "DELETE"}) {
    std::string out =
        Curl(std::string("-X ") + method + " " + url("/.well-known/lorvan/vorund-health"));
    EXPECT_EQ(StatusOf(out), 200) << method;
    EXPECT_EQ(BodyOf(out), "") << method;
  }
  // Both counters stay at zero, so the path was answered before any origin was chosen.
  EXPECT_EQ(origin->proxied, 0);
  EXPECT_EQ(origin->batchCount(), 0u);
}

TEST_F(HTTPHandlerTest, GraphQLPathGoesThroughThePipeline) {
  std::string out = post("/graphql", R"({"query": "{ a }"})");
  EXPECT_EQ(StatusOf(out), 200) << out;
  // The fake origin also sends tracing and cacheControl, as the filtering test shows; the default
  // strip list removes them and leaves "other". The answer ends with a newline.
  EXPECT_EQ(BodyOf(out), "{\"data\":{\"n\":0},\"extensions\":{\"other\":1}}\n");
  EXPECT_TRUE(HasHeader(out, "Content-Type", "application/json")) << out;
  // Vary is expected although this request asked for no compression: a cache has to know that the
  // answer can differ by encoding.
  EXPECT_TRUE(HasHeader(out, "Vary", "Accept-Encoding")) << out;
  ASSERT_EQ(origin->batchCount(), 1u);
  // The origin receives the query printed anew from its parsed form, so "{ a }" arrives as "{a}".
  EXPECT_EQ(origin->batches[0]->Queries[0]->Serialized.Query, "{a}");
}

// One trailing "/" is tolerated on a configured path, two are not. The origin's counters run on
// through the loop, so each case compares against the values taken just before its request.
TEST_F(HTTPHandlerTest, RoutingByPath) {
  struct Case {
    std::string path;
    bool graphql;  // reaches the pipeline (else passed through)
  } cases[] = {{"/graphql", true}, {"/graphql/", true}, {"/graphql//", false}, {"/other", false}};
  for (const Case& c : cases) {
    size_t before = origin->batchCount();
    int proxied = origin->proxied;
    std::string out = post(c.path, R"({"query": "{ a }"})");
    if (c.graphql) {
      EXPECT_EQ(StatusOf(out), 200) << c.path;
      EXPECT_EQ(origin->batchCount(), before + 1) << c.path;
    } else {
      // Paths that are not routed go to the default origin's pass-through.
      EXPECT_EQ(StatusOf(out), 299) << c.path;
      EXPECT_EQ(origin->proxied, proxied + 1) << c.path;
    }
  }
  // An endpoint configured with a trailing "/" does not take the path without it.
  configure(R"({"endpoints": ["/g/"]})");
  // Without an endpoint map an unrouted path still has the default origin to go to, hence 299 and
  // not 404.
  EXPECT_EQ(StatusOf(post("/g", R"({"query": "{ a }"})")), 299);
  EXPECT_EQ(StatusOf(post("/g/", R"({"query": "{ a }"})")), 200);
}

// With an endpoint map, a path outside the map has no origin to fall back on and gets an empty
// 404. With "endpoints" and an originName, such a path is passed through to the named origin
// instead.
TEST_F(HTTPHandlerTest, EndpointMapAnswers404AndOriginNamePassesThrough) {
  configure(R"({"endpointMap": {"/a": "x"}})");
  std::string out = post("/b", R"({"query": "{ a }"})");
  EXPECT_EQ(StatusOf(out), 404);
  EXPECT_EQ(BodyOf(out), "");
  // The map's value is an origin name: "/a" leads to "x", which is `other`, so the default origin
  // sees no batch.
  EXPECT_EQ(StatusOf(post("/a", R"({"query": "{ a }"})")), 200);
  EXPECT_EQ(other->batchCount(), 1u);
  EXPECT_EQ(origin->batchCount(), 0u);

  configure(R"({"endpoints": ["/a"], "originName": "x"})");
  out = Curl("-X PUT " + url("/b"));
  EXPECT_EQ(StatusOf(out), 299);
  EXPECT_EQ(BodyOf(out), "proxied PUT /b");
  EXPECT_EQ(other->proxied, 1);
}

// Three requests to a GraphQL path for which ServeGraphQL returns false: a content type that holds
// no query, a method other than GET and POST, and a GET without a query. Each must reach the
// origin as a plain request, which makes `proxied` 3.
TEST_F(HTTPHandlerTest, RequestsWithoutAGraphQLQueryArePassedThrough) {
  EXPECT_EQ(StatusOf(post("/graphql", "hello", "text/plain")), 299);
  EXPECT_EQ(StatusOf(Curl("-X PUT " + url("/graphql"))), 299);
  EXPECT_EQ(StatusOf(Curl(url("/graphql"))), 299);  // GET without a query
  EXPECT_EQ(origin->proxied, 3);
  EXPECT_EQ(origin->batchCount(), 0u);
}

TEST_F(HTTPHandlerTest, UndecodableRequestsAreAnsweredWith400) {
  std::string out = post("/graphql", "{not json");
  EXPECT_EQ(StatusOf(out), 400);
  // Text that is not JSON has no location to report, so the answer carries the error's text behind
  // a fixed prefix.
  EXPECT_NE(BodyOf(out).find("\"Error parsing GraphQL request: "), std::string::npos) << out;
  // A single query with a syntax error: the located errors.
  out = post("/graphql", R"({"query": "{ a"})");
  EXPECT_EQ(StatusOf(out), 400);
  EXPECT_NE(BodyOf(out).find("\"locations\":[{\"column\""), std::string::npos) << out;
  EXPECT_EQ(origin->batchCount(), 0u);
  // A list keeps going: the errors in place, the rest from the origin.
  out = post("/graphql", R"([{"query": "{ a"}, {"query": "{ b }"}])");
  // One bad query turns the status of the whole list into 400, even though the second query is
  // answered with data.
  EXPECT_EQ(StatusOf(out), 400);
  // rfind with position 0 matches only at the start, so this checks that the body begins with the
  // failed query's errors, in the list position the client gave it.
  EXPECT_EQ(BodyOf(out).rfind("[{\"errors\":", 0), 0u) << out;
  EXPECT_NE(BodyOf(out).find("{\"data\":{\"n\":0}"), std::string::npos) << out;
  EXPECT_EQ(origin->batchCount(), 1u);
}

// No known protocol answers text/html, so the request is refused whether or not its body can be
// decoded, and the refusal itself falls back to JSON.
TEST_F(HTTPHandlerTest, UnacceptableResponseTypeIsAnswered400InJSON) {
  for (const std::string& body : {std::string(R"({"query": "{ a }"})"), std::string("{bad")}) {
    std::string out = post("/graphql", body, "application/json", "-H 'Accept: text/html'");
    EXPECT_EQ(StatusOf(out), 400) << body;
    EXPECT_TRUE(HasHeader(out, "Content-Type", "application/json")) << out;
  }
  std::string out =
      post("/graphql", R"({"query": "{ a }"})", "application/json", "-H 'Accept: text/html'");
  EXPECT_NE(BodyOf(out).find("Error parsing GraphQL request: Unknown response content-type"),
            std::string::npos)
      << out;
  // The body with a valid query did not reach the origin either: the response type is settled
  // before anything is sent.
  EXPECT_EQ(origin->batchCount(), 0u);
}

TEST_F(HTTPHandlerTest, ExtensionFilteringWithDefaultsAndGivenLists) {
  // Asks to keep both extensions; which of them survive depends on the blacklist in force. Bodies
  // are compared whole, so the order of the extension names matters too.
  const std::string include =
      R"({"query": "{ a }", "extensions": {"includeInResponse": ["tracing", "cacheControl"]}})";
  // Default: tracing may not be asked for, cacheControl may.
  EXPECT_EQ(BodyOf(post("/graphql", include)),
            "{\"data\":{\"n\":0},\"extensions\":{\"cacheControl\":{\"version\":1},\"other\":1}}\n");
  // An empty strip list keeps every extension.
  configure(R"({"extensions": {"strip": []}})");
  EXPECT_EQ(BodyOf(post("/graphql", R"({"query": "{ a }"})")),
            "{\"data\":{\"n\":0},\"extensions\":{\"cacheControl\":{\"version\":1},\"other\":1,"
            "\"tracing\":{\"version\":1}}}\n");
  // An empty blacklist lets a client include tracing.
  configure(R"({"extensions": {"blacklist": []}})");
  EXPECT_EQ(BodyOf(post("/graphql", include)),
            "{\"data\":{\"n\":0},\"extensions\":{\"cacheControl\":{\"version\":1},\"other\":1,"
            "\"tracing\":{\"version\":1}}}\n");
}

TEST_F(HTTPHandlerTest, HeaderOverridesReplaceComputedHeadersOnGraphQLAnswersOnly) {
  configure(R"({"overrideGraphqlResponseHeaders": {"Cache-Control": "no-store", "X-A": "b"}})");
  std::string out = post("/graphql", R"({"query": "{ a }"})");
  EXPECT_TRUE(HasHeader(out, "Cache-Control", "no-store")) << out;
  EXPECT_TRUE(HasHeader(out, "X-A", "b")) << out;
  // A PUT is passed through to the origin, and overrides are not applied to such answers.
  out = Curl("-X PUT " + url("/graphql"));
  EXPECT_FALSE(HasHeader(out, "X-A", "b")) << out;
}

TEST_F(HTTPHandlerTest, CompressionDefaultsAndSwitchOff) {
  origin->big = true;
  std::string out =
      post("/graphql", R"({"query": "{ a }"})", "application/json", "-H 'Accept-Encoding: gzip'");
  // Only the first 300 characters go into the failure message, since the body is large and
  // compressed.
  EXPECT_TRUE(HasHeader(out, "Content-Encoding", "gzip")) << out.substr(0, 300);
  EXPECT_TRUE(HasHeader(out, "Vary", "Accept-Encoding"));
  configure(R"({"responseCompression": {"disabled": true}})");
  out = post("/graphql", R"({"query": "{ a }"})", "application/json", "-H 'Accept-Encoding: gzip'");
  EXPECT_FALSE(HasHeader(out, "Content-Encoding", "gzip"));
  // With compression off the answer no longer varies by encoding, so the header must be gone
  // altogether, not just the gzip encoding.
  EXPECT_EQ(out.find("Vary"), std::string::npos);
}

TEST_F(HTTPHandlerTest, CBORAnswersWhenAsked) {
  std::string out = post("/graphql", R"({"query": "{ a }"})", "application/json",
                         "-H 'Accept: application/cbor'");
  EXPECT_EQ(StatusOf(out), 200);
  EXPECT_TRUE(HasHeader(out, "Content-Type", "application/cbor")) << out;
  // The top three bits of a CBOR item's first byte give its major type, and 5 is a map: 0xA1 >> 5
  // is 5. The cast matters because a signed char would be negative here and shift to a negative
  // number.
  EXPECT_EQ(static_cast<unsigned char>(BodyOf(out)[0]) >> 5, 5);  // a CBOR map
}

// The GraphQL response media type is answered in JSON under its own name, the first listed
// acceptable type winning as for the others.
TEST_F(HTTPHandlerTest, GraphQLResponseJSONIsAnsweredUnderItsMediaType) {
  const std::string ok = "{\"data\":{\"n\":0},\"extensions\":{\"other\":1}}\n";
  struct Case {
    std::string accept, body;
    int status;
    std::string content_type;
  } cases[] = {
      {"application/graphql-response+json", R"({"query": "{ a }"})", 200,
       "application/graphql-response+json"},
      {"application/graphql-response+json; charset=utf-8, application/json;q=0.9",
       R"({"query": "{ a }"})", 200, "application/graphql-response+json"},
      {"application/json, application/graphql-response+json", R"({"query": "{ a }"})", 200,
       "application/json"},
      {"application/graphql-response+json", "{bad", 400, "application/graphql-response+json"},
  };
  for (const Case& c : cases) {
    std::string out = post("/graphql", c.body, "application/json", "-H 'Accept: " + c.accept + "'");
    EXPECT_EQ(StatusOf(out), c.status) << c.accept << "\n" << out;
    EXPECT_TRUE(HasHeader(out, "Content-Type", c.content_type)) << c.accept << "\n" << out;
    if (c.status == 200) {
      EXPECT_EQ(BodyOf(out), ok) << c.accept;
    } else {
      EXPECT_EQ(BodyOf(out).rfind("{\"errors\":[{\"message\":\"Error parsing GraphQL request: ", 0),
                0u)
          << out;
    }
  }
}

// The request log and the query log of a front end whose pipeline logs too.
class AccessLoggedHandlerTest : public ::testing::Test {
 protected:
  AccessLoggedHandlerTest() {
    auto c = pb::config::ConfigFromJSON(
        R"({"logging": {"request": {"destination": ")" + dir.path +
        R"(/requests", "requestHeaders": ["user-agent"], "responseHeaders": ["content-type"]},)"
        R"( "query": {"destination": ")" +
        dir.path + R"(/queries"}}})");
    EXPECT_TRUE(c.ok()) << c.error().Message();
    // SetConfig returns an Error, which is false when there is none.
    EXPECT_FALSE(logs->SetConfig(&c.value().logging()));
    origins->Put("", origin);
    pipeline->SetConfig(graphql::handler::Config());
    // Both paths lead to the default origin. Using a map rather than "endpoints" is what makes
    // "/none" a 404 in the test below.
    handler->SetConfig(frontendFrom(R"({"endpointMap": {"/graphql": "", "/pass": ""}})"),
                       defaultPaths());
  }
  // The lines of a log, each parsed, without its time.
  std::vector<platform::json::Map> lines(const char* name) {
    // A file that is missing gives no lines, which the callers catch by checking the count.
    std::ifstream in(dir.path + "/" + name);
    std::vector<platform::json::Map> out;
    std::string line;
    while (std::getline(in, line)) {
      auto v = platform::json::Parse(line);
      EXPECT_TRUE(v.ok() && v->IsMap()) << line;
      // EXPECT does not stop the function, so a bad line has to be skipped before AsMap is called
      // on it.
      if (!v.ok() || !v->IsMap()) continue;
      platform::json::Map m = v->AsMap();
      // The time differs on every run and would spoil exact comparisons; erasing it also checks
      // that the line had one.
      EXPECT_TRUE(m.Erase("time")) << line;
      out.push_back(std::move(m));
    }
    return out;
  }
  static std::string json(const platform::json::Map& m) {
    return platform::json::ToJSON(platform::json::Value(m)).value();
  }

  testing::TempDir dir;
  logging::Logger diag;
  std::shared_ptr<logging::Logs> logs = std::make_shared<logging::Logs>(diag);
  std::shared_ptr<origin::Origins> origins = std::make_shared<origin::Origins>();
  std::shared_ptr<graphql::handler::Handler> pipeline =
      std::make_shared<graphql::handler::Handler>(nullptr, logs, nullptr);
  std::shared_ptr<httpHandler> handler = std::make_shared<httpHandler>(origins, logs, pipeline);
  std::shared_ptr<FakeOrigin> origin = std::make_shared<FakeOrigin>();
  testing::LoopbackServer server{handler};
};

// Five requests are sent and four lines expected, because the health path leaves none. The lines
// come in the order of the requests, which run one after another.
TEST_F(AccessLoggedHandlerTest, OneRequestLineOnEveryWayOutButTheHealthPath) {
  const std::string base = "-A 'agent/1' -H 'Expect:' ";
  EXPECT_EQ(StatusOf(Curl(base +
                          "-H 'Content-Type: application/json' --data-binary "
                          "'{\"query\": \"{ a }\"}' '" +
                          server.URL("/graphql?x=1") + "'")),
            200);
  EXPECT_EQ(StatusOf(Curl(base + "'" + server.URL("/.well-known/lorvan/vorund-health") + "'")),
            200);
  EXPECT_EQ(StatusOf(Curl(base + "-X PUT '" + server.URL("/pass") + "'")), 299);
  EXPECT_EQ(StatusOf(Curl("-H 'Expect:' '" + server.URL("/none") + "'")), 404);
  // Refused by the front end itself (no protocol to answer in), and handed to the pipeline's Log.
  EXPECT_EQ(StatusOf(Curl(base +
                          "-H 'Accept: text/html' -H 'Content-Type: application/json' "
                          "--data-binary '{\"query\": \"{ b }\"}' '" +
                          server.URL("/graphql") + "'")),
            400);

  const std::string client = "\"client\":\"127.0.0.1:";
  std::vector<platform::json::Map> got = lines("requests");
  // ASSERT, not EXPECT: the loop below indexes `want` by the number of lines read, and more than
  // four would run past its end.
  ASSERT_EQ(got.size(), 4u);
  const std::string host = "\"host\":\"127.0.0.1:" + std::to_string(server.port) + "\"";
  struct Want {
    std::string method, path, response;
  } want[] = {
      {"POST", "/graphql", R"({"headers":{"content-type":"application/json"},"status":200})"},
      {"PUT", "/pass", R"({"status":299})"},
      {"GET", "/none", R"({"status":404})"},
      {"POST", "/graphql", R"({"headers":{"content-type":"application/json"},"status":400})"},
  };
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    // The request is checked in pieces because the client's port changes from run to run; the
    // response has no such part and is compared whole.
    std::string request = json(got[i].Find("request")->AsMap());
    EXPECT_NE(request.find("\"method\":\"" + want[i].method + "\""), std::string::npos) << request;
    EXPECT_NE(request.find("\"path\":\"" + want[i].path + "\""), std::string::npos) << request;
    EXPECT_NE(request.find(host), std::string::npos) << request;
    EXPECT_NE(request.find(client), std::string::npos) << request;
    // curl sent the agent on every request but the 404 one (-A was not given there).
    EXPECT_EQ(request.find("\"headers\":{\"user-agent\":\"agent/1\"}") != std::string::npos, i != 2)
        << request;
    EXPECT_EQ(json(got[i].Find("response")->AsMap()), want[i].response);
  }

  // The pipeline's answer and the front end's own 400, one query line each.
  std::vector<platform::json::Map> queries = lines("queries");
  // The passed-through PUT and the 404 held no GraphQL query, so they add nothing to the query
  // log.
  ASSERT_EQ(queries.size(), 2u);
  // (The fake origin's answers carry extensions that were never decoded.)
  EXPECT_EQ(json(queries[0]),
            R"({"query":{"query":"{a}"},"response":{"cacheHints":false,"cacheHit":false,)"
            R"("status":200,"tracing":false}})");
  // Tracing is true here because badRequest puts its own trace into the answer.
  EXPECT_EQ(json(queries[1].Find("response")->AsMap()),
            R"({"cacheHints":false,"cacheHit":false,"status":400,"tracing":true})");
}

TEST(BadRequest, ClosesTheTraceAndGivesQueriesItsStart) {
  graphql::QueryBatch batch;
  batch.Queries.push_back(std::make_shared<graphql::Query>());
  // A null entry stands beside a real query: badRequest must skip it when it hands out start
  // times.
  batch.Queries.push_back(nullptr);
  auto start = std::chrono::system_clock::now() - std::chrono::milliseconds(5);
  graphql::SerializedTracing trace;
  trace.Version = 1;
  trace.StartTime = "x";
  graphql::ResponseBatch b =
      badRequest(Error::New("boom"), nullptr, batch, trace, start, "The query failed.");
  EXPECT_EQ(b.Code, 400);
  ASSERT_EQ(b.Responses.size(), 1u);
  ASSERT_TRUE(b.Responses[0]->Tracing);
  // The duration is in nanoseconds: the trace began 5 ms earlier, so at least 5,000,000.
  EXPECT_GE(b.Responses[0]->Tracing->Duration, 5'000'000);
  EXPECT_FALSE(b.Responses[0]->Tracing->EndTime.empty());
  EXPECT_EQ(batch.Queries[0]->StartTime, start);
  // With no processing error given, the answer falls back to the error's text behind the prefix,
  // once for the whole batch of two.
  ASSERT_EQ(b.Responses[0]->ParsedErrors.size(), 1u);
  EXPECT_EQ(b.Responses[0]->ParsedErrors[0].Message, "Error parsing GraphQL request: boom");
}

}  // namespace
}  // namespace vorund::frontend
