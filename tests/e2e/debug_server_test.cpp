// The debug server of the built program: how it follows the debugServer section from one
// document to the next, a CPU profile taken under load and read by google-pprof, and the
// thread stacks it serves. Clients are curl, google-pprof and raw loopback sockets.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace vorund::e2e {
namespace {

using namespace std::chrono_literals;

constexpr const char* kDefaults =
    R"({"graphqlPaths": ["/graphql"], "originUrl": "http://127.0.0.1:9/graphql"})";

// "body status" of a curl request (status 000: no answer).
std::string Curl(int port, const std::string& path, const std::string& extra = "") {
  return Shell("curl -s --noproxy '*' --max-time 20 -w ' %{http_code}' " + extra +
               " 'http://127.0.0.1:" + std::to_string(port) + path + "' 2>/dev/null");
}
std::string Status(int port, const std::string& path = "/debug/pprof/") {
  const std::string answer = Curl(port, path);
  return answer.substr(answer.size() - 3);
}

// One kept-alive HTTP/1.1 connection.
class Connection {
 public:
  explicit Connection(int port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~Connection() { close(fd_); }
  // The answer's head and body to a GET, or "" when the connection is gone.
  std::string Get(const std::string& path) {
    if (!connected_) return "";
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n";
    if (send(fd_, request.data(), request.size(), MSG_NOSIGNAL) < 0) return "";
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
      const size_t head = got.find("\r\n\r\n");
      if (head != std::string::npos) {
        const size_t at = got.find("Content-Length: ");
        if (at != std::string::npos && got.size() >= head + 4 + std::stoul(got.substr(at + 16))) {
          return got;
        }
      }
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char buf[16384];
      const ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) return "";
      got.append(buf, static_cast<size_t>(n));
    }
    return "";
  }

 private:
  int fd_;
  bool connected_ = false;
};

// The built program with its log (standard output and error) in a file.
class Vorund {
 public:
  Vorund(const TempDir& dir, const std::string& document)
      : dir_(dir),
        log_(dir.path + "/log"),
        child_({BinaryDir() + "/vorund", "-config", dir.Write("vorund.json", document),
                "-config-reload-file=1h", "-defaults", kDefaults},
               ChildOptions().OutputFile(log_)) {}
  void Reconfigure(const std::string& document) {
    dir_.Write("vorund.json", document);
    child_.Signal(SIGHUP);
  }
  std::string Log() const { return ReadFile(log_); }
  // Waits (up to 10 s) until the log holds `text` `times` times.
  bool WaitForLog(const std::string& text, size_t times = 1) const {
    for (int i = 0; i < 500; ++i) {
      if (Count(text) >= times) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  size_t Count(const std::string& text) const {
    const std::string log = Log();
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }
  // The exit status, or -1 when it did not end in time.
  int Wait() { return child_.Wait(); }
  pid_t pid() const { return child_.pid(); }

 private:
  const TempDir& dir_;
  std::string log_;
  Child child_;
};

// A document with a front end on `frontend` and the given debugServer section ("" for none).
std::string Document(int frontend, const std::string& debug_server) {
  std::string doc = R"({"reporting": {"disabled": true}, "frontends": [{"host": "127.0.0.1",)"
                    R"( "port": )" +
                    std::to_string(frontend) + "}]";
  if (!debug_server.empty()) doc += R"(, "debugServer": )" + debug_server;
  return doc + "}";
}

std::string Address(int port) { return "address=\"127.0.0.1:" + std::to_string(port) + "\""; }

TEST(DebugServer, FollowsItsSectionFromDocumentToDocument) {
  TempDir dir;
  int in_use_fd = -1;
  const int p1 = FreePort(), in_use = FreePort(&in_use_fd), p3 = FreePort();
  const std::string p1_text = std::to_string(p1);
  Vorund vorund(dir, Document(FreePort(), R"({"port": )" + p1_text + "}"));
  ASSERT_TRUE(vorund.WaitForLog("Vorund proxy started.")) << vorund.Log();
  ASSERT_EQ(vorund.Count("msg=\"Started debug server.\" " + Address(p1)), 1u) << vorund.Log();
  Connection kept(p1);
  ASSERT_NE(kept.Get("/debug/pprof/cmdline").find("200 OK"), std::string::npos);

  struct Step {
    std::string name;
    std::string section;           // the document's debugServer section, "" for none
    bool applied;                  // the front end moves too: the whole document was applied
    std::vector<std::string> log;  // lines the step adds, each once
    int serving;                   // the debug server's port afterwards, 0 for none
    int refused;                   // a port that no longer serves, 0 for none
    bool kept_alive;               // the connection opened at the start still serves
  };
  const std::vector<Step> steps = {
      {"same address, host now spelled out", R"({"host": "127.0.0.1", "port": )" + p1_text + "}",
       true, {}, p1, 0, true},
      {"port in use", R"({"port": )" + std::to_string(in_use) + "}", false,
       {"level=error msg=\"Error reloading config\" error=\"error listening for debugServer: "
        "listen tcp 127.0.0.1:" +
        std::to_string(in_use) + ": "},
       p1, 0, true},
      {"port moves", R"({"port": )" + std::to_string(p3) + "}", true,
       {"msg=\"Started debug server.\" " + Address(p3),
        "msg=\"Stopping debug server.\" " + Address(p1)},
       p3, p1, false},
      {"port 0", R"({"port": 0})", false,
       {"msg=\"Invalid config.\" error=\"debugServer: port must be set to a positive number\""},
       p3, 0, false},
      {"section removed", "", true, {"msg=\"Stopping debug server.\" " + Address(p3)}, 0, p3,
       false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const int frontend = FreePort();
    const size_t started = vorund.Count("Started debug server."),
                 stopping = vorund.Count("Stopping debug server.");
    std::vector<size_t> before;
    for (const std::string& line : step.log) before.push_back(vorund.Count(line));
    vorund.Reconfigure(Document(frontend, step.section));
    if (step.applied) {
      ASSERT_TRUE(vorund.WaitForLog("msg=\"Started HTTP server.\" " + Address(frontend)))
          << vorund.Log();
    } else {
      ASSERT_FALSE(step.log.empty());
      ASSERT_TRUE(vorund.WaitForLog(step.log[0], before[0] + 1)) << vorund.Log();
      EXPECT_EQ(Status(frontend, "/.well-known/lorvan/vorund-health"), "000");
    }
    for (size_t i = 0; i < step.log.size(); ++i) {
      EXPECT_EQ(vorund.Count(step.log[i]), before[i] + 1) << step.log[i] << "\n" << vorund.Log();
    }
    // No server started or stopped beyond what the step names.
    size_t starts = 0, stops = 0;
    for (const std::string& line : step.log) {
      starts += line.find("Started debug server.") != std::string::npos;
      stops += line.find("Stopping debug server.") != std::string::npos;
    }
    EXPECT_EQ(vorund.Count("Started debug server."), started + starts);
    EXPECT_EQ(vorund.Count("Stopping debug server."), stopping + stops);
    if (step.serving != 0) {
      EXPECT_EQ(Status(step.serving), "200");
    }
    if (step.refused != 0) {
      EXPECT_EQ(Status(step.refused), "000");
    }
    EXPECT_EQ(kept.Get("/debug/pprof/cmdline").find("200 OK") != std::string::npos,
              step.kept_alive);
  }
  kill(vorund.pid(), SIGTERM);
  EXPECT_EQ(vorund.Wait(), 1);
  close(in_use_fd);
}

TEST(DebugServer, StartUpFailuresEndWithStatus78) {
  int in_use_fd = -1;
  const int in_use = FreePort(&in_use_fd);
  struct Case {
    std::string section;
    std::string error;
  };
  const std::vector<Case> cases = {
      {R"({"port": 0})", "error=\"debugServer: port must be set to a positive number\""},
      {R"({"host": "127.0.0.1"})", "error=\"debugServer: port must be set to a positive number\""},
      {R"({"port": )" + std::to_string(in_use) + "}",
       "error=\"error listening for debugServer: listen tcp 127.0.0.1:" + std::to_string(in_use) +
           ": "},
      {R"({"port": 70000})",
       "error=\"error listening for debugServer: listen tcp: address 70000: invalid port\""},
  };
  for (const Case& c : cases) {
    TempDir dir;
    Vorund vorund(dir, Document(FreePort(), c.section));
    EXPECT_EQ(vorund.Wait(), 78) << c.section;
    EXPECT_NE(vorund.Log().find("msg=\"Error loading configuration.\" " + c.error),
              std::string::npos)
        << vorund.Log();
  }
  close(in_use_fd);
}

// Keeps `connections` clients asking the front end's health path until stopped.
class Load {
 public:
  Load(int port, int connections) {
    for (int i = 0; i < connections; ++i) {
      threads_.emplace_back([this, port] {
        Connection c(port);
        while (!stop_) {
          if (c.Get("/.well-known/lorvan/vorund-health").empty()) return;
          ++answers;
        }
      });
    }
  }
  ~Load() {
    stop_ = true;
    for (auto& t : threads_) t.join();
  }
  std::atomic<long> answers{0};

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

TEST(DebugServer, ACPUProfileUnderLoadReadsWithGooglePprof) {
  if (Shell("command -v google-pprof").empty()) {
    GTEST_SKIP() << "google-pprof is missing: scripts/setup installs google-perftools";
  }
  TempDir dir;
  const int frontend = FreePort(), debug = FreePort();
  Vorund vorund(dir, Document(frontend, R"({"port": )" + std::to_string(debug) + "}"));
  ASSERT_TRUE(vorund.WaitForLog("Vorund proxy started.")) << vorund.Log();
  const std::string url = "http://127.0.0.1:" + std::to_string(debug) + "/debug/pprof/profile";

  std::string text;
  {
    Load load(frontend, 4);
    auto pprof = std::async(std::launch::async, [&] {
      return Shell("cd " + dir.path + " && env -u http_proxy -u HTTP_PROXY PPROF_TMPDIR=" +
                   dir.path + " google-pprof --text --seconds=5 " + url + " 2>&1");
    });
    // One profile at a time. google-pprof is a script that may take a while to start on a busy
    // machine: its profile runs long enough for this request to land inside it.
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(Curl(debug, "/debug/pprof/profile?seconds=1"),
              "a CPU profile is already being taken; try again when it has ended\n 409");
    text = pprof.get();
    EXPECT_GT(load.answers.load(), 20);
  }
  std::smatch total;
  ASSERT_TRUE(std::regex_search(text, total, std::regex("Total: ([0-9]+) samples"))) << text;
  EXPECT_GE(std::stoi(total[1]), 20) << text;
  // Named from the remote symbol lookup: the proxy's own functions, not bare addresses.
  EXPECT_NE(text.find(" vorund::vorundhttp::"), std::string::npos) << text;

  // A client that leaves mid-profile ends it: the next profile may start at once.
  EXPECT_EQ(Curl(debug, "/debug/pprof/profile?seconds=60", "--max-time 1"), " 000");
  std::string next;
  for (int i = 0; i < 100; ++i) {
    // The body goes to /dev/null: only the status is left to see.
    next = Curl(debug, "/debug/pprof/profile?seconds=1", "-o /dev/null");
    if (next != " 409") break;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(next, " 200");
  kill(vorund.pid(), SIGTERM);
  EXPECT_EQ(vorund.Wait(), 1);
}

TEST(DebugServer, ThreadStacksListEveryThreadOfTheProcess) {
  TempDir dir;
  const int debug = FreePort();
  Vorund vorund(dir, Document(FreePort(), R"({"port": )" + std::to_string(debug) + "}"));
  ASSERT_TRUE(vorund.WaitForLog("Vorund proxy started.")) << vorund.Log();
  std::vector<std::string> tids;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(vorund.pid()) + "/task")) {
    tids.push_back(entry.path().filename().string());
  }
  const std::string full = Curl(debug, "/debug/pprof/goroutine?debug=2");
  ASSERT_EQ(full.substr(full.size() - 4), " 200") << full;
  for (const std::string& tid : tids) {
    EXPECT_NE(full.find("thread " + tid + " \""), std::string::npos) << tid << "\n" << full;
  }
  // The stacks have frames with names, as the quit signal prints them.
  EXPECT_NE(full.find("\"vorund-signals\":\n    "), std::string::npos) << full;
  EXPECT_NE(full.find("vorund::RunSignalTask"), std::string::npos) << full;
  // Grouped, and counted the same way as the thread count.
  const std::string grouped = Curl(debug, "/debug/pprof/goroutine?debug=1");
  const std::string threads = Curl(debug, "/debug/pprof/threadcreate");
  std::smatch n;
  ASSERT_TRUE(std::regex_search(grouped, n, std::regex("^thread profile: total ([0-9]+)\n")))
      << grouped;
  EXPECT_GE(std::stoul(n[1]), tids.size());
  EXPECT_EQ(threads.rfind("threadcreate profile: total ", 0), 0u) << threads;
}

}  // namespace
}  // namespace vorund::e2e
