/*
 * Drives real transports and clients against servers on the loopback address and checks both ends:
 * what the caller gets back and what the peer recorded. The fixtures build on each other: the
 * first keeps proxy variables out, the next adds a freshly made CA and server certificate, the
 * last adds proxy programs run as child processes. A test usually starts a peer, builds the URL
 * from its port, sends requests and then looks at the last request recorded. Environment variables
 * are process-wide state shared by the tests; the default proxy choice is read from them when a
 * transport is made, so they must be set before that.
 */
#include "vorundtls/transport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "vorundtls/test_peer.h"

namespace vorund::vorundtls {
namespace {

using std::chrono::milliseconds;
using testing::FreePort;
using testing::PeerRequest;
using testing::TempDir;
using testing::TestPeer;

// Packs the input into one gzip member in a single call. Adding 16 to MAX_WBITS makes zlib write a
// gzip header and trailer instead of its own zlib framing, which is what Content-Encoding: gzip
// means.
std::string Gzip(std::string_view in) {
  z_stream zs{};
  deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // deflateBound gives the worst-case size for this stream, so one deflate call with Z_FINISH has
  // room to complete and no output loop is needed.
  std::string out(deflateBound(&zs, in.size()) + 32, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  // Cuts off the unused zero fill. The tests compare bodies byte for byte with this string, so its
  // length has to be exact.
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// Makes a handler that gives the same answer to every request. The lambda captures copies of the
// arguments, so the handler stays valid after this function has returned and its parameters are
// gone.
TestPeer::Handler Fixed(int status, std::string reason,
                        std::vector<std::pair<std::string, std::string>> headers,
                        std::string body) {
  return [=](const PeerRequest&) -> std::optional<std::string> {
    return TestPeer::Answer(status, reason, headers, body);
  };
}

// Builds a URL on the numeric loopback address, which needs no name lookup and is one of the names
// in the TLS fixture's certificate. The path has to start with a slash because it is appended
// directly after the port.
std::string URL(const TestPeer& peer, std::string_view path = "/", bool tls = false) {
  return std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(peer.port()) +
         std::string(path);
}

// Clears the proxy variables so that nothing of the test's environment leaks in.
class TransportTest : public ::testing::Test {
 protected:
  // Cleared on both sides of a test: before it, so that variables of the calling shell do not
  // redirect its transports, and after it, because a setenv made by one test would otherwise still
  // hold in the next.
  void SetUp() override { ClearProxyEnv(); }
  void TearDown() override { ClearProxyEnv(); }
  static void ClearProxyEnv() {
    for (const char* v : {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "NO_PROXY",
                          "no_proxy", "ALL_PROXY", "all_proxy", "REQUEST_METHOD"}) {
      unsetenv(v);
    }
  }
};

// Sends several methods and body sizes over one transport and compares the recorded request with
// what the caller set, in both directions: nothing missing and none of libcurl's usual extras
// added.
TEST_F(TransportTest, SendsOnlyTheCallersHeaders) {
  TestPeer peer(Fixed(200, "OK", {}, "ok"));
  auto transport = NewHTTPTransport();
  struct Case {
    std::string name;
    std::string method;
    std::string body;
    platform::Header header;
    std::string request_line;
  };
  platform::Header multi;
  // Add keeps both values under one name, which must come out as two header lines rather than one
  // joined line.
  multi.Add("X-Multi", "one");
  multi.Add("X-Multi", "two");
  multi.Set("X-Empty", "");
  // The body sent with this header is 15 bytes long, so the peer must see Content-Length 15 and
  // not 999.
  multi.Set("Content-Length", "999");  // ours, not the caller's
  platform::Header typed;
  typed.Set("Content-Type", "application/json");
  typed.Set("Accept", "application/json");
  platform::Header host;
  host.Set("Host", "api.example.test");
  // The 2 MiB body (2 << 20 = 2097152 bytes) matters for the Expect check below, since libcurl by
  // itself adds "Expect: 100-continue" to large uploads. The empty PUT checks that a length of 0
  // is still announced.
  std::vector<Case> cases = {
      {"GET", "GET", "", {}, "GET / HTTP/1.1"},
      {"POST small", "POST", "{\"query\":\"{a}\"}", multi, "POST / HTTP/1.1"},
      {"POST 2 MiB", "POST", std::string(2 << 20, 'x'), typed, "POST / HTTP/1.1"},
      {"PUT empty", "PUT", "", {}, "PUT / HTTP/1.1"},
      {"DELETE", "DELETE", "", host, "DELETE / HTTP/1.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Request req;
    req.method = c.method;
    req.url = URL(peer);
    req.header = c.header;
    req.body = c.body;
    Result<Response> resp = transport->RoundTrip(req);
    ASSERT_TRUE(resp.ok()) << resp.error().Message();
    EXPECT_EQ(resp->status, 200);
    EXPECT_EQ(resp->body, "ok");
    // Requests run one after another here, so the last one recorded belongs to this round of the
    // loop.
    PeerRequest seen = peer.requests().back();
    EXPECT_EQ(seen.RequestLine(), c.request_line);
    EXPECT_EQ(seen.body, c.body);
    EXPECT_FALSE(seen.HasHeader("Expect"));
    EXPECT_FALSE(seen.HasHeader("User-Agent"));
    EXPECT_FALSE(seen.HasHeader("Proxy-Connection"));
    EXPECT_FALSE(seen.HasHeader("Transfer-Encoding"));
    // Presence is compared as well as the value, so that a header sent with an empty value does
    // not pass for one that was not sent.
    EXPECT_EQ(seen.Header("Accept"), c.header.Get("Accept"));
    EXPECT_EQ(seen.HasHeader("Accept"), c.header.Has("Accept"));
    EXPECT_EQ(seen.Header("Content-Type"), c.header.Get("Content-Type"));
    EXPECT_EQ(seen.HasHeader("Content-Type"), c.header.Has("Content-Type"));
    EXPECT_EQ(seen.Header("Accept-Encoding"), "gzip");
    // POST and PUT announce a length even for an empty body, so "PUT empty" must carry
    // "Content-Length: 0"; GET and DELETE without a body must carry none.
    bool sends_length = c.method == "POST" || c.method == "PUT";
    EXPECT_EQ(seen.HasHeader("Content-Length"), sends_length);
    if (sends_length) {
      EXPECT_EQ(seen.Header("Content-Length"), std::to_string(c.body.size()));
    }
    if (c.header.Has("X-Multi")) {
      // The line breaks at both ends of the pattern make this strict: two complete lines, next to
      // each other and in the order they were added.
      EXPECT_NE(seen.head.find("\r\nX-Multi: one\r\nX-Multi: two\r\n"), std::string::npos)
          << seen.head;
      EXPECT_TRUE(seen.HasHeader("X-Empty"));
      EXPECT_EQ(seen.Header("X-Empty"), "");
    }
    // The default Host value includes the port, because the peer listens on a port other than the
    // scheme's standard one.
    EXPECT_EQ(seen.Header("Host"), c.header.Has("Host")
                                       ? "api.example.test"
                                       : "127.0.0.1:" + std::to_string(peer.port()));
  }
}

// A line break inside a value would start a new header line, and a space is not allowed in a
// header name. Each such request has to fail before it is sent, which the empty request list of
// the peer confirms.
TEST_F(TransportTest, RefusesHeadersThatWouldSplitTheRequest) {
  TestPeer peer(Fixed(200, "OK", {}, "ok"));
  auto transport = NewHTTPTransport();
  for (auto [name, value] : std::vector<std::pair<std::string, std::string>>{
           {"X-Evil", "a\r\nX-Injected: 1"}, {"X-Evil", "a\nb"}, {"Bad Name", "v"}}) {
    Request req;
    req.url = URL(peer);
    req.header.SetRaw(name, {value});
    Result<Response> resp = transport->RoundTrip(req);
    ASSERT_FALSE(resp.ok()) << name;
    EXPECT_NE(resp.error().Message().find("invalid header field"), std::string::npos)
        << resp.error().Message();
  }
  EXPECT_TRUE(peer.requests().empty());
  Request bad_method;
  // The method is the first word of the request line, so a space in it would push text into the
  // place of the target. It is refused just like a bad header.
  bad_method.method = "GET /x";
  bad_method.url = URL(peer);
  EXPECT_FALSE(transport->RoundTrip(bad_method).ok());
  Request bad_scheme;
  bad_scheme.url = "ftp://127.0.0.1/";
  Result<Response> r = transport->RoundTrip(bad_scheme);
  ASSERT_FALSE(r.ok());
  // The text starts with the method written as "Get" and the quoted URL, followed by the cause.
  // The request left its method at the default GET.
  EXPECT_EQ(r.error().Message(), "Get \"ftp://127.0.0.1/\": unsupported protocol scheme \"ftp\"");
}

TEST_F(TransportTest, StripsConnectionAndLengthHeadersFromAnswers) {
  // Content-Length framing, keep-alive headers.
  TestPeer sized(Fixed(201, "Created",
                       {{"Connection", "keep-alive"},
                        {"Keep-Alive", "timeout=5"},
                        {"X-Custom", "v1"},
                        {"set-cookie", "a=1"}},
                       "created"));
  // Chunked framing with a trailer.
  TestPeer chunked([](const PeerRequest&) -> std::optional<std::string> {
    // Two chunks of 5 and 6 bytes make the 11-byte body "hello world". The chunk of size 0 ends
    // the body, and the X-Sum line after it is a trailer, which arrives too late to count as a
    // header.
    return std::string(
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nTrailer: X-Sum\r\nX-Custom: v2\r\n"
        // A line whose name is not a token: passed on, it would garble the client's head.
        "X Blank: 1\r\n\r\n"
        "5\r\nhello\r\n6\r\n world\r\n0\r\nX-Sum: 11\r\n\r\n");
  });
  auto transport = NewHTTPTransport();
  Request req;
  req.url = URL(sized);
  Result<Response> a = transport->RoundTrip(req);
  ASSERT_TRUE(a.ok()) << a.error().Message();
  EXPECT_EQ(a->status, 201);
  EXPECT_EQ(a->status_text, "201 Created");
  EXPECT_EQ(a->body, "created");
  // The whole header set is compared, so a Connection, Keep-Alive or Content-Length left in the
  // answer fails the test. The peer wrote "set-cookie" in lower case, and it must still equal
  // "Set-Cookie".
  platform::Header want;
  want.Set("X-Custom", "v1");
  want.Set("Set-Cookie", "a=1");
  EXPECT_EQ(a->header, want);

  req.url = URL(chunked);
  Result<Response> b = transport->RoundTrip(req);
  ASSERT_TRUE(b.ok()) << b.error().Message();
  EXPECT_EQ(b->body, "hello world");
  EXPECT_FALSE(b->header.Has("Transfer-Encoding"));
  EXPECT_FALSE(b->header.Has("X-Sum"));  // trailers are not headers
  EXPECT_EQ(b->header.Get("X-Custom"), "v2");
  // The "X Blank" line has to be dropped altogether, since a caller that writes these names into
  // an answer of its own would produce a broken head.
  for (const auto& [name, values] : b->header)
    EXPECT_EQ(name.find_first_of(" \r\n"), std::string::npos) << name;
  EXPECT_EQ(b->header.size(), 2u);  // X-Custom and Trailer
}

// Sends the same gzip answer to three kinds of request. What decides about decoding is who asked
// for gzip, not what the answer says about itself.
TEST_F(TransportTest, DecodesGzipOnlyWhenItAskedForIt) {
  // 5007 bytes that shrink to very little, with a distinct ending so that a body cut short while
  // decoding would be noticed.
  const std::string text = std::string(5000, 'a') + "the end";
  const std::string packed = Gzip(text);
  TestPeer peer(
      Fixed(200, "OK", {{"Content-Encoding", "gzip"}, {"Vary", "Accept-Encoding"}}, packed));

  auto transport = NewHTTPTransport();
  Request req;
  req.url = URL(peer);
  Result<Response> decoded = transport->RoundTrip(req);
  ASSERT_TRUE(decoded.ok()) << decoded.error().Message();
  EXPECT_EQ(decoded->body, text);
  EXPECT_TRUE(decoded->uncompressed);
  EXPECT_FALSE(decoded->header.Has("Content-Encoding"));
  EXPECT_EQ(decoded->header.Get("Vary"), "Accept-Encoding");

  // The caller's own Accept-Encoding: the body comes back as sent.
  req.header.Set("Accept-Encoding", "gzip");
  // The header value is the same one the transport would have added, yet because the caller set it
  // the packed bytes and Content-Encoding must come through untouched.
  Result<Response> raw = transport->RoundTrip(req);
  ASSERT_TRUE(raw.ok());
  EXPECT_EQ(raw->body, packed);
  EXPECT_FALSE(raw->uncompressed);
  EXPECT_EQ(raw->header.Get("Content-Encoding"), "gzip");

  // Compression switched off: nothing requested, nothing decoded.
  transport->SetDisableCompression(true);
  // A new request is needed because req now carries an Accept-Encoding of its own, which would
  // hide whether the transport adds one.
  Request plain;
  plain.url = URL(peer);
  Result<Response> off = transport->RoundTrip(plain);
  ASSERT_TRUE(off.ok());
  EXPECT_FALSE(peer.requests().back().HasHeader("Accept-Encoding"));
  EXPECT_EQ(off->body, packed);
  EXPECT_EQ(off->header.Get("Content-Encoding"), "gzip");
}

// An answer that claims gzip but does not decode must fail the request instead of handing over the
// raw bytes as if they were the content. The "gzip: " in the message tells this failure from a
// network error.
TEST_F(TransportTest, CorruptGzipIsAnError) {
  TestPeer peer(Fixed(200, "OK", {{"Content-Encoding", "gzip"}}, "definitely not gzip"));
  auto transport = NewHTTPTransport();
  Request req;
  req.url = URL(peer);
  Result<Response> resp = transport->RoundTrip(req);
  ASSERT_FALSE(resp.ok());
  EXPECT_NE(resp.error().Message().find("gzip: "), std::string::npos) << resp.error().Message();
}

TEST_F(TransportTest, ReusesConnectionsUpToTheIdleLimit) {
  TestPeer peer(Fixed(200, "OK", {}, "ok"));
  auto transport = NewHTTPTransport();
  Request req;
  req.url = URL(peer);
  // Each answer is read to its end before the next request starts, so the one connection is free
  // again every time and five requests need no second one.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(transport->RoundTrip(req).ok());
  EXPECT_EQ(peer.connections(), 1);
  EXPECT_EQ(transport->IdleConnections(), 1u);

  // Many at once: every request succeeds, and at most the limit stays idle.
  transport->SetMaxIdleConnsPerHost(3);
  // Eight threads sending 20 requests each make 160. Up to eight connections can be in use at once
  // while only three may be kept, so surplus ones have to be closed when their request is done.
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20; ++i) ok += transport->RoundTrip(req).ok() ? 1 : 0;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 160);
  EXPECT_LE(transport->IdleConnections(), 3u);
  // The count includes the connection from the first loop. Without any reuse it would reach 1 +
  // 160 = 161, while the bound here is 89, which leaves room for timing differences between
  // threads.
  EXPECT_LE(peer.connections(), 1 + 8 + 160 / 2);  // reuse happened

  transport->CloseIdleConnections();
  EXPECT_EQ(transport->IdleConnections(), 0u);

  // No idle connections at all: each request opens its own.
  transport->SetMaxIdleConnsPerHost(-1);
  // The peer counts connections over its whole life, so the check is made against the number
  // reached so far.
  int before = peer.connections();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(transport->RoundTrip(req).ok());
  EXPECT_EQ(peer.connections(), before + 3);
  EXPECT_EQ(transport->IdleConnections(), 0u);
}

// Uses a 300 ms idle limit in place of the default 90 s. The first two requests follow each other
// at once and share a connection; after that the transport is left alone until the connection is
// gone.
TEST_F(TransportTest, IdleConnectionsExpire) {
  TestPeer peer(Fixed(200, "OK", {}, "ok"));
  TransportSettings settings;
  settings.idle_timeout = milliseconds(300);
  Transport transport(settings);
  Request req;
  req.url = URL(peer);
  ASSERT_TRUE(transport.RoundTrip(req).ok());
  ASSERT_TRUE(transport.RoundTrip(req).ok());
  EXPECT_EQ(peer.connections(), 1);
  EXPECT_EQ(transport.IdleConnections(), 1u);
  // The reaper closes it in the background...
  for (int i = 0; i < 100 && transport.IdleConnections() > 0; ++i) {
    // Polls for up to 100 x 50 ms = 5 s instead of sleeping once, so the test ends soon after the
    // close and still tolerates a slow machine.
    std::this_thread::sleep_for(milliseconds(50));
  }
  EXPECT_EQ(transport.IdleConnections(), 0u);
  // ...and the next request opens a new one.
  ASSERT_TRUE(transport.RoundTrip(req).ok());
  // One connection for the first two requests and one for the third, which shows that the expired
  // connection was really closed and not just left out of the idle count.
  EXPECT_EQ(peer.connections(), 2);
}

TEST_F(TransportTest, ExpectContinueOnlyWhenAskedAndBounded) {
  // The peer never sends "100 Continue": the body follows after the wait.
  TestPeer peer(Fixed(200, "OK", {}, "ok"));
  TransportSettings settings;
  settings.expect_continue_timeout = milliseconds(200);
  Transport transport(settings);
  Request req;
  req.method = "POST";
  req.url = URL(peer);
  req.body = "body after the wait";
  req.header.Set("Expect", "100-continue");
  auto start = std::chrono::steady_clock::now();
  Result<Response> resp = transport.RoundTrip(req);
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(resp.ok()) << resp.error().Message();
  EXPECT_EQ(peer.requests().back().Header("Expect"), "100-continue");
  EXPECT_EQ(peer.requests().back().body, req.body);
  // The lower bound shows that the body was held back for the 200 ms wait, with 10 ms allowed for
  // timer precision. The upper bound shows that the wait ends although no "100 Continue" comes.
  EXPECT_GE(took, milliseconds(190));
  EXPECT_LT(took, milliseconds(3000));
}

// A kept-alive connection the server drops just as the next request arrives (its idle time-out
// firing) must cost that request nothing: it is sent again on a fresh connection.
TEST_F(TransportTest, AStaleReusedConnectionIsRetriedOnAFreshOne) {
  // The server is written with plain sockets here because the test depends on exactly when the
  // connection is closed. The port in addr is zero, so the kernel picks a free one and getsockname
  // reports it.
  int lfd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(lfd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(lfd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(lfd, 8), 0);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::getsockname(lfd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const int port = ntohs(addr.sin_port);

  // Incremented by the server thread and read by the test thread, hence atomic.
  std::atomic<int> accepted{0};
  // The thread starts after listen, so a client connecting before accept runs is simply queued. It
  // refers to locals of the test and therefore has to be joined before they go away.
  std::thread server([&] {
    // Reads one request head (these requests carry no body).
    auto readRequest = [](int fd) {
      std::string got;
      char buf[4096];
      while (got.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        // Zero means the client closed the connection and a negative value means an error. Either
        // one ends the read, and with it the answering loop on the second connection.
        if (n <= 0) return false;
        got.append(buf, static_cast<size_t>(n));
      }
      return true;
    };
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    // First connection: one answer, then the next request is read and the connection dropped.
    int fd = ::accept(lfd, nullptr, nullptr);
    ++accepted;
    if (readRequest(fd)) (void)!::write(fd, answer.data(), answer.size());
    // The request is read before the connection is closed, so the client has already sent it on a
    // reused connection and gets no answer at all. That is the case in which it has to be sent
    // again.
    readRequest(fd);
    ::close(fd);
    // Second connection: answers whatever comes.
    fd = ::accept(lfd, nullptr, nullptr);
    ++accepted;
    while (readRequest(fd)) (void)!::write(fd, answer.data(), answer.size());
    ::close(fd);
  });

  {
    auto transport = NewHTTPTransport();
    Request req;
    // A POST is used on purpose of the check: the repeat must also work for a request with a body,
    // not just for a plain GET.
    req.method = "POST";
    req.body = "{}";
    req.url = "http://127.0.0.1:" + std::to_string(port) + "/";
    for (int i = 0; i < 3; ++i) {
      Result<Response> resp = transport->RoundTrip(req);
      ASSERT_TRUE(resp.ok()) << i << ": " << resp.error().Message();
      EXPECT_EQ(resp->body, "ok");
    }
    // Request 0 is answered on the first connection, request 1 is lost there and repeated on the
    // second, and request 2 reuses the second. Three requests thus take two connections.
    EXPECT_EQ(accepted.load(), 2);
    // The server reads from the second connection until the client's end is closed, so
    // server.join() can return only after that.
    transport->CloseIdleConnections();
  }
  server.join();
  ::close(lfd);
}

// "Connection: close" must be obeyed and at the same time kept from the caller: three requests
// take three connections, nothing stays idle and the header is missing from the answer.
TEST_F(TransportTest, ServerClosingTheConnectionIsNotReused) {
  TestPeer peer(Fixed(200, "OK", {{"Connection", "close"}}, "bye"));
  auto transport = NewHTTPTransport();
  Request req;
  req.url = URL(peer);
  for (int i = 0; i < 3; ++i) {
    Result<Response> resp = transport->RoundTrip(req);
    ASSERT_TRUE(resp.ok()) << resp.error().Message();
    EXPECT_FALSE(resp->header.Has("Connection"));
  }
  EXPECT_EQ(peer.connections(), 3);
  EXPECT_EQ(transport->IdleConnections(), 0u);
}

TEST_F(TransportTest, TimeoutsAndRefusedConnections) {
  // Returning no answer leaves the request unanswered, so only a time limit can end it.
  TestPeer silent([](const PeerRequest&) -> std::optional<std::string> { return std::nullopt; });
  auto transport = NewHTTPTransport();
  Request req;
  req.url = URL(silent);
  req.timeout = milliseconds(200);
  auto start = std::chrono::steady_clock::now();
  Result<Response> slow = transport->RoundTrip(req);
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(slow.ok());
  EXPECT_TRUE(slow.error().Is(ErrTimeout)) << slow.error().Message();
  EXPECT_GE(took, milliseconds(190));
  EXPECT_LT(took, milliseconds(3000));

  // A deadline in the past fails at once.
  Request late;
  late.url = URL(silent);
  // The silent peer would not answer this request either, so the failure can come only from the
  // deadline that has already passed.
  late.deadline = std::chrono::steady_clock::now() - milliseconds(1);
  Result<Response> past = transport->RoundTrip(late);
  ASSERT_FALSE(past.ok());
  EXPECT_TRUE(past.error().Is(ErrTimeout));

  Request refused;
  // Nothing listens on this port, so the connection is refused instead of running into a limit.
  // Callers must be able to tell the two apart, hence the check that it is not ErrTimeout.
  refused.url = "http://127.0.0.1:" + std::to_string(FreePort()) + "/";
  Result<Response> r = transport->RoundTrip(refused);
  ASSERT_FALSE(r.ok());
  EXPECT_FALSE(r.error().Is(ErrTimeout));
  // Searching backwards from position 0 can match only at the very start, which makes this a test
  // for a prefix.
  EXPECT_EQ(r.error().Message().rfind("Get \"" + refused.url + "\": ", 0), 0u)
      << r.error().Message();

  // Passwords in URLs do not reach error texts.
  refused.url = "http://user:pw@127.0.0.1:" + std::to_string(FreePort()) + "/";
  r = transport->RoundTrip(refused);
  ASSERT_FALSE(r.ok());
  // The password may not appear anywhere in the text, including the part that describes the cause.
  // The user name stays readable and the password is replaced by "***".
  EXPECT_EQ(r.error().Message().find("pw"), std::string::npos) << r.error().Message();
  EXPECT_NE(r.error().Message().find("user:***@127.0.0.1"), std::string::npos);
}

TEST_F(TransportTest, TLSHandshakeTimeoutIsSeparateFromConnect) {
  // Accepts TCP and never speaks TLS.
  TestPeer mute([](const PeerRequest&) -> std::optional<std::string> { return std::nullopt; });
  TransportSettings settings;
  // The connect limit stays at its default of 10 s, so a failure within 2.5 s must come from the
  // handshake limit. Its own message also tells it apart from the other time-outs.
  settings.tls_handshake_timeout = milliseconds(300);
  Transport transport(settings);
  Request req;
  req.url = URL(mute, "/", true);
  auto start = std::chrono::steady_clock::now();
  Result<Response> resp = transport.RoundTrip(req);
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(resp.ok());
  EXPECT_TRUE(resp.error().Is(ErrTimeout)) << resp.error().Message();
  EXPECT_NE(resp.error().Message().find("TLS handshake timeout"), std::string::npos)
      << resp.error().Message();
  EXPECT_LT(took, milliseconds(2500));
}

// Needs no fixture because nothing is sent; it only reads settings back from new objects.
TEST(TransportDefaults, MatchTheStandardSettings) {
  auto t = NewHTTPTransport();
  TransportSettings s = t->settings();
  EXPECT_EQ(s.connect_timeout, milliseconds(10000));
  EXPECT_EQ(s.tls_handshake_timeout, milliseconds(10000));
  EXPECT_EQ(s.expect_continue_timeout, milliseconds(1000));
  EXPECT_EQ(s.keep_alive, std::chrono::seconds(30));
  EXPECT_EQ(s.idle_timeout, milliseconds(90000));
  EXPECT_EQ(s.max_idle_conns_per_host, 100);
  EXPECT_FALSE(s.disable_compression);
  EXPECT_EQ(t->tls_config().root_cas, nullptr);  // RootCAs
  EXPECT_FALSE(t->tls_config().insecure_skip_verify);
  // Each transport has its own TLS settings.
  auto other = NewHTTPTransport();
  other->SetTLSConfig({nullptr, true});
  EXPECT_FALSE(t->tls_config().insecure_skip_verify);
  EXPECT_EQ(NewHTTPClient()->timeout(), std::chrono::nanoseconds(0));
}

// A test CA and a server certificate for 127.0.0.1 made by openssl.
class TLSTest : public TransportTest {
 protected:
  // Makes a new CA and certificate for every test, since the fixture and its directory are created
  // anew each time. The base class runs first so that the proxy variables are cleared here too.
  void SetUp() override {
    TransportTest::SetUp();
    std::string d = dir_.path();
    // The temporary stream is destroyed at the end of this statement, so the file is written out
    // and closed before openssl reads it. The address is listed as an IP entry, which is what a
    // check against a numeric host looks at.
    std::ofstream(d + "/leaf.ext") << "subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                                      "basicConstraints=CA:FALSE\n";
    // Three steps: a self-signed CA, a key and signing request for the server, and the server
    // certificate signed by that CA. They are joined by && so that the first failure stops the
    // chain and shows in the exit status.
    std::string cmd =
        "cd '" + d +
        "' && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes "
        "-keyout ca.key -out ca.pem -days 2 -subj '/CN=Vorund Test CA' "
        "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign "
        "&& openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout leaf.key "
        "-out leaf.csr -subj /CN=127.0.0.1 "
        "&& openssl x509 -req -in leaf.csr -CA ca.pem -CAkey ca.key -CAcreateserial "
        "-out leaf.pem -days 2 -extfile leaf.ext";
    // The parentheses make the redirection cover all commands of the chain and not just the last
    // one.
    ASSERT_EQ(testing::Run("(" + cmd + ") >/dev/null 2>&1"), 0);
  }
  TempDir dir_;
};

// Takes one transport through a series of trust settings against the same server: built-in roots,
// the test CA, built-in roots again, and no checks. Each change must affect the very next request.
TEST_F(TLSTest, TrustsOnlyTheConfiguredRoots) {
  TestPeer peer(Fixed(200, "OK", {}, "secure"), dir_.File("leaf.pem"), dir_.File("leaf.key"));
  // Were the operating system's store consulted, these would make the test CA trusted.
  setenv("SSL_CERT_FILE", dir_.File("ca.pem").c_str(), 1);
  setenv("SSL_CERT_DIR", dir_.path().c_str(), 1);
  setenv("CURL_CA_BUNDLE", dir_.File("ca.pem").c_str(), 1);

  auto transport = NewHTTPTransport();
  Request req;
  req.url = URL(peer, "/", true);
  Result<Response> untrusted = transport->RoundTrip(req);
  ASSERT_FALSE(untrusted.ok());
  // The refusal has to be a certificate error. A time-out would also make the request fail, but
  // would say nothing about trust.
  EXPECT_FALSE(untrusted.error().Is(ErrTimeout));
  EXPECT_NE(untrusted.error().Message().find("certificate"), std::string::npos)
      << untrusted.error().Message();

  Result<CertPoolPtr> roots = Load(dir_.File("ca.pem"));
  ASSERT_TRUE(roots.ok()) << roots.error().Message();
  transport->SetTLSConfig({*roots, false});
  Result<Response> trusted = transport->RoundTrip(req);
  ASSERT_TRUE(trusted.ok()) << trusted.error().Message();
  EXPECT_EQ(trusted->body, "secure");

  // The name must match too: the certificate is for 127.0.0.1 and localhost only.
  TestPeer wrong_name(Fixed(200, "OK", {}, "x"), dir_.File("leaf.pem"), dir_.File("leaf.key"));
  Request by_name;
  by_name.url = "https://127.0.0.1:" + std::to_string(wrong_name.port()) + "/";
  by_name.header.Set("Host", "other.example");
  EXPECT_TRUE(transport->RoundTrip(by_name).ok());  // Host does not change the checked name

  // Going back to the built-in roots drops the connection made under the test CA.
  transport->SetTLSConfig({});
  EXPECT_EQ(transport->IdleConnections(), 0u);
  // A connection kept from the trusted phase would let this request succeed without a new
  // handshake, which is why changing the settings has to empty the pool first.
  EXPECT_FALSE(transport->RoundTrip(req).ok());

  // Checks off: anything is accepted.
  transport->SetTLSConfig({nullptr, true});
  EXPECT_TRUE(transport->RoundTrip(req).ok());

  // The fixture clears only the proxy variables afterwards, so these are removed here.
  unsetenv("SSL_CERT_FILE");
  unsetenv("SSL_CERT_DIR");
  unsetenv("CURL_CA_BUNDLE");
}

// A program started for a test and ended by its process id.
class Process {
 public:
  // Forks and runs the program found on PATH, with its standard output and error going to the
  // given file. argv is taken by value because execvp wants writable strings.
  Process(std::vector<std::string> argv, const std::string& output) {
    pid_ = fork();
    if (pid_ == 0) {
      int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
      }
      // These pointers refer to the strings in argv, which stay alive until execvp replaces the
      // process. The list has to end with a null pointer.
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      execvp(args[0], args.data());
      // Reached only when execvp fails. _exit skips the exit handlers and buffered output
      // inherited from the test program, which must not run a second time in the child.
      _exit(127);
    }
  }
  ~Process() { Stop(); }
  // Can be called more than once: pid_ is reset after the first stop, so the destructor does not
  // signal a process id that may since belong to another program.
  void Stop() {
    // Also covers a failed fork, which leaves -1. Passing that to kill would signal every process
    // the user may reach, and 0 would mean the test's own process group.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status;
    // Waiting removes the finished child and guarantees that its listening port is closed on
    // return. The proxy tests rely on this when they expect requests to fail right after a stop.
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// Tries to connect until something accepts, because a program just started needs a moment to open
// its port. With 200 tries 20 ms apart it gives up after about 4 seconds; every try uses a new
// socket, as one whose connect failed is not portably usable again.
bool WaitForPort(int port) {
  for (int i = 0; i < 200; ++i) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    if (ok) return true;
    std::this_thread::sleep_for(milliseconds(20));
  }
  return false;
}

// Each proxy is started by the test that needs it, and its port is known only afterwards, so the
// start has to come before the environment variable that names the port.
class ProxyTest : public TLSTest {
 protected:
  void StartTinyproxy() {
    tinyproxy_port_ = FreePort();
    std::ofstream(dir_.File("tinyproxy.conf"))
        << "Port " << tinyproxy_port_ << "\nListen 127.0.0.1\nTimeout 30\nAllow 127.0.0.1\n"
        << "MaxClients 20\nLogLevel Info\nLogFile \"" << dir_.File("tinyproxy.log") << "\"\n";
    // -d keeps tinyproxy in the foreground. Otherwise it would detach itself, and the process id
    // held here would not be the one to stop.
    tinyproxy_ = std::make_unique<Process>(
        std::vector<std::string>{"tinyproxy", "-d", "-c", dir_.File("tinyproxy.conf")},
        dir_.File("tinyproxy.out"));
    ASSERT_TRUE(WaitForPort(tinyproxy_port_));
  }
  void StartMicrosocks() {
    socks_port_ = FreePort();
    socks_ = std::make_unique<Process>(std::vector<std::string>{"microsocks", "-i", "127.0.0.1",
                                                                "-p", std::to_string(socks_port_)},
                                       dir_.File("microsocks.out"));
    ASSERT_TRUE(WaitForPort(socks_port_));
  }
  // A transport configured from the environment, with proxies allowed for the
  // loopback addresses the test servers live on.
  std::shared_ptr<Transport> FromEnv() {
    // Reads the proxy variables at this moment, so they must be set before the call. Every call
    // gives a transport with an empty pool, so no connection made under earlier variables is
    // reused.
    auto t = NewHTTPTransport();
    ProxySelector s = t->proxy_selector();
    s.SetProxyLoopbackForTesting(true);
    t->SetProxySelector(s);
    return t;
  }
  // Returns the whole log written so far, or an empty string when there is no log.
  std::string Log() {
    std::ifstream in(dir_.File("tinyproxy.log"));
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  int tinyproxy_port_ = 0;
  int socks_port_ = 0;
  // Members of this class are destroyed before those of its base, so both programs are stopped
  // before the directory that holds their files goes away.
  std::unique_ptr<Process> tinyproxy_;
  std::unique_ptr<Process> socks_;
};

TEST_F(ProxyTest, HttpProxyCarriesRequestsAndNoProxyBypassesIt) {
  StartTinyproxy();
  TestPeer peer(Fixed(200, "OK", {}, "via?"));
  setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(tinyproxy_port_)).c_str(), 1);
  Request req;
  req.url = URL(peer, "/path?q=1");
  Result<Response> proxied = FromEnv()->RoundTrip(req);
  ASSERT_TRUE(proxied.ok()) << proxied.error().Message();
  // A proxy adds itself to the Via header, so this header at the peer shows which way the request
  // came. Its absence is used below as the sign of a direct connection.
  EXPECT_NE(peer.requests().back().Header("Via").find("tinyproxy"), std::string::npos)
      << peer.requests().back().head;
  EXPECT_EQ(peer.requests().back().RequestLine(), "GET /path?q=1 HTTP/1.1");

  // The space after the comma is part of the check: the second entry must match without it.
  setenv("NO_PROXY", "example.com, 127.0.0.1", 1);
  ASSERT_TRUE(FromEnv()->RoundTrip(req).ok());
  EXPECT_FALSE(peer.requests().back().HasHeader("Via"));

  // Without the test hook, loopback destinations never go through a proxy.
  unsetenv("NO_PROXY");
  // This port has no listener and http_proxy still names the running proxy. Whichever variable
  // were used, it would show, as a failed request or as a Via header.
  setenv("HTTP_PROXY", ("http://127.0.0.1:" + std::to_string(FreePort())).c_str(), 1);
  ASSERT_TRUE(NewHTTPTransport()->RoundTrip(req).ok());
  EXPECT_FALSE(peer.requests().back().HasHeader("Via"));
}

TEST_F(ProxyTest, HttpsGoesThroughTheHttpsProxyWithATunnel) {
  StartTinyproxy();
  TestPeer peer(Fixed(200, "OK", {}, "tunnelled"), dir_.File("leaf.pem"), dir_.File("leaf.key"));
  Result<CertPoolPtr> roots = Load(dir_.File("ca.pem"));
  ASSERT_TRUE(roots.ok());
  Request req;
  req.url = URL(peer, "/", true);
  req.header.Set("Authorization", "Bearer secret");

  // HTTP_PROXY alone does not apply to https.
  setenv("HTTP_PROXY", ("http://127.0.0.1:" + std::to_string(FreePort())).c_str(), 1);
  auto direct = FromEnv();
  // HTTP_PROXY points at a port where nothing listens, so the request can succeed only if it goes
  // straight to the server.
  direct->SetTLSConfig({*roots, false});
  ASSERT_TRUE(direct->RoundTrip(req).ok());

  // The proxy is given as host and port without a scheme, which has to be accepted and treated as
  // an HTTP proxy.
  setenv("HTTPS_PROXY", ("127.0.0.1:" + std::to_string(tinyproxy_port_)).c_str(), 1);
  auto proxied = FromEnv();
  proxied->SetTLSConfig({*roots, false});
  Result<Response> resp = proxied->RoundTrip(req);
  ASSERT_TRUE(resp.ok()) << resp.error().Message();
  EXPECT_EQ(resp->body, "tunnelled");
  EXPECT_EQ(peer.requests().back().Header("Authorization"), "Bearer secret");
  std::string log = Log();
  // For https the client asks the proxy for a tunnel with CONNECT, so the proxy's log names the
  // host and port but none of the request inside.
  EXPECT_NE(log.find("CONNECT 127.0.0.1:" + std::to_string(peer.port())), std::string::npos) << log;
  // The server's credentials stay inside the tunnel.
  EXPECT_EQ(log.find("secret"), std::string::npos);

  // The proxy really is in the path: without it the request fails.
  tinyproxy_->Stop();
  // With the pool emptied the next request must set up a new tunnel. The server itself is still
  // running, so the failure shows that there is no fallback to a direct connection.
  proxied->CloseIdleConnections();
  EXPECT_FALSE(proxied->RoundTrip(req).ok());
}

TEST_F(ProxyTest, Socks5ProxyCarriesRequests) {
  StartMicrosocks();
  TestPeer peer(Fixed(200, "OK", {}, "socks"));
  TestPeer tls_peer(Fixed(200, "OK", {}, "socks tls"), dir_.File("leaf.pem"),
                    dir_.File("leaf.key"));
  Result<CertPoolPtr> roots = Load(dir_.File("ca.pem"));
  ASSERT_TRUE(roots.ok());
  // In libcurl the two schemes differ in who looks up host names, the client or the proxy. The
  // URLs here hold a numeric address, so both must work alike.
  for (std::string scheme : {"socks5", "socks5h"}) {
    SCOPED_TRACE(scheme);
    std::string proxy = scheme + "://127.0.0.1:" + std::to_string(socks_port_);
    setenv("HTTP_PROXY", proxy.c_str(), 1);
    setenv("HTTPS_PROXY", proxy.c_str(), 1);
    // A new transport for each scheme; with a shared one the second round could run over
    // connections made in the first.
    auto t = FromEnv();
    t->SetTLSConfig({*roots, false});
    Request req;
    req.url = URL(peer);
    Result<Response> a = t->RoundTrip(req);
    ASSERT_TRUE(a.ok()) << a.error().Message();
    EXPECT_EQ(a->body, "socks");
    req.url = URL(tls_peer, "/", true);
    Result<Response> b = t->RoundTrip(req);
    ASSERT_TRUE(b.ok()) << b.error().Message();
    EXPECT_EQ(b->body, "socks tls");
  }
  // Through the proxy or not at all: once it is gone, requests fail...
  socks_->Stop();
  auto t = FromEnv();
  Request req;
  req.url = URL(peer);
  EXPECT_FALSE(t->RoundTrip(req).ok());
  // ...unless NO_PROXY sends them direct.
  setenv("no_proxy", "127.0.0.0/8", 1);
  EXPECT_TRUE(FromEnv()->RoundTrip(req).ok());
}

// One peer plays out several redirect cases chosen by path, and the request that arrives at the
// end of each chain shows what the client kept, changed or dropped.
TEST_F(TransportTest, ClientFollowsRedirects) {
  TestPeer other(Fixed(200, "OK", {}, "elsewhere"));
  TestPeer peer([&](const PeerRequest& r) -> std::optional<std::string> {
    std::string line = r.RequestLine();
    // Cuts the target out of the request line by removing the words around it: "GET /final
    // HTTP/1.1" becomes "/final HTTP/1.1" and then "/final".
    auto path = line.substr(line.find(' ') + 1);
    path = path.substr(0, path.find(' '));
    if (path == "/302") return TestPeer::Answer(302, "Found", {{"Location", "/final"}}, "");
    if (path == "/307")
      return TestPeer::Answer(307, "Temporary Redirect", {{"Location", "/final"}}, "");
    if (path == "/away") {
      return TestPeer::Answer(
          302, "Found", {{"Location", "http://localhost:" + std::to_string(other.port()) + "/x"}},
          "");
    }
    if (path == "/loop") return TestPeer::Answer(302, "Found", {{"Location", "/loop"}}, "");
    if (path == "/nowhere") return TestPeer::Answer(302, "Found", {}, "stay");
    return TestPeer::Answer(200, "OK", {}, "final");
  });
  auto client = NewHTTPClient();
  Request post;
  post.method = "POST";
  post.body = "payload";
  post.header.Set("Authorization", "secret");
  post.header.Set("Content-Type", "text/plain");

  post.url = URL(peer, "/302");
  Result<Response> a = client->Do(post);
  ASSERT_TRUE(a.ok()) << a.error().Message();
  EXPECT_EQ(a->body, "final");
  PeerRequest seen = peer.requests().back();
  // The 302 turned the POST into a GET, and the payload must disappear along with the method.
  EXPECT_EQ(seen.RequestLine(), "GET /final HTTP/1.1");
  EXPECT_EQ(seen.body, "");
  EXPECT_EQ(seen.Header("Authorization"), "secret");  // same host
  EXPECT_EQ(seen.Header("Referer"), URL(peer, "/302"));

  post.url = URL(peer, "/307");
  ASSERT_TRUE(client->Do(post).ok());
  seen = peer.requests().back();
  // A 307 keeps the method, so the client has to send the body a second time.
  EXPECT_EQ(seen.RequestLine(), "POST /final HTTP/1.1");
  EXPECT_EQ(seen.body, "payload");

  post.url = URL(peer, "/away");
  Result<Response> c = client->Do(post);
  ASSERT_TRUE(c.ok()) << c.error().Message();
  EXPECT_EQ(c->body, "elsewhere");
  EXPECT_FALSE(other.requests().back().HasHeader("Authorization"));  // another host

  post.url = URL(peer, "/nowhere");
  Result<Response> d = client->Do(post);
  ASSERT_TRUE(d.ok());
  // Without a Location there is nowhere to go, so the 302 is handed to the caller as an ordinary
  // answer with its body.
  EXPECT_EQ(d->status, 302);
  EXPECT_EQ(d->body, "stay");

  Request loop;
  loop.url = URL(peer, "/loop");
  Result<Response> e = client->Do(loop);
  ASSERT_FALSE(e.ok());
  // "/loop" points to itself, so only the limit on redirects ends this. The caller gets an error
  // and not the last 302.
  EXPECT_EQ(e.error().Message(), "Get \"" + URL(peer, "/loop") + "\": stopped after 10 redirects");

  // The transport alone never follows.
  Result<Response> f = client->transport()->RoundTrip(loop);
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(f->status, 302);
}

TEST_F(TransportTest, ClientTimeoutCoversTheWholeExchange) {
  TestPeer silent([](const PeerRequest&) -> std::optional<std::string> { return std::nullopt; });
  auto client = NewHTTPClient();
  // The limit is set on the client while the request brings none of its own. The peer never
  // answers, so the failure shows that the client's limit reaches the exchange, and ErrTimeout
  // must still be recognizable in the error it returns.
  client->SetTimeout(milliseconds(150));
  Request req;
  req.url = URL(silent);
  Result<Response> resp = client->Do(req);
  ASSERT_FALSE(resp.ok());
  EXPECT_TRUE(resp.error().Is(ErrTimeout)) << resp.error().Message();
}

}  // namespace
}  // namespace vorund::vorundtls
