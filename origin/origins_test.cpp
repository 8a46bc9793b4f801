/*
 * Tests the configuration check through its exact error texts and accepted names, then the
 * registry through the requests that really arrive at a local HTTP peer. The registry tests build
 * a configuration from JSON, apply it with SetConfig and send queries through the entry that Get
 * returns. Pointer comparisons tell an entry refreshed in place from a new one, and captured log
 * lines confirm which of the two happened. One test changes the configuration while several
 * threads are sending queries.
 */
#include "origin/origins.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "graphql/test_log.h"
#include "origin/http_origin.h"
#include "origin/lambda_origin.h"
#include "origin/test_util.h"
#include "vorundtls/test_peer.h"

namespace vorund::origin {
namespace {

using testing::BatchOf;
using testing::ConfigOf;
using testing::DefaultsOf;
using testing::FirstError;
using testing::QueryOn;
using vorundtls::testing::PeerRequest;
using vorundtls::testing::TempDir;
using vorundtls::testing::TestPeer;

// Wraps a bare JSON list into a whole configuration, so that the cases need to spell out only
// their origins.
Result<std::set<std::string>> Check(const std::string& origins_json, bool has_default) {
  return CheckOriginsConfig(ConfigOf(R"({"origins": )" + origins_json + "}").origins(),
                            has_default);
}

// Full messages are compared, which pins the label too: an unnamed origin appears as plain
// "origin", a named one with its name in quotes.
TEST(CheckOriginsConfigTest, ErrorTexts) {
  TempDir dir;
  // The file is never created, so the stat made by the check fails.
  const std::string missing = dir.File("missing.pem");
  struct Case {
    std::string origins;
    bool has_default;
    std::string error;
  };
  // Some cases pin the order of checks: the second "a" also has the bad URL "%", yet the duplicate
  // name is reported. The case with "a" and "b" shows that a default URL excuses a missing kind
  // only when the list has one entry. The ARN cases fail in turn on the partition "aws-cn", on six
  // parts, on nine parts, and on "func" in place of "function".
  const Case cases[] = {
      {"[]", false, "no origins provided"},
      {R"([{"name": "a", "http": {"url": "http://x"}}, {"name": "a", "http": {"url": "%"}}])",
       false, R"(origin: duplicate name "a")"},
      {R"([{"http": {"url": "http://x"}}, {"http": {"url": "http://y"}}])", false,
       R"(origin: duplicate name "")"},
      {R"([{"http": {}}])", false, "origin: url must be specified"},
      {R"([{"name": "b", "http": {"url": "http://a b/"}}])", true,
       R"(origin "b": parse "http://a b/": invalid character " " in host name)"},
      {R"([{"http": {"url": "http://x", "trustedCertificates": ")" + missing + R"("}}])", false,
       "origin: invalid trustedCertificates: stat " + missing + ": no such file or directory"},
      {R"([{"http": {"url": "http://x", "trustedCertificates": ")" + dir.path() + R"("}}])", false,
       "origin: trustCertificates must be a file"},
      {"[{}]", false, "origin: must specify http or lambda"},
      {R"([{"name": "a"}, {"name": "b", "http": {"url": "http://x"}}])", true,
       R"(origin "a": must specify http or lambda)"},
      {R"([{"http": {"url": "http://x"}, "requestTimeout": "-1s"}])", false,
       "origin: requestTimeout must be at least 0s"},
      {R"([{"name": "l", "lambda": {}}])", false, R"(origin "l": functionArn must be specified)"},
      {R"([{"lambda": {"functionArn": "arn:aws-cn:lambda:eu-west-1:1:function:api"}}])", false,
       "origin: functionArn could not be parsed as a Lambda ARN"},
      {R"([{"lambda": {"functionArn": "arn:aws:lambda:eu-west-1:1:function"}}])", false,
       "origin: functionArn could not be parsed as a Lambda ARN"},
      {R"([{"lambda": {"functionArn": "arn:aws:lambda:eu-west-1:1:function:api:live:x"}}])", false,
       "origin: functionArn could not be parsed as a Lambda ARN"},
      {R"([{"lambda": {"functionArn": "arn:aws:lambda:r:1:func:api"}}])", false,
       "origin: functionArn could not be parsed as a Lambda ARN"},
      {R"([{"lambda": {"functionArn": "arn:aws:lambda:r:1:function:api",
                       "awsAccessKeyId": "AKIA"}}])",
       false, "origin: awsAccessKey and awsSecretAccessKey must be both set or both unset"},
  };
  for (const Case& c : cases) {
    Result<std::set<std::string>> names = Check(c.origins, c.has_default);
    // Stops at the first case that is accepted by mistake, since error() below needs a failed
    // result.
    ASSERT_FALSE(names.ok()) << c.origins;
    EXPECT_EQ(names.error().Message(), c.error) << c.origins;
  }
}

// Reaches each failure of DurationFromProto through the origin check, so the messages also carry
// the origin's label and the field name.
TEST(CheckOriginsConfigTest, RequestTimeoutOutsideTheNanosecondRange) {
  struct Case {
    int64_t seconds;
    int32_t nanos;
    std::string error;
  };
  // In order: 10000000000 s overflows in the multiplication; 9223372036 s fits, but its
  // nanoseconds overflow the addition; 400000000000 s exceeds the limit of 315576000000 s before
  // any arithmetic; and 1 s with -5 ns has mixed signs.
  const Case cases[] = {
      {10000000000, 0,
       R"(origin "t": requestTimeout: duration: seconds:10000000000 is out of range for )"
       "time.Duration"},
      {9223372036, 999999999,
       R"(origin "t": requestTimeout: duration: seconds:9223372036 nanos:999999999 is out of )"
       "range for time.Duration"},
      {400000000000, 0,
       R"(origin "t": requestTimeout: duration: seconds:400000000000: seconds out of range)"},
      {1, -5,
       R"(origin "t": requestTimeout: duration: seconds:1 nanos:-5: seconds and nanos )"
       "have different signs"},
  };
  for (const Case& c : cases) {
    testing::Config config =
        ConfigOf(R"({"origins": [{"name": "t", "http": {"url": "http://x"}}]})");
    // Set through the message fields because the JSON form of a duration has a single sign and
    // cannot express 1 s with -5 ns.
    config.mutable_origins(0)->mutable_requesttimeout()->set_seconds(c.seconds);
    config.mutable_origins(0)->mutable_requesttimeout()->set_nanos(c.nanos);
    Result<std::set<std::string>> names = CheckOriginsConfig(config.origins(), false);
    ASSERT_FALSE(names.ok()) << c.seconds;
    EXPECT_EQ(names.error().Message(), c.error);
  }
}

TEST(CheckOriginsConfigTest, GivesTheConfiguredNames) {
  TempDir dir;
  // The certificate check in this test needs only a regular file at that path, so the content can
  // be any text.
  std::ofstream(dir.File("roots.pem")) << "not examined here";
  struct Case {
    std::string origins;
    bool has_default;
    std::set<std::string> names;
  };
  // An empty list and a lone empty entry both give the unnamed origin when a default URL exists.
  // Entry "b" passes without a URL for the same reason, although SetConfig does not fill in a list
  // of two. The ARN of "m" ends in a colon and still has seven parts, because Split keeps the
  // empty last one.
  const Case cases[] = {
      {"[]", true, {""}},
      {"[{}]", true, {""}},
      {R"([{"name": "only", "http": {}}])", true, {"only"}},
      {R"([{"name": "a", "http": {"url": "http://x/"}, "requestTimeout": "0s"},
           {"name": "b", "http": {}}])",
       true,
       {"a", "b"}},
      {R"([{"http": {"url": "http://x", "trustedCertificates": ")" + dir.File("roots.pem") +
           R"("}, "requestTimeout": "2.5s"}])",
       false,
       {""}},
      // Lambda origins: seven or eight parts; region, account and name may be anything.
      {R"([{"name": "l", "lambda": {"functionArn": "arn:aws:lambda::1:function:api:live"}},
           {"name": "m", "lambda": {"functionArn": "arn:aws:lambda:eu-west-1::function:",
                                    "awsAccessKeyId": "A", "awsSecretAccessKey": "S"}}])",
       false,
       {"l", "m"}},
  };
  for (const Case& c : cases) {
    Result<std::set<std::string>> names = Check(c.origins, c.has_default);
    ASSERT_TRUE(names.ok()) << c.origins << ": " << names.error().Message();
    EXPECT_EQ(*names, c.names) << c.origins;
  }
}

// An origin that records each request and answers {"data": {"ok": true}}.
class OriginsTest : public testing::ProxyFreeTest {
 protected:
  // The peer gives the same successful answer whatever it is asked, so the tests tell requests
  // apart by the request line it recorded.
  OriginsTest()
      : peer_([](const PeerRequest&) {
          return TestPeer::Answer(200, "OK", {{"Content-Type", "application/json"}},
                                  R"({"data": {"ok": true}})");
        }) {}

  // The port is known only once the peer is running, so the URLs are put together at run time.
  std::string PeerURL(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(peer_.port()) + path;
  }

  // Sends one query through the entry `name`, from the client path `path`; gives the request
  // line that reached the peer ("" when none did).
  std::string Send(Origins& origins, const std::string& name, const std::string& path,
                   graphql::ResponseBatch* answer = nullptr) {
    std::shared_ptr<Origin> origin = origins.Get(name);
    EXPECT_NE(origin, nullptr) << name;
    // The expectation above records the failure but does not end the function, so this return
    // keeps a missing entry from being dereferenced.
    if (origin == nullptr) return "";
    auto batch = BatchOf({"{ok}"}, false);
    // The client's path matters only for an origin with useFrontendPath set, which appends it to
    // its own URL.
    auto url = std::make_shared<vorundhttp::URL>();
    url->path = path;
    batch->FrontendURL = url;
    // The peer's record grows over the whole test. Comparing its size before and after shows
    // whether this query arrived, so an older request line is not mistaken for a new one.
    const size_t before = peer_.requests().size();
    graphql::ResponseBatch got = QueryOn(*origin, batch);
    if (answer != nullptr) *answer = got;
    const auto requests = peer_.requests();
    return requests.size() > before ? requests.back().RequestLine() : "";
  }

  // The fixture is built anew for each test, so the recorded requests start empty every time.
  TestPeer peer_;
};

// Each case goes through the check and then SetConfig, as a real configuration would, and is
// judged by the path the peer saw.
TEST_F(OriginsTest, DefaultURLFillsTheListWithoutChangingTheDocument) {
  struct Case {
    std::string name;
    std::string origins;
    std::string defaults;
    std::string client_path;
    std::string request_line;
  };
  const std::string api = PeerURL("/api/");
  // With the frontend path on, "/api/" and "/graphql" join to "/api/graphql" with a single slash;
  // with it off, the client path is ignored. In the last case the default asks for the frontend
  // path, yet "/own" is used as it stands, because SetConfig copies that setting only together
  // with the default URL.
  const Case cases[] = {
      {"no origins", "[]", R"({"originUrl": ")" + api + R"("})", "/graphql", "POST /api/ HTTP/1.1"},
      {"no origins, frontend path", "[]",
       R"({"originUrl": ")" + api + R"(", "useFrontendPathForDefaultOrigin": true})", "/graphql",
       "POST /api/graphql HTTP/1.1"},
      {"no kind", R"([{"maxConcurrentRequests": 3}])",
       R"({"originUrl": ")" + api + R"(", "useFrontendPathForDefaultOrigin": true})", "/graphql",
       "POST /api/graphql HTTP/1.1"},
      {"http without url", R"([{"http": {}}])",
       R"({"originUrl": ")" + api + R"(", "useFrontendPathForDefaultOrigin": true})", "/gql",
       "POST /api/gql HTTP/1.1"},
      {"a false default keeps useFrontendPath", R"([{"http": {"useFrontendPath": true}}])",
       R"({"originUrl": ")" + api + R"("})", "/gql", "POST /api/gql HTTP/1.1"},
      {"a configured url stays", R"([{"http": {"url": ")" + PeerURL("/own") + R"("}}])",
       R"({"originUrl": ")" + api + R"(", "useFrontendPathForDefaultOrigin": true})", "/gql",
       "POST /own HTTP/1.1"},
  };
  for (const Case& c : cases) {
    const testing::Config config = ConfigOf(R"({"origins": )" + c.origins + "}");
    // A copy taken before SetConfig, to compare with the document afterwards.
    const testing::Config before = config;
    const Defaults defaults = DefaultsOf(c.defaults);
    ASSERT_TRUE(CheckOriginsConfig(config.origins(), true).ok()) << c.name;
    // A new registry for each case, so every entry is created and none is left from the case
    // before.
    Origins origins("1.0");
    origins.SetConfig(config.origins(), &defaults);
    EXPECT_EQ(Send(origins, "", c.client_path), c.request_line) << c.name;
    EXPECT_TRUE(pb::config::DocumentsEqual(config, before)) << c.name;
    EXPECT_EQ(config.SerializeAsString(), before.SerializeAsString()) << c.name;
  }
}

// With null Defaults the URL stays empty. The origin is still created, and the failure shows only
// when a query is sent.
TEST_F(OriginsTest, WithoutDefaultsNothingIsFilledIn) {
  const testing::Config config = ConfigOf(R"({"origins": [{"http": {}}]})");
  Origins origins;
  origins.SetConfig(config.origins(), nullptr);
  graphql::ResponseBatch answer;
  EXPECT_EQ(Send(origins, "", "/"), "");
  EXPECT_EQ(FirstError(QueryOn(*origins.Get(""), BatchOf({"{a}"}, false))),
            "origin GraphQL server failed to respond to the request");
}

// The default URL passes the check for both entries, but SetConfig fills in only a list of one. So
// "a" answers with an error while "b" works, and nothing is sent to "/default".
TEST_F(OriginsTest, OfTwoOriginsTheOneWithoutURLGetsNone) {
  const testing::Config config = ConfigOf(R"({"origins": [{"name": "a", "http": {}},
      {"name": "b", "http": {"url": ")" + PeerURL("/b") +
                                          R"("}}]})");
  const Defaults defaults = DefaultsOf(R"({"originUrl": ")" + PeerURL("/default") + R"("})");
  ASSERT_TRUE(CheckOriginsConfig(config.origins(), true).ok());
  Origins origins;
  origins.SetConfig(config.origins(), &defaults);
  graphql::ResponseBatch answer;
  EXPECT_EQ(Send(origins, "a", "/", &answer), "");
  // The failure comes back as an ordinary answer with a status, not as an exception.
  EXPECT_EQ(answer.Code, 503);
  EXPECT_EQ(FirstError(answer), "origin GraphQL server failed to respond to the request");
  EXPECT_EQ(Send(origins, "b", "/"), "POST /b HTTP/1.1");
}

TEST_F(OriginsTest, RefreshesInPlaceAndDropsWhatIsNoLongerNamed) {
  // Capturing starts before the first SetConfig, so that both creations are counted.
  graphql::testing::LogCapture log;
  Origins origins("1.0");
  origins.SetConfig(ConfigOf(R"({"origins": [{"name": "a", "http": {"url": ")" + PeerURL("/one") +
                             R"("}}, {"name": "", "http": {"url": ")" + PeerURL("/d") + R"("}}]})")
                        .origins(),
                    nullptr);
  // Kept for the whole test: it is compared with later lookups, and it stands for a request still
  // holding the entry after its removal.
  std::shared_ptr<Origin> a = origins.Get("a");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(origins.Get(""), nullptr);
  EXPECT_EQ(origins.Get("A"), nullptr);  // names are compared exactly
  // The outermost object knows its name (the response cache keeps origins apart by it).
  EXPECT_EQ(a->Name(), "a");
  EXPECT_EQ(origins.Get("")->Name(), "");

  // The same name and kind: the very same entry, with the new settings.
  origins.SetConfig(
      ConfigOf(R"({"origins": [{"name": "a", "http": {"url": ")" + PeerURL("/two") + R"("}}]})")
          .origins(),
      nullptr);
  // The same address proves that the entry was refreshed and not rebuilt.
  EXPECT_EQ(origins.Get("a"), a);
  // The second list no longer names the unnamed origin, so it was removed.
  EXPECT_EQ(origins.Get(""), nullptr);
  EXPECT_EQ(Send(origins, "a", "/"), "POST /two HTTP/1.1");
  using graphql::testing::LogCapture;
  const auto created = log.With("Created origin.");
  // Two creations from the first list and none from the second. Entries are logged in list order,
  // so "a" comes first although the empty name sorts before it in the map.
  ASSERT_EQ(created.size(), 2u);
  EXPECT_EQ(LogCapture::Text(created[0], "level"), "debug");
  EXPECT_EQ(LogCapture::Text(created[0], "name"), "a");
  EXPECT_EQ(LogCapture::Text(created[0], "type"), "http");
  EXPECT_EQ(LogCapture::Text(created[0], "url"), PeerURL("/one"));
  const auto refreshed = log.With("Refreshing origin config.");
  ASSERT_EQ(refreshed.size(), 1u);
  EXPECT_EQ(LogCapture::Text(refreshed[0], "name"), "a");
  EXPECT_EQ(LogCapture::Text(refreshed[0], "url"), PeerURL("/two"));

  // b in place of a: a new entry b, and a is gone; a request holding a still finishes with it.
  origins.SetConfig(
      ConfigOf(R"({"origins": [{"name": "b", "http": {"url": ")" + PeerURL("/b") + R"("}}]})")
          .origins(),
      nullptr);
  EXPECT_EQ(origins.Get("a"), nullptr);
  ASSERT_NE(origins.Get("b"), nullptr);
  EXPECT_NE(origins.Get("b"), a);
  // The removed origin still works through the held pointer and keeps its last settings, hence
  // "/two" and not "/b".
  EXPECT_EQ(QueryOn(*a, BatchOf({"{ok}"}, false)).Code, 200);
  EXPECT_EQ(peer_.requests().back().RequestLine(), "POST /two HTTP/1.1");
}

// An origin URL with a password is logged without it, when created and when refreshed.
TEST_F(OriginsTest, LogsTheURLWithoutItsPassword) {
  graphql::testing::LogCapture log;
  Origins origins("1.0");
  const std::string with_password = "http://user:s3cr3t@" + PeerURL("/one").substr(7);
  // The first pass creates the entry and the second refreshes it, which gives one line of each
  // message.
  for (int i = 0; i < 2; ++i) {
    origins.SetConfig(
        ConfigOf(R"({"origins": [{"name": "a", "http": {"url": ")" + with_password + R"("}}]})")
            .origins(),
        nullptr);
  }
  // The user name stays visible; the password is replaced by a fixed "xxxxx", which does not show
  // its length.
  const std::string shown = "http://user:xxxxx@" + PeerURL("/one").substr(7);
  for (const char* message : {"Created origin.", "Refreshing origin config."}) {
    const auto lines = log.With(message);
    ASSERT_EQ(lines.size(), 1u) << message;
    EXPECT_EQ(graphql::testing::LogCapture::Text(lines[0], "url"), shown) << message;
  }
}

// Looks for answers that are lost, malformed or of an unexpected kind while settings change under
// load.
TEST_F(OriginsTest, AppliesWhileRequestsAreInFlight) {
  Origins origins("1.0");
  // Varies the path and the limit but keeps the name and kind, so that every later SetConfig
  // refreshes the same entry.
  auto config = [&](const std::string& path, int max) {
    return ConfigOf(R"({"origins": [{"name": "a", "maxConcurrentRequests": )" +
                    std::to_string(max) + R"(, "supportsBatch": false, "http": {"url": ")" +
                    PeerURL(path) + R"("}}]})");
  };
  origins.SetConfig(config("/x", 4).origins(), nullptr);
  // Looked up once and shared by all threads, so they query the very object that SetConfig is
  // changing.
  const std::shared_ptr<Origin> entry = origins.Get("a");
  std::atomic<bool> stop{false};
  std::atomic<int> answered{0}, busy{0}, other{0};
  std::vector<std::thread> clients;
  // Six threads with two queries each can have up to 12 queries waiting, against a limit of 2 to
  // 4, so refusals are to be expected.
  for (int t = 0; t < 6; ++t) {
    clients.emplace_back([&] {
      while (!stop.load()) {
        graphql::ResponseBatch got = QueryOn(*entry, BatchOf({"{a}", "{b}"}, true));
        // Each query is answered by the origin or refused by the limit, nothing else.
        for (const auto& r : got.Responses) {
          if (r != nullptr && !r->IsError()) {
            ++answered;
          } else if (r != nullptr && r->ParsedErrors.size() == 1 &&
                     r->ParsedErrors[0].Message == "server busy, too many requests") {
            ++busy;
          } else {
            // A null response counts here too, as does any error other than the busy message.
            ++other;
          }
        }
        // Two queries must give exactly two responses, even when one or both are refused.
        if (got.Responses.size() != 2 || (got.Code != 200 && got.Code != 503)) ++other;
      }
    });
  }
  // Switches between "/y" and "/x" and cycles the limit through 2, 3 and 4. The pause leaves the
  // clients time to send between changes.
  for (int i = 0; i < 40; ++i) {
    origins.SetConfig(config(i % 2 == 0 ? "/y" : "/x", 2 + i % 3).origins(), nullptr);
    EXPECT_EQ(origins.Get("a"), entry);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Set before joining, since the client loops end only when they see it.
  stop = true;
  for (std::thread& t : clients) t.join();
  // Guards against a run in which nothing got through. The number refused depends on timing, so
  // `busy` has no expectation.
  EXPECT_GT(answered.load(), 0);
  EXPECT_EQ(other.load(), 0);
  EXPECT_NE(dynamic_cast<httpOrigin*>(entry->unwrap()), nullptr);
}

// An entry of another kind under the name (here a stand-in stored with Put) is replaced.
TEST_F(OriginsTest, ReplacesAnEntryOfAnotherKind) {
  // Its unwrap gives itself, which is neither an httpOrigin nor a lambdaOrigin, so both kind tests
  // in SetConfig fail for it.
  class Other final : public Origin {
   public:
    Task<void> ProxyHTTP(vorundhttp::ResponseWriter&, vorundhttp::Request&) override { co_return; }
    Task<graphql::ResponseBatch> Query(std::shared_ptr<const graphql::QueryBatch>) override {
      co_return graphql::NewErrorResponseBatch("other", 500);
    }
    // Counts calls, so the test can tell that the old object was not given the new settings.
    void SetConfig(const OriginConfig&) override { ++applied; }
    Origin* unwrap() override { return this; }
    int applied = 0;
  };
  Origins origins;
  auto other = std::make_shared<Other>();
  origins.Put("x", other);
  EXPECT_EQ(origins.Get("x"), other);
  origins.SetConfig(
      ConfigOf(R"({"origins": [{"name": "x", "http": {"url": ")" + PeerURL("/x") + R"("}}]})")
          .origins(),
      nullptr);
  // The entry was replaced without being configured first.
  EXPECT_EQ(other->applied, 0);
  // `other` is still held here, so the new entry cannot have been given the same address by
  // chance.
  ASSERT_NE(origins.Get("x"), other);
  EXPECT_NE(dynamic_cast<httpOrigin*>(origins.Get("x")->unwrap()), nullptr);
  EXPECT_EQ(Send(origins, "x", "/"), "POST /x HTTP/1.1");

  // http to lambda under the same name: a new entry; lambda again: refreshed in place.
  graphql::testing::LogCapture log;
  const std::string lambda =
      R"({"origins": [{"name": "x", "lambda": {"functionArn": "arn:aws:lambda:eu-west-1:1:function:api"}}]})";
  // Holding the old entry keeps its address in use, so the comparison with `first` is meaningful.
  std::shared_ptr<Origin> http = origins.Get("x");
  origins.SetConfig(ConfigOf(lambda).origins(), nullptr);
  std::shared_ptr<Origin> first = origins.Get("x");
  ASSERT_NE(first, http);
  EXPECT_NE(dynamic_cast<lambdaOrigin*>(first->unwrap()), nullptr);
  origins.SetConfig(ConfigOf(lambda).origins(), nullptr);
  // The second pass finds a lambdaOrigin inside the entry and refreshes it in place.
  EXPECT_EQ(origins.Get("x"), first);
  using graphql::testing::LogCapture;
  const auto created = log.With("Created origin.");
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(LogCapture::Text(created[0], "type"), "lambda");
  // For a Lambda origin the "url" field of the log line carries the function's ARN.
  EXPECT_EQ(LogCapture::Text(created[0], "url"), "arn:aws:lambda:eu-west-1:1:function:api");
  ASSERT_EQ(log.With("Refreshing origin config.").size(), 1u);
}

}  // namespace
}  // namespace vorund::origin
