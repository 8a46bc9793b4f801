#include "origin/http_origin.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "graphql/test_log.h"
#include "origin/test_util.h"
#include "vorundtls/test_peer.h"

namespace vorund::origin {
namespace {

using namespace std::chrono_literals;
using testing::BatchOf;
using testing::FirstError;
using testing::OriginOf;
using testing::RecordingWriter;
using testing::QueryOn;
using vorundtls::testing::PeerRequest;
using vorundtls::testing::TempDir;
using vorundtls::testing::TestPeer;

// Every value of the header lines with this name (any letter case), in order.
std::vector<std::string> HeaderLines(const PeerRequest& r, std::string_view name) {
  std::vector<std::string> values;
  size_t pos = r.head.find("\r\n");
  while (pos != std::string::npos && pos + 2 < r.head.size()) {
    const size_t start = pos + 2;
    const size_t end = r.head.find("\r\n", start);
    const std::string line = r.head.substr(start, end - start);
    pos = end;
    const size_t colon = line.find(':');
    if (colon == std::string::npos || colon != name.size()) continue;
    if (strncasecmp(line.data(), name.data(), name.size()) != 0) continue;
    size_t v = colon + 1;
    while (v < line.size() && line[v] == ' ') ++v;
    values.push_back(line.substr(v));
  }
  return values;
}

TestPeer::Handler Fixed(int status, std::string reason, std::string body,
                        std::vector<std::pair<std::string, std::string>> headers = {
                            {"Content-Type", "application/json"}}) {
  return [=](const PeerRequest&) { return TestPeer::Answer(status, reason, headers, body); };
}

class HTTPOriginTest : public testing::ProxyFreeTest {
 protected:
  static std::string URLOf(const TestPeer& peer, const std::string& path, bool tls = false) {
    return std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(peer.port()) +
           path;
  }
  static httpOrigin* Proper(const std::shared_ptr<Origin>& origin) {
    return dynamic_cast<httpOrigin*>(origin->unwrap());
  }
};

TEST_F(HTTPOriginTest, ForwardsTheClientsHeadersWithTheProxysOwn) {
  TestPeer peer(Fixed(200, "OK", R"({"data": {"a": 1}})"));
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> client;  // the batch's header map
    bool secure;
    std::string frontend_host;  // host part of the client's URL
    std::string overrides;      // JSON object of overrideRequestHeaders
    std::string version;
    // Header name to the values expected at the origin (empty: absent).
    std::map<std::string, std::vector<std::string>> expected;
  };
  const std::string own_host = "127.0.0.1:" + std::to_string(peer.port());
  const Case cases[] = {
      {"hop-by-hop headers and Accept-Encoding are dropped",
       {{"Connection", "close"},
        {"Keep-Alive", "timeout=5"},
        {"Te", "trailers"},
        {"Upgrade", "websocket"},
        {"Proxy-Connection", "keep-alive"},
        {"Proxy-Authorization", "Basic eDp5"},
        {"Proxy-Authenticate", "Basic"},
        {"Trailer", "X-T"},
        {"Accept-Encoding", "br"},
        {"Cookie", "c=1"},
        {"Authorization", "Bearer t"},
        {"X-Forwarded-For", "10.0.0.1"},
        {"Host", "client.example"}},
       false,
       "",
       "{}",
       "1.0",
       {{"Connection", {}},
        {"Keep-Alive", {}},
        {"Te", {}},
        {"Upgrade", {}},
        {"Proxy-Connection", {}},
        {"Proxy-Authorization", {}},
        {"Proxy-Authenticate", {}},
        {"Trailer", {}},
        {"Accept-Encoding", {"gzip"}},  // the transport's own
        {"Cookie", {"c=1"}},
        {"Authorization", {"Bearer t"}},
        {"X-Forwarded-For", {"10.0.0.1"}},
        {"Host", {"client.example"}},
        {"X-Forwarded-Host", {"client.example"}},
        {"X-Forwarded-Proto", {}},
        {"X-Lorvan-Vorund", {"graphql; proxyVersion=1.0"}},
        {"Content-Type", {"application/json"}},
        {"Accept", {"application/json"}}}},
      {"the client's Accept is not forwarded: the origin is asked for what is sent",
       {{"Accept", "application/cbor"}, {"Accept", "text/html"}},
       false,
       "",
       "{}",
       "",
       {{"Accept", {"application/json"}}}},
      {"nor one that names the GraphQL response type",
       {{"Accept", "application/graphql-response+json, application/json"}},
       false,
       "",
       "{}",
       "",
       {{"Accept", {"application/json"}}}},
      {"an override of Accept wins",
       {{"Accept", "text/html"}},
       false,
       "",
       R"({"accept": "application/graphql-response+json"})",
       "",
       {{"Accept", {"application/graphql-response+json"}}}},
      {"X-Forwarded-Proto over TLS",
       {{"X-Forwarded-Proto", "http"}, {"Host", "c"}},
       true,
       "",
       "{}",
       "",
       {{"X-Forwarded-Proto", {"http, https"}}, {"X-Lorvan-Vorund", {"graphql"}}}},
      {"X-Forwarded-Proto over plain TCP",
       {{"X-Forwarded-Proto", "http"}},
       false,
       "",
       "{}",
       "",
       {{"X-Forwarded-Proto", {"http"}}}},
      {"TLS without X-Forwarded-Proto", {}, true, "", "{}", "", {{"X-Forwarded-Proto", {"https"}}}},
      {"X-Forwarded-Host passes unchanged",
       {{"X-Forwarded-Host", "first.example"}, {"Host", "client.example"}},
       false,
       "",
       "{}",
       "",
       {{"X-Forwarded-Host", {"first.example"}}, {"Host", {"client.example"}}}},
      {"host override",
       {{"Host", "client.example"}},
       false,
       "",
       R"({"host": "api.internal", "x-extra": "1"})",
       "",
       {{"Host", {"api.internal"}}, {"X-Forwarded-Host", {"client.example"}}, {"X-Extra", {"1"}}}},
      {"overrides come last",
       {{"X-Lorvan-Vorund", "client"}, {"Content-Type", "text/plain"}},
       true,
       "",
       R"({"X-LORVAN-VORUND": "custom", "x-forwarded-proto": "h2", "content-type": "a/b"})",
       "2.0",
       {{"X-Lorvan-Vorund", {"custom"}}, {"X-Forwarded-Proto", {"h2"}}, {"Content-Type", {"a/b"}}}},
      {"client Content-Type and Content-Length are not forwarded",
       {{"Content-Type", "text/plain"}, {"Content-Length", "5"}},
       false,
       "",
       "{}",
       "",
       {{"Content-Type", {"application/json"}}, {"Content-Length", {"16"}}}},
      {"the host of the client's URL",
       {},
       false,
       "front.example",
       "{}",
       "",
       {{"Host", {"front.example"}}, {"X-Forwarded-Host", {"front.example"}}}},
      {"values in order, one line each",
       {{"X-Multi", "a"}, {"X-Multi", "b"}},
       false,
       "",
       "{}",
       "",
       {{"X-Multi", {"a", "b"}}}},
  };
  for (const Case& c : cases) {
    std::shared_ptr<Origin> origin =
        NewHTTPOrigin(OriginOf(R"({"http": {"url": ")" + URLOf(peer, "/") +
                               R"(", "overrideRequestHeaders": )" + c.overrides + "}}"),
                      c.version);
    auto batch = BatchOf({"{a}"}, false);
    auto header = std::make_shared<platform::Header>();
    for (const auto& [name, value] : c.client) header->Add(name, value);
    batch->Header = header;
    batch->Secure = c.secure;
    if (!c.frontend_host.empty()) {
      auto url = std::make_shared<vorundhttp::URL>();
      url->host = c.frontend_host;
      url->path = "/graphql";
      batch->FrontendURL = url;
    }
    const size_t before = peer.requests().size();
    graphql::ResponseBatch answer = QueryOn(*origin, batch);
    EXPECT_EQ(answer.Code, 200) << c.name;
    ASSERT_EQ(peer.requests().size(), before + 1) << c.name;
    const PeerRequest got = peer.requests().back();
    EXPECT_EQ(got.body, "{\"query\":\"{a}\"}\n") << c.name;
    for (const auto& [name, values] : c.expected) {
      EXPECT_EQ(HeaderLines(got, name), values) << c.name << ": " << name << "\n" << got.head;
    }
  }
  // Without a client Host or URL the request goes with the origin URL's host and no mark.
  std::shared_ptr<Origin> origin =
      NewHTTPOrigin(OriginOf(R"({"http": {"url": ")" + URLOf(peer, "/") + R"("}})"), "");
  QueryOn(*origin, BatchOf({"{a}"}, false));
  EXPECT_EQ(HeaderLines(peer.requests().back(), "Host"), std::vector<std::string>{own_host});
  EXPECT_FALSE(peer.requests().back().HasHeader("X-Forwarded-Host"));
}

TEST_F(HTTPOriginTest, BuildsTheRequestURL) {
  TestPeer peer(Fixed(200, "OK", R"({"data": {"a": 1}})"));
  struct Case {
    std::string origin_path;  // after host:port
    bool use_frontend_path;
    std::string client_path;
    std::vector<std::pair<std::string, std::string>> params;
    std::string target;  // the request target that reaches the origin
  };
  const Case cases[] = {
      {"/api/", true, "/graphql", {}, "/api/graphql"},
      {"/api/", true, "/", {}, "/api/"},
      {"/api/", true, "", {}, "/api/"},
      {"/api/", false, "/graphql", {}, "/api/"},
      {"/api", true, "/graphql", {}, "/api/graphql"},
      {"", true, "/graphql", {}, "/graphql"},
      {"/api/", true, "/a b", {}, "/api/a%20b"},
      {"/?key=a", false, "/", {{"key", "b"}, {"x", "1"}}, "/?key=a&key=b&x=1"},
      {"/p?b=2&a=1", false, "/", {}, "/p?b=2&a=1"},
      {"/p?b=2&a=1", false, "/", {{"c", "3 4"}}, "/p?a=1&b=2&c=3+4"},
      {"/p#fragment", false, "/", {}, "/p"},
  };
  for (const Case& c : cases) {
    std::shared_ptr<Origin> origin = NewHTTPOrigin(
        OriginOf(R"({"http": {"url": ")" + URLOf(peer, c.origin_path) +
                 R"(", "useFrontendPath": )" + (c.use_frontend_path ? "true" : "false") + "}}"),
        "");
    auto batch = BatchOf({"{a}"}, false);
    auto url = std::make_shared<vorundhttp::URL>();
    url->path = c.client_path;
    batch->FrontendURL = url;
    auto params = std::make_shared<platform::URLValues>();
    for (const auto& [name, value] : c.params) params->Add(name, value);
    batch->Parameters = params;
    QueryOn(*origin, batch);
    EXPECT_EQ(peer.requests().back().RequestLine(), "POST " + c.target + " HTTP/1.1")
        << c.origin_path << " " << c.client_path;
  }
}

TEST_F(HTTPOriginTest, DecodesAnswersOfAnyStatus) {
  TestPeer peer(Fixed(500, "Internal Server Error", R"({"errors": [{"message": "boom"}]})",
                      {{"Content-Type", "application/json"}, {"X-Origin", "yes"}}));
  std::shared_ptr<Origin> origin =
      NewHTTPOrigin(OriginOf(R"({"http": {"url": ")" + URLOf(peer, "/") + R"("}})"), "");
  graphql::ResponseBatch answer = QueryOn(*origin, BatchOf({"{a}"}, false));
  EXPECT_EQ(answer.Code, 500);
  EXPECT_EQ(answer.Status, "500 Internal Server Error");
  ASSERT_NE(answer.Header, nullptr);
  EXPECT_EQ(answer.Header->Get("X-Origin"), "yes");
  EXPECT_EQ(FirstError(answer), "boom");

  // A list goes as a list and comes back as one.
  TestPeer lists(Fixed(200, "OK", R"([{"data": {"a": 1}}, {"data": {"b": 2}}])"));
  origin = NewHTTPOrigin(
      OriginOf(R"({"supportsBatch": true, "http": {"url": ")" + URLOf(lists, "/") + R"("}})"), "");
  answer = QueryOn(*origin, BatchOf({"{a}", "{b}"}, true));
  EXPECT_EQ(lists.requests().back().body, "[{\"query\":\"{a}\"},{\"query\":\"{b}\"}]\n");
  EXPECT_EQ(answer.Code, 200);
  EXPECT_EQ(answer.Responses.size(), 2u);

  // Answers typed as GraphQL responses in JSON are JSON, single or listed.
  const std::vector<std::pair<std::string, std::string>> typed = {
      {"Content-Type", "application/graphql-response+json; charset=utf-8"}};
  TestPeer graphql_json(Fixed(200, "OK", R"({"data": {"a": 1}})", typed));
  origin = NewHTTPOrigin(OriginOf(R"({"http": {"url": ")" + URLOf(graphql_json, "/") + R"("}})"),
                         "");
  answer = QueryOn(*origin, BatchOf({"{a}"}, false));
  ASSERT_EQ(answer.Responses.size(), 1u);
  EXPECT_TRUE(answer.Responses[0]->ParsedErrors.empty()) << FirstError(answer);
  EXPECT_NE(answer.Responses[0]->Data.Find("a"), nullptr);
  TestPeer graphql_json_list(
      Fixed(200, "OK", R"([{"data": {"a": 1}}, {"errors": [{"message": "no b"}]}])", typed));
  origin = NewHTTPOrigin(OriginOf(R"({"supportsBatch": true, "http": {"url": ")" +
                                  URLOf(graphql_json_list, "/") + R"("}})"),
                         "");
  answer = QueryOn(*origin, BatchOf({"{a}", "{b}"}, true));
  ASSERT_EQ(answer.Responses.size(), 2u);
  EXPECT_NE(answer.Responses[0]->Data.Find("a"), nullptr);
  ASSERT_EQ(answer.Responses[1]->ParsedErrors.size(), 1u);
  EXPECT_EQ(answer.Responses[1]->ParsedErrors[0].Message, "no b");
}

TEST_F(HTTPOriginTest, SendsCBORWhenAskedTo) {
  TestPeer peer(Fixed(200, "OK", R"({"data": {"a": 1}})"));
  std::shared_ptr<Origin> origin = NewHTTPOrigin(
      OriginOf(R"({"requestType": "CBOR", "http": {"url": ")" + URLOf(peer, "/") + R"("}})"), "");
  EXPECT_EQ(QueryOn(*origin, BatchOf({"{a}"}, false)).Code, 200);
  const PeerRequest got = peer.requests().back();
  EXPECT_EQ(got.Header("Content-Type"), "application/cbor");
  EXPECT_EQ(got.Header("Accept"), "application/cbor");
  // A map of one entry: "query" (a text of 5 bytes) to "{a}".
  EXPECT_EQ(got.body, std::string("\xa1\x65query\x63{a}"));
}

// A port that accepts connections and never answers.
class SilentPort {
 public:
  SilentPort() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(fd_, 16);
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~SilentPort() { close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST_F(HTTPOriginTest, FailuresBecomeErrorBatches) {
  // A port nothing listens on: take one and close it again.
  int refused_port;
  {
    SilentPort p;
    refused_port = p.port();
  }
  SilentPort silent;
  TestPeer peer(Fixed(200, "OK", R"({"data": {"a": 1}})"));
  struct Case {
    std::string name;
    std::string origin;
    int code;
    std::string message;
  };
  const Case cases[] = {
      {"refused",
       R"({"http": {"url": "http://127.0.0.1:)" + std::to_string(refused_port) + R"(/"}})", 503,
       "origin GraphQL server failed to respond to the request"},
      {"never answers",
       R"({"requestTimeout": "200ms", "http": {"url": "http://127.0.0.1:)" +
           std::to_string(silent.port()) + R"(/"}})",
       504, "request timeout from GraphQL origin"},
      {"no URL", R"({"http": {}})", 503, "origin GraphQL server failed to respond to the request"},
      {"a scheme that is not HTTP", R"({"http": {"url": "file:///etc/passwd"}})", 503,
       "origin GraphQL server failed to respond to the request"},
      {"an encoding that does not exist",
       R"({"requestType": 7, "http": {"url": ")" + URLOf(peer, "/") + R"("}})", 500,
       "unable to serialize query for backend"},
      {"an override that cannot be sent",
       R"({"http": {"url": ")" + URLOf(peer, "/") +
           R"(", "overrideRequestHeaders": {"X-Bad": "a\r\nInjected: yes"}}})",
       503, "origin GraphQL server failed to respond to the request"},
  };
  for (const Case& c : cases) {
    std::shared_ptr<Origin> origin = NewHTTPOrigin(OriginOf(c.origin), "");
    const auto start = std::chrono::steady_clock::now();
    graphql::ResponseBatch answer = QueryOn(*origin, BatchOf({"{a}"}, false));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << c.name;
    EXPECT_EQ(answer.Code, c.code) << c.name;
    ASSERT_EQ(answer.Responses.size(), 1u) << c.name;
    EXPECT_EQ(FirstError(answer), c.message) << c.name;
  }
  EXPECT_TRUE(peer.requests().empty());
}

TEST_F(HTTPOriginTest, LogsAFailedSendWithoutThePassword) {
  int port;  // nothing listens there
  {
    SilentPort p;
    port = p.port();
  }
  graphql::testing::LogCapture log;
  const std::string url = "http://user:secret@127.0.0.1:" + std::to_string(port) + "/api";
  std::shared_ptr<Origin> origin =
      NewHTTPOrigin(OriginOf(R"({"http": {"url": ")" + url + R"("}})"), "");
  EXPECT_EQ(QueryOn(*origin, BatchOf({"{a}"}, false)).Code, 503);
  bool found = false;
  for (const auto& e : log.Entries()) {
    const std::string msg = graphql::testing::LogCapture::Text(e, "msg");
    if (msg.rfind("Error sending request to origin.", 0) != 0) continue;
    found = true;
    EXPECT_EQ(graphql::testing::LogCapture::Text(e, "level"), "error");
    EXPECT_EQ(graphql::testing::LogCapture::Text(e, "url"),
              "http://user:xxxxx@127.0.0.1:" + std::to_string(port) + "/api");
    EXPECT_NE(graphql::testing::LogCapture::Text(e, "error"), "");
  }
  EXPECT_TRUE(found);
  for (const auto& e : log.Entries()) {
    for (const auto& [key, value] : e) {
      if (value.IsString()) {
        EXPECT_EQ(value.AsString().find("secret"), std::string::npos) << key;
      }
    }
  }
}

TEST_F(HTTPOriginTest, AppliesTransportSettingsAndKeepsTheLimitOnZero) {
  TestPeer peer(Fixed(200, "OK", R"({"data": {"a": 1}})"));
  const std::string url = URLOf(peer, "/");
  std::shared_ptr<Origin> origin =
      NewHTTPOrigin(OriginOf(R"({"http": {"url": ")" + url + R"("}})"), "");
  httpOrigin* proper = Proper(origin);
  ASSERT_NE(proper, nullptr);
  EXPECT_EQ(proper->transport()->settings().max_idle_conns_per_host, 100);
  EXPECT_EQ(proper->settings()->timeout, std::chrono::nanoseconds(30s));
  EXPECT_FALSE(proper->transport()->settings().disable_compression);

  origin->SetConfig(OriginOf(R"({"requestTimeout": "2s", "http": {"url": ")" + url +
                             R"(", "maxIdleConnections": 50, "disableCompression": true}})"));
  EXPECT_EQ(proper->transport()->settings().max_idle_conns_per_host, 50);
  EXPECT_EQ(proper->settings()->timeout, std::chrono::nanoseconds(2s));
  EXPECT_TRUE(proper->transport()->settings().disable_compression);
  QueryOn(*origin, BatchOf({"{a}"}, false));
  EXPECT_FALSE(peer.requests().back().HasHeader("Accept-Encoding"));
  EXPECT_EQ(proper->transport()->IdleConnections(), 1u);

  // 0 leaves the limit; the connection survives the reload and is used again.
  origin->SetConfig(OriginOf(R"({"http": {"url": ")" + url + R"(", "maxIdleConnections": 0}})"));
  EXPECT_EQ(proper->transport()->settings().max_idle_conns_per_host, 50);
  EXPECT_EQ(proper->settings()->timeout, std::chrono::nanoseconds(30s));
  EXPECT_EQ(proper->transport()->IdleConnections(), 1u);
  QueryOn(*origin, BatchOf({"{a}"}, false));
  EXPECT_EQ(peer.connections(), 1);
}

// A test CA and a server certificate for 127.0.0.1 signed by it, made by openssl.
class HTTPSOriginTest : public HTTPOriginTest {
 protected:
  void SetUp() override {
    HTTPOriginTest::SetUp();
    const std::string d = dir_.path();
    std::ofstream(d + "/leaf.ext") << "subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                                      "basicConstraints=CA:FALSE\n";
    const std::string cmd =
        "cd '" + d +
        "' && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes "
        "-keyout ca.key -out ca.pem -days 2 -subj '/CN=Origin Test CA' "
        "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign "
        "&& openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout leaf.key "
        "-out leaf.csr -subj /CN=127.0.0.1 "
        "&& openssl x509 -req -in leaf.csr -CA ca.pem -CAkey ca.key -CAcreateserial "
        "-out leaf.pem -days 2 -extfile leaf.ext";
    ASSERT_EQ(vorundtls::testing::Run("(" + cmd + ") >/dev/null 2>&1"), 0);
    std::ofstream(d + "/garbage.pem") << "not a certificate\n";
  }
  void TearDown() override {
    unsetenv("SSL_CERT_FILE");
    unsetenv("SSL_CERT_DIR");
    unsetenv("CURL_CA_BUNDLE");
    HTTPOriginTest::TearDown();
  }
  TempDir dir_;
};

TEST_F(HTTPSOriginTest, TrustsTheConfiguredCertificatesAndReloadsThem) {
  TestPeer peer(Fixed(200, "OK", R"({"data": {"a": 1}})"), dir_.File("leaf.pem"),
                dir_.File("leaf.key"));
  // Were the system's store consulted, these would make the test CA trusted everywhere.
  setenv("SSL_CERT_FILE", dir_.File("ca.pem").c_str(), 1);
  setenv("SSL_CERT_DIR", dir_.path().c_str(), 1);
  setenv("CURL_CA_BUNDLE", dir_.File("ca.pem").c_str(), 1);
  const std::string url = URLOf(peer, "/", true);
  auto with = [&](const std::string& extra) {
    return OriginOf(R"({"http": {"url": ")" + url + "\"" + extra + "}}");
  };
  auto code = [](const std::shared_ptr<Origin>& origin) {
    return QueryOn(*origin, BatchOf({"{a}"}, false)).Code;
  };

  std::shared_ptr<Origin> origin = NewHTTPOrigin(with(""), "");
  EXPECT_EQ(code(origin), 503);  // the built-in roots do not know the test CA

  const std::string trusted = R"(, "trustedCertificates": ")" + dir_.File("ca.pem") + "\"";
  origin->SetConfig(with(trusted));
  EXPECT_EQ(code(origin), 200);
  EXPECT_EQ(peer.requests().back().Header("X-Forwarded-Proto"), "");

  // A file that cannot be loaded keeps the roots loaded before.
  {
    graphql::testing::LogCapture log;
    origin->SetConfig(with(R"(, "trustedCertificates": ")" + dir_.File("garbage.pem") + "\""));
    const auto warned = log.With("Error loading CA certificates, using previously loaded CAs.");
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_EQ(graphql::testing::LogCapture::Text(warned[0], "level"), "warning");
    EXPECT_EQ(graphql::testing::LogCapture::Text(warned[0], "trustedCertificates"),
              dir_.File("garbage.pem"));
    EXPECT_EQ(graphql::testing::LogCapture::Text(warned[0], "error"), "no certificates found");
  }
  EXPECT_EQ(code(origin), 200);
  origin->SetConfig(with(R"(, "trustedCertificates": ")" + dir_.File("missing.pem") + "\""));
  EXPECT_EQ(code(origin), 200);

  // Without the key the built-in roots come back; the check can be switched off.
  origin->SetConfig(with(""));
  EXPECT_EQ(code(origin), 503);
  origin->SetConfig(with(R"(, "disableCertificateCheck": true)"));
  EXPECT_EQ(code(origin), 200);

  // A new origin whose file cannot be loaded starts from the built-in roots.
  EXPECT_EQ(code(NewHTTPOrigin(
                with(R"(, "trustedCertificates": ")" + dir_.File("garbage.pem") + "\""), "")),
            503);
  // The file is read anew at each apply: a changed file is picked up by the next apply.
  std::shared_ptr<Origin> reloaded =
      NewHTTPOrigin(with(R"(, "trustedCertificates": ")" + dir_.File("roots.pem") + "\""), "");
  EXPECT_EQ(code(reloaded), 503);
  std::ofstream(dir_.File("roots.pem")) << std::ifstream(dir_.File("ca.pem")).rdbuf();
  reloaded->SetConfig(with(R"(, "trustedCertificates": ")" + dir_.File("roots.pem") + "\""));
  EXPECT_EQ(code(reloaded), 200);
}

TEST_F(HTTPOriginTest, PassThroughWithAWriterThatCannotTakeOverItsConnection) {
  TestPeer peer(Fixed(200, "OK", "{}"));
  std::shared_ptr<Origin> origin =
      NewHTTPOrigin(OriginOf(R"({"http": {"url": ")" + URLOf(peer, "/") + R"("}})"), "");
  RecordingWriter w;
  vorundhttp::Request r;
  r.method = "GET";
  r.url.path = "/static";
  r.host = "front";
  platform::io::RunSync(origin->ProxyHTTP(w, r));
  EXPECT_EQ(w.status, 200);
  EXPECT_EQ(w.body, "{}");
  ASSERT_EQ(peer.requests().size(), 1u);
  EXPECT_EQ(peer.requests()[0].RequestLine(), "GET /static HTTP/1.1");

  // A WebSocket upgrade needs the connection itself.
  RecordingWriter tunnel;
  vorundhttp::Request u;
  u.method = "GET";
  u.url.path = "/ws";
  u.host = "front";
  u.header.Set("Connection", "Upgrade");
  u.header.Set("Upgrade", "websocket");
  platform::io::RunSync(origin->ProxyHTTP(tunnel, u));
  EXPECT_EQ(tunnel.status, 500);
  EXPECT_EQ(tunnel.body, "Not a hijacker?\n");
  EXPECT_EQ(tunnel.header.Get("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(peer.requests().size(), 1u);
}

TEST(HTTPOriginHelpersTest, HeaderValues) {
  EXPECT_EQ(vorundHeader("graphql", "1.0"), "graphql; proxyVersion=1.0");
  EXPECT_EQ(vorundHeader("http-proxy", ""), "http-proxy");

  platform::Header h;
  appendToHeader(h, "X-Forwarded-Proto", "https");
  EXPECT_EQ(h.Values("X-Forwarded-Proto"), std::vector<std::string>{"https"});
  h.Set("X-Forwarded-Proto", "");
  h.Add("X-Forwarded-Proto", "ws");
  appendToHeader(h, "X-Forwarded-Proto", "https");
  EXPECT_EQ(h.Values("X-Forwarded-Proto"), std::vector<std::string>{"https"});
  h.Set("X-Forwarded-Proto", "http");
  h.Add("X-Forwarded-Proto", "ws");
  appendToHeader(h, "X-Forwarded-Proto", "https");
  EXPECT_EQ(h.Values("X-Forwarded-Proto"), std::vector<std::string>{"http, https"});

  platform::Header f;
  setXForwardedHost(f, "", "");
  EXPECT_FALSE(f.Has("X-Forwarded-Host"));
  setXForwardedHost(f, "", "origin.internal");
  EXPECT_EQ(f.Get("X-Forwarded-Host"), "origin.internal");
  f.Set("X-Forwarded-Host", "");
  setXForwardedHost(f, "client", "origin.internal");
  EXPECT_EQ(f.Get("X-Forwarded-Host"), "client");
  setXForwardedHost(f, "other", "");
  EXPECT_EQ(f.Get("X-Forwarded-Host"), "client");
}

}  // namespace
}  // namespace vorund::origin
