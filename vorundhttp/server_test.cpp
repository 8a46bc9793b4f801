/*
 * Runs real servers inside the test process and checks what clients see on the wire, plus one test
 * of URL and query parsing that needs no server. RawClient sends exact bytes where framing,
 * pipelining or connection reuse matters, while Shell runs curl and wrk as independent clients.
 * Handlers run on server threads, so they pass results back through promises, latches and atomics.
 * Timed reads tell an open connection from a closed one: ReadAll returns early at end of stream
 * and otherwise waits out its limit.
 */
#include "vorundhttp/server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>

#include "vorundhttp/test_util.h"

namespace vorund::vorundhttp {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::RawClient;
using testing::Shell;
using ::testing::StartsWith;
using testing::TestServer;

// Answers with a description of the request it saw.
std::shared_ptr<Handler> EchoHandler() {
  return MakeHandler([](ResponseWriter& w, Request& r) {
    // A failed read does not change the status: the answer is still 200, with "body=ERR " and the
    // message in its text. MalformedRequests relies on this.
    auto body = r.body().ReadAll();
    std::string out = "method=" + r.method + "\npath=" + r.url.path + "\nquery=" + r.url.raw_query +
                      "\nhost=" + r.host + "\nproto=" + r.proto + "\nremote=" + r.remote_addr +
                      "\ntls=" + (r.tls ? "1" : "0") + "\nx-test=" + r.header.Get("X-Test") +
                      "\nhas-host-header=" + (r.header.Has("Host") ? "1" : "0") +
                      "\nlen=" + std::to_string(r.content_length) +
                      "\nbody=" + (body.ok() ? *body : "ERR " + body.error().Message()) + "\n";
    for (const auto& c : r.Cookies()) out += "cookie " + c.name + "=" + c.value + "\n";
    w.Header().Set("Content-Type", "text/plain");
    (void)w.Write(out);
  });
}

// raw_path is filled only where decoding loses something: "/a%2Fb%20c" becomes "/a/b c", in which
// the escaped slash looks like a separator, so the original spelling is kept beside it. For "/a/b"
// it stays empty.
TEST(URLTest, ParseRequestURIAndQuery) {
  struct Case {
    std::string target, path, raw_path, query, host;
    bool ok;
  } cases[] = {
      {"/a/b?c=d", "/a/b", "", "c=d", "", true},
      {"/a%2Fb%20c", "/a/b c", "/a%2Fb%20c", "", "", true},
      {"http://example.com:8080/x?y", "/x", "", "y", "example.com:8080", true},
      {"*", "*", "", "", "", true},
      {"/bad%zz", "", "", "", "", false},
      {"/bad%2", "", "", "", "", false},
      {"relative", "", "", "", "", false},
      {"", "", "", "", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    auto u = URL::ParseRequestURI(c.target);
    ASSERT_EQ(u.ok(), c.ok);
    // A failed parse has no URL to compare.
    if (!c.ok) continue;
    EXPECT_EQ(u->path, c.path);
    EXPECT_EQ(u->raw_path, c.raw_path);
    EXPECT_EQ(u->raw_query, c.query);
    EXPECT_EQ(u->host, c.host);
  }
  Error e;
  // One bad pair does not spoil the rest. Repeated keys keep their order, "+" and "%21" decode to
  // a space and "!", the empty pair between "&&" is skipped, and "flag" gets an empty value. The
  // pairs with a broken escape or a semicolon are dropped, and the error reports the escape.
  auto q = ParseQuery("a=1&b=x+y%21&a=2&&flag&bad=%zz&semi=1;2", &e);
  EXPECT_EQ(q["a"], (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(q["b"], (std::vector<std::string>{"x y!"}));
  EXPECT_EQ(q["flag"], (std::vector<std::string>{""}));
  EXPECT_EQ(q.count("bad"), 0u);
  EXPECT_EQ(q.count("semi"), 0u);
  EXPECT_THAT(e.Message(), HasSubstr("invalid URL escape"));
}

TEST(HTTP1Test, CurlSeesRequestPartsAndComputedLength) {
  TestServer s(EchoHandler());
  // The path and query differ on purpose: "%20" must arrive decoded in the path but untouched in
  // the raw query. The quotes around the second cookie's value must be gone when the handler sees
  // it.
  std::string out = Shell("curl -s -i -H 'X-Test: yes' -b 'a=1; b=\"two\"' '" +
                          s.URL("/some%20path/x?q=1&r=%20") + "'");
  EXPECT_THAT(out, StartsWith("HTTP/1.1 200 OK\r\n"));
  EXPECT_THAT(out, HasSubstr("Content-Type: text/plain\r\n"));
  EXPECT_THAT(out, HasSubstr("Date: "));
  EXPECT_THAT(out, HasSubstr("Content-Length: "));
  // The handler sets no length and never flushes, so the server has to work out Content-Length
  // itself instead of falling back to chunks.
  EXPECT_THAT(out, Not(HasSubstr("Transfer-Encoding")));
  EXPECT_THAT(out, HasSubstr("method=GET\npath=/some path/x\nquery=q=1&r=%20\n"));
  EXPECT_THAT(out, HasSubstr("host=127.0.0.1:" + std::to_string(s.port) + "\nproto=HTTP/1.1\n"));
  EXPECT_THAT(out, HasSubstr("remote=127.0.0.1:"));
  // The Host field is moved into r.host and must no longer appear among the headers.
  EXPECT_THAT(out, HasSubstr("x-test=yes\nhas-host-header=0\n"));
  EXPECT_THAT(out, HasSubstr("cookie a=1\ncookie b=two\n"));
}

TEST(HTTP1Test, KeepAlivePipeliningAndConnectionClose) {
  TestServer s(EchoHandler());
  struct Case {
    std::string name, requests;
    int answers;
    bool closed;
    std::string must_have;
  } cases[] = {
      {"two pipelined 1.1 requests",
       "GET /a HTTP/1.1\r\nHost: h\r\n\r\nGET /b HTTP/1.1\r\nHost: h\r\n\r\n", 2, false, "path=/b"},
      {"connection close", "GET /a HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n", 1, true,
       "Connection: close\r\n"},
      {"1.0 without keep-alive", "GET /a HTTP/1.0\r\n\r\n", 1, true, "proto=HTTP/1.0"},
      {"1.0 keep-alive", "GET /a HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", 1, false,
       "Connection: keep-alive\r\n"},
      {"body then next request",
       "POST /p HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\n\r\nhelloGET /n HTTP/1.1\r\nHost: "
       "h\r\n\r\n",
       2, false, "body=hello"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawClient cl(s.port);
    cl.Send(c.requests);
    // Cases that should close may take up to 3 s because reading stops at end of stream; the
    // others always use up their limit, so it is kept at 500 ms.
    std::string got = cl.ReadAll(c.closed ? 3000 : 500);
    int n = 0;
    // Counts status lines. The echoed "proto=HTTP/1.1" is not followed by " 200 OK", so bodies add
    // nothing to the count.
    for (size_t pos = 0; (pos = got.find("HTTP/1.1 200 OK", pos)) != std::string::npos; pos++) n++;
    EXPECT_EQ(n, c.answers) << got;
    EXPECT_THAT(got, HasSubstr(c.must_have));
    // A closed connection reads end of stream at once; an open one times out.
    auto start = std::chrono::steady_clock::now();
    cl.ReadAll(300);
    // The 250 ms bound sits below the 300 ms read limit, so a read that waits out its limit counts
    // as open.
    bool closed = std::chrono::steady_clock::now() - start < std::chrono::milliseconds(250);
    EXPECT_EQ(closed, c.closed);
  }
}

TEST(HTTP1Test, ChunkedBothWaysAndLargeBodies) {
  // Streams `n` bytes in 1000-byte writes with a flush in the middle.
  TestServer s(MakeHandler([](ResponseWriter& w, Request& r) {
    if (r.method == "POST") {
      auto body = r.body().ReadAll();
      (void)w.Write("got " + std::to_string(body.ok() ? body->size() : 0) + " " +
                    (body.ok() ? body->substr(0, 11) : body.error().Message()));
      return;
    }
    // The whole query string is the byte count, as in "/?10000".
    size_t n = std::stoul(r.url.raw_query);
    std::string block(1000, 'x');
    for (size_t i = 0; i < n; i += 1000) {
      (void)w.Write(std::string_view(block).substr(0, std::min<size_t>(1000, n - i)));
      // Flushes after the third block, at 3000 bytes, which forces the head out before the total
      // length is known. That is why the answer must be chunked.
      if (i == 2000) w.Flush();
    }
  }));
  RawClient cl(s.port);
  cl.Send(
      "POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n "
      "world\r\n0\r\n\r\n");
  EXPECT_THAT(cl.ReadUntil("world"), HasSubstr("got 11 hello world"));
  cl.Send("GET /?10000 HTTP/1.1\r\nHost: h\r\n\r\n");
  // The zero-length chunk marks the end of the body, so this reads the complete answer.
  std::string got = cl.ReadUntil("\r\n0\r\n\r\n");
  EXPECT_THAT(got, HasSubstr("Transfer-Encoding: chunked\r\n"));
  // Chunk sizes are hexadecimal: 3e8 is 1000, the size of one write.
  EXPECT_THAT(got, HasSubstr("\r\n3e8\r\n"));

  // curl removes the chunk framing, so wc counts body bytes only.
  std::string out = Shell("curl -s '" + s.URL("/?5000000") + "' | wc -c");
  EXPECT_EQ(std::stoul(out), 5000000u);
  out = Shell(
      "head -c 3000000 /dev/zero | curl -s -H 'Transfer-Encoding: chunked' --data-binary @- '" +
      s.URL("/") + "'");
  // The body is all NUL bytes, so only the count before it is compared.
  EXPECT_THAT(out, StartsWith("got 3000000 "));
}

TEST(HTTP1Test, ExpectContinue) {
  // Atomic because the test thread changes it while connection threads read it.
  std::atomic<bool> read_body{true};
  TestServer s(MakeHandler([&](ResponseWriter& w, Request& r) {
    if (!read_body) {
      w.WriteHeader(403);
      return;
    }
    auto b = r.body().ReadAll();
    (void)w.Write("read " + std::to_string(b.ok() ? b->size() : 0));
  }));
  // curl waits for 100 Continue before sending.
  std::string out =
      Shell("head -c 2000 /dev/zero | curl -s -v -H 'Expect: 100-continue' --data-binary @- '" +
            s.URL("/") + "' 2>&1");
  // With -v curl prints the interim status line on stderr, which the command folds into its
  // output.
  EXPECT_THAT(out, HasSubstr("HTTP/1.1 100 Continue"));
  EXPECT_THAT(out, HasSubstr("read 2000"));

  read_body = false;
  RawClient cl(s.port);
  // Sends only the head and never the 100000 bytes it declares. The handler refuses without
  // reading the body, so no 100 Continue may go out, and the connection has to close because the
  // server cannot know whether the body will still follow.
  cl.Send("POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 100000\r\nExpect: 100-continue\r\n\r\n");
  std::string got = cl.ReadAll(3000);
  EXPECT_THAT(got, StartsWith("HTTP/1.1 403 Forbidden\r\n"));
  EXPECT_THAT(got, Not(HasSubstr("100 Continue")));
  EXPECT_THAT(got, HasSubstr("Connection: close\r\n"));

  RawClient cl2(s.port);
  // The handler would answer 403 at this point, so a 417 shows that the server rejected the
  // unknown expectation itself.
  cl2.Send("POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 1\r\nExpect: something-else\r\n\r\nx");
  EXPECT_THAT(cl2.ReadAll(3000), StartsWith("HTTP/1.1 417 Expectation Failed\r\n"));
}

TEST(HTTP1Test, HeadStatusesAndWriteErrors) {
  // A promise can be set only once, so "/nocontent" and "/declared" may each be requested a single
  // time.
  std::promise<std::string> errors, errors2;
  TestServer s(MakeHandler([&](ResponseWriter& w, Request& r) {
    if (r.url.path == "/nocontent") {
      w.WriteHeader(204);
      auto res = w.Write("x");
      w.Header().Set("X-Late", "1");  // after the head: no effect
      errors.set_value(res.ok() ? "none" : res.error().Message());
      return;
    }
    if (r.url.path == "/declared") {
      w.Header().Set("Content-Length", "3");
      (void)w.Write("abc");
      // The three declared bytes are used up, so this fourth one must fail, and the client must
      // still get "abc" intact.
      auto res = w.Write("d");
      errors2.set_value(res.ok() ? "none" : res.error().Message());
      return;
    }
    w.Header().Set("Content-Type", "text/plain");
    (void)w.Write(std::string(100, 'a'));
  }));
  RawClient cl(s.port);
  // Both requests go out together, so any body bytes wrongly sent for HEAD would show up ahead of
  // the 204 answer.
  cl.Send("HEAD / HTTP/1.1\r\nHost: h\r\n\r\nGET /nocontent HTTP/1.1\r\nHost: h\r\n\r\n");
  std::string got = cl.ReadUntil("204 No Content\r\n");
  got += cl.ReadAll(500);
  EXPECT_THAT(got, StartsWith("HTTP/1.1 200 OK\r\n"));
  EXPECT_THAT(got, HasSubstr("Content-Length: 100\r\n"));
  EXPECT_THAT(got, Not(HasSubstr("aaaa")));
  // Searches from the 204 onwards, since the HEAD answer before it rightly carries a
  // Content-Length.
  EXPECT_THAT(got.substr(got.find("204")), Not(HasSubstr("Content-Length")));
  EXPECT_THAT(got, Not(HasSubstr("X-Late")));
  EXPECT_EQ(errors.get_future().get(), ErrBodyNotAllowed.Message());

  EXPECT_THAT(Shell("curl -s -i '" + s.URL("/declared") + "'"),
              HasSubstr("Content-Length: 3\r\n\r\nabc"));
  EXPECT_EQ(errors2.get_future().get(), ErrContentLength.Message());
}

TEST(HTTP1Test, MalformedRequests) {
  ServerOptions opts;
  // Brings the limit below the 5000-byte X-Big field, which the default of 1 MiB would let
  // through.
  opts.max_header_bytes = 4096;
  TestServer s(EchoHandler(), nullptr, opts);
  struct Case {
    std::string request, status;
  } cases[] = {
      {"garbage\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
      {"GET / HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},  // no Host
      {"GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
      {"GET /%zz HTTP/1.1\r\nHost: a\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
      {"GET / HTTP/1.1\r\nHost: a\r\nX-Big: " + std::string(5000, 'a') + "\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large\r\n"},
      {"POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab",
       "HTTP/1.1 400 Bad Request\r\n"},
      {"POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
       "HTTP/1.1 200 OK\r\n"},
      {"POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 3\r\nTransfer-Encoding: "
       "chunked\r\n\r\n0\r\n\r\n",
       "HTTP/1.1 400 Bad Request\r\n"},
      {"POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: gzip\r\n\r\nGET /smuggled "
       "HTTP/1.1\r\n\r\n",
       "HTTP/1.1 501 Not Implemented\r\n"},
      {"POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n",
       "HTTP/1.1 501 Not Implemented\r\n"},
  };
  // Requests whose length could be read in two ways are refused, because leftover body bytes might
  // otherwise be taken for the next request. The "zz" chunk still gets a 200: its head is valid,
  // so the handler is already running when the body turns out to be broken.
  for (const auto& c : cases) {
    // Cut to 60 characters to keep the oversized header out of failure messages.
    SCOPED_TRACE(c.request.substr(0, 60));
    RawClient cl(s.port);
    cl.Send(c.request);
    std::string got = cl.ReadAll(3000);
    EXPECT_THAT(got, StartsWith(c.status));
  }
  // The bad chunk surfaced to the handler as a body read error, not as a success.
  RawClient cl(s.port);
  cl.Send("POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n");
  EXPECT_THAT(cl.ReadAll(3000), HasSubstr("body=ERR "));
}

TEST(HTTP1Test, HijackHandsOverBufferedBytes) {
  std::promise<std::string> buffered;
  TestServer s(MakeHandler([&](ResponseWriter& w, Request&) {
    auto h = w.Hijack();
    ASSERT_TRUE(h.ok()) << h.error().Message();
    // After the first Hijack the writer is spent: a second call reports ErrHijacked and writes
    // fail.
    EXPECT_EQ(w.Hijack().error().Message(), ErrHijacked.Message());
    EXPECT_FALSE(w.Write("x").ok());
    // Holds the bytes that the server had read past the request head. They will not come out of
    // conn->Read again, so a handler that ignored them would lose input.
    buffered.set_value(h->buffered);
    h->conn->Write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: echo\r\n\r\n");
    char buf[100];
    auto n = h->conn->Read(buf, sizeof(buf));
    if (n.ok()) h->conn->Write("echo:" + std::string(buf, *n));
    // The handler has taken over the connection and must close it; the client's last ReadAll ends
    // on this.
    h->conn->Close();
  }));
  RawClient cl(s.port);
  cl.Send("GET /ws HTTP/1.1\r\nHost: h\r\nConnection: Upgrade\r\nUpgrade: echo\r\n\r\nEXTRA-BYTES");
  EXPECT_THAT(cl.ReadUntil("\r\n\r\n"), StartsWith("HTTP/1.1 101 Switching Protocols\r\n"));
  EXPECT_EQ(buffered.get_future().get(), "EXTRA-BYTES");
  // Sent only after the 101 has arrived, so the handler's Read returns just "ping".
  cl.Send("ping");
  EXPECT_EQ(cl.ReadAll(2000), "echo:ping");
  EXPECT_EQ(s.server->ConnectionCount(), 0u);
}

TEST(HTTP1Test, ClientDisconnectFiresCloseNotification) {
  std::promise<bool> fired;
  std::latch entered(1);
  TestServer s(MakeHandler([&](ResponseWriter& w, Request&) {
    auto n = w.CloseNotify();
    // Counted down only once the notifier exists, so the client hangs up while the handler is
    // watching.
    entered.count_down();
    fired.set_value(n->WaitFor(std::chrono::seconds(10)));
  }));
  RawClient cl(s.port);
  cl.Send("GET / HTTP/1.1\r\nHost: h\r\n\r\n");
  entered.wait();
  cl.Close();
  auto f = fired.get_future();
  // The handler itself would give up after 10 s, so a result within 5 s means the disconnect ended
  // the wait.
  ASSERT_EQ(f.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_TRUE(f.get());

  // A client that stays does not fire it.
  std::promise<bool> stayed;
  TestServer s2(MakeHandler([&](ResponseWriter& w, Request&) {
    stayed.set_value(w.CloseNotify()->WaitFor(std::chrono::milliseconds(300)));
    (void)w.Write("ok");
  }));
  RawClient cl2(s2.port);
  // The second request adds unread input during the wait, which must not be mistaken for a
  // disconnect.
  cl2.Send("GET / HTTP/1.1\r\nHost: h\r\n\r\nGET / HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_FALSE(stayed.get_future().get());
}

TEST(HTTP1Test, ShutdownWaitsForRunningRequestsUpToTheDeadline) {
  // The latches are declared before the server so that they outlive it: locals are destroyed in
  // reverse order, and the handler uses both by reference.
  std::latch release(1);
  std::latch entered(1);
  TestServer s(MakeHandler([&](ResponseWriter& w, Request& r) {
    if (r.url.path == "/hold") {
      entered.count_down();
      release.wait();
    }
    (void)w.Write("done");
  }));
  RawClient idle(s.port);  // an idle keep-alive connection
  idle.Send("GET / HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_THAT(idle.ReadUntil("done"), HasSubstr("done"));
  // Shell blocks until curl exits, so the held request needs a thread of its own.
  auto held =
      std::async(std::launch::async, [&] { return Shell("curl -s -i '" + s.URL("/hold") + "'"); });
  // Without this wait Shutdown could run before the request reaches its handler, and nothing would
  // hold it up to the deadline.
  entered.wait();

  auto start = std::chrono::steady_clock::now();
  Error e = s.server->Shutdown(std::chrono::milliseconds(300));
  EXPECT_TRUE(e.Is(ErrDeadlineExceeded)) << e.Message();
  EXPECT_EQ(e.Message(), "context deadline exceeded");
  // Allows 10 ms of slack below the 300 ms timeout.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(290));
  // The idle connection was closed, the listener no longer accepts.
  EXPECT_EQ(idle.ReadAll(1000), "");
  int st = 0;
  Shell("curl -s --max-time 2 '" + s.URL("/") + "'", &st);
  // curl exits with a nonzero status when it cannot get an answer.
  EXPECT_NE(st, 0);

  // The held request still completes, with the connection closed after it.
  release.count_down();
  std::string out = held.get();
  EXPECT_THAT(out, HasSubstr("Connection: close\r\n"));
  EXPECT_THAT(out, HasSubstr("done"));
  // An Error tests true when it holds a failure, so this expects success: the last connection has
  // ended and calling Shutdown again is allowed.
  EXPECT_FALSE(s.server->Shutdown(std::chrono::seconds(2)));
  // serve_result is read only after the join, when the serving thread can no longer write it.
  s.serve_thread.join();
  EXPECT_TRUE(s.serve_result.Is(ErrServerClosed));
  // Puts a joinable thread back in place of the one just joined, because joining a thread that is
  // not joinable throws.
  s.serve_thread = std::thread([] {});
}

TEST(HTTP1Test, HandlerExceptionClosesOnlyItsConnection) {
  TestServer s(MakeHandler([](ResponseWriter& w, Request& r) {
    if (r.url.path == "/throw") throw std::runtime_error("boom");
    (void)w.Write("fine");
  }));
  RawClient cl(s.port);
  cl.Send("GET /throw HTTP/1.1\r\nHost: h\r\n\r\n");
  // The handler threw before writing anything, so the client sees the connection end without a
  // single byte.
  EXPECT_EQ(cl.ReadAll(2000), "");
  EXPECT_EQ(Shell("curl -s '" + s.URL("/") + "'"), "fine");
}

TEST(HTTP1Test, WrkSmoke) {
  if (!testing::HaveProgram("wrk")) GTEST_SKIP() << "wrk not installed";
  TestServer s(MakeHandler([](ResponseWriter& w, Request&) {
    w.Header().Set("Content-Type", "application/json");
    (void)w.Write(R"({"data":{"ok":true}})");
  }));
  std::string out = Shell("wrk -t2 -c16 -d1s '" + s.URL("/") + "' 2>&1");
  // Shows that wrk ran to its summary; the two checks below would also pass on empty output.
  EXPECT_THAT(out, HasSubstr("requests in"));
  EXPECT_THAT(out, Not(HasSubstr("Socket errors")));
  EXPECT_THAT(out, Not(HasSubstr("Non-2xx")));
}

}  // namespace
}  // namespace vorund::vorundhttp
