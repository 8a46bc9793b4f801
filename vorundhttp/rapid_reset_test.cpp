// HTTP/2 clients that misbehave on purpose, driven frame by frame through nghttp2: one
// that opens streams and cancels them at once (so that it never holds many open streams)
// must not be able to make the server run an unbounded number of handlers; one whose small
// compressed header block decodes to a huge header list must not cost memory; uploads that
// are cancelled while their handler reads must not shrink the connection's window for good.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <nghttp2/nghttp2.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/this_coro.hpp>
#include <cstring>
#include <latch>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "vorundhttp/h2_test_client.h"
#include "vorundhttp/server.h"
#include "vorundhttp/test_util.h"

namespace vorund::vorundhttp {
namespace {

using Client = testing::H2Client;

TEST(HTTP2RapidResetTest, RunningHandlersStayUnderTheStreamLimit) {
  testing::TempDir dir;
  testing::KeyPair keys(dir);
  std::atomic<int> running{0}, peak{0}, started{0};
  testing::Gate release;
  ServerOptions opts;
  opts.max_concurrent_streams = 10;
  testing::TestServer s(MakeHandler([&](ResponseWriter&, Request&) -> Task<void> {
                          // A handler that goes on although its client cancelled the stream.
                          co_await boost::asio::this_coro::reset_cancellation_state(
                              boost::asio::disable_cancellation());
                          started++;
                          int now = ++running;
                          int p = peak.load();
                          while (now > p && !peak.compare_exchange_weak(p, now)) {
                          }
                          co_await release.Wait();
                          running--;
                        }),
                        keys.config, opts);
  Client c;
  ASSERT_TRUE(c.Connect(s.port));
  c.OpenAndCancel(100);
  c.Drain(1000);
  EXPECT_LE(peak.load(), 10);
  EXPECT_GT(c.refused, 0);
  release.Open();
  for (int i = 0; i < 300 && running.load() > 0; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

TEST(HTTP2AbuseTest, HeaderListThatDecodesPastTheLimitIsRefusedWith431) {
  testing::TempDir dir;
  testing::KeyPair keys(dir);
  std::atomic<int> calls{0};
  ServerOptions opts;
  opts.max_header_bytes = 64 * 1024;
  testing::TestServer s(MakeHandler([&](ResponseWriter& w, Request& r) -> Task<void> {
                          calls++;
                          (void)co_await w.Write("fields=" + std::to_string(r.header.size()));
                        }),
                        keys.config, opts);
  Client c;
  ASSERT_TRUE(c.Connect(s.port));
  // One 1000-byte field repeated: after the first copy each one is a single indexed byte
  // on the wire, so the block is small while the list it decodes to is about 2 MB.
  std::vector<std::pair<std::string, std::string>> fields(2000, {"x-big", std::string(1000, 'a')});
  int32_t big = c.Submit("GET", fields);
  ASSERT_GT(big, 0);
  ASSERT_TRUE(c.WaitClosed(big, 5000));
  EXPECT_EQ(c.status[big], "431") << "closed with " << c.closed[big];
  EXPECT_EQ(calls.load(), 0);
  // The connection goes on serving.
  int32_t ok = c.Submit("GET", {{"x-small", "1"}});
  ASSERT_TRUE(c.WaitClosed(ok, 5000));
  EXPECT_EQ(c.status[ok], "200");
  EXPECT_EQ(calls.load(), 1);
}

TEST(HTTP2AbuseTest, HugeFieldsGetAnAnswerAndTheServerGoesOn) {
  testing::TempDir dir;
  testing::KeyPair keys(dir);
  std::atomic<int> calls{0};
  testing::TestServer s(MakeHandler([&](ResponseWriter& w, Request&) -> Task<void> {
                          calls++;
                          (void)co_await w.Write("ok");
                        }),
                        keys.config);
  // Up to the field size a field is served; beyond it the stream is refused with 431 as over
  // HTTP/1.1. A field whose encoded form is too long for the header decoder to hold at all
  // costs the client its connection instead; either way no handler runs.
  struct Case {
    size_t value;
    const char* status;  // "" when the connection is refused
  } cases[] = {{65533, "200"}, {65534, "431"}, {70000, "431"}, {300000, ""}, {2000000, ""}};
  for (const Case& t : cases) {
    SCOPED_TRACE(t.value);
    calls = 0;
    Client c;
    ASSERT_TRUE(c.Connect(s.port));
    int32_t id = c.Submit("GET", {{"x-big", std::string(t.value, 'a')}});
    ASSERT_GT(id, 0);
    const bool closed = c.WaitClosed(id, *t.status ? 5000 : 1500);
    EXPECT_EQ(c.status[id], t.status);
    if (*t.status) {
      EXPECT_TRUE(closed);
      EXPECT_EQ(calls.load(), std::string(t.status) == "200" ? 1 : 0);
    } else {
      EXPECT_EQ(calls.load(), 0);
    }
    if (std::string(t.status) == "431") {
      EXPECT_EQ(c.body[id], "431 Request Header Fields Too Large");
    }
  }
  Client after;
  ASSERT_TRUE(after.Connect(s.port));
  int32_t id = after.Submit("GET");
  ASSERT_TRUE(after.WaitClosed(id, 5000));
  EXPECT_EQ(after.status[id], "200");
}

TEST(HTTP2AbuseTest, OversizedTrailerFieldIsRefusedWith431) {
  testing::TempDir dir;
  testing::KeyPair keys(dir);
  testing::TestServer s(MakeHandler([](ResponseWriter& w, Request& r) -> Task<void> {
                          auto body = co_await r.body().ReadAll();
                          std::string out = body.ok() ? "read " + *body : "ERR";
                          (void)co_await w.Write(out);
                        }),
                        keys.config);
  struct Case {
    size_t value;
    const char* status;
    const char* body;
  } cases[] = {{65533, "200", "read hi"}, {65534, "431", "431 Request Header Fields Too Large"}};
  for (const Case& t : cases) {
    SCOPED_TRACE(t.value);
    Client c;
    ASSERT_TRUE(c.Connect(s.port));
    int32_t id = c.Submit("POST", {}, "hi", {{"x-trailer", std::string(t.value, 't')}});
    ASSERT_GT(id, 0);
    ASSERT_TRUE(c.WaitClosed(id, 5000));
    EXPECT_EQ(c.status[id], t.status);
    EXPECT_EQ(c.body[id], t.body);
  }
}

TEST(HTTP2AbuseTest, ACloseCallbackThatThrowsEndsOnlyItsConnection) {
  testing::TempDir dir;
  testing::KeyPair keys(dir);
  std::mutex mu;
  std::vector<std::string> logged;
  ServerOptions opts;
  opts.error_log = [&](std::string_view m) {
    std::lock_guard<std::mutex> lock(mu);
    logged.emplace_back(m);
  };
  testing::TestServer s(
      MakeHandler([](ResponseWriter& w, Request& r) -> Task<void> {
        if (r.url.path == "/watch") {
          // Fired from inside the HTTP/2 library's stream-close callback.
          w.CloseNotify()->OnFire([] { throw std::runtime_error("callback failed"); });
          co_await boost::asio::this_coro::reset_cancellation_state(
              boost::asio::disable_cancellation());
          co_await testing::WaitUntil([] { return false; }, std::chrono::milliseconds(500));
        }
        (void)co_await w.Write("fine");
      }),
      keys.config, opts);
  Client c;
  ASSERT_TRUE(c.Connect(s.port));
  int32_t id = c.SubmitFields(
      {{":method", "GET"}, {":scheme", "https"}, {":authority", "localhost"}, {":path", "/watch"}});
  c.Drain(100);
  nghttp2_submit_rst_stream(c.session, NGHTTP2_FLAG_NONE, id, NGHTTP2_CANCEL);
  c.Flush();
  c.Drain(300);
  {
    std::lock_guard<std::mutex> lock(mu);
    bool seen = false;
    for (const auto& m : logged) seen = seen || m.find("callback failed") != std::string::npos;
    EXPECT_TRUE(seen);
  }
  // The failed connection was closed and let go of, not left behind.
  for (int i = 0; i < 200 && s.server->ConnectionCount() > 0; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(s.server->ConnectionCount(), 0u);
  Client after;
  ASSERT_TRUE(after.Connect(s.port));
  int32_t ok = after.Submit("GET");
  ASSERT_TRUE(after.WaitClosed(ok, 5000));
  EXPECT_EQ(after.status[ok], "200");
  EXPECT_EQ(after.body[ok], "fine");
}

TEST(HTTP2AbuseTest, HandlerThatThrowsAfterItsHeadWentOutResetsTheStream) {
  testing::TempDir dir;
  testing::KeyPair keys(dir);
  testing::TestServer s(MakeHandler([](ResponseWriter& w, Request&) -> Task<void> {
                          (void)co_await w.Write("partial");
                          (void)co_await w.Flush();
                          throw std::runtime_error("boom");
                        }),
                        keys.config);
  Client c;
  ASSERT_TRUE(c.Connect(s.port));
  int32_t id = c.Submit("GET");
  // The answer can never be completed: the client must learn that instead of waiting.
  ASSERT_TRUE(c.WaitClosed(id, 3000));
  EXPECT_EQ(c.closed[id], static_cast<uint32_t>(NGHTTP2_INTERNAL_ERROR));
}

TEST(HTTP2AbuseTest, CancelledUploadsGiveTheirBytesBackToTheConnectionWindow) {
  testing::TempDir dir;
  testing::KeyPair keys(dir);
  testing::TestServer s(MakeHandler([](ResponseWriter& w, Request& r) -> Task<void> {
                          auto body = co_await r.body().ReadAll();
                          const size_t got = body.ok() ? body->size() : 0;
                          (void)co_await w.Write(std::to_string(got));
                        }),
                        keys.config);
  Client c;
  ASSERT_TRUE(c.Connect(s.port));
  // Far more than the connection's 4 MiB window in total, each stream cancelled while its
  // handler is reading.
  for (int i = 0; i < 160; i++) {
    int32_t id = c.Submit("POST", {}, std::string(64 * 1024, 'u'));
    nghttp2_submit_rst_stream(c.session, NGHTTP2_FLAG_NONE, id, NGHTTP2_CANCEL);
    c.Flush();
    c.Drain(2);
  }
  c.Drain(200);
  // A window that lost bytes for good would stall this upload.
  int32_t last = c.Submit("POST", {}, std::string(3 * 1024 * 1024, 'v'));
  ASSERT_TRUE(c.WaitClosed(last, 10000));
  EXPECT_EQ(c.status[last], "200");
}

}  // namespace
}  // namespace vorund::vorundhttp
