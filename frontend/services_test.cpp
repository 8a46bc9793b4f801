#include "frontend/services.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "frontend/test_util.h"
#include "pb/config/reader.h"

namespace vorund::frontend {
namespace {

using testing::BodyOf;
using testing::Curl;
using testing::FakeOrigin;
using testing::HasHeader;
using testing::StatusOf;

// A parse failure is recorded but does not abort: the caller goes on with an empty Config, so
// later expectations may fail as well.
zuv::vorund::config::proto::Config configFrom(const std::string& json) {
  auto c = pb::config::ConfigFromJSON(json);
  EXPECT_TRUE(c.ok()) << c.error().Message();
  return c.ok() ? c.value() : zuv::vorund::config::proto::Config();
}

Defaults defaultsFrom(const std::string& json) {
  auto d = pb::config::DefaultsFromJSON(json);
  EXPECT_TRUE(d.ok()) << d.error().Message();
  return d.ok() ? d.value() : Defaults();
}

// A port that was free a moment ago.
int freePort() {
  // Port 0 makes the system pick the number. Nothing holds the port once the listener is gone, so
  // another process can take it before the test binds it.
  auto l = vorundhttp::ListenTCP("127.0.0.1:0");
  EXPECT_TRUE(l.ok());
  return l.value()->Port();
}

// Keeps what the services report about their listeners. Reports and reads may come from different
// threads, so both take the mutex, and the accessors return copies rather than references into the
// guarded vectors.
class RecordingReporter : public ListeningReporter {
 public:
  void ReportListeningNamedPipe(std::string_view path) override {
    std::lock_guard lock(mu);
    pipes.emplace_back(path);
  }
  void ReportListeningTCP(const TCPAddr& address, bool redirect) override {
    std::lock_guard lock(mu);
    (redirect ? redirects : ports).push_back(address.port);
  }
  std::vector<int> tcpPorts() {
    std::lock_guard lock(mu);
    return ports;
  }
  std::vector<int> redirectPorts() {
    std::lock_guard lock(mu);
    return redirects;
  }
  std::mutex mu;
  std::vector<int> ports, redirects;
  std::vector<std::string> pipes;
};

// Each case pairs a `frontends` list with the text of its first error, or "" for a list that must
// pass. The identifier in a text shows how it is built: "tcp::0" without host and port, brackets
// around an IPv6 host as in "tcp:[::1]:1". Port 8081 from the environment collides with a literal
// 8081.
TEST(CheckServicesConfig, ErrorsInOrderWithTheirTexts) {
  testing::TempDir dir;
  testing::KeyPair keys(dir);
  std::string bad_cert = dir.path + "/bad.pem";
  std::ofstream(bad_cert) << "not a certificate";
  setenv("VORUND_FRONTEND_TEST_PORT_TEXT", "abc", 1);
  setenv("VORUND_FRONTEND_TEST_PORT_ZERO", "0", 1);
  setenv("VORUND_FRONTEND_TEST_PORT_OK", "8081", 1);
  // The empty name is the default origin. With it present, a front end that names no origin does
  // not fail for that reason.
  const NameSet origins{"", "x"};
  struct Case {
    std::string frontends;
    std::string want;
  } cases[] = {
      {"[]", ""},
      {R"([{"port": 1, "pipePath": "p"}])",
       "frontend: only one of port, pipePath, and portFromEnv may be set"},
      {R"([{"port": 1, "portFromEnv": "X"}])",
       "frontend: only one of port, pipePath, and portFromEnv may be set"},
      {R"([{"portFromEnv": "VORUND_FRONTEND_TEST_PORT_TEXT"}])",
       "frontend: variable specified via portFromEnv (VORUND_FRONTEND_TEST_PORT_TEXT) must "
       "contain a positive integer, not abc"},
      {R"([{"portFromEnv": "VORUND_FRONTEND_TEST_PORT_ZERO"}])",
       "frontend: variable specified via portFromEnv (VORUND_FRONTEND_TEST_PORT_ZERO) must "
       "contain a positive integer, not 0"},
      {R"([{"portFromEnv": "VORUND_FRONTEND_TEST_PORT_OK"}, {"port": 8081}])",
       "frontend \"tcp::8081\": duplicate host:port"},
      {R"([{"port": -1}])", "frontend: port must be greater than or equal to 0"},
      {R"([{"host": "a", "port": 1}, {"host": "b", "port": 1}])", ""},
      {R"([{"host": "::1", "port": 1}, {"host": "::1", "port": 1}])",
       "frontend \"tcp:[::1]:1\": duplicate host:port"},
      {R"([{"endpoints": ["/a"], "endpointMap": {"/b": "x"}}])",
       "frontend \"tcp::0\": specify only one of \"endpoints\" and \"endpointMap\""},
      {R"([{"originName": "x", "endpointMap": {"/b": "x"}}])",
       "frontend \"tcp::0\": specify only one of \"endpointMap\" and \"originName\""},
      {R"([{"endpointMap": {"/b": "y"}}])", "frontend \"tcp::0\": origin \"y\" not found"},
      {R"([{"originName": "z"}])", "frontend \"tcp::0\": origin \"z\" not found"},
      {R"([{"responseCompression": {"disabled": true, "compressionLevel": 5}}])",
       "frontend \"tcp::0\": setting compression field \"compressionLevel\" has no effect unless "
       "you set \"enabled\" to true"},
      {R"([{"responseCompression": {"disabled": true, "minSizeToCompress": 5}}])",
       "frontend \"tcp::0\": setting compression field \"minSizeToCompress\" has no effect "
       "unless you set \"enabled\" to true"},
      {R"([{"responseCompression": {"compressionLevel": 10}}])",
       "frontend \"tcp::0\": \"compressionLevel\" must be between 1 and 9, not 10"},
      {R"([{"responseCompression": {"compressionLevel": 0}}])", ""},
      {R"([{"tls": {"certificateFile": "a"}}])",
       "frontend \"tcp::0\": must provide \"certificateFile\" and \"keyFile\""},
      {R"([{"tls": {"certificateFile": ")" + keys.cert_file + R"(", "keyFile": ")" + keys.key_file +
           R"(", "redirectFromUnencryptedPorts": [0]}}])",
       "frontend \"tcp::0\": \"redirectPort\" must be greater than 0, not \"0\""},
      {R"([{"tls": {"certificateFile": ")" + keys.cert_file + R"(", "keyFile": ")" + keys.key_file +
           R"("}}])",
       ""},
  };
  for (const Case& c : cases) {
    auto config = configFrom(R"({"frontends": )" + c.frontends + "}");
    // Null defaults select the built-in ones, which give the empty host and port 0 seen in
    // "tcp::0".
    Error e = CheckServicesConfig(origins, config.frontends(), nullptr);
    EXPECT_EQ(e ? e.Message() : "", c.want) << c.frontends;
  }
  // A key pair that does not load: the loader's error under the front end's context.
  auto config = configFrom(R"({"frontends": [{"tls": {"certificateFile": ")" + bad_cert +
                           R"(", "keyFile": ")" + keys.key_file + R"("}}]})");
  Error e = CheckServicesConfig(origins, config.frontends(), nullptr);
  ASSERT_TRUE(e);
  // Only the start is compared, since rfind with position 0 can match nowhere else; the rest is
  // the loader's own wording.
  EXPECT_EQ(e.Message().rfind("frontend \"tcp::0\": tls error: ", 0), 0u) << e.Message();
  // The default origin must exist for a front end that names none.
  e = CheckServicesConfig(NameSet{"x"}, configFrom("{}").frontends(), nullptr);
  ASSERT_TRUE(e);
  EXPECT_EQ(e.Message(), "frontend \"tcp::0\": origin \"\" not found");
  // The defaults' host and port name the front end.
  Defaults d = defaultsFrom(R"({"frontendHost": "127.0.0.1", "frontendPort": 99})");
  // With no origins at all the check must fail, and the text then reveals the identifier built
  // from the defaults' host and port.
  e = CheckServicesConfig(NameSet{}, configFrom("{}").frontends(), &d);
  ASSERT_TRUE(e);
  EXPECT_EQ(e.Message(), "frontend \"tcp:127.0.0.1:99\": origin \"\" not found");
}

class ServicesTest : public ::testing::Test {
 protected:
  ServicesTest()
      : origins(std::make_shared<origin::Origins>()),
        pipeline(std::make_shared<graphql::handler::Handler>(nullptr, nullptr, nullptr)),
        origin(std::make_shared<FakeOrigin>()),
        reporter(std::make_shared<RecordingReporter>()),
        services(origins, pipeline, nullptr, reporter) {
    origins->Put("", origin);
    pipeline->SetConfig(graphql::handler::Config());
    defaults = defaultsFrom(R"({"frontendHost": "127.0.0.1", "graphqlPaths": ["/graphql"]})");
  }
  ~ServicesTest() override { services.CloseAll(); }

  Error apply(const std::string& frontends) {
    return services.SetConfig(configFrom(R"({"frontends": )" + frontends + "}").frontends(),
                              defaults);
  }
  // Posts one query and returns the raw curl output, head included. When nothing answers, the
  // output is empty and StatusOf turns that into 0.
  std::string query(int port, const std::string& path = "/graphql") {
    return Curl(
        "-H 'Content-Type: application/json' --data-binary '{\"query\":\"{ a }\"}' "
        "http://127.0.0.1:" +
        std::to_string(port) + path);
  }

  std::shared_ptr<origin::Origins> origins;
  std::shared_ptr<graphql::handler::Handler> pipeline;
  std::shared_ptr<FakeOrigin> origin;
  std::shared_ptr<RecordingReporter> reporter;
  Defaults defaults;
  // Declared last because members are initialised in declaration order and this one takes others
  // as constructor arguments.
  Services services;
};

TEST_F(ServicesTest, EmptyListStartsTheDefaultFrontEndOnAChosenPort) {
  ASSERT_FALSE(apply("[]"));
  ASSERT_EQ(reporter->tcpPorts().size(), 1u);
  int port = reporter->tcpPorts()[0];
  EXPECT_GT(port, 0);
  EXPECT_EQ(StatusOf(query(port)), 200);
  // The key keeps the configured port 0, not the port the system chose.
  EXPECT_TRUE(services.Get("tcp:127.0.0.1:0"));
}

TEST_F(ServicesTest, RefreshKeepsTheListenerAndAMoveStartsTheNewOneFirst) {
  int a = freePort();
  ASSERT_FALSE(apply(R"([{"port": )" + std::to_string(a) + "}]"));
  EXPECT_EQ(StatusOf(query(a)), 200);
  // Only the endpoints change: the same service, the same listener.
  auto before = services.Get("tcp:127.0.0.1:" + std::to_string(a));
  ASSERT_FALSE(apply(R"([{"port": )" + std::to_string(a) + R"(, "endpoints": ["/q"]}])"));
  // Equal pointers show that the service object was kept; the single TCP report below shows that
  // its listener was not reopened.
  EXPECT_EQ(services.Get("tcp:127.0.0.1:" + std::to_string(a)), before);
  EXPECT_EQ(StatusOf(query(a, "/q")), 200);
  EXPECT_EQ(reporter->tcpPorts().size(), 1u);
  // A move: the new port serves, the old one is gone.
  int b = freePort();
  ASSERT_FALSE(apply(R"([{"port": )" + std::to_string(b) + "}]"));
  EXPECT_EQ(StatusOf(query(b)), 200);
  EXPECT_EQ(StatusOf(query(a)), 0);
  EXPECT_FALSE(services.Get("tcp:127.0.0.1:" + std::to_string(a)));
}

TEST_F(ServicesTest, PipePathFailsWithThePlatformError) {
  // The raw string holds JSON, in which each doubled backslash stands for one. The expected text
  // is that of a non-Windows platform.
  Error e = apply(R"([{"pipePath": "\\\\.\\pipe\\vorund"}])");
  ASSERT_TRUE(e);
  EXPECT_EQ(e.Message(), "frontend: can only listen on named pipe with a Windows runtime");
}

TEST_F(ServicesTest, TLSWithHTTP2AndARedirectPort) {
  testing::TempDir dir;
  testing::KeyPair keys(dir);
  int port = freePort(), redirect = freePort();
  std::string tls = R"("tls": {"certificateFile": ")" + keys.cert_file + R"(", "keyFile": ")" +
                    keys.key_file + R"(", "redirectFromUnencryptedPorts": [)" +
                    std::to_string(redirect) + "]}";
  ASSERT_FALSE(apply(R"([{"port": )" + std::to_string(port) + ", " + tls + "}]"));
  // -k accepts the self-signed certificate, and --http2 asks for HTTP/2 during the TLS handshake,
  // so the status line also proves that the server agreed to it.
  std::string out = Curl(
      "-k --http2 -H 'Content-Type: application/json' --data-binary "
      "'{\"query\":\"{ a }\"}' https://127.0.0.1:" +
      std::to_string(port) + "/graphql");
  EXPECT_EQ(out.rfind("HTTP/2 200", 0), 0u) << out;
  // The origin's "Connection" header never reaches an HTTP/2 client.
  EXPECT_EQ(out.find("onnection:"), std::string::npos) << out;
  // The fake origin also sends "tracing" and "cacheControl" extensions; only "other" may reach the
  // client.
  EXPECT_EQ(BodyOf(out), "{\"data\":{\"n\":0},\"extensions\":{\"other\":1}}\n");
  ASSERT_EQ(origin->batchCount(), 1u);
  EXPECT_EQ(origin->batches[0]->Secure, true);

  // The redirect keeps host, path and query but drops the port of the Host header: the Location
  // names example.com alone, with neither 8443 nor the front end's own port. The single quotes
  // keep the shell from splitting the command at &.
  out = Curl("-H 'Host: example.com:8443' 'http://127.0.0.1:" + std::to_string(redirect) +
             "/some/path?a=1&b=2'");
  EXPECT_EQ(StatusOf(out), 301) << out;
  EXPECT_TRUE(HasHeader(out, "Location", "https://example.com/some/path?a=1&b=2")) << out;
  EXPECT_EQ(reporter->redirectPorts(), std::vector<int>{redirect});

  // Dropping the port from the list closes it; the front end keeps TLS.
  ASSERT_FALSE(apply(R"([{"port": )" + std::to_string(port) + R"(, "tls": {"certificateFile": ")" +
                     keys.cert_file + R"(", "keyFile": ")" + keys.key_file + R"("}}])"));
  EXPECT_EQ(StatusOf(Curl("http://127.0.0.1:" + std::to_string(redirect) + "/")), 0);
  // Removing the tls block keeps TLS as it was.
  ASSERT_FALSE(apply(R"([{"port": )" + std::to_string(port) + "}]"));
  // An HTTPS answer shows that the server still uses the key pair it was started with, although
  // the list no longer mentions one.
  EXPECT_EQ(StatusOf(Curl("-k https://127.0.0.1:" + std::to_string(port) +
                          "/.well-known/lorvan/vorund-health")),
            200);
}

TEST_F(ServicesTest, TLSBlockAddedLaterLeavesThePlainServerButStartsRedirectPorts) {
  testing::TempDir dir;
  testing::KeyPair keys(dir);
  int port = freePort(), redirect = freePort();
  ASSERT_FALSE(apply(R"([{"port": )" + std::to_string(port) + "}]"));
  // Whether the main listener speaks TLS is settled when the service is created, while redirect
  // ports follow each new configuration.
  ASSERT_FALSE(apply(R"([{"port": )" + std::to_string(port) + R"(, "tls": {"certificateFile": ")" +
                     keys.cert_file + R"(", "keyFile": ")" + keys.key_file +
                     R"(", "redirectFromUnencryptedPorts": [)" + std::to_string(redirect) +
                     "]}}]"));
  EXPECT_EQ(StatusOf(query(port)), 200);  // still plain HTTP
  EXPECT_EQ(StatusOf(Curl("http://127.0.0.1:" + std::to_string(redirect) + "/")), 301);
}

TEST_F(ServicesTest, ARedirectPortInUseIsSkipped) {
  testing::TempDir dir;
  testing::KeyPair keys(dir);
  // Held open for the whole test, so the service cannot bind this port for its redirect.
  auto busy = vorundhttp::ListenTCP("127.0.0.1:0");
  ASSERT_TRUE(busy.ok());
  int port = freePort();
  ASSERT_FALSE(apply(R"([{"host": "127.0.0.1", "port": )" + std::to_string(port) +
                     R"(, "tls": {"certificateFile": ")" + keys.cert_file + R"(", "keyFile": ")" +
                     keys.key_file + R"(", "redirectFromUnencryptedPorts": [)" +
                     std::to_string(busy.value()->Port()) + "]}}]"));
  EXPECT_EQ(StatusOf(Curl("-k https://127.0.0.1:" + std::to_string(port) +
                          "/.well-known/lorvan/vorund-health")),
            200);
  // The failed bind leaves no report, and apply above still returned no error.
  EXPECT_TRUE(reporter->redirectPorts().empty());
}

TEST_F(ServicesTest, StopWaitsForARunningRequest) {
  // Long enough to be still running when CloseAll starts, yet well under the 5 seconds of
  // kShutdownTimeout, so the stop has to wait for the answer.
  origin->delay = std::chrono::milliseconds(700);
  int port = freePort();
  ASSERT_FALSE(apply(R"([{"port": )" + std::to_string(port) + "}]"));
  std::string out;
  // The fake origin records the batch before it sleeps, so waiting for a non-zero count places
  // CloseAll inside the delay. Calling it earlier could stop the listener before curl connects.
  std::thread client([&] { out = query(port); });
  while (origin->batchCount() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  services.CloseAll();
  // The join must come before `out` is read, since the client thread writes it.
  client.join();
  EXPECT_EQ(StatusOf(out), 200) << out;
  EXPECT_EQ(StatusOf(query(port)), 0);
}

// An IPv4 text gives 4 address bytes and a bracketed IPv6 text gives 16, in network order: ::1 has
// its single set byte at index 15.
TEST(TCPAddrFromText, Forms) {
  TCPAddr a = TCPAddrFromText("127.0.0.1:80");
  EXPECT_EQ(a.ip, (std::vector<uint8_t>{127, 0, 0, 1}));
  EXPECT_EQ(a.port, 80);
  TCPAddr b = TCPAddrFromText("[::1]:8080");
  EXPECT_EQ(b.ip.size(), 16u);
  EXPECT_EQ(b.ip[15], 1);
  EXPECT_EQ(b.port, 8080);
  EXPECT_TRUE(TCPAddrFromText("[::]:1").ip.size() == 16u);
}

}  // namespace
}  // namespace vorund::frontend
