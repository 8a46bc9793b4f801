// The HTTP origin against a real GraphQL server: the Node origin of tests/node, built on the
// graphql package, started on a free port of 127.0.0.1.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "origin/http_origin.h"
#include "origin/test_util.h"

// POSIX leaves the declaration of this variable to the program. It is handed to posix_spawnp so
// that the child runs with this process's environment.
extern char** environ;

namespace vorund::origin {
namespace {

using namespace std::chrono_literals;
using testing::BatchOf;
using testing::FirstError;
using testing::OriginOf;
using testing::QueryOn;

// The environment variable wins over the path compiled in, so a built test can run against a
// source tree in another place.
std::string SourceDir() {
  const char* dir = std::getenv("VORUND_SOURCE_DIR");
  return dir != nullptr ? dir : VORUND_SOURCE_DIR;
}

// `node origin.js` with its standard output read until it names its port; ended by SIGTERM.
class GraphQLServer {
 public:
  // Returns once the server has named its port or the wait is over. When an early return is taken,
  // the members keep their initial values and the destructor has nothing to end or close.
  GraphQLServer() {
    const std::string dir = SourceDir() + "/tests/node";
    if (!std::filesystem::exists(dir + "/node_modules/graphql")) {
      ADD_FAILURE() << "tests/node/node_modules is missing: run scripts/setup";
      return;
    }
    // The server ends when its standard input closes, so it gets a pipe that lives as long as
    // this object.
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    // The child must not keep this side's ends. With in[1] open in the child itself, its standard
    // input would never reach end of file.
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string script = dir + "/origin.js";
    char* argv[] = {const_cast<char*>("node"), const_cast<char*>(script.c_str()), nullptr};
    // The pid is not specified after a failed spawn, so it is set back to -1 to keep the
    // destructor from signalling some other process.
    if (posix_spawnp(&pid_, "node", &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    // While this process held a write end, reading would not report end of file if the server died
    // early.
    close(out[1]);
    in_ = in[1];
    out_ = out[0];
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (text.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{out_, POLLIN, 0};
      // Waits at most 100ms at a time, so the 20s deadline is looked at again even when the server
      // stays silent.
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[128];
      const ssize_t n = read(out_, buf, sizeof buf);
      // End of file or an error: no port will come any more, so the rest of the deadline is not
      // waited out.
      if (n <= 0) break;
      text.append(buf, static_cast<size_t>(n));
    }
    // {"port": N}
    const size_t colon = text.find(':');
    // For {"port": 4321} the text behind the colon is " 4321}"; atoi skips the blank and stops at
    // the brace. Without a colon port_ stays 0, which is reported below.
    if (colon != std::string::npos) port_ = std::atoi(text.c_str() + colon + 1);
    EXPECT_NE(port_, 0) << "the origin did not name its port: " << text;
  }
  ~GraphQLServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status;
      // Collects the ended child, which would otherwise remain as a zombie until the test program
      // exits.
      waitpid(pid_, &status, 0);
    }
    if (out_ >= 0) close(out_);
    if (in_ >= 0) close(in_);
  }
  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_) + "/graphql"; }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  int port_ = 0;
};

// GoogleTest builds a new fixture for each test, so each one starts and ends its own server.
class NodeOriginTest : public testing::ProxyFreeTest {
 protected:
  GraphQLServer server_;
};

// Follows one or two member names into the data: for {"user":{"id":"1"}}, "user" and "id" give
// "1". A missing member or a value that is not a string gives "", so a wrong answer fails the
// comparison instead of crashing.
std::string Text(const graphql::Response& r, std::string_view path1, std::string_view path2 = "") {
  const auto* v = r.Data.Find(path1);
  if (v != nullptr && !path2.empty()) v = v->IsMap() ? v->AsMap().Find(path2) : nullptr;
  return v != nullptr && v->IsString() ? v->AsString() : std::string();
}

TEST_F(NodeOriginTest, AnswersSingleQueriesAndListsWhetherSplitOrNot) {
  for (const bool supports_batch : {false, true}) {
    std::shared_ptr<Origin> origin = NewHTTPOrigin(
        OriginOf(std::string(R"({"supportsBatch": )") + (supports_batch ? "true" : "false") +
                 R"(, "http": {"url": ")" + server_.URL() + R"("}})"),
        "1.0");
    graphql::ResponseBatch single = QueryOn(*origin, BatchOf({"{ hello }"}, false));
    EXPECT_EQ(single.Code, 200);
    ASSERT_EQ(single.Responses.size(), 1u);
    EXPECT_EQ(Text(*single.Responses[0], "hello"), "world");
    EXPECT_EQ(single.Responses[0]->CacheMaxAge, 60s);

    // The third query fails in its resolver. Its error must stay in the third response, with the
    // other two intact and the status still 200, both when the list is split and when it is sent
    // whole.
    graphql::ResponseBatch list = QueryOn(
        *origin,
        BatchOf({R"({ user(id: "1") { id } })", R"({ user(id: "2") { id } })", "{ fails }"}, true));
    EXPECT_EQ(list.Code, 200) << supports_batch;
    ASSERT_EQ(list.Responses.size(), 3u);
    EXPECT_EQ(Text(*list.Responses[0], "user", "id"), "1");
    EXPECT_EQ(Text(*list.Responses[1], "user", "id"), "2");
    ASSERT_EQ(list.Responses[2]->ParsedErrors.size(), 1u);
    EXPECT_EQ(list.Responses[2]->ParsedErrors[0].Message, "resolver failed");
  }
}

TEST_F(NodeOriginTest, TheOriginsStatusAndCachingHeadersReachTheBatch) {
  std::shared_ptr<Origin> origin = NewHTTPOrigin(
      OriginOf(R"({"requestTimeout": "5s", "http": {"url": ")" + server_.URL() + R"("}})"), "");
  auto batch = BatchOf({"{ hello }"}, false);
  auto header = std::make_shared<platform::Header>();
  // These two request headers make the test server answer with the given Cache-Control and status.
  header->Set("X-Origin-Cache-Control", "no-store");
  header->Set("X-Origin-Status", "500");
  batch->Header = header;
  graphql::ResponseBatch answer = QueryOn(*origin, batch);
  EXPECT_EQ(answer.Code, 500);
  ASSERT_NE(answer.Header, nullptr);
  EXPECT_EQ(answer.Header->Get("Cache-Control"), "no-store");
  ASSERT_EQ(answer.Responses.size(), 1u);
  // The data is still read although the status is 500.
  EXPECT_EQ(Text(*answer.Responses[0], "hello"), "world");
  // The same query has a lifetime of 60s in the test above; "no-store" brings it down to zero.
  EXPECT_EQ(answer.Responses[0]->CacheMaxAge, 0s);
}

}  // namespace
}  // namespace vorund::origin
