/*
 * Drives a live server through real sockets and checks the bytes, timing and errors that come
 * back, from URL parsing through framing, hijacking, shutdown and client time limits. A typical
 * test wraps a coroutine with MakeHandler, gives it to a TestServer, then talks to its port:
 * RawClient where exact bytes or timing matter, Shell with curl or wrk where a complete client is
 * wanted. Handlers run on the server's workers while the test body runs on its own thread, so
 * results cross over through promises, latches, gates, atomics or a mutex. Locals that a handler
 * captures by reference are declared before the TestServer, so they are destroyed after it.
 */
#include "vorundhttp/server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/this_coro.hpp>
#include <future>
#include <latch>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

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
  return MakeHandler([](ResponseWriter& w, Request& r) -> Task<void> {
    // A failed body read still gives a 200 answer, with the error text after "body=ERR ".
    // MalformedRequests relies on this to see a bad chunk from the client side.
    auto body = co_await r.body().ReadAll();
    // Tests match substrings that run across neighbouring lines, such as
    // "x-test=yes\nhas-host-header=0\n", so the order of these fields and their line ends matter.
    std::string out = "method=" + r.method + "\npath=" + r.url.path + "\nquery=" + r.url.raw_query +
                      "\nhost=" + r.host + "\nproto=" + r.proto + "\nremote=" + r.remote_addr +
                      "\ntls=" + (r.tls ? "1" : "0") + "\nx-test=" + r.header.Get("X-Test") +
                      "\nhas-host-header=" + (r.header.Has("Host") ? "1" : "0") +
                      "\nlen=" + std::to_string(r.content_length) +
                      "\nbody=" + (body.ok() ? *body : "ERR " + body.error().Message()) + "\n";
    for (const auto& c : r.Cookies()) out += "cookie " + c.name + "=" + c.value + "\n";
    w.Header().Set("Content-Type", "text/plain");
    (void)co_await w.Write(out);
  });
}

TEST(URLTest, ParseRequestURIAndQuery) {
  // raw_path is filled where decoding loses something: "/a%2Fb%20c" decodes to "/a/b c", in which
  // the escaped slash looks like a separator, so the encoded form is kept beside it. A path
  // without escapes leaves raw_path empty.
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
    // Must be an ASSERT: the checks below dereference u, which holds a URL just when parsing
    // succeeded.
    ASSERT_EQ(u.ok(), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(u->path, c.path);
    EXPECT_EQ(u->raw_path, c.raw_path);
    EXPECT_EQ(u->raw_query, c.query);
    EXPECT_EQ(u->host, c.host);
  }
  // Parsing goes on past bad pairs: good ones are returned, bad ones are dropped and reported
  // through e. Here both "bad=%zz" and "semi=1;2" are dropped, and the message is the one for the
  // escape, which comes first in the string.
  Error e;
  auto q = ParseQuery("a=1&b=x+y%21&a=2&&flag&bad=%zz&semi=1;2", &e);
  EXPECT_EQ(q["a"], (std::vector<std::string>{"1", "2"}));
  // In a query "+" stands for a space and %21 for "!", so "x+y%21" becomes "x y!".
  EXPECT_EQ(q["b"], (std::vector<std::string>{"x y!"}));
  EXPECT_EQ(q["flag"], (std::vector<std::string>{""}));
  // count() is used for the dropped keys because operator[] would insert them.
  EXPECT_EQ(q.count("bad"), 0u);
  EXPECT_EQ(q.count("semi"), 0u);
  EXPECT_THAT(e.Message(), HasSubstr("invalid URL escape"));
}

TEST(HTTP1Test, CurlSeesRequestPartsAndComputedLength) {
  TestServer s(EchoHandler());
  std::string out = Shell("curl -s -i -H 'X-Test: yes' -b 'a=1; b=\"two\"' '" +
                          s.URL("/some%20path/x?q=1&r=%20") + "'");
  EXPECT_THAT(out, StartsWith("HTTP/1.1 200 OK\r\n"));
  EXPECT_THAT(out, HasSubstr("Content-Type: text/plain\r\n"));
  EXPECT_THAT(out, HasSubstr("Date: "));
  EXPECT_THAT(out, HasSubstr("Content-Length: "));
  // The handler set no length, so the Content-Length seen above was worked out by the server, and
  // a sized answer must not be chunked as well.
  EXPECT_THAT(out, Not(HasSubstr("Transfer-Encoding")));
  // The path reaches the handler decoded, the query as it was sent: "%20" turns into a space in
  // one and stays in the other.
  EXPECT_THAT(out, HasSubstr("method=GET\npath=/some path/x\nquery=q=1&r=%20\n"));
  EXPECT_THAT(out, HasSubstr("host=127.0.0.1:" + std::to_string(s.port) + "\nproto=HTTP/1.1\n"));
  EXPECT_THAT(out, HasSubstr("remote=127.0.0.1:"));
  // The Host field is taken out of the header map and shows up as r.host instead, hence 0 although
  // curl sent one.
  EXPECT_THAT(out, HasSubstr("x-test=yes\nhas-host-header=0\n"));
  // The double quotes around the second cookie's value are not part of the value.
  EXPECT_THAT(out, HasSubstr("cookie a=1\ncookie b=two\n"));
}

TEST(HTTP1Test, KeepAlivePipeliningAndConnectionClose) {
  TestServer s(EchoHandler());
  // `answers` counts the 200 answers expected on one connection, and `closed` tells whether the
  // server must end that connection after them.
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
    // A connection that closes ends the read by itself, so 3000 ms is just an upper bound. One
    // that stays open uses up the whole wait, which is therefore kept to 500 ms.
    std::string got = cl.ReadAll(c.closed ? 3000 : 500);
    int n = 0;
    // The pos++ steps past the match just found; without it find would return the same place for
    // ever. HTTP/1.0 requests are counted too, since their answers also carry an HTTP/1.1 status
    // line.
    for (size_t pos = 0; (pos = got.find("HTTP/1.1 200 OK", pos)) != std::string::npos; pos++) n++;
    EXPECT_EQ(n, c.answers) << got;
    EXPECT_THAT(got, HasSubstr(c.must_have));
    // A closed connection reads end of stream at once; an open one times out.
    auto start = std::chrono::steady_clock::now();
    cl.ReadAll(300);
    // The 250 ms limit sits below the 300 ms read timeout: a read that timed out takes about 300
    // ms and counts as open, while end of stream comes back well before.
    bool closed = std::chrono::steady_clock::now() - start < std::chrono::milliseconds(250);
    EXPECT_EQ(closed, c.closed);
  }
}

TEST(HTTP1Test, ChunkedBothWaysAndLargeBodies) {
  // Streams `n` bytes in 1000-byte writes with a flush in the middle.
  TestServer s(MakeHandler([](ResponseWriter& w, Request& r) -> Task<void> {
    if (r.method == "POST") {
      auto body = co_await r.body().ReadAll();
      // Built before the co_await: g++ 12 destroys class temporaries of a ?: inside a
      // co_await expression twice.
      std::string answer = "got " + std::to_string(body.ok() ? body->size() : 0) + " " +
                           (body.ok() ? body->substr(0, 11) : body.error().Message());
      (void)co_await w.Write(answer);
      co_return;
    }
    // The bare query is the size to send: "/?10000" gives ten writes of 1000 bytes. A size that is
    // no multiple of 1000 ends in a shorter write, so 2500 gives 1000, 1000 and 500.
    size_t n = std::stoul(r.url.raw_query);
    std::string block(1000, 'x');
    for (size_t i = 0; i < n; i += 1000) {
      (void)co_await w.Write(std::string_view(block).substr(0, std::min<size_t>(1000, n - i)));
      // Runs after the third block, with 3000 bytes written. The head has to leave before the
      // total is known, which forces chunked framing for larger answers.
      if (i == 2000) co_await w.Flush();
    }
  }));
  RawClient cl(s.port);
  cl.Send(
      "POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n "
      "world\r\n0\r\n\r\n");
  // The chunks "hello" and " world" hold 5 + 6 = 11 bytes. The handler sees them joined, without
  // the size lines.
  EXPECT_THAT(cl.ReadUntil("world"), HasSubstr("got 11 hello world"));
  // Goes out on the same connection, so it also proves that the chunked request before it was
  // consumed exactly up to its end.
  cl.Send("GET /?10000 HTTP/1.1\r\nHost: h\r\n\r\n");
  std::string got = cl.ReadUntil("\r\n0\r\n\r\n");
  EXPECT_THAT(got, HasSubstr("Transfer-Encoding: chunked\r\n"));
  // 3e8 is 1000 in hex, the size of one write from the handler.
  EXPECT_THAT(got, HasSubstr("\r\n3e8\r\n"));

  std::string out = Shell("curl -s '" + s.URL("/?5000000") + "' | wc -c");
  EXPECT_EQ(std::stoul(out), 5000000u);
  out = Shell(
      "head -c 3000000 /dev/zero | curl -s -H 'Transfer-Encoding: chunked' --data-binary @- '" +
      s.URL("/") + "'");
  // The handler echoes the first 11 body bytes after the count. Here those are NUL bytes from
  // /dev/zero, so the check stops at the count.
  EXPECT_THAT(out, StartsWith("got 3000000 "));
}

TEST(HTTP1Test, ExpectContinue) {
  // Atomic because the test thread flips it between requests while the handler reads it on a
  // worker.
  std::atomic<bool> read_body{true};
  TestServer s(MakeHandler([&](ResponseWriter& w, Request& r) -> Task<void> {
    if (!read_body) {
      w.WriteHeader(403);
      co_return;
    }
    // Reading the body is what makes the server send 100 Continue. The branch above answers
    // without a read, and the second client below checks that no 100 was sent for it.
    auto b = co_await r.body().ReadAll();
    const size_t got = b.ok() ? b->size() : 0;
    (void)co_await w.Write("read " + std::to_string(got));
  }));
  // curl waits for 100 Continue before sending.
  std::string out =
      Shell("head -c 2000 /dev/zero | curl -s -v -H 'Expect: 100-continue' --data-binary @- '" +
            s.URL("/") + "' 2>&1");
  EXPECT_THAT(out, HasSubstr("HTTP/1.1 100 Continue"));
  EXPECT_THAT(out, HasSubstr("read 2000"));

  read_body = false;
  RawClient cl(s.port);
  cl.Send("POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 100000\r\nExpect: 100-continue\r\n\r\n");
  std::string got = cl.ReadAll(3000);
  EXPECT_THAT(got, StartsWith("HTTP/1.1 403 Forbidden\r\n"));
  EXPECT_THAT(got, Not(HasSubstr("100 Continue")));
  // The 100000 declared bytes were neither sent nor read. Whatever came next could be the body or
  // a new request, so the connection cannot be reused.
  EXPECT_THAT(got, HasSubstr("Connection: close\r\n"));

  RawClient cl2(s.port);
  cl2.Send("POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 1\r\nExpect: something-else\r\n\r\nx");
  // read_body is still false, so the handler would have answered 403. Getting 417 shows that the
  // server refuses an unknown expectation itself.
  EXPECT_THAT(cl2.ReadAll(3000), StartsWith("HTTP/1.1 417 Expectation Failed\r\n"));
}

TEST(HTTP1Test, AnswerWithoutReadingALargeUploadReachesTheClient) {
  TestServer s(MakeHandler([](ResponseWriter& w, Request&) -> Task<void> {
    // Refuses the upload without reading it; the connection cannot be kept.
    co_await WriteError(w, "too large", 413);
  }));
  // A client still sending when the server ends the connection must get the answer, not
  // a reset caused by the bytes the server left unread.
  for (int i = 0; i < 5; i++) {
    int status = -1;
    std::string out = Shell(
        "head -c 20000000 /dev/zero | curl -s -S -o - -w ' code=%{http_code}' "
        "--data-binary @- '" +
            s.URL("/") + "' 2>&1",
        &status);
    // curl runs with -S and 2>&1, so a transfer error such as a reset would land in this output
    // too. The body and the status code must both have arrived.
    EXPECT_THAT(out, HasSubstr("too large\n code=413")) << "try " << i;
  }
  // Same with a client that goes on sending after the answer came and reads it only then.
  for (int i = 0; i < 5; i++) {
    RawClient cl(s.port);
    // Sends 300,000 of the 10,000,000 declared bytes, enough for the handler to run and refuse
    // while most of the upload is still owed.
    cl.Send("POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 10000000\r\n\r\n" +
            std::string(300000, 'x'));
    // Leaves time for the answer to arrive before the client sends more. The result of that send
    // is ignored because the connection may have ended by then, and MSG_NOSIGNAL keeps a broken
    // pipe from killing the test process.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    (void)::send(cl.fd, std::string(100000, 'y').data(), 100000, MSG_NOSIGNAL);
    EXPECT_THAT(cl.ReadAll(2000), StartsWith("HTTP/1.1 413 ")) << "try " << i;
  }
}

TEST(HTTP1Test, ResponseHeaderNamesThatAreNotTokensAreDropped) {
  TestServer s(MakeHandler([](ResponseWriter& w, Request&) -> Task<void> {
    w.Header().Set("X-Good", "1");
    // One name per way to break a header line: a CR LF that would start a new field, a space, a
    // colon, and an empty name.
    for (const char* bad : {"X-Split\r\nInjected", "Bad Name", "Colon:Name", ""})
      w.Header().Set(bad, "v");
    w.WriteHeader(103);  // informational heads take the same path
    (void)co_await w.Write("ok");
  }));
  RawClient cl(s.port);
  cl.Send("GET / HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
  std::string got = cl.ReadAll();
  // An informational head does not use up the answer: the first Write still sends a 200 head of
  // its own. Matching the 103 head to its last byte shows that X-Good was its sole field.
  EXPECT_THAT(got, StartsWith("HTTP/1.1 103 Early Hints\r\nX-Good: 1\r\n\r\nHTTP/1.1 200 OK\r\n"));
  EXPECT_THAT(got, HasSubstr("X-Good: 1\r\n"));
  // "\r\n: v" is how the field with the empty name would look on the wire.
  for (const char* bad : {"Injected", "Bad Name", "Colon:Name", "\r\n: v"})
    EXPECT_THAT(got, Not(HasSubstr(bad))) << bad;
  EXPECT_THAT(got, HasSubstr("\r\n\r\nok"));
}

TEST(HTTP1Test, HeadStatusesAndWriteErrors) {
  std::promise<std::string> errors, errors2;
  TestServer s(MakeHandler([&](ResponseWriter& w, Request& r) -> Task<void> {
    if (r.url.path == "/nocontent") {
      w.WriteHeader(204);
      // A 204 answer has no body, so this write must fail with ErrBodyNotAllowed and put nothing
      // on the connection.
      auto res = co_await w.Write("x");
      w.Header().Set("X-Late", "1");  // after the head: no effect
      errors.set_value(res.ok() ? "none" : res.error().Message());
      co_return;
    }
    if (r.url.path == "/declared") {
      w.Header().Set("Content-Length", "3");
      (void)co_await w.Write("abc");
      // The declared 3 bytes are used up by "abc", so one more byte must fail with
      // ErrContentLength. The client still receives a complete answer of 3 bytes.
      auto res = co_await w.Write("d");
      errors2.set_value(res.ok() ? "none" : res.error().Message());
      co_return;
    }
    w.Header().Set("Content-Type", "text/plain");
    (void)co_await w.Write(std::string(100, 'a'));
  }));
  RawClient cl(s.port);
  // Both requests go out in one send, so body bytes wrongly sent for HEAD would show up ahead of
  // the 204 answer.
  cl.Send("HEAD / HTTP/1.1\r\nHost: h\r\n\r\nGET /nocontent HTTP/1.1\r\nHost: h\r\n\r\n");
  std::string got = cl.ReadUntil("204 No Content\r\n");
  got += cl.ReadAll(500);
  EXPECT_THAT(got, StartsWith("HTTP/1.1 200 OK\r\n"));
  // HEAD reports the length of the body the handler wrote, 100 bytes, while the body itself is
  // held back.
  EXPECT_THAT(got, HasSubstr("Content-Length: 100\r\n"));
  EXPECT_THAT(got, Not(HasSubstr("aaaa")));
  // The search starts at the 204 answer because the HEAD answer before it does carry a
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
  opts.max_header_bytes = 4096;
  TestServer s(EchoHandler(), nullptr, opts);
  // Requests whose body length is ambiguous, by two different Content-Lengths or a length together
  // with chunked, get 400; transfer codings other than plain chunked get 501. The bad chunk size
  // "zz" still gets 200, because its head is valid and EchoHandler reports the failed read in its
  // answer.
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
  for (const auto& c : cases) {
    // Cut to 60 characters so that the request with the 5000-byte field does not flood the failure
    // output.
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

TEST(HTTP1Test, EndlessChunkLinesAndTrailersAreNotBuffered) {
  ServerOptions opts;
  opts.max_header_bytes = 4096;
  std::atomic<int> errors{0};
  TestServer s(MakeHandler([&](ResponseWriter& w, Request& r) -> Task<void> {
                 auto b = co_await r.body().ReadAll();
                 if (!b.ok()) errors++;
                 (void)co_await w.Write("done");
               }),
               nullptr, opts);
  // A chunk-size line, or a trailer, that never ends: the server must give up on it
  // instead of holding everything the client sends while it waits for the line end.
  for (std::string start : {"1;ext=", "0\r\nX-Trailer: "}) {
    SCOPED_TRACE(start);
    RawClient cl(s.port);
    cl.Send("POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n" + start);
    std::string junk(64 * 1024, 'a');
    size_t sent = 0;
    // Sends until the server ends the connection and send fails, or until 64 MiB went out.
    while (sent < (64u << 20)) {
      ssize_t n = ::send(cl.fd, junk.data(), junk.size(), MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    // `sent` counts what the kernel accepted, including bytes in socket buffers that the server
    // did not read, so the bound is far above the 4096-byte limit.
    EXPECT_LT(sent, 16u << 20);  // the connection ended long before 64 MiB
  }
  // One failed body read for each of the two unfinished lines: the handler was told of the error
  // and did not take the body as complete.
  EXPECT_EQ(errors.load(), 2);
}

TEST(HTTP1Test, OversizedTrailerFieldIsRefusedWith431) {
  // Whether or not the handler reads the body, a trailer field over the field size is
  // refused, and the answer the handler made gives way to the refusal.
  TestServer s(MakeHandler([](ResponseWriter& w, Request& r) -> Task<void> {
    std::string out = "answered";
    if (r.url.path == "/read") {
      auto body = co_await r.body().ReadAll();
      out = body.ok() ? "read " + *body : "ERR " + body.error().Message();
    }
    (void)co_await w.Write(out);
  }));
  // The refusal has no Content-Length; its end is marked by the connection closing.
  const std::string k431 =
      "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Type: text/plain; "
      "charset=utf-8\r\nConnection: close\r\n\r\n431 Request Header Fields Too Large";
  // The sizes sit on both sides of the limits: a value of 65,533 bytes passes and 65,534 is
  // refused, as is a name of 65,536. Path "/" runs a handler that ignores the body, so there the
  // server has to check the trailer on its own before the answer leaves.
  struct Case {
    std::string path;
    size_t name, value;
    std::string answer;  // the start of what the client reads
  } cases[] = {
      {"/read", 9, 65533, "HTTP/1.1 200 OK\r\n"},
      {"/", 9, 65533, "HTTP/1.1 200 OK\r\n"},
      {"/read", 9, 65534, k431},
      {"/", 9, 65534, k431},
      {"/read", 65536, 1, k431},
      {"/", 65536, 1, k431},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + std::to_string(c.name) + " " + std::to_string(c.value));
    RawClient cl(s.port);
    cl.Send("POST " + c.path +
            " HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
            "2\r\nhi\r\n0\r\n" +
            std::string(c.name, 'x') + ": " + std::string(c.value, 't') + "\r\n\r\n");
    std::string got = cl.ReadAll(3000);
    EXPECT_THAT(got, StartsWith(c.answer));
    if (c.answer == k431) {
      // Compares the whole output, so no part of the handler's own answer may come before or after
      // the refusal.
      EXPECT_EQ(got, k431);
    }
  }
}

TEST(HTTP1Test, HijackHandsOverBufferedBytes) {
  std::promise<std::string> buffered;
  TestServer s(MakeHandler([&](ResponseWriter& w, Request&) -> Task<void> {
    auto h = co_await w.Hijack();
    EXPECT_TRUE(h.ok()) << h.error().Message();
    if (!h.ok()) co_return;
    // Once hijacked, the connection belongs to the handler. A second Hijack and ordinary writes
    // must fail, and the handler has to write its own status line and close the connection.
    auto again = co_await w.Hijack();
    EXPECT_EQ(again.error().Message(), ErrHijacked.Message());
    auto late = co_await w.Write("x");
    EXPECT_FALSE(late.ok());
    // The client sent "EXTRA-BYTES" in the same send as the head, so the server had read them
    // already. They no longer arrive through conn->Read and would be lost if they were not handed
    // over here.
    buffered.set_value(h->buffered);
    co_await h->conn->Write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: echo\r\n\r\n");
    char buf[100];
    auto n = co_await h->conn->Read(buf, sizeof(buf));
    if (n.ok()) co_await h->conn->Write("echo:" + std::string(buf, *n));
    h->conn->Close();
  }));
  RawClient cl(s.port);
  cl.Send("GET /ws HTTP/1.1\r\nHost: h\r\nConnection: Upgrade\r\nUpgrade: echo\r\n\r\nEXTRA-BYTES");
  EXPECT_THAT(cl.ReadUntil("\r\n\r\n"), StartsWith("HTTP/1.1 101 Switching Protocols\r\n"));
  EXPECT_EQ(buffered.get_future().get(), "EXTRA-BYTES");
  // Sent after the 101 answer and the check of the buffered bytes, so the handler's Read gets just
  // "ping".
  cl.Send("ping");
  EXPECT_EQ(cl.ReadAll(2000), "echo:ping");
  EXPECT_EQ(s.server->ConnectionCount(), 0u);
}

TEST(HTTP1Test, ClientDisconnectFiresCloseNotification) {
  std::promise<bool> fired;
  std::latch entered(1);
  TestServer s(MakeHandler([&](ResponseWriter& w, Request&) -> Task<void> {
    // Taken before the latch opens, so the notification exists by the time the test closes the
    // client.
    auto n = w.CloseNotify();
    entered.count_down();
    // WaitFor gives true when the client went away and false when the time ran out.
    fired.set_value(co_await n->WaitFor(std::chrono::seconds(10)));
  }));
  RawClient cl(s.port);
  cl.Send("GET / HTTP/1.1\r\nHost: h\r\n\r\n");
  entered.wait();
  cl.Close();
  auto f = fired.get_future();
  // Waits less than the handler's 10 seconds, so a notification that does not fire fails here
  // instead of blocking in get().
  ASSERT_EQ(f.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_TRUE(f.get());

  // A client that stays does not fire it.
  std::promise<bool> stayed;
  std::atomic<int> calls{0};
  TestServer s2(MakeHandler([&](ResponseWriter& w, Request&) -> Task<void> {
    bool fired = co_await w.CloseNotify()->WaitFor(std::chrono::milliseconds(300));
    // The client sends two requests, so the handler can run twice, and a second set_value on the
    // same promise would throw. The counter lets just the first run report.
    if (calls++ == 0) stayed.set_value(fired);
    (void)co_await w.Write("ok");
  }));
  RawClient cl2(s2.port);
  // The second request arrives while the first handler is waiting. Those bytes must not be taken
  // for the client leaving.
  cl2.Send("GET / HTTP/1.1\r\nHost: h\r\n\r\nGET / HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_FALSE(stayed.get_future().get());
}

TEST(HTTP1Test, ShutdownWaitsForRunningRequestsUpToTheDeadline) {
  testing::Gate release;
  std::latch entered(1);
  TestServer s(MakeHandler([&](ResponseWriter& w, Request& r) -> Task<void> {
    if (r.url.path == "/hold") {
      entered.count_down();
      co_await release.Wait();
    }
    (void)co_await w.Write("done");
  }));
  RawClient idle(s.port);  // an idle keep-alive connection
  idle.Send("GET / HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_THAT(idle.ReadUntil("done"), HasSubstr("done"));
  // curl blocks until the gate opens, so it runs on its own thread while this one calls Shutdown.
  auto held =
      std::async(std::launch::async, [&] { return Shell("curl -s -i '" + s.URL("/hold") + "'"); });
  // Without this wait Shutdown could run before the request reached the handler, find nothing to
  // wait for and return no error.
  entered.wait();

  auto start = std::chrono::steady_clock::now();
  Error e = s.server->Shutdown(std::chrono::milliseconds(300));
  EXPECT_TRUE(e.Is(ErrDeadlineExceeded)) << e.Message();
  EXPECT_EQ(e.Message(), "context deadline exceeded");
  // Shutdown must use up its time while a request is held; the 10 ms of slack allow for timer
  // rounding.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(290));
  // The idle connection was closed, the listener no longer accepts.
  EXPECT_EQ(idle.ReadAll(1000), "");
  int st = 0;
  Shell("curl -s --max-time 2 '" + s.URL("/") + "'", &st);
  // curl exits with a nonzero status when it gets no connection.
  EXPECT_NE(st, 0);

  // The held request still completes, with the connection closed after it.
  release.Open();
  std::string out = held.get();
  EXPECT_THAT(out, HasSubstr("Connection: close\r\n"));
  EXPECT_THAT(out, HasSubstr("done"));
  // With the held request finished nothing is left to wait for, so a second Shutdown returns an
  // empty error, which converts to false.
  EXPECT_FALSE(s.server->Shutdown(std::chrono::seconds(2)));
  EXPECT_TRUE(s.ServeResult().Is(ErrServerClosed));
}

TEST(HTTP1Test, HandlerExceptionClosesOnlyItsConnection) {
  TestServer s(MakeHandler([](ResponseWriter& w, Request& r) -> Task<void> {
    if (r.url.path == "/throw") throw std::runtime_error("boom");
    (void)co_await w.Write("fine");
  }));
  RawClient cl(s.port);
  cl.Send("GET /throw HTTP/1.1\r\nHost: h\r\n\r\n");
  // The client gets no error answer for the exception: the connection closes with nothing written.
  EXPECT_EQ(cl.ReadAll(2000), "");
  EXPECT_EQ(Shell("curl -s '" + s.URL("/") + "'"), "fine");
}

TEST(HTTP1Test, ACloseCallbackThatThrowsEndsOnlyItsConnection) {
  // Guards `logged`, which the error log fills on a worker while the test thread searches it.
  std::mutex mu;
  std::vector<std::string> logged;
  ServerOptions opts;
  opts.error_log = [&](std::string_view m) {
    std::lock_guard<std::mutex> lock(mu);
    logged.emplace_back(m);
  };
  testing::Gate release;
  TestServer s(MakeHandler([&](ResponseWriter& w, Request& r) -> Task<void> {
                 if (r.url.path == "/watch") {
                   // Fired outside the handler's task, when the client goes away.
                   w.CloseNotify()->OnFire([] { throw std::runtime_error("callback failed"); });
                   // A client that goes away also cancels its handler's work. Cancellation is
                   // turned off here so that the handler is still waiting on the gate when the
                   // callback throws.
                   co_await boost::asio::this_coro::reset_cancellation_state(
                       boost::asio::disable_cancellation());
                   // The time limit lets the handler end even if the gate does not open.
                   co_await release.Wait(std::chrono::seconds(3));
                 }
                 (void)co_await w.Write("fine");
               }),
               nullptr, opts);
  {
    // This client lives just for the inner block. Its end is what fires the callback, and the
    // pause before it gives the handler time to register.
    RawClient cl(s.port);
    cl.Send("GET /watch HTTP/1.1\r\nHost: h\r\n\r\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  bool seen = false;
  // Polls for up to 2 seconds, less than the handler's 3-second wait. The lock is taken after the
  // pause, so the worker can log in between.
  for (int i = 0; i < 200 && !seen; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::lock_guard<std::mutex> lock(mu);
    for (const auto& m : logged) seen = seen || m.find("callback failed") != std::string::npos;
  }
  EXPECT_TRUE(seen);
  release.Open();
  EXPECT_EQ(Shell("curl -s '" + s.URL("/") + "'"), "fine");
}

// Client-side limits: a client cannot hold a connection, or the memory of an answer, for as
// long as it likes. Each case runs against short limits and must end with the connection closed
// and no answer.
TEST(HTTP1Test, ClientTimeLimitsCloseTheConnectionWithoutAnAnswer) {
  ServerOptions opts;
  opts.header_timeout = std::chrono::milliseconds(300);
  opts.read_stall_timeout = std::chrono::milliseconds(300);
  opts.write_stall_timeout = std::chrono::milliseconds(300);
  // Twice the other limits, so the measured time tells them apart: an idle close must take at
  // least 550 ms, the others at least 250 ms.
  opts.idle_timeout = std::chrono::milliseconds(600);
  std::atomic<int> body_errors{0};
  TestServer s(MakeHandler([&](ResponseWriter& w, Request& r) -> Task<void> {
                 auto body = co_await r.body().ReadAll();
                 if (!body.ok()) body_errors++;
                 (void)co_await w.Write("answer");
               }),
               nullptr, opts);
  struct Case {
    std::string name, send;
    int min_ms, max_ms;
    std::string expect;
  } cases[] = {
      {"idle connection", "", 550, 2500, ""},
      {"head never ends", "GET / HTTP/1.1\r\nHost: h\r\nX-Slow: 1", 250, 2000, ""},
      {"body stalls", "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 10\r\n\r\nabc", 250, 2000, ""},
      {"idle after an answer", "GET / HTTP/1.1\r\nHost: h\r\n\r\n", 550, 2500, "answer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawClient cl(s.port);
    auto start = std::chrono::steady_clock::now();
    cl.Send(c.send);
    // Waits longer than the largest max_ms, so a connection that is not closed fails the upper
    // bound below.
    std::string got = cl.ReadAll(5000);  // until the server closes
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - start)
                  .count();
    EXPECT_GE(ms, c.min_ms);
    EXPECT_LE(ms, c.max_ms);
    // An empty expectation needs an exact comparison, since HasSubstr("") matches any text.
    if (c.expect.empty()) {
      EXPECT_EQ(got, "");
    } else {
      EXPECT_THAT(got, HasSubstr(c.expect));
    }
  }
  // Just the stalled body reaches the handler as a failed read: the idle and unfinished-head cases
  // do not get that far, and the plain GET reads an empty body.
  EXPECT_EQ(body_errors.load(), 1);

  // A head that trickles in byte by byte still has to be complete within the limit.
  RawClient slow(s.port);
  auto start = std::chrono::steady_clock::now();
  // The head is 74 bytes long and takes about 1.5 seconds at 20 ms per byte, against a limit of
  // 300 ms. The gaps are short, so a limit restarted by each byte would not catch it.
  std::string head = "GET / HTTP/1.1\r\nHost: h\r\nX-A: " + std::string(40, 'a') + "\r\n\r\n";
  bool closed = false;
  for (char ch : head) {
    if (::send(slow.fd, &ch, 1, MSG_NOSIGNAL) != 1) {
      closed = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::string got = slow.ReadAll(2000);
  // A send can still succeed after the server has closed, so either sign counts: a failed send, or
  // no answer read.
  EXPECT_TRUE(closed || got.empty()) << got;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
}

TEST(HTTP1Test, AClientThatReadsNothingHoldsBackTheAnswerNotTheProxysMemory) {
  ServerOptions opts;
  opts.write_stall_timeout = std::chrono::milliseconds(500);
  std::atomic<size_t> written{0};
  std::atomic<bool> ended{false};
  std::atomic<bool> write_failed{false};
  TestServer s(MakeHandler([&](ResponseWriter& w, Request&) -> Task<void> {
                 std::string block(64 * 1024, 'x');
                 for (int i = 0; i < 3200; ++i) {  // 200 MiB
                   // Write holds the handler back while the client takes nothing. This keeps
                   // `written` near the size of the buffers instead of running on to 200 MiB.
                   auto r = co_await w.Write(block);
                   if (!r.ok()) {
                     write_failed = true;
                     break;
                   }
                   written += block.size();
                 }
                 // Set last: the test thread waits for this flag and then reads write_failed.
                 ended = true;
               }),
               nullptr, opts);
  RawClient cl(s.port);
  int small = 64 * 1024;
  // A small receive buffer on the client keeps the kernel from soaking up much of the answer
  // unread.
  setsockopt(cl.fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
  cl.Send("GET / HTTP/1.1\r\nHost: h\r\n\r\n");
  // Shorter than the 500 ms stall limit, so the count is taken while the connection is still open
  // and the write is held back.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // What went into socket buffers and the connection's own small buffer, no more.
  EXPECT_LT(written.load(), 24u << 20);
  // The stalled write ends the connection; the handler's write fails and it returns.
  for (int i = 0; i < 300 && !ended; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(ended.load());
  EXPECT_TRUE(write_failed.load());
}

TEST(HTTP1Test, HugeHeaderFieldsAndManyConnectionsDoNotTakeTheServerDown) {
  TestServer s(EchoHandler());
  // Well under the head limit, a single field is still held to 65,535 bytes of name and
  // 65,533 of value: a larger one is refused as a head over the limit is.
  struct Case {
    size_t name, value;
    const char* status;
  } cases[] = {
      {6, 65533, "HTTP/1.1 200 OK\r\n"},
      {6, 65534, "HTTP/1.1 431 Request Header Fields Too Large\r\n"},
      {6, 70000, "HTTP/1.1 431 Request Header Fields Too Large\r\n"},
      {65535, 1, "HTTP/1.1 200 OK\r\n"},
      {65536, 1, "HTTP/1.1 431 Request Header Fields Too Large\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.name) + " " + std::to_string(c.value));
    RawClient cl(s.port);
    cl.Send("GET / HTTP/1.1\r\nHost: h\r\n" + std::string(c.name, 'x') + ": " +
            std::string(c.value, 'a') + "\r\nConnection: close\r\n\r\n");
    std::string got = cl.ReadAll(3000);
    EXPECT_THAT(got, StartsWith(c.status));
    if (got.find(" 431 ") != std::string::npos) {
      EXPECT_THAT(got, HasSubstr("Connection: close\r\n\r\n431 Request Header Fields Too Large"));
    }
  }
  // Connections cost no thread: hundreds of open ones leave the thread count as it was.
  auto threads = [] {
    std::string status = Shell("grep Threads /proc/" + std::to_string(getpid()) + "/status");
    // Skips the label and the blanks after it; stoi stops at the first character that is not a
    // digit.
    return std::stoi(status.substr(status.find_first_of("0123456789")));
  };
  // Taken while the server is running, so its worker threads are already in the count.
  int before = threads();
  std::vector<std::unique_ptr<RawClient>> open;
  for (int i = 0; i < 300; ++i) {
    open.push_back(std::make_unique<RawClient>(s.port));
    open.back()->Send("GET / HTTP/1.1\r\nHost: h\r\n\r\n");
  }
  // Waits for all 300 answers before threads are counted again. "len=0" comes from EchoHandler's
  // report on a request without a body.
  for (auto& c : open) EXPECT_THAT(c->ReadUntil("len=0"), HasSubstr("200 OK"));
  EXPECT_LE(threads(), before + 1);
}

TEST(HTTP1Test, AGoneClientCancelsTheWorkOfAHandlerThatWatchesForIt) {
  std::latch entered(1);
  std::atomic<bool> cancelled{false};
  TestServer s(MakeHandler([&](ResponseWriter& w, Request&) -> Task<void> {
    // The returned notification is not used; calling CloseNotify is enough to count as watching
    // for the client.
    w.CloseNotify();
    entered.count_down();
    // Runs far longer than the 5 seconds the test polls, so an early end can come just from
    // cancellation.
    platform::io::Timer timer(co_await boost::asio::this_coro::executor, std::chrono::seconds(30));
    try {
      co_await timer.async_wait(platform::io::use_task);
    } catch (const boost::system::system_error&) {
      cancelled = true;
      // Cancellation arrives as an exception from co_await. It is passed on so that the task ends
      // as cancelled rather than as if it had answered.
      throw;
    }
  }));
  RawClient cl(s.port);
  cl.Send("GET / HTTP/1.1\r\nHost: h\r\n\r\n");
  entered.wait();
  auto start = std::chrono::steady_clock::now();
  cl.Close();
  for (int i = 0; i < 500 && !cancelled; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(cancelled.load());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

TEST(HTTP1Test, WrkSmoke) {
  if (!testing::HaveProgram("wrk")) GTEST_SKIP() << "wrk not installed";
  TestServer s(MakeHandler([](ResponseWriter& w, Request&) -> Task<void> {
    w.Header().Set("Content-Type", "application/json");
    (void)co_await w.Write(R"({"data":{"ok":true}})");
  }));
  std::string out = Shell("wrk -t2 -c16 -d1s '" + s.URL("/") + "' 2>&1");
  EXPECT_THAT(out, HasSubstr("requests in"));
  // wrk prints the "Socket errors" and "Non-2xx" lines just when it counted some, so their absence
  // means that the run had none.
  EXPECT_THAT(out, Not(HasSubstr("Socket errors")));
  EXPECT_THAT(out, Not(HasSubstr("Non-2xx")));
}

}  // namespace
}  // namespace vorund::vorundhttp
