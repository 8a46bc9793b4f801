// Sessions end to end: the built program in front of the Node GraphQL origin of tests/node, a
// token service on 127.0.0.1 (the stand-in of auth/) and a real memcached as the session store,
// driven by curl.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "auth/token_service_for_test.h"
#include "platform/memcache/memcached_for_test.h"
#include "tests/e2e/e2e_support.h"

namespace vorund::e2e {
namespace {

using namespace std::chrono_literals;
using auth::testing::TokenService;
using platform::memcache::testing::Memcached;

// The origin, a memcached and the proxy with session authentication against `service`.
class SessionProxy {
 public:
  explicit SessionProxy(const TokenService& service)
      : origin_({"node", SourceDir() + "/tests/node/origin.js"}) {
    if (!std::filesystem::exists(SourceDir() + "/tests/node/node_modules/graphql")) {
      ADD_FAILURE() << "tests/node/node_modules is missing: run scripts/setup (npm ci)";
    }
    EXPECT_TRUE(memcached.running());
    const int origin_port = PortOf(origin_.Line());
    EXPECT_GT(origin_port, 0);
    log = dir_.path + "/vorund.log";
    queries = dir_.path + "/queries.log";
    const std::string config = dir_.path + "/vorund.json";
    std::ofstream(config) << R"({"logging": {"level": "debug", "format": "JSON", "destination": ")"
                          << log << R"(", "query": {"destination": ")" << queries << R"("}},)"
                          << R"( "reporting": {"disabled": true},)"
                          << R"( "origins": [{"http": {"url": "http://127.0.0.1:)" << origin_port
                          << R"(/graphql"}}],)"
                          << R"( "frontends": [{"host": "127.0.0.1"}],)"
                          << R"( "stores": [{"name": "sessions", "memcache": {"url": [")"
                          << memcached.address() << R"("]}}],)"
                          << R"( "sessionAuth": {"header": "X-Session-Token", "store": "sessions",)"
                          << R"( "tokenAuthUrl": ")" << service.url() << R"("}})";
    vorund_ = std::make_unique<Child>(
        std::vector<std::string>{BinaryDir() + "/vorund", "-config", config,
                                 "-listening-reporter-fd=3", "-config-reload-file=1h"},
        ChildOptions().ReportPipe());
    port = PortOf(vorund_->Report());
    EXPECT_GT(port, 0);
  }
  ~SessionProxy() { vorund_.reset(); }

  Answer Query(const std::string& token, const std::string& query = "{ hello }") const {
    return Curl("-H 'Content-Type: application/json' -H 'X-Session-Token: " + token +
                "' --data-binary '{\"query\": \"" + query +
                "\"}' http://127.0.0.1:" + std::to_string(port) + "/graphql");
  }

  Memcached memcached;
  std::string log;
  std::string queries;
  int port = 0;

 private:
  Child origin_;
  TempDir dir_;
  std::unique_ptr<Child> vorund_;
};

constexpr const char* kHelloAnswer = "{\"data\":{\"hello\":\"world\"}}\n";

// A validated token is kept in memcached: the second request of the session makes no call.
TEST(Sessions, TheSecondRequestOfASessionIsAnsweredFromTheSessionCache) {
  TokenService service;
  service.Script({}, TokenService::Valid("session-a", 60));
  SessionProxy p(service);
  Answer a = p.Query("secret-token-1");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, kHelloAnswer);
  EXPECT_EQ(service.bodies(), std::vector<std::string>{R"({"token":"secret-token-1"})"});
  // The write runs beside the answer: wait for the entry (under the token's hash, never the
  // token itself) before the next request.
  bool stored = false;
  for (int i = 0; i < 100 && !stored; ++i) {
    stored = platform::memcache::testing::Ask(p.memcached.address(), "stats items\r\n")
                 .find("number ") != std::string::npos;
    if (!stored) std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(stored);
  a = p.Query("secret-token-1");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, kHelloAnswer);
  EXPECT_EQ(service.calls(), 1);
  // Another token is checked.
  EXPECT_EQ(p.Query("secret-token-2").status, 200);
  EXPECT_EQ(service.calls(), 2);
  const std::string dump =
      platform::memcache::testing::Ask(p.memcached.address(), "lru_crawler metadump all\r\n");
  EXPECT_EQ(dump.find("c2VjcmV0LXRva2VuLT"), std::string::npos) << dump;  // Base64 of the token
  for (const std::string& line : FileLines(p.log, 1)) {
    EXPECT_EQ(line.find("secret-token"), std::string::npos) << line;
  }
}

// A refusal is "unauthorized"; a service that cannot be reached is "authentication failed" (and
// logged), and once it is back the same token is validated. Each answer reaches the query log.
TEST(Sessions, RefusedAndUnverifiableTokensGet401) {
  TokenService service;
  service.Script({TokenService::Status(401)}, TokenService::Valid("", 0));
  SessionProxy p(service);
  Answer a = p.Query("refused");
  EXPECT_EQ(a.status, 401);
  EXPECT_EQ(a.body, "{\"errors\":[{\"message\":\"unauthorized\"}]}\n");
  EXPECT_EQ(service.calls(), 1);

  service.Stop();
  a = p.Query("while-down");
  EXPECT_EQ(a.status, 401);
  EXPECT_EQ(a.body, "{\"errors\":[{\"message\":\"authentication failed\"}]}\n");
  bool warned = false;
  for (const std::string& line : FileLines(p.log, 1)) {
    if (line.find("\"msg\":\"Error validating session ID.\"") != std::string::npos) {
      warned = line.find("giving up after 3 attempts") != std::string::npos;
    }
  }
  EXPECT_TRUE(warned);

  service.Start();
  a = p.Query("while-down");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, kHelloAnswer);
  EXPECT_EQ(service.calls(), 2);
  // Three answers, three query lines.
  EXPECT_EQ(FileLines(p.queries, 3).size(), 3u);
}

}  // namespace
}  // namespace vorund::e2e
