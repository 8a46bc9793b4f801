// The debug server in this process, asked by curl: its configuration check, the paths it
// serves, and the CPU profile's life with a recording profiler in place of gperftools (which
// only the program links): one at a time, and stopped whenever its request ends.

#include "debugserver/debug_server.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "debugserver/cpu_profiler.h"
#include "debugserver/symbols.h"
#include "platform/io/free_port_for_test.h"
#include "vorundhttp/test_util.h"

namespace vorund::debugserver {
namespace {

using namespace std::chrono_literals;
using vorundhttp::testing::Shell;

using vorund::testing::FreePort;

TEST(DebugServerConfig, CheckAndListenAddress) {
  struct Case {
    std::string host;
    int port;
    std::string address;  // empty: refused
  };
  const std::vector<Case> cases = {
      {"", 6060, "127.0.0.1:6060"},   {"127.0.0.1", 6060, "127.0.0.1:6060"},
      {"::1", 6060, "[::1]:6060"},    {"localhost", 70000, "localhost:70000"},
      {"", 0, ""},                    {"127.0.0.1", -1, ""},
  };
  for (const Case& c : cases) {
    DebugServerConfig section;
    // The check has only a lower bound: port 70000 passes and is formatted unchanged, while 0 and
    // -1 are refused.
    section.set_host(c.host);
    section.set_port(c.port);
    Error err = CheckDebugServerConfig(&section);
    if (c.address.empty()) {
      EXPECT_EQ(err.Message(), "debugServer: port must be set to a positive number") << c.port;
    } else {
      EXPECT_FALSE(err) << err.Message();
      EXPECT_EQ(ListenAddress(section), c.address);
    }
  }
  // A null pointer stands for an absent section, which is valid because the debug server is
  // optional.
  EXPECT_FALSE(CheckDebugServerConfig(nullptr));
}

// Records what the endpoint asks of the profiler; Stop writes a recognisable profile.
class RecordingProfiler : public CPUProfiler {
 public:
  // Start accepts every call, so the refusal of a second profile seen in these tests comes from
  // the endpoint itself. The endpoint calls this from another thread while the test polls, hence
  // the mutex around each access.
  Error Start(const std::string& path) override {
    std::lock_guard<std::mutex> lock(mu);
    this->path = path;
    running = true;
    ++starts;
    return Error();
  }
  void Stop() override {
    std::lock_guard<std::mutex> lock(mu);
    if (!running) return;
    // The start count ties an answer to its run: the third start writes "profile bytes 3". The
    // temporary stream closes at the end of this statement, so the file is complete before Stop
    // returns and the endpoint reads it.
    std::ofstream(path) << "profile bytes " << starts;
    running = false;
  }
  bool Running() {
    std::lock_guard<std::mutex> lock(mu);
    return running;
  }
  std::string Path() {
    std::lock_guard<std::mutex> lock(mu);
    return path;
  }
  int Starts() {
    std::lock_guard<std::mutex> lock(mu);
    return starts;
  }
  std::mutex mu;
  std::string path;
  bool running = false;
  int starts = 0;
};

RecordingProfiler* Profiler() {
  // The static initialiser installs the profiler once for the whole test process. The installed
  // slot owns it, and installing another would destroy the one this raw pointer refers to.
  static RecordingProfiler* profiler = [] {
    auto p = std::make_unique<RecordingProfiler>();
    RecordingProfiler* raw = p.get();
    InstallCPUProfiler(std::move(p));
    return raw;
  }();
  return profiler;
}

// Waits (up to 5 s) until `done` holds.
template <typename F>
bool Eventually(F done) {
  for (int i = 0; i < 500; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  // One last look after the final sleep, so a condition met during it still counts.
  return done();
}

struct Fixture {
  // A fixed dump in place of real stacks lets the tests compare whole answers. Both threads have
  // the same frames, so the grouped form must merge them into one entry.
  Fixture() : server(ProfilingSources{[](size_t) {
      return std::string("thread 1 \"main\":\n    f [0x1]\n\nthread 2 \"w\":\n    f [0x1]\n\n");
    }}) {
    Profiler();
    // The port stays in the section, so a test can remove the server and later start it again at
    // the same address.
    section.set_port(FreePort());
    // SetConfig returns only when the new server accepts, so requests may follow at once.
    EXPECT_FALSE(server.SetConfig(&section));
  }
  // "status body" of a curl request to the debug server.
  std::string Get(const std::string& path, const std::string& extra = "") const {
    // The extra options come after the default time limit because curl takes the last value given:
    // "--max-time 1" there replaces the 20 seconds. Without any HTTP answer curl prints the status
    // as 000.
    return Shell("curl -s --noproxy '*' --max-time 20 -w ' %{http_code}' " + extra +
                 " 'http://127.0.0.1:" + std::to_string(section.port()) + path + "'");
  }
  DebugServerConfig section;
  DebugServer server;
};

TEST(DebugServer, ServesTheProfilingPathsAndNothingElse) {
  Fixture f;
  struct Case {
    std::string path;
    std::string answer;  // the body, a blank and the status
  };
  // A path outside the prefix, such as "/debug/pprof" without the final slash, gets the general
  // 404 text; an unknown name below the prefix gets "Unknown profile".
  const std::vector<Case> cases = {
      {"/", "404 page not found\n 404"},
      {"/debug/pprof", "404 page not found\n 404"},
      {"/debug/pprof/allocs", "Unknown profile\n 404"},
      {"/debug/pprof/goroutine/x", "Unknown profile\n 404"},
      {"/debug/pprof/goroutine?debug=2",
       "thread 1 \"main\":\n    f [0x1]\n\nthread 2 \"w\":\n    f [0x1]\n\n 200"},
      {"/debug/pprof/goroutine", "thread profile: total 2\n\n2 threads: 1 \"main\", 2 \"w\"\n"
                                 "    f [0x1]\n 200"},
      {"/debug/pprof/goroutine?debug=x",
       "invalid debug \"x\": must be a whole number (2: one stack per thread)\n 400"},
      {"/debug/pprof/profile?seconds=0",
       "invalid seconds \"0\": must be a whole number of seconds from 1 to 300\n 400"},
      {"/debug/pprof/profile?seconds=301",
       "invalid seconds \"301\": must be a whole number of seconds from 1 to 300\n 400"},
      {"/debug/pprof/trace?seconds=x",
       "invalid seconds \"x\": must be a whole number of seconds from 1 to 300\n 400"},
  };
  for (const Case& c : cases) EXPECT_EQ(f.Get(c.path), c.answer) << c.path;

  const std::string index = f.Get("/debug/pprof/");
  for (const char* link : {"goroutine?debug=1", "heap", "threadcreate", "profile", "trace",
                           "cmdline", "symbol"}) {
    EXPECT_NE(index.find("href=\"" + std::string(link) + "\""), std::string::npos) << link;
  }
  // The command line, NUL-separated, without a NUL at the end.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  cmdline.pop_back();
  vorundhttp::testing::TempDir dir;
  // The answer goes to a file so that its NUL bytes are compared exactly and no status is
  // appended.
  Shell("curl -s --noproxy '*' -o " + dir.path + "/cmdline 'http://127.0.0.1:" +
        std::to_string(f.section.port()) + "/debug/pprof/cmdline'");
  std::ifstream got(dir.path + "/cmdline", std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(got)), std::istreambuf_iterator<char>()),
            cmdline);
  // The figures change from run to run, so only the fixed parts of the document are checked.
  const std::string heap = f.Get("/debug/pprof/heap");
  EXPECT_NE(heap.find("<memory name=\"VmRSS\" kB=\""), std::string::npos) << heap;
  EXPECT_NE(heap.find("<malloc version=\"1\">"), std::string::npos) << heap;
  EXPECT_NE(heap.find("</heap>\n 200"), std::string::npos) << heap;
  EXPECT_EQ(f.Get("/debug/pprof/threadcreate").rfind("threadcreate profile: total ", 0), 0u);
  const std::string trace = f.Get("/debug/pprof/trace?seconds=1");
  EXPECT_EQ(trace.rfind("thread stack samples: ", 0), 0u) << trace;
  // The number of samples depends on timing and is left out of the comparison.
  EXPECT_NE(trace.find(" over 1s, one every 100ms\n\nthread 1 \"main\": "), std::string::npos);
  // Symbols: whether there are any, and one name by POST as google-pprof asks.
  EXPECT_EQ(f.Get("/debug/pprof/symbol").rfind("num_symbols: ", 0), 0u);
  // Two addresses are joined by "+"; the second belongs to a function in this binary, whose name
  // must appear after a tab.
  EXPECT_NE(f.Get("/debug/pprof/symbol", "-d '0x1+" + HexAddress(reinterpret_cast<uintptr_t>(
                                                          &CheckDebugServerConfig)) +
                                             "'")
                .find("\tvorund::debugserver::CheckDebugServerConfig("),
            std::string::npos);
}

TEST(DebugServer, OneProfileAtATimeAndTheProfilerStopsWhenItsRequestEnds) {
  Fixture f;
  RecordingProfiler* profiler = Profiler();
  // The profiler is shared by the whole process and may have been started before, so every count
  // below is relative to this one.
  const int starts = profiler->Starts();
  // A finished profile: the file the profiler wrote, then removed.
  auto first = std::async(std::launch::async, [&] { return f.Get("/debug/pprof/profile?seconds=2"); });
  // The second request must overlap the first, so it waits until the profile is really running.
  ASSERT_TRUE(Eventually([&] { return profiler->Running(); }));
  EXPECT_EQ(f.Get("/debug/pprof/profile?seconds=1"),
            "a CPU profile is already being taken; try again when it has ended\n 409");
  // The refused request did not reach the profiler, so this answer carries the very next start
  // number.
  EXPECT_EQ(first.get(), "profile bytes " + std::to_string(starts + 1) + " 200");
  EXPECT_FALSE(profiler->Running());
  EXPECT_TRUE(Eventually([&] { return !std::filesystem::exists(profiler->Path()); }));

  // A client that leaves mid-profile stops it, and the next one may start.
  EXPECT_EQ(f.Get("/debug/pprof/profile?seconds=60", "--max-time 1"), " 000");
  // The request's end only queues the stop on the blocking pool, so the effect is polled for.
  EXPECT_TRUE(Eventually([&] { return !profiler->Running(); }));
  EXPECT_TRUE(Eventually([&] { return !std::filesystem::exists(profiler->Path()); }));
  // Two starts so far: the finished profile and the abandoned one. The 409 added none.
  EXPECT_EQ(profiler->Starts(), starts + 2);

  // So does the server closing under a running profile (the section removed).
  auto cut = std::async(std::launch::async, [&] { return f.Get("/debug/pprof/profile?seconds=60"); });
  ASSERT_TRUE(Eventually([&] { return profiler->Running(); }));
  const auto closed = std::chrono::steady_clock::now();
  // Removing the section closes the server and cancels its handler, which wakes the waiting
  // profile request.
  EXPECT_FALSE(f.server.SetConfig(nullptr));
  EXPECT_EQ(f.server.ListenAddressForTest(), "");
  EXPECT_TRUE(Eventually([&] { return !profiler->Running(); }));
  // Far below the 60 seconds asked for, which shows that the profile was cut short and did not run
  // out.
  EXPECT_LT(std::chrono::steady_clock::now() - closed, 3s);
  EXPECT_EQ(cut.get(), " 000");

  // Back at the same address, profiling works again.
  EXPECT_FALSE(f.server.SetConfig(&f.section));
  // This is the fourth start, after the finished, the abandoned and the cut profile; its success
  // also shows that the cut one gave back the right to profile.
  EXPECT_EQ(f.Get("/debug/pprof/profile?seconds=1"),
            "profile bytes " + std::to_string(starts + 4) + " 200");
}

}  // namespace
}  // namespace vorund::debugserver
