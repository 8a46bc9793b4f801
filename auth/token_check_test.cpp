#include <gtest/gtest.h>

#include <chrono>

#include "auth/auth.h"
#include "auth/token_service_for_test.h"
#include "logging/log_capture_for_test.h"

namespace vorund::auth {
namespace {

using namespace std::chrono_literals;
using testing::TokenService;

TEST(TokenCheckWire, RequestBody) {
  EXPECT_EQ(EncodeRequest({"abc"}), R"({"token":"abc"})");
  EXPECT_EQ(EncodeRequest({"a<b>&\"c\\"}), R"({"token":"a\u003cb\u003e\u0026\"c\\"})");
}

TEST(TokenCheckWire, AnswerDecoding) {
  struct Case {
    std::string body;
    std::string id;
    uint64_t ttl;
    bool fails;
  };
  const Case cases[] = {
      {R"({"id": "s1", "ttl": 60})", "s1", 60, false},
      {R"({"ttl": 60})", "", 60, false},
      {R"({"id": "s2"})", "s2", 0, false},
      {R"({"ID": "s3", "TTL": 5, "other": [1, 2]})", "s3", 5, false},
      {R"({"id": "s4", "ttl": 18446744073709551615})", "s4", UINT64_MAX, false},
      {R"({"id": "s5"} trailing text)", "s5", 0, false},  // the first value only
      {R"({})", "", 0, false},
      {"", "", 0, true},
      {"not json", "", 0, true},
      {R"({"id": "s6")", "", 0, true},
      {R"({"id": 7})", "", 0, true},
      {R"({"id": "s", "ttl": -1})", "", 0, true},
      {R"({"id": "s", "ttl": 1.5})", "", 0, true},
      {R"({"id": "s", "ttl": "60"})", "", 0, true},
      {R"(["s"])", "", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    Result<Response> r = DecodeResponse(c.body);
    if (c.fails) {
      EXPECT_FALSE(r.ok());
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.error().Message();
    EXPECT_EQ(r->id, c.id);
    EXPECT_EQ(r->ttl, c.ttl);
  }
}

// What one check against the stand-in gives: "id/ttl", "refused" or the error text.
std::string Outcome(const Result<std::optional<Response>>& r) {
  if (!r.ok()) return r.error().Message();
  if (!r.value()) return "refused";
  return r.value()->id + "/" + std::to_string(r.value()->ttl);
}

TEST(TokenCheck, AnswersOfTheService) {
  TokenService service;
  const std::string giveUp =
      "authentication error: POST " + service.url() + " giving up after 3 attempts";
  struct Case {
    const char* name;
    std::vector<TokenService::Answer> script;
    std::string want;
    int calls;
  };
  const std::vector<Case> cases = {
      {"valid", {TokenService::Valid("s1", 60)}, "s1/60", 1},
      {"empty id", {TokenService::Valid("", 30)}, "/30", 1},
      {"no ttl", {TokenService::Valid("s2", std::nullopt)}, "s2/0", 1},
      {"any 2xx", {TokenService::Body(201, R"({"id":"s3"})")}, "s3/0", 1},
      {"401", {TokenService::Status(401)}, "refused", 1},
      {"403", {TokenService::Status(403)}, "refused", 1},
      {"404", {TokenService::Status(404)}, "invalid authentication response: 404", 1},
      {"302 without a place",
       {TokenService::Status(302)},
       "invalid authentication response: 302",
       1},
      {"500 twice then 200",
       {TokenService::Status(500), TokenService::Status(502), TokenService::Valid("s4", 1)},
       "s4/1",
       3},
      {"always 500",
       {TokenService::Status(500), TokenService::Status(500), TokenService::Status(503)},
       giveUp,
       3},
      {"closed mid-answer",
       {TokenService::CloseMidAnswer(), TokenService::CloseMidAnswer(),
        TokenService::CloseMidAnswer()},
       giveUp,
       3},
      {"closed once, then valid",
       {TokenService::CloseMidAnswer(), TokenService::Valid("s5", 2)},
       "s5/2",
       2},
      {"undecodable 200", {TokenService::Body(200, "{\"id\": ")}, "", 1},
  };
  std::shared_ptr<TokenCheck> check = NewHTTPTokenCheck(service.url());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service.Script(c.script, TokenService::Status(418));
    const int before = service.calls();
    auto r = platform::io::RunSync(check->Check({"tok"}));
    EXPECT_EQ(service.calls() - before, c.calls);
    if (c.want.empty()) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().Message().find("authentication error"), std::string::npos);
    } else {
      EXPECT_EQ(Outcome(r), c.want);
    }
  }
}

TEST(TokenCheck, RequestAsSentAndRetryLines) {
  LogCapture logs;
  TokenService service;
  service.Script({TokenService::Status(500)}, TokenService::Valid("s", 1));
  std::shared_ptr<TokenCheck> check = NewHTTPTokenCheck(service.url());
  auto r = platform::io::RunSync(check->Check({"a&b"}));
  ASSERT_TRUE(r.ok()) << r.error().Message();
  auto last = service.last();
  EXPECT_EQ(last.RequestLine(), "POST /check HTTP/1.1");
  EXPECT_EQ(last.Header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(service.bodies(),
            (std::vector<std::string>{R"({"token":"a\u0026b"})", R"({"token":"a\u0026b"})"}));
  EXPECT_EQ(logs.Lines(),
            (std::vector<std::string>{
                "debug auth check - [DEBUG] POST " + service.url(),
                "debug auth check - [DEBUG] POST " + service.url() + ": retrying in 10ms (2 left)",
            }));
}

TEST(TokenCheck, ServiceDownOrHung) {
  TokenService service;
  const std::string url = service.url();
  // Down: every attempt is refused; the check gives up after three, 10 ms and 20 ms apart.
  service.Stop();
  std::shared_ptr<TokenCheck> check = NewHTTPTokenCheck(url);
  auto start = std::chrono::steady_clock::now();
  auto r = platform::io::RunSync(check->Check({"tok"}));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Message(),
            "authentication error: POST " + url + " giving up after 3 attempts");

  // Hung: the one attempt ends at the check's time limit, and nothing is retried after it.
  service.Start();
  service.Script({}, TokenService::Hang());
  TokenCheckOptions quick;
  quick.limit = 300ms;
  check = NewHTTPTokenCheck(url, quick);
  start = std::chrono::steady_clock::now();
  r = platform::io::RunSync(check->Check({"tok"}));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 300ms);
  EXPECT_LT(took, 3s);
  EXPECT_EQ(service.calls(), 1);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Message().rfind("authentication error: ", 0), 0u) << r.error().Message();
  EXPECT_NE(r.error().Message().find("timeout"), std::string::npos) << r.error().Message();
}

}  // namespace
}  // namespace vorund::auth
