/*
 * Runs a live TLS server in each test and drives it with real clients (curl, nghttp, openssl
 * s_client, h2load) through Shell, then checks what they print, how long they take and what the
 * handler saw. Handlers run on the server's workers while the test body runs on its own thread, so
 * the state they share is a latch, gate, promise or atomic. That state is declared before the
 * TestServer, since locals are destroyed in reverse order and a handler still running must not
 * outlive what it captured by reference. Where an effect trails the client's exit, the test polls
 * with a bound instead of checking once.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>

#include "vorundhttp/server.h"
#include "vorundhttp/test_util.h"

namespace vorund::vorundhttp {
namespace {

using ::testing::HasSubstr;
using testing::KeyPair;
using ::testing::Not;
using testing::Shell;
using ::testing::StartsWith;
using testing::TempDir;
using testing::TestServer;

class HTTP2Test : public ::testing::Test {
 protected:
  // Must stay ahead of keys_, which is built from it: members are initialised in declaration
  // order.
  TempDir dir_;
  KeyPair keys_{dir_};
};

// Reports what the server made of the request as one line of key=value pairs, so a test can match
// several of them with one substring. The body is read to its end first; a failed read shows as
// body=0, just like an empty one.
std::shared_ptr<Handler> DescribeHandler() {
  return MakeHandler([](ResponseWriter& w, Request& r) -> Task<void> {
    auto body = co_await r.body().ReadAll();
    w.Header().Set("Content-Type", "text/plain");
    // Connection-specific headers a handler (or a passed-through origin) may leave behind.
    w.Header().Set("Connection", "close");
    w.Header().Set("Keep-Alive", "timeout=5");
    w.Header().Set("Transfer-Encoding", "chunked");
    w.Header().Set("Upgrade", "h2c");
    w.Header().Set("Proxy-Connection", "keep-alive");
    w.Header().Set("X-Mixed-Case", "v");
    // A name that is no token (from a careless handler or origin) never reaches the wire.
    w.Header().Set("Bad Name", "x");
    std::string out = "proto=" + r.proto + " tls=" + (r.tls ? "1" : "0") + " method=" + r.method +
                      " path=" + r.url.path + " query=" + r.url.raw_query + " host=" + r.host +
                      " len=" + std::to_string(r.content_length) +
                      " body=" + std::to_string(body.ok() ? body->size() : 0) + " cookies=";
    for (const auto& c : r.Cookies()) out += c.name + ":" + c.value + ",";
    out += "\n";
    (void)co_await w.Write(out);
  });
}

TEST_F(HTTP2Test, CurlOverTLSNegotiatesH2AndDropsConnectionHeaders) {
  TestServer s(DescribeHandler(), keys_.config);
  // The path carries an escaped slash and the two cookie fields differ in case, so one request
  // covers unescaping (/p%2Fq arrives as /p/q), case-blind field names and the joining of several
  // cookie fields.
  std::string out = Shell("curl -s -i -k --http2 -H 'cookie: a=1' -H 'Cookie: b=2' '" +
                          s.URL("/p%2Fq?x=1") + "'");
  EXPECT_THAT(out, StartsWith("HTTP/2 200"));
  // HTTP/2 field names are lower case on the wire, so the handler's X-Mixed-Case has to come out
  // folded. The searches for dropped fields below use lower case for the same reason.
  EXPECT_THAT(out, HasSubstr("x-mixed-case: v\r\n"));
  EXPECT_THAT(out, Not(HasSubstr("bad name")));
  // The handler sets no length and even asks for chunked encoding, so this field can only come
  // from the server.
  EXPECT_THAT(out, HasSubstr("content-length: "));
  for (const char* h :
       {"connection:", "keep-alive:", "transfer-encoding:", "upgrade:", "proxy-connection:"})
    EXPECT_THAT(out, Not(HasSubstr(h)));
  EXPECT_THAT(out, HasSubstr("proto=HTTP/2.0 tls=1 method=GET path=/p/q query=x=1 host=127.0.0.1:" +
                             std::to_string(s.port)));
  // Both cookies are expected in the order sent; the trailing comma comes from the handler's loop.
  EXPECT_THAT(out, HasSubstr("cookies=a:1,b:2,"));

  // The same listener serves HTTP/1.1 over TLS to a client that does not offer h2.
  out = Shell("curl -s -i -k --http1.1 '" + s.URL("/") + "'");
  EXPECT_THAT(out, StartsWith("HTTP/1.1 200 OK"));
  EXPECT_THAT(out, HasSubstr("proto=HTTP/1.1 tls=1"));
}

TEST_F(HTTP2Test, ALPNNegotiationWithOpenSSLClient) {
  TestServer s(DescribeHandler(), keys_.config);
  std::string base =
      "openssl s_client -connect 127.0.0.1:" + std::to_string(s.port) + " -servername localhost";
  // The third case shows that h2 wins when both are offered. In the last one nothing matches, and
  // the handshake is expected to go on without a protocol rather than fail.
  struct Case {
    std::string offer, expect;
  } cases[] = {
      {"h2", "ALPN protocol: h2"},
      {"http/1.1", "ALPN protocol: http/1.1"},
      {"h2,http/1.1", "ALPN protocol: h2"},
      {"spdy/3", "No ALPN negotiated"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offer);
    // The echo gives s_client an input that ends, so it leaves after the handshake instead of
    // waiting for a terminal.
    EXPECT_THAT(Shell("echo | " + base + " -alpn " + c.offer + " 2>/dev/null"),
                HasSubstr(c.expect));
  }
}

TEST_F(HTTP2Test, StreamsRunConcurrently) {
  TestServer s(MakeHandler([](ResponseWriter& w, Request&) -> Task<void> {
                 // Waiting on a timer suspends only this coroutine. A blocking sleep would hold
                 // the worker's thread, and with it the other streams of the connection.
                 platform::io::Timer t(co_await boost::asio::this_coro::executor,
                                       std::chrono::milliseconds(400));
                 co_await t.async_wait(platform::io::use_task);
                 (void)co_await w.Write("slow");
               }),
               keys_.config);
  auto start = std::chrono::steady_clock::now();
  // nghttp sends all ten on one connection; one after another they would take 4 s.
  std::string out = Shell("nghttp -n -s -m 10 '" + s.URL("/") + "' 2>&1");
  auto took = std::chrono::steady_clock::now() - start;
  // Run side by side, the ten streams need little more than 400 ms; the limit leaves room for a
  // slow machine yet stays well below the serial time.
  EXPECT_LT(took, std::chrono::milliseconds(2500)) << out;
  int n = 0;
  // Counts slashes in the whole output, since the statistics list each request by its path. Other
  // text may hold slashes too, so the check below is a lower bound.
  for (size_t pos = 0; (pos = out.find("/", pos)) != std::string::npos; pos++) n++;
  EXPECT_GE(n, 10) << out;
}

TEST_F(HTTP2Test, LargeBodiesBothWaysUnderFlowControl) {
  TestServer s(MakeHandler([](ResponseWriter& w, Request& r) -> Task<void> {
                 // curl sends a POST when it is given --data-binary, so uploads land here and
                 // plain requests get the large download.
                 if (r.method == "POST") {
                   auto b = co_await r.body().ReadAll();
                   const size_t got = b.ok() ? b->size() : 0;
                   (void)co_await w.Write("got " + std::to_string(got));
                   co_return;
                 }
                 // HTTP/2's default window is 65535 bytes, one less than this block, so unless the
                 // client grants more up front, even a single write has to wait for a window
                 // update.
                 std::string block(65536, 'y');
                 for (int i = 0; i < 160; i++) (void)co_await w.Write(block);  // 10 MiB
               }),
               keys_.config);
  // 160 blocks of 65536 bytes make 10485760, so one lost or repeated block would change the count.
  EXPECT_EQ(Shell("curl -s -k --http2 '" + s.URL("/") + "' | wc -c"), "10485760\n");
  EXPECT_EQ(
      Shell("head -c 6000000 /dev/zero | curl -s -k --http2 --data-binary @- '" + s.URL("/") + "'"),
      "got 6000000");
  // A client waiting for "100 Continue" gets it as soon as the handler reads (curl would
  // otherwise wait a second before sending).
  auto start = std::chrono::steady_clock::now();
  std::string v = Shell(
      "head -c 3000 /dev/zero | curl -s -v -k --http2 -H 'Expect: 100-continue' "
      "--data-binary @- '" +
      s.URL("/") + "' 2>&1");
  EXPECT_THAT(v, HasSubstr("< HTTP/2 100"));
  EXPECT_THAT(v, HasSubstr("got 3000"));
  // The limit sits below curl's own one-second wait, so passing means that the 100 response
  // released the body, not curl's timer.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
  // Several large downloads at once on one connection.
  std::string out = Shell("nghttp -n -s -m 4 '" + s.URL("/") + "' 2>&1");
  EXPECT_THAT(out, HasSubstr("10M")) << out;
}

TEST_F(HTTP2Test, ShutdownSendsGoawayAndReturnsDeadlineError) {
  // Keeps Shutdown from running before the request is in the handler; with nothing in progress it
  // could succeed at once. One request is sent, so the latch is counted down once, as its initial
  // value of 1 allows.
  std::latch entered(1);
  testing::Gate release;
  TestServer s(MakeHandler([&](ResponseWriter& w, Request&) -> Task<void> {
                 entered.count_down();
                 co_await release.Wait();
                 (void)co_await w.Write("finished");
               }),
               keys_.config);
  // The client blocks until its response is complete, so it needs a thread of its own while this
  // one calls Shutdown.
  auto client =
      std::async(std::launch::async, [&] { return Shell("nghttp -v '" + s.URL("/") + "' 2>&1"); });
  entered.wait();
  // The gate is still closed, so the stream cannot end within the 300 ms and the deadline has to
  // be reported.
  Error e = s.server->Shutdown(std::chrono::milliseconds(300));
  EXPECT_TRUE(e.Is(ErrDeadlineExceeded)) << e.Message();
  // Opened only after the deadline error, to show that a timed-out Shutdown leaves the running
  // stream alive: the client must still receive "finished" below.
  release.Open();
  std::string out = client.get();
  EXPECT_THAT(out, HasSubstr("recv GOAWAY frame"));
  EXPECT_THAT(out, HasSubstr("error_code=NO_ERROR"));
  EXPECT_THAT(out, HasSubstr("finished"));
  // With the only stream done, a second Shutdown has nothing left to wait for and returns an empty
  // error, which tests as false.
  EXPECT_FALSE(s.server->Shutdown(std::chrono::seconds(3)));
}

TEST_F(HTTP2Test, ClientCancelFiresCloseNotificationAndHijackIsRefused) {
  std::promise<bool> fired;
  std::promise<std::string> hijack;
  TestServer s(MakeHandler([&](ResponseWriter& w, Request&) -> Task<void> {
                 if (w.CanHijack()) {
                   hijack.set_value("can");
                 } else {
                   // Hijack is called even though CanHijack said no, to check that the refusal
                   // arrives as an error value.
                   hijack.set_value((co_await w.Hijack()).error().Message());
                 }
                 // The limit outlasts the waits of the test: curl leaves after about 1 s and the
                 // test waits 5 s more, so a missing notification shows up as a timeout at about 6
                 // s, before this call gives up at 10 s.
                 fired.set_value(co_await w.CloseNotify()->WaitFor(std::chrono::seconds(10)));
               }),
               keys_.config);
  Shell("curl -s -k --http2 --max-time 1 '" + s.URL("/") + "'");
  EXPECT_EQ(hijack.get_future().get(), ErrNotHijackable.Message());
  auto f = fired.get_future();
  ASSERT_EQ(f.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_TRUE(f.get());
}

TEST_F(HTTP2Test, ClientAbortingADownloadEndsTheHandlersWrites) {
  // The handler writes until a write fails; the client gives up after a moment.
  std::atomic<int> failed_writes{0};
  TestServer s(MakeHandler([&](ResponseWriter& w, Request& r) -> Task<void> {
                 if (r.url.path == "/ok") {
                   (void)co_await w.Write("ok");
                   co_return;
                 }
                 std::string block(32768, 'z');
                 // The bound only stops a runaway loop: a million blocks of 32 KiB are about 33
                 // GB, far beyond what the client takes at 100 kB/s in one second.
                 for (int i = 0; i < 1000000; i++) {
                   auto written = co_await w.Write(block);
                   if (!written.ok()) {
                     failed_writes++;
                     co_return;
                   }
                 }
               }),
               keys_.config);
  for (const char* proto : {"--http2", "--http1.1"}) {
    SCOPED_TRACE(proto);
    // The counter runs on across both protocols, so each round compares with its own starting
    // value.
    int before = failed_writes.load();
    Shell(std::string("curl -s -k --limit-rate 100k --max-time 1 ") + proto + " -o /dev/null '" +
          s.URL("/") + "'");
    // The write may fail only some time after curl has exited, so this polls for up to 3 s (300
    // times 10 ms).
    for (int i = 0; i < 300 && failed_writes.load() == before; i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Exactly one more, because the handler returns at its first failed write.
    EXPECT_EQ(failed_writes.load(), before + 1);
    // A new request after the abort shows that the server still answers.
    EXPECT_EQ(Shell(std::string("curl -s -k ") + proto + " '" + s.URL("/ok") + "'"), "ok");
  }
}

TEST_F(HTTP2Test, ShutdownEndsStalledHandshakes) {
  TestServer s(DescribeHandler(), keys_.config);
  testing::RawClient stalled(s.port);  // connects, never says hello
  // A finished connect on the client side does not mean that the server has accepted and counted
  // the connection yet; this waits up to 2 s for that.
  for (int i = 0; i < 200 && s.server->ConnectionCount() == 0; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(s.server->ConnectionCount(), 1u);
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(s.server->Shutdown(std::chrono::seconds(3)));
  // Finishing well inside the 3 s allowance shows that the stalled handshake was cut off, not
  // waited out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(s.server->ConnectionCount(), 0u);
  EXPECT_EQ(stalled.ReadAll(1000), "");
}

TEST_F(HTTP2Test, HijackOverTLSKeepsTheTLSStream) {
  TestServer s(
      MakeHandler([](ResponseWriter& w, Request&) -> Task<void> {
        auto h = co_await w.Hijack();
        if (!h.ok()) co_return;
        // The client sends "ping" right behind the request head, so the server may have read it
        // already. Starting from the buffered bytes matters: a Read for data that has already
        // arrived would wait in vain.
        std::string got = h->buffered;
        char buf[64];
        while (got.find("ping") == std::string::npos) {
          auto n = co_await h->conn->Read(buf, sizeof(buf));
          // An error or a zero-length read means that no more will come; without this check the
          // loop would spin on a closed connection.
          if (!n.ok() || *n == 0) break;
          got.append(buf, *n);
        }
        (void)co_await h->conn->Write("HTTP/1.1 101 Switching Protocols\r\n\r\necho:" + got + "\n");
        h->conn->Close();
      }),
      keys_.config);
  // Offering only http/1.1 selects the engine that allows hijacking. The sleep keeps the input
  // open while the echo comes back, and the doubled backslashes leave the escapes for printf to
  // expand.
  std::string out = Shell(
      "(printf 'GET / HTTP/1.1\\r\\nHost: h\\r\\nUpgrade: echo\\r\\n\\r\\nping'; sleep 1) | "
      "openssl s_client -quiet -alpn http/1.1 -connect 127.0.0.1:" +
      std::to_string(s.port) + " 2>/dev/null");
  EXPECT_THAT(out, HasSubstr("echo:ping"));
}

TEST_F(HTTP2Test, FlushSendsBufferedBytesAtOnce) {
  // The handler flushes a few bytes, then waits for the client to go away; the client gives
  // up after a second, by which time it must have the flushed bytes.
  std::atomic<int> notified{0};
  TestServer s(MakeHandler([&](ResponseWriter& w, Request&) -> Task<void> {
                 (void)co_await w.Write("part1");
                 (void)co_await w.Flush();
                 // Waits longer than the client's one second, so it normally ends through the
                 // notification and not by its own limit.
                 const bool fired = co_await w.CloseNotify()->WaitFor(std::chrono::seconds(5));
                 if (fired) notified++;
               }),
               keys_.config);
  for (const char* proto : {"--http2", "--http1.1"}) {
    SCOPED_TRACE(proto);
    // With -N curl passes bytes on as they arrive. Had the flush held them back, curl would time
    // out with empty output.
    EXPECT_EQ(Shell(std::string("curl -s -N -k --max-time 1 ") + proto + " '" + s.URL("/") + "'"),
              "part1");
  }
  // The notifications may arrive after both curl runs have returned, so allow up to 3 s for them.
  for (int i = 0; i < 300 && notified.load() < 2; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(notified.load(), 2);
}

TEST_F(HTTP2Test, H2loadSmoke) {
  if (!testing::HaveProgram("h2load")) GTEST_SKIP() << "h2load not installed";
  TestServer s(MakeHandler([](ResponseWriter& w, Request&) -> Task<void> {
                 w.Header().Set("Content-Type", "application/json");
                 (void)co_await w.Write(R"({"data":{"ok":true}})");
               }),
               keys_.config);
  // Four connections with up to 16 streams each keep as many as 64 requests in flight, about 500
  // per connection in total.
  std::string out = Shell("h2load -n 2000 -c 4 -m 16 '" + s.URL("/") + "' 2>&1");
  EXPECT_THAT(out, HasSubstr("2000 succeeded, 0 failed, 0 errored")) << out;
}

}  // namespace
}  // namespace vorund::vorundhttp
