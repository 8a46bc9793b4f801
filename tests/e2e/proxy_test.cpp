// The proxy end to end: the built program in front of the Node GraphQL origin of tests/node,
// driven by curl (HTTP/1.1, HTTP/2 over TLS, gzip) and python3's cbor2 for CBOR bodies.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/json/reader.h"
#include "platform/json/value.h"
#include "platform/json/writer.h"
#include "platform/memcache/memcached_for_test.h"
#include "tests/e2e/e2e_support.h"
#include "vorundhttp/h2_test_client.h"

namespace vorund::e2e {
namespace {

using namespace std::chrono_literals;

// The Node origin and the proxy in front of it, configured with `frontends` (JSON list).
class Proxy {
 public:
  Proxy() : origin_({"node", SourceDir() + "/tests/node/origin.js"}) {
    if (!std::filesystem::exists(SourceDir() + "/tests/node/node_modules/graphql")) {
      ADD_FAILURE() << "tests/node/node_modules is missing: run scripts/setup (npm ci)";
    }
    origin_port = PortOf(origin_.Line());
    EXPECT_GT(origin_port, 0);
  }
  std::string Document(const std::string& frontends) const {
    return R"({"logging": )" + logging +
           R"(, "reporting": {"disabled": true},)"
           R"( "origins": [{"http": {"url": "http://127.0.0.1:)" +
           std::to_string(origin_port) + R"(/graphql"}, "supportsBatch": true}],)" + extra +
           R"( "frontends": )" + frontends + "}";
  }
  // Starts the proxy; the port from its listening report.
  void Start(const std::string& frontends) {
    config = dir.Write("vorund.json", Document(frontends));
    vorund_ = std::make_unique<Child>(
        std::vector<std::string>{BinaryDir() + "/vorund", "-config", config,
                                 "-listening-reporter-fd=3", "-config-reload-file=1h"},
        ChildOptions().ReportPipe());
    port = PortOf(vorund_->Report());
    ASSERT_GT(port, 0);
  }
  void Reconfigure(const std::string& frontends) {
    dir.Write("vorund.json", Document(frontends));
    vorund_->Signal(SIGHUP);
  }
  std::string URL(const std::string& path, const std::string& scheme = "http") const {
    return "'" + scheme + "://127.0.0.1:" + std::to_string(port) + path + "'";
  }
  Answer Post(const std::string& body, const std::string& extra = "",
              const std::string& type = "application/json") const {
    return Curl("-H 'Content-Type: " + type + "' " + extra + " --data-binary '" + body + "' " +
                URL("/graphql"));
  }
  Child& vorund() { return *vorund_; }

  // The configuration's logging section.
  std::string logging = R"({"level": "debug"})";
  // More sections of the configuration, each followed by a comma.
  std::string extra;
  TempDir dir;
  std::string config;
  int origin_port = 0;
  int port = 0;

 private:
  // Members are destroyed in reverse order: the proxy is killed first, then the origin it talks
  // to, and the directory with the configuration and logs goes last.
  Child origin_;
  std::unique_ptr<Child> vorund_;
};

constexpr const char* kHello = R"({"query": "{ hello }"})";

TEST(Proxy, GETAndBodiesInEachMediaTypeWithCachingHeaders) {
  Proxy p;
  p.Start(R"([{"host": "127.0.0.1"}])");
  // The query parameter is "{ hello }" in percent-encoding.
  Answer a = Curl(p.URL("/graphql?query=%7B%20hello%20%7D"));
  EXPECT_EQ(a.status, 200) << a.head;
  EXPECT_EQ(a.body, "{\"data\":{\"hello\":\"world\"}}\n");
  EXPECT_TRUE(a.Has("Cache-Control: max-age=60, public")) << a.head;
  EXPECT_TRUE(a.Has("Content-Type: application/json")) << a.head;

  a = p.Post(kHello);
  EXPECT_EQ(a.body, "{\"data\":{\"hello\":\"world\"}}\n");
  a = p.Post("{ hello }", "", "application/graphql");
  EXPECT_EQ(a.body, "{\"data\":{\"hello\":\"world\"}}\n");

  // A list: one answer each, in order; the shortest lifetime and the private scope win.
  a = p.Post(R"([{"query": "{ hello }"}, {"query": "{ user(id: 7) { name } }"}])");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body,
            "[{\"data\":{\"hello\":\"world\"}},{\"data\":{\"user\":{\"name\":\"user 7\"}}}]\n");
  // hello by itself gave 60 and public above, so the 10 and the private scope come from the user
  // query.
  EXPECT_TRUE(a.Has("Cache-Control: max-age=10, private")) << a.head;

  // CBOR in, CBOR out (python3's cbor2 writes and reads it).
  std::string body = p.dir.path + "/q.cbor";
  // The CBOR body goes through a file because its raw bytes do not belong on a shell command line.
  Shell(
      "/usr/bin/python3 -c \"import cbor2,sys; sys.stdout.buffer.write(cbor2.dumps({'query': "
      "'{ hello }'}))\" > " +
      body);
  std::string decoded = Shell(
      "curl -s --noproxy '*' -H 'Content-Type: application/cbor' -H 'Accept: application/cbor' "
      "--data-binary @" +
      body + " " + p.URL("/graphql") +
      " | /usr/bin/python3 -c \"import cbor2,sys; print(cbor2.loads(sys.stdin.buffer.read()))\"");
  // This is Python's printed form of the decoded map, hence the single quotes.
  EXPECT_EQ(decoded, "{'data': {'hello': 'world'}}\n");
  // A JSON request may ask for a CBOR answer, and a CBOR request for a JSON one.
  a = p.Post(kHello, "-H 'Accept: application/cbor'");
  EXPECT_TRUE(a.Has("Content-Type: application/cbor")) << a.head;
  a = Curl("-H 'Content-Type: application/cbor' -H 'Accept: application/json' --data-binary @" +
           body + " " + p.URL("/graphql"));
  EXPECT_EQ(a.body, "{\"data\":{\"hello\":\"world\"}}\n");

  // What the origin received: the normalised text and the proxy's own header.
  std::string last =
      Shell("curl -s --noproxy '*' http://127.0.0.1:" + std::to_string(p.origin_port) + "/last");
  // Node lowers the names of received headers, so the key is looked for in lower case.
  EXPECT_NE(last.find("\"x-lorvan-vorund\":\"graphql; proxyVersion="), std::string::npos) << last;
}

// Numbers in variables reach the origin as the client wrote them, whatever their size: from a
// JSON body digit for digit, from a CBOR body's bignums (python3's cbor2 writes them) too.
TEST(Proxy, VariablesKeepExactNumbers) {
  Proxy p;
  p.Start(R"([{"host": "127.0.0.1"}])");
  auto origin_body = [&p] {
    auto last = platform::json::Parse(
        Shell("curl -s --noproxy '*' http://127.0.0.1:" + std::to_string(p.origin_port) + "/last"));
    return last.ok() && last->IsMap() ? last->AsMap().Find("body")->AsString() : "";
  };
  const std::string vars =
      R"({"big":123456789012345678901234567890,"f":0.1000000000000000055511151231257827,)"
      R"("n":18446744073709551616,"neg":-1e400,"plain":1.5})";
  Answer a = p.Post(R"({"query": "{ hello }", "variables": )" + vars + "}");
  EXPECT_EQ(a.body, "{\"data\":{\"hello\":\"world\"}}\n");
  EXPECT_NE(origin_body().find(R"("variables":)" + vars), std::string::npos) << origin_body();

  std::string body = p.dir.path + "/big.cbor";
  Shell(
      "/usr/bin/python3 -c \"import cbor2,sys; sys.stdout.buffer.write(cbor2.dumps({'query': "
      "'{ hello }', 'variables': {'big': 2**100, 'neg': -2**64 - 1, 'small': -2**63 - 1}}))\" > " +
      body);
  a = Curl("-H 'Content-Type: application/cbor' -H 'Accept: application/json' --data-binary @" +
           body + " " + p.URL("/graphql"));
  EXPECT_EQ(a.body, "{\"data\":{\"hello\":\"world\"}}\n");
  EXPECT_NE(origin_body().find(R"("variables":{"big":1267650600228229401496703205376,)"
                               R"("neg":-18446744073709551617,"small":-9223372036854775809})"),
            std::string::npos)
      << origin_body();
}

TEST(Proxy, SyntaxErrorsAndUnservableRequests) {
  Proxy p;
  p.Start(R"([{"host": "127.0.0.1"}])");
  Answer a = p.Post(R"({"query": "{ hello"})");
  EXPECT_EQ(a.status, 400);
  // "{ hello" is 7 characters long, so the error stands at column 8, just past the end of the
  // text; columns and lines count from 1.
  EXPECT_NE(a.body.find("\"locations\":[{\"column\":8,\"line\":1}]"), std::string::npos) << a.body;
  a = p.Post("{bad json");
  EXPECT_EQ(a.status, 400);
  EXPECT_NE(a.body.find("Error parsing GraphQL request: "), std::string::npos) << a.body;
  a = p.Post(kHello, "-H 'Accept: text/html'");
  EXPECT_EQ(a.status, 400);
  EXPECT_NE(a.body.find("Unknown response content-type"), std::string::npos) << a.body;
  // A list keeps its good queries.
  a = p.Post(R"([{"query": "{ hello"}, {"query": "{ hello }"}])");
  EXPECT_EQ(a.status, 400);
  // One bad query makes the whole answer a 400, yet the good one still has its data. The closing
  // bracket in the searched text shows that it kept the second place.
  EXPECT_NE(a.body.find("{\"data\":{\"hello\":\"world\"}}]"), std::string::npos) << a.body;
  // Not GraphQL: handed to the origin's pass-through.
  a = p.Post("text", "", "text/plain");
  // The reply is the origin's own, so no exact status is expected, just not the 200 of an answered
  // query.
  EXPECT_NE(a.status, 200);
  // The health path.
  EXPECT_EQ(Curl(p.URL("/.well-known/lorvan/vorund-health")).status, 200);
}

// Characters beyond U+FFFF in user text: sent raw or as a JSON surrogate pair, they reach the
// origin inside the string; a GraphQL escape pair is forwarded as written. In a name they are a
// syntax error.
TEST(Proxy, TextBeyondTheBasicPlaneInStrings) {
  Proxy p;
  p.Start(R"([{"host": "127.0.0.1"}])");
  // The query text of the last request the origin received.
  auto forwarded = [&] {
    auto last = platform::json::Parse(
        Shell("curl -s --noproxy '*' http://127.0.0.1:" + std::to_string(p.origin_port) + "/last"));
    if (!last.ok() || !last->IsMap() || last->AsMap().Find("body") == nullptr) return std::string();
    auto body = platform::json::Parse(last->AsMap().Find("body")->AsString());
    if (!body.ok() || !body->IsMap() || body->AsMap().Find("query") == nullptr)
      return std::string();
    return body->AsMap().Find("query")->AsString();
  };
  Answer a = p.Post(
      "{\"query\": \"{ user(id: \\\"\\ud83d\\ude00 \xF0\xA0\x80\x80\\\") { name } } # "
      "\xF0\x9F\x98\x80\"}");
  EXPECT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.body,
            "{\"data\":{\"user\":{\"name\":\"user \xF0\x9F\x98\x80 \xF0\xA0\x80\x80\"}}}\n");
  EXPECT_EQ(forwarded(), "{user(id:\"\xF0\x9F\x98\x80 \xF0\xA0\x80\x80\"){name}}");

  a = p.Post("{ user(id: \"\"\"\xF0\x9F\x98\x80\"\"\") { name } }", "", "application/graphql");
  EXPECT_EQ(a.body, "{\"data\":{\"user\":{\"name\":\"user \xF0\x9F\x98\x80\"}}}\n");

  a = p.Post(R"({"query": "{ user(id: \"\\uD83D\\uDE00\") { name } }"})");
  EXPECT_EQ(a.body, "{\"data\":{\"user\":{\"name\":\"user \xF0\x9F\x98\x80\"}}}\n");
  EXPECT_EQ(forwarded(), R"({user(id:"\uD83D\uDE00"){name}})");

  a = p.Post("{ user\xF0\x9F\x98\x80(id: 1) { name } }", "", "application/graphql");
  EXPECT_EQ(a.status, 400);
  EXPECT_NE(a.body.find("token recognition error at: '\xF0\x9F\x98\x80'"), std::string::npos)
      << a.body;
  EXPECT_NE(a.body.find("\"locations\":[{\"column\":7,\"line\":1}]"), std::string::npos) << a.body;
}

// The origin honours Accept and answers 406 to what it cannot write: the proxy asks it for
// the JSON that it decodes itself, whatever type the client asked for its own answer.
TEST(Proxy, TheOriginIsAskedForWhatTheProxyDecodes) {
  Proxy p;
  p.Start(R"([{"host": "127.0.0.1"}])");
  const std::string origin_last = "http://127.0.0.1:" + std::to_string(p.origin_port) + "/last";
  const std::string hello = "{\"data\":{\"hello\":\"world\"}}\n";
  struct Case {
    std::string accept;
    std::string content_type;  // of the client's answer
  } cases[] = {
      {"application/cbor", "application/cbor"},
      {"application/graphql-response+json, application/json", "application/graphql-response+json"},
      {"application/graphql-response+json", "application/graphql-response+json"},
      {"application/json", "application/json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.accept);
    Answer a = p.Post(kHello, "-H 'Accept: " + c.accept + "'");
    EXPECT_EQ(a.status, 200) << a.body;
    EXPECT_TRUE(a.Has("Content-Type: " + c.content_type)) << a.head;
    if (c.content_type != "application/cbor") {
      EXPECT_EQ(a.body, hello);
    }
    std::string last = Shell("curl -s --noproxy '*' " + origin_last);
    EXPECT_NE(last.find("\"accept\":\"application/json\""), std::string::npos) << last;
  }
}

// A GET that would run a mutation is refused without reaching the origin; a POST runs it.
TEST(Proxy, MutationsNeedPOST) {
  Proxy p;
  p.Start(R"([{"host": "127.0.0.1"}])");
  const std::string origin_last = "http://127.0.0.1:" + std::to_string(p.origin_port) + "/last";
  // mutation { hello }, and the same beside a query, chosen by name or not.
  const std::string mutation = "query=mutation%20%7B%20hello%20%7D";
  const std::string both = "query=query%20Q%20%7B%20hello%20%7D%20mutation%20M%20%7B%20hello%20%7D";
  struct Case {
    std::string parameters;
    int status;
  } cases[] = {
      {mutation, 405},
      {both + "&operationName=M", 405},
      {both, 405},
      {both + "&operationName=Q", 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parameters);
    ASSERT_EQ(p.Post(kHello).status, 200);  // what the origin saw last, before the GET
    Answer a = Curl(p.URL("/graphql?" + c.parameters));
    EXPECT_EQ(a.status, c.status) << a.body;
    std::string last = Shell("curl -s --noproxy '*' " + origin_last);
    if (c.status == 405) {
      EXPECT_TRUE(a.Has("Allow: POST")) << a.head;
      EXPECT_TRUE(a.Has("Content-Type: application/json")) << a.head;
      EXPECT_EQ(a.body,
                "{\"errors\":[{\"message\":\"mutations are not allowed over GET; use "
                "POST\"}]}\n");
      EXPECT_NE(last.find("\"method\":\"POST\""), std::string::npos) << last;
      EXPECT_EQ(last.find("mutation"), std::string::npos) << last;
    } else {
      EXPECT_NE(last.find("query Q"), std::string::npos) << last;
    }
  }
  // Over POST the mutation reaches the origin (which has no mutations and says so).
  Answer a = p.Post(R"({"query": "mutation { hello }"})");
  EXPECT_FALSE(a.Has("Allow: POST")) << a.head;
  std::string last = Shell("curl -s --noproxy '*' " + origin_last);
  EXPECT_NE(last.find("mutation{hello}"), std::string::npos) << last;
}

// Sends `request` on a new connection to 127.0.0.1:port and reads until the proxy closes it.
std::string RawExchange(int port, const std::string& request) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return "";
  }
  for (size_t off = 0; off < request.size();) {
    ssize_t n = send(fd, request.data() + off, request.size() - off, MSG_NOSIGNAL);
    if (n <= 0) break;
    off += static_cast<size_t>(n);
  }
  std::string out = ReadUntil(
      fd, [](const std::string&) { return false; }, 5s);
  close(fd);
  return out;
}

TEST(Proxy, OversizedHeaderAndTrailerFieldsAreRefusedWith431) {
  const std::string k431 =
      "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Type: text/plain; "
      "charset=utf-8\r\nConnection: close\r\n\r\n431 Request Header Fields Too Large";
  const std::string health = "/.well-known/lorvan/vorund-health";
  {
    Proxy p;
    p.Start(R"([{"host": "127.0.0.1"}])");
    auto big = [](int n) {
      return "-H \"X-Big: $(head -c " + std::to_string(n) + " /dev/zero | tr '\\0' a)\" ";
    };
    EXPECT_EQ(Curl(big(65533) + p.URL(health)).status, 200);
    Answer a = Curl(big(65534) + p.URL(health));
    EXPECT_EQ(a.status, 431);
    EXPECT_EQ(a.body, "431 Request Header Fields Too Large");
    EXPECT_NE(a.head.find("\nconnection: close"), std::string::npos) << a.head;
    EXPECT_EQ(Curl(big(65534) + "-H 'Content-Type: application/json' --data-binary '" +
                   std::string(kHello) + "' " + p.URL("/graphql"))
                  .status,
              431);

    // A field name over 65,535 bytes, and a chunked body's trailer field of that size, on the
    // health path and on the GraphQL path.
    const std::string long_name(65536, 'n');
    EXPECT_EQ(RawExchange(p.port,
                          "GET " + health + " HTTP/1.1\r\nHost: h\r\n" + long_name + ": v\r\n\r\n"),
              k431);
    for (const std::string& path : {health, std::string("/graphql")}) {
      SCOPED_TRACE(path);
      for (const std::string& trailer :
           {"X-Trailer: " + std::string(65534, 't'), long_name + ": v"}) {
        std::string body = kHello;
        char size[16];
        snprintf(size, sizeof size, "%zx", body.size());
        EXPECT_EQ(
            RawExchange(p.port, "POST " + path +
                                    " HTTP/1.1\r\nHost: h\r\nContent-Type: "
                                    "application/json\r\nTransfer-Encoding: chunked\r\n\r\n" +
                                    size + "\r\n" + body + "\r\n0\r\n" + trailer + "\r\n\r\n"),
            k431);
      }
    }
    // The proxy goes on serving.
    EXPECT_EQ(p.Post(kHello).body, "{\"data\":{\"hello\":\"world\"}}\n");
  }
  {
    // HTTP/2: the same refusal on the stream; the connection and the proxy go on.
    Proxy p;
    std::string cert = p.dir.path + "/cert.pem", key = p.dir.path + "/key.pem";
    Shell(
        "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 -addext "
        "subjectAltName=IP:127.0.0.1 -keyout " +
        key + " -out " + cert + " 2>/dev/null");
    p.Start(R"([{"host": "127.0.0.1", "tls": {"certificateFile": ")" + cert + R"(", "keyFile": ")" +
            key + R"("}}])");
    // curl sends no HTTP/2 header block over 64 KiB, so a frame-level client does.
    vorundhttp::testing::H2Client c;
    ASSERT_TRUE(c.Connect(p.port));
    for (const std::string& path : {health, std::string("/graphql")}) {
      SCOPED_TRACE(path);
      int32_t id = c.SubmitFields({{":method", "GET"},
                                   {":scheme", "https"},
                                   {":authority", "127.0.0.1"},
                                   {":path", path},
                                   {"x-big", std::string(65534, 'a')}});
      ASSERT_TRUE(c.WaitClosed(id, 5000));
      EXPECT_EQ(c.status[id], "431");
      EXPECT_EQ(c.body[id], "431 Request Header Fields Too Large");
    }
    int32_t id = c.SubmitFields(
        {{":method", "GET"}, {":scheme", "https"}, {":authority", "127.0.0.1"}, {":path", health}});
    ASSERT_TRUE(c.WaitClosed(id, 5000));
    EXPECT_EQ(c.status[id], "200");
    Answer a = Curl("--http2 --cacert " + cert + " " + p.URL(health, "https"));
    EXPECT_EQ(a.head.rfind("http/2 200", 0), 0u) << a.head.substr(0, 200);
  }
}

TEST(Proxy, ExtensionFilteringHeaderOverridesAndGzip) {
  Proxy p;
  p.Start(R"([{"host": "127.0.0.1", "overrideGraphqlResponseHeaders": {"X-Served-By": "e2e"}}])");
  const std::string include =
      R"({"query": "{ hello }", "extensions": {"includeInResponse": ["tracing", "cacheControl"]}})";
  Answer a = p.Post(include);
  EXPECT_NE(a.body.find("\"cacheControl\":{"), std::string::npos) << a.body;
  EXPECT_EQ(a.body.find("\"tracing\""), std::string::npos) << a.body;  // blacklisted
  EXPECT_TRUE(a.Has("X-Served-By: e2e")) << a.head;

  // A big answer is gzip-encoded for a client that accepts it.
  std::string many = "{";
  for (int i = 0; i < 100; ++i) many += " a" + std::to_string(i) + ": hello";
  many += " }";
  a = p.Post(R"({"query": ")" + many + R"("})", "-H 'Accept-Encoding: gzip'");
  EXPECT_TRUE(a.Has("Content-Encoding: gzip")) << a.head;
  EXPECT_TRUE(a.Has("Vary: Accept-Encoding")) << a.head;
  std::string plain = Shell(
      "curl -s --compressed --noproxy '*' -H 'Content-Type: application/json' "
      "--data-binary '{\"query\": \"" +
      many + "\"}' " + p.URL("/graphql"));
  EXPECT_NE(plain.find("\"a99\":\"world\""), std::string::npos) << plain.substr(0, 200);

  // New lists, a new override and compression off: applied on a hang-up, same listener.
  // The same identifier ("tcp:127.0.0.1:0"), so the same service and listener.
  p.Reconfigure(R"([{"host": "127.0.0.1",)"
                R"( "extensions": {"blacklist": [], "strip": ["cacheControl"]},)"
                R"( "overrideGraphqlResponseHeaders": {"Cache-Control": "no-store"},)"
                R"( "responseCompression": {"disabled": true}}])");
  // Fresh answers (the first one is in the response cache now, and cached answers carry no
  // extensions).
  for (int i = 0; i < 100; ++i) {
    a = p.Post(include, "-H 'Cache-Control: no-cache'");
    if (a.Has("Cache-Control: no-store")) break;
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(a.Has("Cache-Control: no-store")) << a.head;
  EXPECT_NE(a.body.find("\"tracing\":{"), std::string::npos) << a.body;
  a = p.Post(R"({"query": ")" + many + R"("})", "-H 'Accept-Encoding: gzip'");
  EXPECT_FALSE(a.Has("Content-Encoding: gzip")) << a.head;
}

TEST(Proxy, HTTP2OverTLSAndARedirectPort) {
  Proxy p;
  std::string cert = p.dir.path + "/cert.pem", key = p.dir.path + "/key.pem";
  // The certificate signs itself, so the same file serves as curl's --cacert. The address is in
  // subjectAltName because curl checks the host of the URL against it.
  Shell(
      "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 -addext "
      "subjectAltName=IP:127.0.0.1 -keyout " +
      key + " -out " + cert + " 2>/dev/null");
  // This port goes into the document, so it must be known before the start; the listening report
  // is read for the front end's own port alone.
  int redirect = FreePort();
  p.Start(R"([{"host": "127.0.0.1", "tls": {"certificateFile": ")" + cert + R"(", "keyFile": ")" +
          key + R"(", "redirectFromUnencryptedPorts": [)" + std::to_string(redirect) + "]}}]");
  Answer a = Curl("--http2 --cacert " + cert +
                  " -H 'Content-Type: application/json' "
                  "--data-binary '" +
                  kHello + "' " + p.URL("/graphql", "https"));
  // rfind with position 0 tests for a prefix, here the lowered status line that shows HTTP/2 was
  // negotiated.
  EXPECT_EQ(a.head.rfind("http/2 200", 0), 0u) << a.head;
  EXPECT_EQ(a.body, "{\"data\":{\"hello\":\"world\"}}\n");
  // HTTP/2 does not allow the Connection header, so it must not appear in this answer.
  EXPECT_EQ(a.head.find("\nconnection:"), std::string::npos) << a.head;
  // The request names port 8080 in its Host header. The expected Location drops it and puts no
  // other port in its place.
  a = Curl("-H 'Host: example.com:8080' 'http://127.0.0.1:" + std::to_string(redirect) +
           "/graphql?query=x'");
  EXPECT_EQ(a.status, 301);
  EXPECT_TRUE(a.Has("Location: https://example.com/graphql?query=x")) << a.head;
}

// An open client connection to the old port does not hold up the move.
TEST(Proxy, FrontEndMovesToANewPortWhileAClientHoldsAConnection) {
  Proxy p;
  // Both ports are fixed in the documents, so the second document asks for a different address and
  // the listener has to move.
  int first = FreePort();
  p.Start(R"([{"host": "127.0.0.1", "port": )" + std::to_string(first) + "}]");
  ASSERT_EQ(p.port, first);

  // A raw socket is used because a curl process would close its connection on exiting. HTTP/1.1
  // connections persist by default, so this one stays open and idle after the answer.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(first);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  std::string request =
      std::string("POST /graphql HTTP/1.1\r\nHost: x\r\n") +
      "Content-Type: application/json\r\nContent-Length: " + std::to_string(strlen(kHello)) +
      "\r\n\r\n" + kHello;
  ASSERT_EQ(write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
  std::string got = ReadUntil(fd, [](const std::string& s) {
    return s.find("{\"data\":{\"hello\":\"world\"}}\n") != std::string::npos;
  });
  ASSERT_NE(got.find("200 OK"), std::string::npos) << got;

  int second = FreePort();
  // The clock starts before the signal, so the time measured below includes applying the document.
  auto moved = std::chrono::steady_clock::now();
  p.Reconfigure(R"([{"host": "127.0.0.1", "port": )" + std::to_string(second) + "}]");
  p.port = second;
  Answer answer;
  // Until the new port listens, curl is refused and the status stays 0.
  for (int i = 0; i < 100 && answer.status != 200; ++i) {
    std::this_thread::sleep_for(50ms);
    answer = p.Post(kHello);
  }
  EXPECT_EQ(answer.status, 200);
  // The idle connection on the old port is closed, long before the 5-second limit.
  std::string rest = ReadUntil(
      fd, [](const std::string&) { return false; }, 4s);
  // The condition given to ReadUntil never holds, so it returns on the proxy's close or after 4 s.
  // In the second case this check fails, since the clock was started earlier still.
  EXPECT_LT(std::chrono::steady_clock::now() - moved, 4s);
  close(fd);
  p.port = first;
  // Status 0 means that no answer came, so the old port no longer serves.
  EXPECT_EQ(Curl(p.URL("/.well-known/lorvan/vorund-health")).status, 0);
}

// The lines of a log file once it has at least `n` of them (or after 5 s), each parsed.
std::vector<platform::json::Map> LogLines(const std::string& path, size_t n) {
  std::vector<platform::json::Map> out;
  for (const std::string& line : FileLines(path, n)) {
    auto v = platform::json::Parse(line);
    EXPECT_TRUE(v.ok() && v->IsMap()) << line;
    if (v.ok() && v->IsMap()) out.push_back(v->AsMap());
  }
  return out;
}

// A map entry as JSON text ("" when absent), with the "time" key of a line removed.
std::string JSONOf(const platform::json::Map& m, const std::string& key = "") {
  // With an empty key the whole line is returned. The time differs from run to run, so it is
  // erased, in a copy since the caller's map still needs it.
  platform::json::Map copy = m;
  copy.Erase("time");
  const platform::json::Value* v = key.empty() ? nullptr : copy.Find(key);
  if (!key.empty() && !v) return "";
  auto text = platform::json::ToJSON(key.empty() ? platform::json::Value(copy) : *v);
  return text.ok() ? *text : "";
}

// The query text the origin received last (for a list, that of position `i`).
std::string OriginQueryText(const Proxy& p, int i = -1) {
  auto last = platform::json::Parse(
      Shell("curl -s --noproxy '*' http://127.0.0.1:" + std::to_string(p.origin_port) + "/last"));
  if (!last.ok() || !last->IsMap()) return "";
  // The origin reports the body it received as a string, so the JSON in it takes a second parse.
  auto body = platform::json::Parse(last->AsMap().Find("body")->AsString());
  if (!body.ok()) return "";
  const platform::json::Value& q = i < 0 ? *body : body->AsList().at(static_cast<size_t>(i));
  return q.AsMap().Find("query")->AsString();
}

TEST(Proxy, RequestAndQueryLogsToFiles) {
  Proxy p;
  const std::string requests = p.dir.path + "/requests.log", queries = p.dir.path + "/queries.log";
  p.logging = R"({"level": "debug", "request": {"destination": ")" + requests +
              R"(", "requestHeaders": ["User-Agent", "x-missing"],)"
              R"( "responseHeaders": ["cache-control"]}, "query": {"destination": ")" +
              queries + R"(", "requestHeaders": ["X-Client"], "responseHeaders": ["x-extra"]}})";
  // Over TLS: the single request comes over HTTP/1.1, the list over HTTP/2.
  std::string cert = p.dir.path + "/cert.pem", key = p.dir.path + "/key.pem";
  Shell(
      "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 -addext "
      "subjectAltName=IP:127.0.0.1 -keyout " +
      key + " -out " + cert + " 2>/dev/null");
  p.Start(R"([{"host": "127.0.0.1", "tls": {"certificateFile": ")" + cert + R"(", "keyFile": ")" +
          key + R"("}}])");
  // "Cache-Control: no-cache" keeps the answers from any response cache: every answer is fresh.
  const std::string headers = "--cacert " + cert +
                              " -A 'e2e <agent>' -H 'X-Client: c1' -H 'X-Origin-X-Extra: yes' "
                              "-H 'Cache-Control: no-cache' -H 'Content-Type: application/json' ";
  const std::string url = p.URL("/graphql", "https");

  // Over TLS curl would negotiate HTTP/2 if it could, so HTTP/1.1 has to be asked for.
  Answer a = Curl(headers + "--http1.1 --data-binary '" +
                  R"({"query": "query Greet { hello }", "operationName": "Greet"})" + "' " + url);
  ASSERT_EQ(a.status, 200) << a.body;
  // The origin keeps the last request alone, so its text is fetched before the next one is sent.
  // The same goes for the two queries of the list below.
  const std::string single = OriginQueryText(p);
  a = Curl(headers + "--http2 --data-binary '" +
           R"([{"query": "{ hello }"}, {"query": "{ user(id: 7) { name } }"}])" + "' " + url);
  ASSERT_EQ(a.head.rfind("http/2 200", 0), 0u) << a.head;
  const std::string first = OriginQueryText(p, 0), second = OriginQueryText(p, 1);
  ASSERT_FALSE(single.empty());
  EXPECT_EQ(
      Curl("--cacert " + cert + " " + p.URL("/.well-known/lorvan/vorund-health", "https")).status,
      200);

  // One request line per request but the health check.
  std::vector<platform::json::Map> r = LogLines(requests, 2);
  ASSERT_EQ(r.size(), 2u);
  const std::string host = "127.0.0.1:" + std::to_string(p.port);
  for (size_t i = 0; i < r.size(); ++i) {
    std::string request = JSONOf(r[i], "request");
    // The client's port is different in each run, so the text is checked in two parts around it.
    // x-missing is configured but was not sent, and the line leaves it out.
    EXPECT_EQ(request.rfind(R"({"client":"127.0.0.1:)", 0), 0u) << request;
    EXPECT_NE(request.find(R"(","headers":{"User-Agent":"e2e \u003cagent\u003e"},"host":")" + host +
                           R"(","method":"POST","path":"/graphql"})"),
              std::string::npos)
        << request;
  }
  EXPECT_EQ(JSONOf(r[0], "response"),
            R"({"headers":{"cache-control":"max-age=60, public"},"status":200})");
  EXPECT_EQ(JSONOf(r[1], "response"),
            R"({"headers":{"cache-control":"max-age=10, private"},"status":200})");

  // One query line per query, with the text the origin received and the answer's cache hints.
  std::vector<platform::json::Map> q = LogLines(queries, 3);
  // One line for the single request and two for the list.
  ASSERT_EQ(q.size(), 3u);
  auto quoted = [](const std::string& text) {
    // Encodes the text with the program's own writer, so quotes and line breaks are escaped as in
    // JSON.
    return platform::json::ToJSON(platform::json::Value(text)).value();
  };
  // The lifetime is in nanoseconds: 60 s is 60000000000 and 10 s is 10000000000. Policy 1 goes
  // with the public answer and 2 with the private one. The last two braces close the response and
  // the whole line.
  auto response = [](const std::string& max_age, const std::string& policy) {
    return R"(,"response":{"cacheHints":true,"cacheHit":false,"cacheMaxAge":)" + max_age +
           R"(,"cachePolicy":)" + policy +
           R"(,"headers":{"x-extra":"yes"},"status":200,"tracing":true}})";
  };
  // The single request has an operation name and no batchIndex; the list entries below have it the
  // other way round.
  EXPECT_EQ(JSONOf(q[0]), R"({"query":{"headers":{"X-Client":"c1"},"operation":"Greet","query":)" +
                              quoted(single) + "}" + response("60000000000", "1"));
  EXPECT_EQ(JSONOf(q[1]), R"({"query":{"batchIndex":0,"headers":{"X-Client":"c1"},"query":)" +
                              quoted(first) + "}" + response("60000000000", "1"));
  EXPECT_EQ(JSONOf(q[2]), R"({"query":{"batchIndex":1,"headers":{"X-Client":"c1"},"query":)" +
                              quoted(second) + "}" + response("10000000000", "2"));
  // The lines of one batch share their time.
  EXPECT_EQ(q[1].Find("time")->AsString(), q[2].Find("time")->AsString());
}

TEST(Proxy, TerminateLetsARunningRequestFinish) {
  Proxy p;
  p.Start(R"([{"host": "127.0.0.1"}])");
  Answer slow;
  std::thread client([&] { slow = p.Post(R"({"query": "{ slow(ms: 1500) }"})"); });
  // The request takes 1500 ms, so after 500 ms it should be running, with about a second left when
  // the signal arrives.
  std::this_thread::sleep_for(500ms);
  p.vorund().Signal(SIGTERM);
  // The thread writes `slow`, so it must be joined before the answer is read.
  client.join();
  EXPECT_EQ(slow.status, 200);
  EXPECT_EQ(slow.body, "{\"data\":{\"slow\":\"slept\"}}\n");
  // Exit code 1 shows that the proxy ended by itself after SIGTERM; death by the signal would give
  // -1.
  EXPECT_EQ(p.vorund().Wait(), 1);
}

namespace cache {

// GraphQL requests the origin has answered.
int OriginCount(const Proxy& p) {
  auto v = platform::json::Parse(
      Shell("curl -s --noproxy '*' http://127.0.0.1:" + std::to_string(p.origin_port) + "/count"));
  if (!v.ok() || !v->IsMap()) return -1;
  return static_cast<int>(v->AsMap().Find("count")->AsNumber());
}

// Answers are stored by tasks of their own, after the answer has gone out.
void LetStoresFinish() { std::this_thread::sleep_for(300ms); }

const std::string kHelloHash = "001c3174e099bd72b729d0c0a529ba9f5a740c446e2a6e1d71b283cb84ec3065";

std::string Persisted(const std::string& hash, const std::string& text = "") {
  std::string body =
      R"({"extensions": {"persistedQuery": {"version": 1, "sha256Hash": ")" + hash + R"("}})";
  if (!text.empty()) body += R"(, "query": ")" + text + R"(")";
  return body + "}";
}

TEST(ProxyCache, CacheableAnswersComeFromTheCacheAndVaryOnRequestHeaders) {
  Proxy p;
  p.Start(R"([{"host": "127.0.0.1"}])");
  Answer first = p.Post(kHello);
  ASSERT_EQ(first.status, 200) << first.body;
  LetStoresFinish();
  Answer second = p.Post(kHello);
  EXPECT_EQ(second.status, 200);
  EXPECT_EQ(second.body, R"({"data":{"hello":"world"}}
)");
  EXPECT_TRUE(second.Has("Cache-Control: max-age=60, public")) << second.head;
  EXPECT_EQ(OriginCount(p), 1);
  // "Cache-Control: no-cache" goes to the origin.
  EXPECT_EQ(p.Post(kHello, "-H 'Cache-Control: no-cache'").status, 200);
  EXPECT_EQ(OriginCount(p), 2);

  // An answer that varies on Accept-Language: the next request with the same value is a hit,
  // one with another value is not.
  const std::string vary = "-H 'X-Origin-Vary: accept-language' ";
  const std::string user = R"({"query": "{ hello uncached }"})";
  EXPECT_EQ(p.Post(R"({"query": "{ hello fraction }"})", vary + "-H 'Accept-Language: de'").status,
            200);
  LetStoresFinish();
  EXPECT_EQ(OriginCount(p), 3);
  EXPECT_EQ(p.Post(R"({"query": "{ hello fraction }"})", "-H 'Accept-Language: de'").status, 200);
  EXPECT_EQ(OriginCount(p), 3);
  EXPECT_EQ(p.Post(R"({"query": "{ hello fraction }"})", "-H 'Accept-Language: fr'").status, 200);
  EXPECT_EQ(OriginCount(p), 4);
  // Every key now holds the header's value: the earlier entry without it is not found.
  EXPECT_EQ(p.Post(kHello, "-H 'Accept-Language: de'").status, 200);
  EXPECT_EQ(OriginCount(p), 5);
}

TEST(ProxyCache, PersistedQueryRoundTrip) {
  Proxy p;
  p.Start(R"([{"host": "127.0.0.1"}])");
  Answer missing = p.Post(Persisted(kHelloHash));
  EXPECT_EQ(missing.status, 200);
  EXPECT_EQ(missing.body, R"({"errors":[{"message":"PersistedQueryNotFound"}]}
)");
  EXPECT_TRUE(missing.Has("Cache-Control: private, no-store")) << missing.head;
  // A text whose digest differs from its hash is refused and not stored.
  Answer mismatch = p.Post(Persisted(std::string(64, 'a'), "{ hello }"));
  EXPECT_EQ(mismatch.status, 400) << mismatch.body;
  EXPECT_EQ(p.Post(Persisted(std::string(64, 'a'))).body,
            R"({"errors":[{"message":"PersistedQueryNotFound"}]}
)");
  EXPECT_EQ(OriginCount(p), 0);

  EXPECT_EQ(p.Post(Persisted(kHelloHash, "{ hello }"), "-H 'Cache-Control: no-cache'").body,
            R"({"data":{"hello":"world"}}
)");
  LetStoresFinish();
  Answer loaded = p.Post(Persisted(kHelloHash), "-H 'Cache-Control: no-cache'");
  EXPECT_EQ(loaded.status, 200);
  EXPECT_EQ(loaded.body, R"({"data":{"hello":"world"}}
)");
  EXPECT_EQ(OriginCount(p), 2);
  EXPECT_EQ(OriginQueryText(p), "{hello}");
  // Over GET as well.
  Answer get =
      Curl(p.URL("/graphql?extensions=%7B%22persistedQuery%22%3A%7B%22version%22%3A1%2C%"
                 "22sha256Hash%22%3A%22" +
                 kHelloHash + "%22%7D%7D"));
  EXPECT_EQ(get.body, R"({"data":{"hello":"world"}}
)");
}

TEST(ProxyCache, ProxiesShareMemcachedAndLiveThroughItsRestart) {
  platform::memcache::testing::Memcached mc;
  ASSERT_TRUE(mc.running());
  Proxy a, b;
  const std::string stores =
      R"( "stores": [{"name": "mc", "memcache": {"url": [")" + mc.address() +
      R"("], "timeout": "200ms"}}],)"
      R"( "queryCache": {"publicFullQueryStore": "mc"}, "persistedQueries": {"store": "mc"},)";
  a.extra = b.extra = stores;
  a.logging =
      R"({"level": "debug", "format": "JSON", "destination": ")" + a.dir.path + R"(/process.log"})";
  a.Start(R"([{"host": "127.0.0.1"}])");
  b.Start(R"([{"host": "127.0.0.1"}])");

  EXPECT_EQ(a.Post(kHello).status, 200);
  EXPECT_EQ(a.Post(Persisted(kHelloHash, "{ hello }"), "-H 'Cache-Control: no-cache'").status, 200);
  LetStoresFinish();
  EXPECT_EQ(b.Post(kHello).body, R"({"data":{"hello":"world"}}
)");
  EXPECT_EQ(OriginCount(b), 0);
  EXPECT_EQ(b.Post(Persisted(kHelloHash), "-H 'Cache-Control: no-cache'").body,
            R"({"data":{"hello":"world"}}
)");
  EXPECT_EQ(OriginCount(b), 1);

  // Without memcached every answer comes from the origin, with a warning.
  mc.Kill();
  const int before = OriginCount(a);
  Answer down = a.Post(kHello);
  EXPECT_EQ(down.status, 200);
  EXPECT_EQ(down.body, R"({"data":{"hello":"world"}}
)");
  EXPECT_EQ(OriginCount(a), before + 1);
  Answer persisted = a.Post(Persisted(kHelloHash));
  EXPECT_EQ(persisted.body, R"({"errors":[{"message":"PersistedQueryNotFound"}]}
)");
  LetStoresFinish();
  std::vector<std::string> warnings;
  for (const platform::json::Map& line : LogLines(a.dir.path + "/process.log", 1)) {
    if (line.Find("level")->AsString() == "warning")
      warnings.push_back(line.Find("msg")->AsString());
  }
  EXPECT_NE(std::find(warnings.begin(), warnings.end(), "Error reading from query cache."),
            warnings.end());
  EXPECT_NE(std::find(warnings.begin(), warnings.end(), "Error processing persisted queries"),
            warnings.end());

  // Back again (empty): the next answer is stored and then served from it.
  mc.Start();
  ASSERT_TRUE(mc.running());
  EXPECT_EQ(a.Post(kHello).status, 200);
  LetStoresFinish();
  const int stored = OriginCount(a);
  EXPECT_EQ(a.Post(kHello).body, R"({"data":{"hello":"world"}}
)");
  EXPECT_EQ(OriginCount(a), stored);
}

}  // namespace cache

}  // namespace
}  // namespace vorund::e2e
