// The built program in front of Lambda origins: the loopback Invoke stand-in of tests/lambda
// (botocore checks every signature), reached through AWS_ENDPOINT_URL_LAMBDA, driven by curl.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/json/reader.h"
#include "tests/e2e/e2e_support.h"
#include "tests/lambda/invoke_peer.h"

namespace vorund::e2e {
namespace {

using namespace std::chrono_literals;
using vorund::testing::InvokePeer;
using vorund::testing::Text;

// The proxy with one Lambda origin per function, each under the path /<function>.
class LambdaProxy {
 public:
  // Builds the configuration text, writes it and waits for the child to report its port. `extra`
  // is pasted as raw JSON after the "lambda" object, so it is either empty or starts with a comma,
  // as in `, "requestTimeout": "500ms"`.
  explicit LambdaProxy(const std::vector<std::pair<std::string, std::string>>& functions) {
    std::string origins, map;
    for (const auto& [function, extra] : functions) {
      // "forged" names echo's ARN and the right key id but signs with a wrong secret, so the
      // signature is the only thing that can make it fail.
      const bool forged = function == "forged";
      // Both strings grow in step, so one emptiness test places the commas of both.
      if (!origins.empty()) {
        origins += ",";
        map += ",";
      }
      origins += R"({"name": ")" + function +
                 R"(", "lambda": {"functionArn": "arn:aws:lambda:eu-west-1:1:function:)" +
                 (forged ? std::string("echo") : function) + R"(", "awsAccessKeyId": ")" +
                 InvokePeer::kAccessKey + R"(", "awsSecretAccessKey": ")" +
                 (forged ? "forged" : InvokePeer::kSecret) + R"("})" + extra + "}";
      map += "\"/" + function + "\": \"" + function + "\"";
    }
    const std::string config = dir_.path + "/vorund.json";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the child starts and reads it.
    std::ofstream(config) << R"({"logging": {"level": "debug"}, "reporting": {"disabled": true},)"
                          << R"( "origins": [)" << origins << "],"
                          << R"( "frontends": [{"host": "127.0.0.1", "endpointMap": {)" << map
                          << "}}]}";
    // No AWS settings of this process reach the child: the endpoint is the loopback stand-in.
    vorund_ = std::make_unique<Child>(
        std::vector<std::string>{BinaryDir() + "/vorund", "-config", config,
                                 "-listening-reporter-fd=3", "-config-reload-file=1h"},
        ChildOptions()
            .ReportPipe()
            .OutputFile(dir_.path + "/log")
            .DropEnv("AWS_")
            .AddEnv("AWS_ENDPOINT_URL_LAMBDA=" + peer.Endpoint()));
    // Blocks until the child reports its listener or the time runs out; an empty report gives port
    // 0 and fails the check below, which prints the log.
    const std::string report = vorund_->Report();
    port = PortOf(report);
    EXPECT_GT(port, 0) << report << Log();
  }
  // The single quotes are for the shell that runs curl: without them the `&` in `/echo?a=1&a=2`
  // would end the command. `path` itself must hold no single quote.
  std::string URL(const std::string& path) const {
    return "'http://127.0.0.1:" + std::to_string(port) + path + "'";
  }
  // `body` also sits in single quotes, so it must not contain one; curl makes the request a POST
  // because it carries data.
  Answer Post(const std::string& path, const std::string& body) const {
    return Curl("-H 'Content-Type: application/json' --data-binary '" + body + "' " + URL(path));
  }
  std::string Log() const { return ReadFile(dir_.path + "/log"); }
  // The payload the stand-in received last.
  platform::json::Map LastPayload() const {
    // A recorded request holds its payload as JSON text, which is parsed here; no request yet, or
    // text that is not an object, gives an empty map.
    std::vector<platform::json::Map> seen = peer.Requests();
    if (seen.empty()) return {};
    Result<platform::json::Value> v = platform::json::Parse(Text(seen.back(), "payload"));
    return v.ok() && v->IsMap() ? v->AsMap() : platform::json::Map();
  }

  InvokePeer peer;
  int port = 0;

 private:
  TempDir dir_;
  std::unique_ptr<Child> vorund_;
};

// The spaces matter: the function is expected to receive `{hello}`, which shows that the query was
// normalised.
constexpr const char* kHello = R"({"query": "{ hello }"})";

TEST(LambdaProxy, GraphQLModeAnswersAndFailureRows) {
  LambdaProxy p({{"echo", ""}, {"created", ""}, {"gzip", ""}, {"br", ""}, {"notobject", ""},
                 {"forged", ""}, {"hang", R"(, "requestTimeout": "500ms")"}});

  // The function got the normalised query in an API-Gateway payload and answered it.
  Answer a = p.Post("/echo", kHello);
  EXPECT_EQ(a.status, 200) << a.head << p.Log();
  // Taken before the table below runs, since each later invocation becomes the last payload.
  const platform::json::Map payload = p.LastPayload();
  EXPECT_EQ(Text(payload, "httpMethod"), "POST");
  EXPECT_EQ(Text(payload, "body"), R"({"query":"{hello}"})");
  // Only pass-through payloads carry a path; HTTPModePassThrough checks the opposite.
  EXPECT_EQ(payload.Find("path"), nullptr);
  EXPECT_NE(a.body.find(R"("payload":)"), std::string::npos) << a.body;
  EXPECT_TRUE(p.peer.Requests().back().Find("signed")->AsBool());

  struct Case {
    std::string path;
    int status;
    std::string body;
  };
  // All four failures give the client the same body, so the causes are looked for in the log
  // afterwards.
  const Case cases[] = {
      {"/created", 201, "{\"data\":{\"created\":true}}\n"},
      {"/gzip", 200, "{\"data\":{\"gz\":true}}\n"},
      {"/br", 500, "{\"errors\":[{\"message\":\"Internal error\"}]}\n"},
      {"/notobject", 500, "{\"errors\":[{\"message\":\"Internal error\"}]}\n"},
      {"/forged", 500, "{\"errors\":[{\"message\":\"Internal error\"}]}\n"},
      {"/hang", 500, "{\"errors\":[{\"message\":\"Internal error\"}]}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto start = std::chrono::steady_clock::now();
    a = p.Post(c.path, kHello);
    EXPECT_EQ(a.status, c.status) << a.head;
    EXPECT_EQ(a.body, c.body);
    // Chiefly for /hang: its 500ms timeout has to cut the call short, and 5s leaves room for a
    // slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  }
  // The reasons are in the log, the secret never.
  const std::string log = p.Log();
  EXPECT_NE(log.find("Unsupported Content-Encoding br"), std::string::npos);
  EXPECT_NE(log.find("InvalidSignatureException"), std::string::npos);
  // The child was given this secret in its configuration and logs at debug level, so a printed
  // configuration or request would show up here.
  EXPECT_EQ(log.find(InvokePeer::kSecret), std::string::npos);
}

TEST(LambdaProxy, HTTPModePassThrough) {
  LambdaProxy p({{"echo", ""}, {"nobody", ""}, {"forged", ""}});

  // A GET without a query is passed through: path, parameters, no body.
  Answer a = Curl(p.URL("/echo?a=1&a=2"));
  EXPECT_EQ(a.status, 200) << a.head << p.Log();
  platform::json::Map payload = p.LastPayload();
  EXPECT_EQ(Text(payload, "path"), "/echo");
  EXPECT_EQ(Text(payload, "httpMethod"), "GET");
  // Of a repeated parameter the last value is kept: `a=1&a=2` gives "2".
  EXPECT_EQ(Text(payload.Find("queryStringParameters")->AsMap(), "a"), "2");
  EXPECT_TRUE(payload.Find("isBase64Encoded")->AsBool());
  EXPECT_EQ(payload.Find("body"), nullptr);
  // `rfind(..., 0) == 0` is a prefix test, as more text may follow the mode.
  EXPECT_EQ(Text(payload.Find("headers")->AsMap(), "X-Lorvan-Vorund").rfind("http-proxy", 0), 0u);
  // The head is lower-cased, and the `\n` and `\r` around the text make it match a whole header
  // line.
  EXPECT_NE(a.head.find("\nset-cookie: sid=from-function\r"), std::string::npos) << a.head;

  // A PUT with a JSON body: the body as text.
  a = Curl("-X PUT -H 'Content-Type: application/json' --data-binary '{\"k\": 1}' " +
           p.URL("/echo"));
  EXPECT_EQ(a.status, 200);
  payload = p.LastPayload();
  // The space after the colon survives: this body is forwarded as it came, not rewritten like a
  // GraphQL query.
  EXPECT_EQ(Text(payload, "body"), "{\"k\": 1}");
  EXPECT_FALSE(payload.Find("isBase64Encoded")->AsBool());

  a = Curl(p.URL("/nobody"));
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "");
  EXPECT_NE(a.head.find("\nx-empty: 1\r"), std::string::npos) << a.head;

  a = Curl(p.URL("/forged"));
  // The same signature failure that gives a GraphQL client a 500 with a JSON error is a plain-text
  // 502 here.
  EXPECT_EQ(a.status, 502);
  EXPECT_EQ(a.body, "Bad gateway\n");
}

}  // namespace
}  // namespace vorund::e2e
