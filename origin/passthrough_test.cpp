// The pass-through of an HTTP origin between real peers on 127.0.0.1: raw HTTP/1.1 clients in
// front of a served ProxyHTTP, recording origins behind it, and a raw TCP origin that upgrades
// and echoes for the WebSocket tunnel.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "frontend/websocket/websocket.h"
#include "graphql/test_log.h"
#include "origin/http_origin.h"
#include "origin/test_util.h"
#include "vorundhttp/test_util.h"
#include "vorundtls/test_peer.h"

namespace vorund::origin {
namespace {

using namespace std::chrono_literals;
using testing::OriginOf;
using vorundhttp::testing::RawClient;
using vorundhttp::testing::TestServer;
using vorundtls::testing::PeerRequest;
using vorundtls::testing::TestPeer;

// Every value of the header lines with this name (any letter case) in a raw head, in order.
std::vector<std::string> Lines(const std::string& head, std::string_view name) {
  // The search starts at the first CRLF, so the request or status line is skipped, and it stops at
  // the empty line that ends the head. A head with the line "Host: a" gives {"a"} for the name
  // "host"; a name that does not occur gives an empty vector, which the tests take as proof that a
  // header is absent.
  std::vector<std::string> values;
  size_t pos = head.find("\r\n");
  while (pos != std::string::npos && pos + 2 < head.size()) {
    const size_t start = pos + 2;
    const size_t end = head.find("\r\n", start);
    const std::string line = head.substr(start, end - start);
    pos = end;
    if (line.empty()) break;
    const size_t colon = line.find(':');
    // The colon must stand exactly where the name would end, so a longer header that merely begins
    // with the name is passed over. It also keeps the comparison of name.size() bytes below inside
    // the line.
    if (colon == std::string::npos || colon != name.size()) continue;
    if (strncasecmp(line.data(), name.data(), name.size()) != 0) continue;
    // Blanks before the value are dropped, while blanks after it stay part of the value.
    size_t v = colon + 1;
    while (v < line.size() && line[v] == ' ') ++v;
    values.push_back(line.substr(v));
  }
  return values;
}

// A served ProxyHTTP of one HTTP origin.
struct Front {
  // The member origin is declared before server and so is built first, which lets the handler copy
  // the shared pointer. On destruction the order is reversed: the server goes before this struct
  // gives up its own reference.
  explicit Front(const std::string& origin_json, const std::string& version = "1.0")
      : origin(NewHTTPOrigin(OriginOf(origin_json), version)),
        server(vorundhttp::MakeHandler(
            [o = origin](vorundhttp::ResponseWriter& w, vorundhttp::Request& r) {
              return o->ProxyHTTP(w, r);
            })) {}
  // Sends the raw request and reads the answer until the server closes.
  std::string Exchange(const std::string& request, int timeout_ms = 5000) const {
    // The request should carry "Connection: close"; on a connection that is kept alive only the
    // time-out would be left to end the read.
    RawClient c(server.port);
    c.Send(request);
    return c.ReadAll(timeout_ms);
  }
  std::string Host() const { return "127.0.0.1:" + std::to_string(server.port); }
  std::shared_ptr<Origin> origin;
  TestServer server;
};

// The rest is appended as it stands, so it brings its own leading slash and query, or is empty for
// a URL that ends at the port.
std::string URLOf(int port, const std::string& rest) {
  return "http://127.0.0.1:" + std::to_string(port) + rest;
}

class PassThroughTest : public testing::ProxyFreeTest {};

// One peer serves all cases. Each case builds its own front end, sends one raw request through it
// and compares the head that the peer recorded with the wanted request line and header values.
TEST_F(PassThroughTest, WhatTheOriginReceives) {
  TestPeer peer([](const PeerRequest&) {
    return TestPeer::Answer(200, "OK", {{"Content-Type", "text/plain"}}, "ok");
  });
  const std::string origin = URLOf(peer.port(), "");
  struct Case {
    std::string name;
    std::string url;        // the origin URL after scheme and host
    std::string overrides;  // JSON object
    std::string version;
    std::string request;  // request line and header lines (Host and Connection: close added)
    std::string line;     // the request line the origin should get
    // Header name to the values the origin should get (empty: absent). "HOST" in a value
    // stands for the front end's own host.
    std::map<std::string, std::vector<std::string>> want;
  };
  // The wanted map lists just the headers a case is about; other headers that reach the origin are
  // not checked. An empty list demands absence, whereas leaving a name out demands nothing.
  const std::vector<Case> cases = {
      {"client path, not the origin's",
       "/graphql",
       "{}",
       "1.0",
       "GET /static/app.js HTTP/1.1\r\n",
       "GET /static/app.js HTTP/1.1",
       {{"X-Lorvan-Vorund", {"http-proxy; proxyVersion=1.0"}},
        {"X-Forwarded-Host", {"HOST"}},
        {"X-Forwarded-For", {"127.0.0.1"}},
        {"X-Forwarded-Proto", {}},
        {"User-Agent", {}},
        {"Host", {"HOST"}}}},
      {"queries joined",
       "/graphql?a=1",
       "{}",
       "1.0",
       "GET /p?b=2 HTTP/1.1\r\n",
       "GET /p?a=1&b=2 HTTP/1.1",
       {}},
      {"origin query alone",
       "/graphql?a=1",
       "{}",
       "1.0",
       "GET /p HTTP/1.1\r\n",
       "GET /p?a=1 HTTP/1.1",
       {}},
      {"client query alone, escaped path kept",
       "/graphql",
       "{}",
       "1.0",
       "GET /a%2Fb?x=%20 HTTP/1.1\r\n",
       "GET /a%2Fb?x=%20 HTTP/1.1",
       {}},
      {"hop-by-hop and Connection-named headers dropped",
       "/",
       "{}",
       "1.0",
       "DELETE /item HTTP/1.1\r\nConnection: keep-alive, X-Private\r\nX-Private: 1\r\n"
       "Keep-Alive: 5\r\nTe: trailers\r\nTrailer: X-T\r\nProxy-Connection: x\r\n"
       "Proxy-Authorization: Basic eA==\r\nUpgrade: h2c\r\nCookie: c=1\r\n"
       "Authorization: Bearer t\r\nUser-Agent: curl/8\r\n",
       "DELETE /item HTTP/1.1",
       {{"X-Private", {}},
        {"Keep-Alive", {}},
        {"Te", {}},
        {"Trailer", {}},
        {"Proxy-Connection", {}},
        {"Proxy-Authorization", {}},
        {"Upgrade", {}},
        {"Cookie", {"c=1"}},
        {"Authorization", {"Bearer t"}},
        {"User-Agent", {"curl/8"}}}},
      {"forwarding headers appended once",
       "/",
       "{}",
       "1.0",
       "GET / HTTP/1.1\r\nX-Forwarded-For: 10.0.0.1\r\nX-Forwarded-Host: public.example\r\n",
       "GET / HTTP/1.1",
       {{"X-Forwarded-For", {"10.0.0.1, 127.0.0.1"}}, {"X-Forwarded-Host", {"public.example"}}}},
      {"Host override; the proxy's own header wins over an override",
       "/",
       R"({"host": "api.internal", "X-Lorvan-Vorund": "mine", "X-Extra": "e"})",
       "",
       "GET / HTTP/1.1\r\nX-Extra: client\r\n",
       "GET / HTTP/1.1",
       {{"Host", {"api.internal"}},
        {"X-Forwarded-Host", {"HOST"}},
        {"X-Lorvan-Vorund", {"http-proxy"}},
        {"X-Extra", {"e"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The overrides are pasted in as JSON text, so a case without overrides has to give "{}" and
    // not an empty string.
    Front front(R"({"http": {"url": ")" + origin + c.url + R"(", "overrideRequestHeaders": )" +
                    c.overrides + "}}",
                c.version);
    // The peer's record grows over all the cases, so each one checks for exactly one more request
    // than before.
    const size_t before = peer.requests().size();
    // The added close line makes a second Connection header in the hop-by-hop case, so X-Private
    // must be dropped although the line naming it is not the sole one.
    const std::string answer =
        front.Exchange(c.request + "Host: " + front.Host() + "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
    // This must be fatal: without a new request, back() would read an earlier case's entry, or an
    // empty vector in the first case.
    ASSERT_EQ(peer.requests().size(), before + 1);
    const PeerRequest got = peer.requests().back();
    EXPECT_EQ(got.RequestLine(), c.line);
    for (const auto& [name, values] : c.want) {
      std::vector<std::string> want = values;
      for (std::string& v : want) {
        // The port of the front end is known only once it is serving, so the table holds a marker
        // that is replaced here.
        if (v == "HOST") v = front.Host();
      }
      // The whole list is compared, so a header sent twice fails as surely as one with a wrong
      // value.
      EXPECT_EQ(Lines(got.head, name), want) << name << " in\n" << got.head;
    }
  }
}

// The peer picks its answer by the request line, and the test then walks through a large body, a
// chunked upload, trailers and a HEAD request over the same front end.
TEST_F(PassThroughTest, AnswersComeBackStreamedWithoutHopHeaders) {
  // At 200000 bytes the body is far larger than one 4096-byte copy buffer, so it takes at least 49
  // reads to pass it on. It is declared before the peer because the peer's callback refers to it.
  const std::string big(200000, 'b');
  TestPeer peer([&](const PeerRequest& r) -> std::optional<std::string> {
    const std::string line = r.RequestLine();
    if (line.rfind("POST /upload", 0) == 0) {
      // The size of the received body goes back in a header, so the client side can check that the
      // upload arrived whole.
      return TestPeer::Answer(201, "Created", {{"X-Got", std::to_string(r.body.size())}}, "");
    }
    if (line.rfind("GET /trailers", 0) == 0) {
      // Written out by hand to fix the exact framing: one chunk of 5 bytes, the last chunk, then
      // the trailer field that the head announced.
      return std::string(
          "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nTrailer: X-Sum\r\n\r\n"
          "5\r\nhello\r\n0\r\nX-Sum: 42\r\n\r\n");
    }
    if (line.rfind("HEAD ", 0) == 0) {
      // The length is stated but no body follows, as HTTP has it for HEAD.
      return std::string("HTTP/1.1 200 OK\r\nContent-Length: 1234\r\n\r\n");
    }
    // X-Hop is an ordinary header that becomes a hop header only because Connection names it,
    // while X-Kept is the control that must survive.
    return TestPeer::Answer(203, "Non-Authoritative Information",
                            {{"Connection", "X-Hop"},
                             {"X-Hop", "1"},
                             {"Keep-Alive", "t=1"},
                             {"Proxy-Authenticate", "x"},
                             {"X-Kept", "yes"}},
                            big);
  });
  Front front(R"({"http": {"url": ")" + URLOf(peer.port(), "/graphql") + R"("}})");
  const std::string host = "Host: " + front.Host() + "\r\nConnection: close\r\n";

  std::string a = front.Exchange("GET /big HTTP/1.1\r\n" + host + "\r\n");
  // The cut keeps the CRLF of the last header line and leaves out the body, so the header searches
  // and failure messages do not run into 200000 bytes of data.
  const std::string head = a.substr(0, a.find("\r\n\r\n") + 2);
  EXPECT_EQ(a.rfind("HTTP/1.1 203 Non-Authoritative Information\r\n", 0), 0u) << head;
  EXPECT_EQ(Lines(head, "Content-Length"), std::vector<std::string>{"200000"}) << head;
  EXPECT_EQ(Lines(head, "X-Kept"), std::vector<std::string>{"yes"});
  for (const char* gone : {"X-Hop", "Keep-Alive", "Proxy-Authenticate"}) {
    EXPECT_TRUE(Lines(head, gone).empty()) << gone << " in\n" << head;
  }
  EXPECT_EQ(a.substr(a.find("\r\n\r\n") + 4), big);

  // A chunked upload of 1 MiB is streamed to the origin whole.
  {
    RawClient c(front.server.port);
    c.Send("POST /upload HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n");
    const std::string piece(65536, 'u');
    char size[16];
    // A chunk size is written in hexadecimal: 65536 becomes "10000". Sixteen such chunks make the
    // 1048576 bytes expected in X-Got.
    snprintf(size, sizeof size, "%zx\r\n", piece.size());
    for (int i = 0; i < 16; ++i) c.Send(size + piece + "\r\n");
    c.Send("0\r\n\r\n");
    a = c.ReadAll(5000);
    EXPECT_EQ(a.rfind("HTTP/1.1 201 Created\r\n", 0), 0u) << a;
    EXPECT_EQ(Lines(a, "X-Got"), std::vector<std::string>{"1048576"}) << a;
  }

  // Trailers follow the body; a HEAD answer keeps its length.
  a = front.Exchange("GET /trailers HTTP/1.1\r\n" + host + "\r\n");
  // Trailer is itself a hop header and is removed with the others, so finding it here shows that
  // the proxy announced it anew.
  EXPECT_NE(a.find("Trailer: X-Sum\r\n"), std::string::npos) << a;
  EXPECT_NE(a.find("Transfer-Encoding: chunked\r\n"), std::string::npos) << a;
  // The CRLF at the front is the end of the head, so this pins down the entire body: one chunk,
  // the last chunk and the trailer after it.
  EXPECT_NE(a.find("\r\n5\r\nhello\r\n0\r\nX-Sum: 42\r\n\r\n"), std::string::npos) << a;
  a = front.Exchange("HEAD /h HTTP/1.1\r\n" + host + "\r\n");
  EXPECT_EQ(Lines(a, "Content-Length"), std::vector<std::string>{"1234"}) << a;
}

// A TCP origin that reads a head, answers it as `answer` says, and then echoes what follows
// (when `echo`). Records the heads it read.
class RawOrigin {
 public:
  using Answer = std::function<std::string(const std::string& head, bool* echo)>;
  explicit RawOrigin(Answer answer) : answer_(std::move(answer)) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address leaves the port at 0, which lets the system pick a free one; getsockname
    // reads the choice back after the bind.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd_, 64);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    // The thread starts last, when the socket listens and the members that Loop uses are all
    // built.
    thread_ = std::thread([this] { Loop(); });
  }
  ~RawOrigin() {
    // The flag is set before the shutdown that wakes the blocked accept, so Loop ends whether
    // accept fails or returns one last connection.
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    // The accept thread is joined first because it alone adds to conns_; after that the list can
    // be walked without a lock. A connection still waiting for data can hold this up until its
    // poll of 5 seconds runs out.
    thread_.join();
    for (std::thread& t : conns_) t.join();
  }
  std::vector<std::string> heads() const {
    // A copy is returned under the lock, since connection threads may append while a test looks at
    // the result.
    std::lock_guard lock(mu_);
    return heads_;
  }
  int port = 0;
  std::atomic<int> closed{0};  // connections served to their end

 private:
  void Loop() {
    while (!stop_) {
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      conns_.emplace_back([this, c] { Serve(c); });
    }
  }
  void Serve(int c) {
    std::string in;
    char buf[4096];
    // A head may come in several pieces, so reading goes on until the blank line shows up. An
    // error, an end of stream or 5 seconds of silence stops it.
    while (in.find("\r\n\r\n") == std::string::npos) {
      pollfd p{c, POLLIN, 0};
      if (poll(&p, 1, 5000) <= 0) break;
      ssize_t n = read(c, buf, sizeof buf);
      if (n <= 0) break;
      in.append(buf, static_cast<size_t>(n));
    }
    const size_t end = in.find("\r\n\r\n");
    // If no complete head came, nothing is recorded or answered, but the connection is still
    // closed and counted.
    if (end != std::string::npos) {
      const std::string head = in.substr(0, end + 4);
      {
        std::lock_guard lock(mu_);
        // The head is recorded before the answer is written, so a test that has seen the answer
        // will find the head in heads().
        heads_.push_back(head);
      }
      bool echo = false;
      const std::string out = answer_(head, &echo);
      (void)!write(c, out.data(), out.size());
      // Bytes that arrived in the same read as the head already belong to the tunnel and must be
      // echoed before the loop reads more.
      std::string rest = in.substr(end + 4);
      if (echo) {
        if (!rest.empty()) (void)!write(c, rest.data(), rest.size());
        for (;;) {
          pollfd p{c, POLLIN, 0};
          if (poll(&p, 1, 5000) <= 0) break;
          ssize_t n = read(c, buf, sizeof buf);
          if (n <= 0) break;
          // This matches only when one read delivers exactly these three bytes, which is why the
          // test waits for its "ping" to come back before it sends "bye".
          if (std::string_view(buf, static_cast<size_t>(n)) == "bye") break;  // origin closes
          (void)!write(c, buf, static_cast<size_t>(n));
        }
      }
    }
    close(c);
    // Counted after the close, so a higher count means that the socket has already been closed.
    closed++;
  }

  Answer answer_;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  mutable std::mutex mu_;
  std::vector<std::string> heads_;
  std::thread thread_;
  std::vector<std::thread> conns_;
};

// Lets the origin show which way a request took. An upgrade that still has its header is answered
// 101 and echoed; a request whose Upgrade header was stripped on the way gets the plain answer.
std::string UpgradeOrPlain(const std::string& head, bool* echo) {
  if (!Lines(head, "Upgrade").empty() && strcasestr(head.c_str(), "upgrade: websocket")) {
    *echo = true;
    return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n";
  }
  return "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nplain";
}

// The URL carries a query and the overrides name the proxy's own header, because the two ways
// treat both differently: a tunnelled request keeps the client's target without q=1 and gets the
// override, while a proxied one gets the proxy's own value.
TEST_F(PassThroughTest, TunnelsOnlyWebSocketUpgrades) {
  RawOrigin raw(UpgradeOrPlain);
  Front front(R"({"http": {"url": ")" + URLOf(raw.port, "/graphql?q=1") +
              R"(", "overrideRequestHeaders": {"X-Lorvan-Vorund": "mine", "X-Over": "o"}}})");
  // There is no "Connection: close" here, since the cases set that header themselves; the reads
  // therefore wait for a known text instead of the end of the stream.
  const std::string host = "Host: " + front.Host() + "\r\n";
  struct Case {
    std::string name;
    std::string headers;
    bool tunnelled;
  };
  const std::vector<Case> cases = {
      {"keep-alive, Upgrade and WebSocket",
       "Connection: keep-alive, Upgrade\r\nUpgrade: WebSocket\r\n", true},
      {"blanks and letter case", "Connection:  UPGRADE \r\nUpgrade:  websocket \r\n", true},
      {"h2c goes through the reverse proxy", "Connection: Upgrade\r\nUpgrade: h2c\r\n", false},
      {"only the first Connection line counts",
       "Connection: keep-alive\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n", false},
      {"no Connection upgrade", "Upgrade: websocket\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = raw.heads().size();
    RawClient client(front.server.port);
    client.Send("GET /socket?x=1 HTTP/1.1\r\n" + host + c.headers + "\r\n");
    if (c.tunnelled) {
      std::string got = client.ReadUntil("\r\n\r\n", 5000);
      EXPECT_EQ(got.rfind("HTTP/1.1 101 Switching Protocols\r\n", 0), 0u) << got;
      // An echo proves both directions of the tunnel, as the bytes must reach the origin and come
      // back.
      client.Send("ping");
      got = client.ReadUntil("ping", 5000);
      EXPECT_NE(got.find("ping"), std::string::npos) << got;
      // The origin ends the stream: the client's connection closes right after.
      client.Send("bye");
      got = client.ReadAll(5000);
      // The origin breaks off before echoing "bye", so the text must not show up in what was left
      // to read.
      EXPECT_EQ(got.find("bye"), std::string::npos);
      ASSERT_EQ(raw.heads().size(), before + 1);
      const std::string head = raw.heads().back();
      // The request as received, the headers after the overrides, no proxy header.
      EXPECT_EQ(head.rfind("GET /socket?x=1 HTTP/1.1\r\nHost: " + front.Host() + "\r\n", 0), 0u)
          << head;
      EXPECT_FALSE(Lines(head, "Connection").empty()) << head;
      EXPECT_EQ(Lines(head, "X-Over"), std::vector<std::string>{"o"});
      EXPECT_EQ(Lines(head, "X-Lorvan-Vorund"), std::vector<std::string>{"mine"}) << head;
      EXPECT_EQ(Lines(head, "X-Forwarded-For"), std::vector<std::string>{"127.0.0.1"});
    } else {
      std::string got = client.ReadUntil("plain", 5000);
      EXPECT_EQ(got.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << got;
      ASSERT_EQ(raw.heads().size(), before + 1);
      const std::string head = raw.heads().back();
      // The Upgrade header is gone as a hop header, which is also why the origin gave the plain
      // answer and not a 101.
      EXPECT_TRUE(Lines(head, "Upgrade").empty()) << head;
      EXPECT_EQ(Lines(head, "X-Lorvan-Vorund"),
                std::vector<std::string>{"http-proxy; proxyVersion=1.0"});
    }
  }

  // The client ends the tunnel: the origin's connection closes too.
  RawClient client(front.server.port);
  client.Send("GET / HTTP/1.1\r\n" + host + "Connection: Upgrade\r\nUpgrade: websocket\r\n\r\n");
  EXPECT_NE(client.ReadUntil("\r\n\r\n", 5000).find("101"), std::string::npos);
  // Read before the client closes, because the count may rise at any moment after that.
  const int closed = raw.closed.load();
  client.Close();
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  // The close has to travel through the proxy to the origin's thread, so the test polls for it,
  // for 5 seconds at most.
  while (raw.closed.load() == closed && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(raw.closed.load(), closed + 1);
}

TEST_F(PassThroughTest, FailuresAndEdgeCases) {
  // Set up before the first request, so that the exact counts of log entries below include all of
  // this test's failures.
  graphql::testing::LogCapture log;
  // Nothing listens where the origin should be.
  const int dead = vorundtls::testing::FreePort();
  Front nowhere(R"({"http": {"url": ")" + URLOf(dead, "/graphql") + R"("}})");
  const std::string host = "Host: " + nowhere.Host() + "\r\nConnection: close\r\n";
  std::string a = nowhere.Exchange("GET /x HTTP/1.1\r\n" + host + "\r\n");
  // On the reverse proxy's way a failed connection gives 502 with an empty body and one log entry.
  EXPECT_EQ(a.rfind("HTTP/1.1 502 Bad Gateway\r\n", 0), 0u) << a;
  EXPECT_NE(a.find("Content-Length: 0\r\n"), std::string::npos) << a;
  EXPECT_EQ(log.With("http: proxy error").size(), 1u);

  // The close line is cut from the shared host text, because only the first Connection line
  // decides about a tunnel. "Upgrade, close" asks for both in a single line.
  a = nowhere.Exchange("GET /ws HTTP/1.1\r\n" + host.substr(0, host.find("Connection")) +
                       "Connection: Upgrade, close\r\nUpgrade: websocket\r\n\r\n");
  // A tunnel that cannot reach its origin answers 500 with a text body, unlike the 502 without a
  // body above.
  EXPECT_EQ(a.rfind("HTTP/1.1 500 Internal Server Error\r\n", 0), 0u) << a;
  EXPECT_NE(a.find("Content-Type: text/plain; charset=utf-8\r\n"), std::string::npos) << a;
  EXPECT_EQ(a.substr(a.find("\r\n\r\n") + 4), "Error contacting backend server.\n");
  ASSERT_EQ(log.With("Error connecting to websocket origin").size(), 1u);
  EXPECT_NE(log.With("Error connecting to websocket origin")[0].Find("target"), nullptr);

  // An origin URL without a port dials the scheme's port (80) for a tunnel.
  Front portless(R"({"http": {"url": "http://127.0.0.1/graphql"}})");
  a = portless.Exchange(
      "GET /ws HTTP/1.1\r\nHost: x\r\nConnection: Upgrade, close\r\nUpgrade: websocket\r\n\r\n",
      2000);
  const auto dialled = log.With("Error connecting to websocket origin");
  // Two entries mean that nothing accepted on port 80 of this machine: one is from the front end
  // above, the other from this dial, and its error must name the port. If something does listen
  // there, the test can only check that no dial error was reported.
  if (dialled.size() == 2) {
    const platform::json::Value* err = dialled[1].Find("error");
    ASSERT_NE(err, nullptr);
    EXPECT_NE(err->AsString().find("127.0.0.1:80"), std::string::npos) << err->AsString();
  } else {
    EXPECT_EQ(a.find("Error contacting backend server."), std::string::npos) << a;
  }

  // Garbage instead of an answer, and an answer cut off midway.
  RawOrigin bad([](const std::string& head, bool*) -> std::string {
    // Tested before "/cut", which is a prefix of this path and would match it too. The chunk is
    // complete, as hexadecimal 2710 is 10000, but the last chunk never follows.
    if (head.rfind("GET /cutchunked", 0) == 0) {
      return "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2710\r\n" +
             std::string(10000, 'c') + "\r\n";
    }
    if (head.rfind("GET /cut", 0) == 0) {
      // Promises 100000 bytes and sends 10000 before the connection is closed.
      return "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(10000, 'c');
    }
    return "SSH-2.0-not-http\r\n\r\n";
  });
  Front broken(R"({"http": {"url": ")" + URLOf(bad.port, "") + R"("}})");
  a = broken.Exchange("GET /garbage HTTP/1.1\r\n" + host + "\r\n");
  EXPECT_EQ(a.rfind("HTTP/1.1 502 Bad Gateway\r\n", 0), 0u) << a;
  a = broken.Exchange("GET /cut HTTP/1.1\r\n" + host + "\r\n");
  // The status goes out before the body is read, so a cut found midway can no longer turn into a
  // 502; the client sees it as a body shorter than its stated length.
  EXPECT_EQ(a.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << a.substr(0, 200);
  EXPECT_LT(a.size() - a.find("\r\n\r\n") - 4, 100000u);
  // Cut inside a chunked answer: the client never sees the last chunk.
  a = broken.Exchange("GET /cutchunked HTTP/1.1\r\n" + host + "\r\n");
  EXPECT_EQ(a.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << a.substr(0, 200);
  EXPECT_EQ(a.find("\r\n0\r\n\r\n"), std::string::npos);
  // The proxy keeps serving.
  a = nowhere.Exchange("GET /x HTTP/1.1\r\n" + host + "\r\n");
  EXPECT_EQ(a.rfind("HTTP/1.1 502", 0), 0u) << a;
}

// Shows that a client leaving during a wait ends the outgoing request, although the origin has
// sent nothing that could wake the proxy.
TEST_F(PassThroughTest, AClientThatGoesAwayCancelsTheOriginRequest) {
  // The origin takes the request and never answers.
  TestPeer peer([](const PeerRequest&) -> std::optional<std::string> { return std::nullopt; });
  Front front(R"({"http": {"url": ")" + URLOf(peer.port(), "") + R"("}})");
  {
    RawClient c(front.server.port);
    c.Send("GET /long-poll HTTP/1.1\r\nHost: " + front.Host() + "\r\n\r\n");
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // The client may go only after the origin has the request; leaving earlier could mean that
    // there was no outgoing request to cancel.
    while (peer.requests().empty() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(peer.requests().size(), 1u);
    EXPECT_EQ(peer.open_connections(), 1);
  }
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  // Leaving the block above destroyed the client, and the proxy notices that on its own time, so
  // the open connections are polled down to zero.
  while (peer.open_connections() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(peer.open_connections(), 0);
}

}  // namespace
}  // namespace vorund::origin
