// Requests that are not GraphQL, end to end: the built program in front of the Node origin of
// tests/node/passthrough_origin.js, driven by curl and by WebSocket clients on Node's `ws` and
// `graphql-ws` packages (tests/node/ws_client.js), all on 127.0.0.1.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/json/reader.h"
#include "platform/json/value.h"
#include "tests/e2e/e2e_support.h"

namespace vorund::e2e {
namespace {

using namespace std::chrono_literals;
namespace json = platform::json;

const std::string kNode = SourceDir() + "/tests/node/";

json::Map MapOf(const std::string& text) {
  auto v = json::Parse(text);
  EXPECT_TRUE(v.ok() && v->IsMap()) << text;
  return v.ok() && v->IsMap() ? v->AsMap() : json::Map();
}

double Number(const json::Map& m, std::string_view key) {
  const json::Value* v = m.Find(key);
  return v != nullptr && v->IsNumber() ? v->AsNumber() : -1;
}

// Memory figures mean something only without a sanitizer, whose quarantine keeps freed memory.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kMeasureMemory = false;
#else
constexpr bool kMeasureMemory = true;
#endif

// A figure of /proc/PID/status in KiB ("VmRSS", "VmHWM").
long StatusKiB(pid_t pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key + ":", 0) == 0) return std::atol(line.c_str() + key.size() + 1);
  }
  return -1;
}

// Two Node origins and the proxy in front of the first (switched to the second by Retarget).
class Peers {
 public:
  Peers()
      : first_({"node", kNode + "passthrough_origin.js"}),
        second_({"node", kNode + "passthrough_origin.js"}) {
    if (!std::filesystem::exists(kNode + "node_modules/ws")) {
      ADD_FAILURE() << "tests/node/node_modules is missing: run scripts/setup (npm ci)";
    }
    origin_ports[0] = static_cast<int>(Number(MapOf(first_.Line()), "port"));
    origin_ports[1] = static_cast<int>(Number(MapOf(second_.Line()), "port"));
    Write(0);
    vorund_ = std::make_unique<Child>(
        std::vector<std::string>{BinaryDir() + "/vorund", "-config", dir_.path + "/vorund.json",
                                 "-listening-reporter-fd=3", "-config-reload-file=1h"},
        ChildOptions().ReportPipe());
    port = static_cast<int>(Number(MapOf(vorund_->Report()), "port"));
    EXPECT_GT(port, 0);
  }
  ~Peers() { vorund_.reset(); }
  void Retarget(int which) {
    Write(which);
    vorund_->Signal(SIGHUP);
  }
  std::string URL(const std::string& path, const std::string& scheme = "http") const {
    return scheme + "://127.0.0.1:" + std::to_string(port) + path;
  }
  std::string Curl(const std::string& args) const {
    return Shell("curl -s --noproxy '*' --max-time 120 " + args);
  }
  pid_t pid() const { return vorund_->pid(); }

  int port = 0;
  int origin_ports[2] = {0, 0};

 private:
  void Write(int which) {
    dir_.Write("vorund.json", R"({"logging": {"level": "info"}, "reporting": {"disabled": true},)"
                              R"( "origins": [{"http": {"url": "http://127.0.0.1:)" +
                                  std::to_string(origin_ports[which]) +
                                  R"(/graphql?from=proxy"}}],)"
                                  R"( "frontends": [{"host": "127.0.0.1"}]})");
  }

  Child first_, second_;
  TempDir dir_;
  std::unique_ptr<Child> vorund_;
};

// The raw header pairs of an echo answer as "Name: value" lines.
std::vector<std::string> EchoedHeaders(const json::Map& echo) {
  std::vector<std::string> out;
  const json::Value* h = echo.Find("headers");
  if (h == nullptr || !h->IsList()) return out;
  const auto& list = h->AsList();
  for (size_t i = 0; i + 1 < list.size(); i += 2) {
    out.push_back(list[i].AsString() + ": " + list[i + 1].AsString());
  }
  return out;
}

TEST(PassThrough, CurlRequestsAndLargeTransfersWithFlatMemory) {
  Peers s;
  // A GET without a query, a POST of another media type, a PUT: passed through as they came.
  struct Case {
    std::string args, method, url;
    double body;
  };
  const std::vector<Case> cases = {
      {"'" + s.URL("/graphql?x=1") + "'", "GET", "/graphql?from=proxy&x=1", 0},
      {"-H 'Content-Type: text/plain' --data-binary 'plain text' '" + s.URL("/graphql") + "'",
       "POST", "/graphql?from=proxy", 10},
      {"-X PUT --data-binary 'abc' '" + s.URL("/static/app.js") + "'", "PUT",
       "/static/app.js?from=proxy", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const json::Map echo = MapOf(s.Curl(c.args));
    ASSERT_NE(echo.Find("method"), nullptr);
    EXPECT_EQ(echo.Find("method")->AsString(), c.method);
    EXPECT_EQ(echo.Find("url")->AsString(), c.url);
    EXPECT_EQ(Number(echo, "bodyBytes"), c.body);
    const std::vector<std::string> headers = EchoedHeaders(echo);
    auto count = [&](const std::string& prefix) {
      return std::count_if(headers.begin(), headers.end(),
                           [&](const std::string& h) { return h.rfind(prefix, 0) == 0; });
    };
    EXPECT_EQ(count("X-Forwarded-For: 127.0.0.1"), 1);
    EXPECT_EQ(count("X-Lorvan-Vorund: http-proxy; proxyVersion="), 1);
    EXPECT_EQ(count("X-Forwarded-Host: 127.0.0.1:" + std::to_string(s.port)), 1);
  }
  const std::string head = s.Curl("-I '" + s.URL("/bytes?n=12345") + "'");
  EXPECT_NE(head.find("Content-Length: 12345\r\n"), std::string::npos) << head;

  // 1 GiB each way; the proxy's peak memory stays within its buffers in flight.
  const long before = StatusKiB(s.pid(), "VmRSS");
  const std::string down = s.Curl("-o /dev/null -w '%{http_code} %{size_download}' '" +
                                  s.URL("/bytes?n=1073741824") + "'");
  EXPECT_EQ(down, "200 1073741824");
  const std::string piped = Shell(
      "head -c 1073741824 /dev/zero | curl -s --noproxy '*' --max-time 120 -T - -H 'Expect:' '" +
      s.URL("/upload") + "'");
  const json::Map uploaded = MapOf(piped);
  EXPECT_EQ(Number(uploaded, "bytes"), 1073741824.0) << piped;
  const long peak = StatusKiB(s.pid(), "VmHWM");
  if (kMeasureMemory) {
    EXPECT_LT(peak - before, 16 * 1024)
        << "RSS before " << before << " KiB, peak " << peak << " KiB";
  }
}

TEST(PassThrough, WebSocketTunnels) {
  Peers s;
  const std::string ws = s.URL("/echo", "ws");
  // Text and binary frames both ways, the origin closing, the client closing.
  const json::Map echo = MapOf(Shell("node " + kNode + "ws_client.js echo " + ws));
  ASSERT_NE(echo.Find("text"), nullptr) << "no echo";
  EXPECT_EQ(echo.Find("text")->AsString(), "hello text");
  EXPECT_FALSE(echo.Find("textIsBinary")->AsBool());
  EXPECT_TRUE(echo.Find("binaryIsBinary")->AsBool());
  EXPECT_EQ(echo.Find("binary")->AsList().size(), 5u);
  EXPECT_TRUE(echo.Find("large")->AsBool());
  EXPECT_EQ(Number(echo, "originCode"), 4000);
  EXPECT_EQ(Number(echo, "clientCode"), 1000);

  // A GraphQL subscription over graphql-ws.
  const json::Map sub =
      MapOf(Shell("node " + kNode + "ws_client.js subscribe " + s.URL("/graphql", "ws")));
  ASSERT_NE(sub.Find("values"), nullptr);
  EXPECT_EQ(sub.Find("values")->AsList().size(), 4u);

  // 1,000 tunnels open at once; an apply meanwhile waits for none of them and later requests
  // go to the new origin, while the open tunnels keep working.
  const long before = StatusKiB(s.pid(), "VmRSS");
  Child many({"node", kNode + "ws_client.js", "many", ws, "1000"});
  const json::Map opened = MapOf(many.Line(60s));
  EXPECT_EQ(Number(opened, "open"), 1000);
  EXPECT_EQ(Number(opened, "echoed"), 1000);
  const long during = StatusKiB(s.pid(), "VmRSS");
  if (kMeasureMemory) {
    EXPECT_LT(during - before, 32 * 1000) << "KiB for 1000 tunnels";
  }

  s.Retarget(1);
  double served_by = 0;
  for (int i = 0; i < 100 && served_by != s.origin_ports[1]; ++i) {
    served_by = Number(MapOf(s.Curl("'" + s.URL("/who") + "'")), "origin");
    if (served_by != s.origin_ports[1]) std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(served_by, s.origin_ports[1]);
  many.CloseStdin();  // each client closes its tunnel: the close handshake crosses it
  EXPECT_EQ(Number(MapOf(many.Line(60s)), "closed"), 1000);
}

TEST(PassThrough, AnApplyDuringADownloadDoesNotWaitForIt) {
  Peers s;
  // Four seconds of a slowly streamed answer.
  Child download({"curl", "-s", "--noproxy", "*", "-o", "/dev/null", "-w",
                  "%{http_code} %{size_download}\n", s.URL("/drip?n=40&ms=100")});
  std::this_thread::sleep_for(300ms);
  const auto start = std::chrono::steady_clock::now();
  s.Retarget(1);
  double served_by = 0;
  while (served_by != s.origin_ports[1] && std::chrono::steady_clock::now() - start < 10s) {
    served_by = Number(MapOf(s.Curl("'" + s.URL("/who") + "'")), "origin");
    if (served_by != s.origin_ports[1]) std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(served_by, s.origin_ports[1]);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_EQ(download.Line(), "200 40960");  // from the first origin, whole
}

}  // namespace
}  // namespace vorund::e2e
