// Sessions end to end: the built program in front of the Node GraphQL origin of tests/node, a
// token service on 127.0.0.1 (the stand-in of auth/) and a real memcached as the session store,
// driven by curl.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "auth/token_service_for_test.h"
#include "platform/json/reader.h"
#include "platform/memcache/memcached_for_test.h"

extern char** environ;

namespace vorund::e2e {
namespace {

using namespace std::chrono_literals;
using auth::testing::TokenService;
using platform::memcache::testing::Memcached;

std::string SourceDir() { return VORUND_SOURCE_DIR; }
std::string BinaryDir() { return VORUND_BINARY_DIR; }

// Reads from fd until `done` says so or the time runs out.
template <typename Done>
std::string ReadUntil(int fd, Done done, std::chrono::milliseconds timeout = 10s) {
  std::string out;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done(out) && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// A child process without proxy variables; stdin a pipe (closed at the end), stdout a pipe, fd
// 3 an optional pipe.
class Child {
 public:
  Child(std::vector<std::string> argv, bool report_pipe) {
    int in[2], out[2], rep[2] = {-1, -1};
    EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    if (report_pipe) {
      EXPECT_EQ(pipe2(rep, O_CLOEXEC), 0);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (report_pipe) posix_spawn_file_actions_adddup2(&actions, rep[1], 3);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
      std::string_view v(*e);
      if (v.find("_proxy=") != std::string_view::npos ||
          v.find("_PROXY=") != std::string_view::npos) {
        continue;
      }
      env_text.emplace_back(v);
    }
    env_text.emplace_back("AWS_EC2_METADATA_DISABLED=true");
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    EXPECT_EQ(posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    if (report_pipe) close(rep[1]);
    in_ = in[1];
    out_ = out[0];
    report_ = rep[0];
  }
  ~Child() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(in_);
    close(out_);
    if (report_ >= 0) close(report_);
  }
  std::string Line() {
    return ReadUntil(out_, [](const std::string& s) { return s.find('\n') != std::string::npos; });
  }
  std::string Report() {
    return ReadUntil(report_,
                     [](const std::string& s) { return s.find('}') != std::string::npos; });
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, report_ = -1;
};

int PortFrom(const std::string& json) {
  auto v = platform::json::Parse(json);
  if (!v.ok() || !v->IsMap()) return 0;
  const platform::json::Value* p = v->AsMap().Find("port");
  return p ? static_cast<int>(p->AsNumber()) : 0;
}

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
  std::string body;
};

// The lines of a file, waiting (a few seconds at most) until it has at least n.
std::vector<std::string> Lines(const std::string& path, size_t n) {
  std::vector<std::string> out;
  auto deadline = std::chrono::steady_clock::now() + 5s;
  do {
    out.clear();
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    if (out.size() >= n) break;
    std::this_thread::sleep_for(20ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return out;
}

// The origin, a memcached and the proxy with session authentication against `service`.
class SessionProxy {
 public:
  explicit SessionProxy(const TokenService& service)
      : origin_({"node", SourceDir() + "/tests/node/origin.js"}, false) {
    if (!std::filesystem::exists(SourceDir() + "/tests/node/node_modules/graphql")) {
      ADD_FAILURE() << "tests/node/node_modules is missing: run scripts/setup (npm ci)";
    }
    EXPECT_TRUE(memcached.running());
    const int origin_port = PortFrom(origin_.Line());
    EXPECT_GT(origin_port, 0);
    std::string tmpl = (std::filesystem::temp_directory_path() / "vorund-e2e-XXXXXX").string();
    EXPECT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    log = dir_ + "/vorund.log";
    queries = dir_ + "/queries.log";
    const std::string config = dir_ + "/vorund.json";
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
        true);
    port = PortFrom(vorund_->Report());
    EXPECT_GT(port, 0);
  }
  ~SessionProxy() {
    vorund_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  Answer Query(const std::string& token, const std::string& query = "{ hello }") const {
    const std::string out = Shell(
        "curl -s --noproxy '*' --max-time 20 -w '\\n%{http_code}' -H 'Content-Type: "
        "application/json' -H 'X-Session-Token: " +
        token + "' --data-binary '{\"query\": \"" + query +
        "\"}' http://127.0.0.1:" + std::to_string(port) + "/graphql");
    Answer a;
    const size_t nl = out.rfind('\n');
    if (nl == std::string::npos) return a;
    a.body = out.substr(0, nl);
    a.status = std::atoi(out.c_str() + nl + 1);
    return a;
  }

  Memcached memcached;
  std::string log;
  std::string queries;
  int port = 0;

 private:
  Child origin_;
  std::string dir_;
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
  for (const std::string& line : Lines(p.log, 1)) {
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
  for (const std::string& line : Lines(p.log, 1)) {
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
  EXPECT_EQ(Lines(p.queries, 3).size(), 3u);
}

}  // namespace
}  // namespace vorund::e2e
