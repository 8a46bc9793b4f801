// The built program in front of Lambda origins: the loopback Invoke stand-in of tests/lambda
// (botocore checks every signature), reached through AWS_ENDPOINT_URL_LAMBDA, driven by curl.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/json/reader.h"
#include "tests/lambda/invoke_peer.h"

namespace vorund::e2e {
namespace {

using namespace std::chrono_literals;
using vorund::testing::InvokePeer;
using vorund::testing::Text;

std::string Shell(const std::string& command) {
  std::string out;
  FILE* f = popen(command.c_str(), "r");
  if (!f) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  pclose(f);
  return out;
}

struct Answer {
  int status = 0;
  std::string head;  // lower-cased
  std::string body;
};

Answer Curl(const std::string& args) {
  std::string out = Shell("curl -s -i --noproxy '*' --max-time 20 -H 'Expect:' " + args);
  Answer a;
  size_t end = out.find("\r\n\r\n");
  if (end == std::string::npos) return a;
  for (char c : out.substr(0, end)) a.head.push_back(static_cast<char>(std::tolower(c)));
  a.body = out.substr(end + 4);
  size_t sp = out.find(' ');
  if (sp != std::string::npos) a.status = std::atoi(out.c_str() + sp + 1);
  return a;
}

// The proxy with one Lambda origin per function, each under the path /<function>.
class LambdaProxy {
 public:
  explicit LambdaProxy(const std::vector<std::pair<std::string, std::string>>& functions) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vorund-e2e-XXXXXX").string();
    dir_ = ::mkdtemp(tmpl.data());
    std::string origins, map;
    for (const auto& [function, extra] : functions) {
      const bool forged = function == "forged";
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
    const std::string config = dir_ + "/vorund.json";
    std::ofstream(config) << R"({"logging": {"level": "debug"}, "reporting": {"disabled": true},)"
                          << R"( "origins": [)" << origins << "],"
                          << R"( "frontends": [{"host": "127.0.0.1", "endpointMap": {)" << map
                          << "}}]}";
    // The child gets this process's environment, with the endpoint on loopback, no proxies and
    // no metadata service.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string_view v(*e);
      if (v.find("_proxy=") != v.npos || v.find("_PROXY=") != v.npos || v.rfind("AWS_", 0) == 0) {
        continue;
      }
      env.emplace_back(v);
    }
    env.push_back("AWS_EC2_METADATA_DISABLED=true");
    env.push_back("AWS_ENDPOINT_URL_LAMBDA=" + peer.Endpoint());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv = {std::string(VORUND_BINARY_DIR) + "/vorund", "-config", config,
                                     "-listening-reporter-fd=3", "-config-reload-file=1h"};
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    int rep[2];
    EXPECT_EQ(pipe2(rep, O_CLOEXEC), 0);
    const int log = ::open((dir_ + "/log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, rep[1], 3);
    posix_spawn_file_actions_adddup2(&actions, log, 1);
    posix_spawn_file_actions_adddup2(&actions, log, 2);
    EXPECT_EQ(posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(rep[1]);
    close(log);
    std::string report;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (report.find('}') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{rep[0], POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char buf[256];
      ssize_t n = read(rep[0], buf, sizeof buf);
      if (n <= 0) break;
      report.append(buf, static_cast<size_t>(n));
    }
    close(rep[0]);
    Result<platform::json::Value> v = platform::json::Parse(report);
    if (v.ok() && v->IsMap() && v->AsMap().Find("port") != nullptr) {
      port = static_cast<int>(v->AsMap().Find("port")->AsNumber());
    }
    EXPECT_GT(port, 0) << report << Log();
  }
  ~LambdaProxy() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string URL(const std::string& path) const {
    return "'http://127.0.0.1:" + std::to_string(port) + path + "'";
  }
  Answer Post(const std::string& path, const std::string& body) const {
    return Curl("-H 'Content-Type: application/json' --data-binary '" + body + "' " + URL(path));
  }
  std::string Log() const {
    std::ifstream in(dir_ + "/log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The payload the stand-in received last.
  platform::json::Map LastPayload() const {
    std::vector<platform::json::Map> seen = peer.Requests();
    if (seen.empty()) return {};
    Result<platform::json::Value> v = platform::json::Parse(Text(seen.back(), "payload"));
    return v.ok() && v->IsMap() ? v->AsMap() : platform::json::Map();
  }

  InvokePeer peer;
  int port = 0;

 private:
  std::string dir_;
  pid_t pid_ = -1;
};

constexpr const char* kHello = R"({"query": "{ hello }"})";

TEST(LambdaProxy, GraphQLModeAnswersAndFailureRows) {
  LambdaProxy p({{"echo", ""}, {"created", ""}, {"gzip", ""}, {"br", ""}, {"notobject", ""},
                 {"forged", ""}, {"hang", R"(, "requestTimeout": "500ms")"}});

  // The function got the normalised query in an API-Gateway payload and answered it.
  Answer a = p.Post("/echo", kHello);
  EXPECT_EQ(a.status, 200) << a.head << p.Log();
  const platform::json::Map payload = p.LastPayload();
  EXPECT_EQ(Text(payload, "httpMethod"), "POST");
  EXPECT_EQ(Text(payload, "body"), R"({"query":"{hello}"})");
  EXPECT_EQ(payload.Find("path"), nullptr);
  EXPECT_NE(a.body.find(R"("payload":)"), std::string::npos) << a.body;
  EXPECT_TRUE(p.peer.Requests().back().Find("signed")->AsBool());

  struct Case {
    std::string path;
    int status;
    std::string body;
  };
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
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  }
  // The reasons are in the log, the secret never.
  const std::string log = p.Log();
  EXPECT_NE(log.find("Unsupported Content-Encoding br"), std::string::npos);
  EXPECT_NE(log.find("InvalidSignatureException"), std::string::npos);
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
  EXPECT_EQ(Text(payload.Find("queryStringParameters")->AsMap(), "a"), "2");
  EXPECT_TRUE(payload.Find("isBase64Encoded")->AsBool());
  EXPECT_EQ(payload.Find("body"), nullptr);
  EXPECT_EQ(Text(payload.Find("headers")->AsMap(), "X-Lorvan-Vorund").rfind("http-proxy", 0), 0u);
  EXPECT_NE(a.head.find("\nset-cookie: sid=from-function\r"), std::string::npos) << a.head;

  // A PUT with a JSON body: the body as text.
  a = Curl("-X PUT -H 'Content-Type: application/json' --data-binary '{\"k\": 1}' " +
           p.URL("/echo"));
  EXPECT_EQ(a.status, 200);
  payload = p.LastPayload();
  EXPECT_EQ(Text(payload, "body"), "{\"k\": 1}");
  EXPECT_FALSE(payload.Find("isBase64Encoded")->AsBool());

  a = Curl(p.URL("/nobody"));
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "");
  EXPECT_NE(a.head.find("\nx-empty: 1\r"), std::string::npos) << a.head;

  a = Curl(p.URL("/forged"));
  EXPECT_EQ(a.status, 502);
  EXPECT_EQ(a.body, "Bad gateway\n");
}

}  // namespace
}  // namespace vorund::e2e
