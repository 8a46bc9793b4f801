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

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <thread>

#include "vorundtls/test_peer.h"

namespace vorund::vorundtls {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using platform::io::Clock;
using platform::io::Executor;
using platform::io::Workers;
using std::chrono::milliseconds;
using testing::FreePort;
using testing::PeerRequest;
using testing::TempDir;
using testing::TestPeer;

// The index wraps at the worker count: with one worker, index 1 is again worker 0. A test that
// needs two distinct workers must therefore check the count first, as
// EachWorkerKeepsItsOwnConnections does.
Executor Worker(size_t i = 0) { return Workers::Get().At(i % Workers::Get().Count()); }

// The task's value through an optional (co_spawn wants a default-constructible one).
template <class T>
Task<std::optional<T>> Optional(Task<T> task) {
  // The T converts to an engaged optional here, so an empty one can only come from default
  // construction and never from a task that finished.
  co_return co_await std::move(task);
}

// Runs a task on a worker (the first by default) and waits for its value.
template <class T>
T Sync(Task<T> task, size_t worker = 0) {
  // Blocks the calling thread until the task is done. Tasks may therefore refer to locals of the
  // test, such as a request, a transport or a lambda's captures, because these outlive the wait.
  return platform::io::RunSync(Worker(worker), std::move(task));
}

// RoundTrip takes the request by reference, and the wait in Sync keeps `r` valid for the whole
// exchange. All calls without a worker index share worker 0 and so one connection pool, which the
// tests that count connections depend on.
Result<Response> Trip(Transport& t, const Request& r, size_t worker = 0) {
  return Sync(t.RoundTrip(r), worker);
}
Result<Response> Do(Client& c, const Request& r) { return Sync(c.Do(r)); }

// Waits up to three seconds for the condition.
bool Eventually(const std::function<bool()>& cond) {
  // 300 sleeps of 10 ms make the three seconds. The condition is asked once more after the loop,
  // so a change during the last sleep still counts; it must therefore stand being called
  // repeatedly.
  for (int i = 0; i < 300 && !cond(); ++i) std::this_thread::sleep_for(10ms);
  return cond();
}

// Packs the input as one complete gzip member. Members can be joined end to end and still form a
// valid gzip body, which the size-limit test uses to build a huge one from small parts.
std::string Gzip(std::string_view in) {
  z_stream zs{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own
  // zlib wrapper.
  deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // deflateBound gives the worst-case size for this stream, so the single deflate call with
  // Z_FINISH below has room to finish and needs no loop.
  std::string out(deflateBound(&zs, in.size()) + 32, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  // Gives back the slack of the worst-case buffer. For 16 MiB of zeros the bound is above 16 MiB
  // while the result is around 16 KB.
  out.shrink_to_fit();
  deflateEnd(&zs);
  return out;
}

// Bytes that do not compress, the same in every run.
std::string Noise(size_t n, unsigned seed = 7) {
  // The standard fixes the output sequence of mt19937 for a given seed, so a failure can be
  // repeated with the same bytes. One generator value is spent per byte, and its low eight bits
  // are kept.
  std::mt19937 gen(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(gen());
  return out;
}

TestPeer::Handler Fixed(int status, std::string reason,
                        std::vector<std::pair<std::string, std::string>> headers,
                        std::string body) {
  // Captures copies of all arguments, so the handler stays valid after the caller's temporaries
  // are gone. It ignores the request: a gzip answer is sent even to a request that did not ask for
  // one.
  return [=](const PeerRequest&) -> std::optional<std::string> {
    return TestPeer::Answer(status, reason, headers, body);
  };
}

// Gives the bytes to the peer as they are, without Answer building a head around them. That allows
// a length that does not match the body, a missing length, or a first line that is not HTTP at
// all.
TestPeer::Handler Raw(std::string answer) {
  return [answer](const PeerRequest&) -> std::optional<std::string> { return answer; };
}

std::string URL(const TestPeer& peer, std::string_view path = "/", bool tls = false) {
  return std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(peer.port()) +
         std::string(path);
}

// A server on 127.0.0.1 that hands each accepted connection to a function of the test, on a
// thread of its own: for exchanges TestPeer cannot play. Connections are closed after it.
class RawServer {
 public:
  // Listens before the accept thread starts, so a client may connect as soon as the constructor
  // returns; such a connection waits in the backlog. The function is called on several threads at
  // once when several connections are open, so state it shares must be synchronized.
  explicit RawServer(std::function<void(int fd, int index)> serve) : serve_(std::move(serve)) {
    lfd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The port in `addr` is zero, which makes the kernel choose a free one; getsockname then
    // writes the chosen port back into `addr`. The checks run in this order because each call
    // needs the one before it to have succeeded.
    if (::bind(lfd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(lfd_, 16) != 0 ||
        ::getsockname(lfd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      throw std::runtime_error("cannot listen");
    }
    port_ = ntohs(addr.sin_port);
    accept_ = std::thread([this] {
      // `i` numbers the connections from 0 in the order they were accepted. A test can use it to
      // treat the first connection differently from later ones.
      for (int i = 0;; ++i) {
        int fd = ::accept4(lfd_, nullptr, nullptr, SOCK_CLOEXEC);
        // The destructor shuts the listening socket down, which makes a waiting accept fail; this
        // return is how the thread ends.
        if (fd < 0) return;
        // Counted before the connection's handler starts, so a client that has received an answer
        // will find its connection included in accepted().
        ++accepted_;
        // The descriptor and its thread are recorded under one lock. The descriptor goes in first,
        // so it is already listed when the handler's thread comes to clear it.
        std::lock_guard lock(mu_);
        fds_.push_back(fd);
        threads_.emplace_back([this, fd, i] {
          serve_(fd, i);
          // Closing the descriptor and marking it -1 must happen under the same lock. Between the
          // two the kernel could hand the same number to another socket, and the destructor would
          // shut that one down.
          std::lock_guard lock(mu_);
          ::close(fd);
          for (int& f : fds_) {
            if (f == fd) f = -1;
          }
        });
      }
    });
  }
  // The order matters. Shutting down the listener ends the accept loop, and joining that thread
  // means no further connection can be added. After that the open connections are shut down, which
  // wakes handlers blocked in read, and last their threads are joined.
  ~RawServer() {
    ::shutdown(lfd_, SHUT_RDWR);
    accept_.join();
    // The threads are moved out of the member and joined after the lock is released. A finishing
    // handler needs mu_ to close its descriptor, so joining while holding it would wait forever.
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mu_);
      for (int fd : fds_) {
        // Shutdown, not close: a blocked read returns 0 and the handler comes to its end, where it
        // closes the descriptor itself. Entries of -1 belong to connections that are already
        // closed.
        if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
      }
      threads.swap(threads_);
    }
    for (auto& t : threads) t.join();
    ::close(lfd_);
  }
  int accepted() const { return accepted_.load(); }
  std::string URL(std::string_view path = "/") const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }

  // Reads one request head into `head` (bytes after it stay in `pending`); false at the end.
  static bool ReadHead(int fd, std::string& pending, std::string* head = nullptr) {
    size_t end;
    // Looks into `pending` before reading, so a head that arrived together with earlier bytes is
    // found without waiting on the socket. The caller must keep the same `pending` for the life of
    // a connection, or those bytes are lost.
    while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
      char buf[4096];
      ssize_t n = ::read(fd, buf, sizeof buf);
      // The end of the connection and a read error are treated alike. A head that was only partly
      // received stays in `pending`.
      if (n <= 0) return false;
      pending.append(buf, static_cast<size_t>(n));
    }
    if (head != nullptr) *head = pending.substr(0, end + 4);
    // Removes the head with its blank line and keeps the rest. After "POST / HTTP/1.1\r\n\r\nbody"
    // has arrived in one read, `pending` holds "body", ready for ReadExactly.
    pending.erase(0, end + 4);
    return true;
  }
  // Takes `n` bytes from what ReadHead left over and reads more only when that is too little. On
  // false `out` is untouched; bytes beyond `n` stay in `pending` for the next request.
  static bool ReadExactly(int fd, std::string& pending, size_t n, std::string* out) {
    while (pending.size() < n) {
      char buf[4096];
      ssize_t got = ::read(fd, buf, sizeof buf);
      if (got <= 0) return false;
      pending.append(buf, static_cast<size_t>(got));
    }
    *out = pending.substr(0, n);
    pending.erase(0, n);
    return true;
  }
  // Repeats because a socket may accept just part of the data at a time. On an error it returns
  // without a report, so a lost answer shows up on the client's side of the test.
  static void Write(int fd, std::string_view s) {
    while (!s.empty()) {
      ssize_t n = ::write(fd, s.data(), s.size());
      if (n <= 0) return;
      s.remove_prefix(static_cast<size_t>(n));
    }
  }

 private:
  std::function<void(int, int)> serve_;
  int lfd_ = -1;
  int port_ = 0;
  // Atomic because the test's thread reads it while the accept thread counts.
  std::atomic<int> accepted_{0};
  // Guards fds_ and threads_, which the accept thread fills, the handlers update and the
  // destructor empties.
  std::mutex mu_;
  // One entry per accepted connection, never removed: a closed connection's entry becomes -1.
  std::vector<int> fds_;
  std::vector<std::thread> threads_;
  std::thread accept_;
};

// Has a length and no "Connection: close", so the client knows where the answer ends and may keep
// the connection for its next request.
const std::string kOK = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

// Clears the proxy variables so that nothing of the test's environment leaks in.
class TransportTest : public ::testing::Test {
 protected:
  void SetUp() override { ClearProxyEnv(); }
  // Also clears after the test: a failed ASSERT leaves the test body early, but TearDown still
  // runs, so a proxy variable set there cannot reach the next test.
  void TearDown() override { ClearProxyEnv(); }
  static void ClearProxyEnv() {
    // Both spellings are listed because the tests themselves set http_proxy in one place and
    // HTTP_PROXY in another.
    for (const char* v : {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "NO_PROXY",
                          "no_proxy", "ALL_PROXY", "all_proxy", "REQUEST_METHOD"}) {
      unsetenv(v);
    }
  }
};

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
  multi.Add("X-Multi", "one");
  multi.Add("X-Multi", "two");
  multi.Set("X-Empty", "");
  multi.Set("Content-Length", "999");  // ours, not the caller's
  platform::Header typed;
  typed.Set("Content-Type", "application/json");
  typed.Set("Accept", "application/json");
  platform::Header host;
  host.Set("Host", "api.example.test");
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
    Result<Response> resp = Trip(*transport, req);
    ASSERT_TRUE(resp.ok()) << resp.error().Message();
    EXPECT_EQ(resp->status, 200);
    EXPECT_EQ(resp->body, "ok");
    // Trip has returned, so the answered request is already recorded and the last entry is the one
    // just sent.
    PeerRequest seen = peer.requests().back();
    EXPECT_EQ(seen.RequestLine(), c.request_line);
    EXPECT_EQ(seen.body, c.body);
    EXPECT_FALSE(seen.HasHeader("Expect"));
    EXPECT_FALSE(seen.HasHeader("User-Agent"));
    EXPECT_FALSE(seen.HasHeader("Proxy-Connection"));
    EXPECT_FALSE(seen.HasHeader("Transfer-Encoding"));
    // The value and the presence are compared separately, because Header gives an empty text both
    // for a missing field and for an empty one. A default Accept added by the transport would fail
    // the second check.
    EXPECT_EQ(seen.Header("Accept"), c.header.Get("Accept"));
    EXPECT_EQ(seen.HasHeader("Accept"), c.header.Has("Accept"));
    EXPECT_EQ(seen.Header("Content-Type"), c.header.Get("Content-Type"));
    EXPECT_EQ(seen.HasHeader("Content-Type"), c.header.Has("Content-Type"));
    EXPECT_EQ(seen.Header("Accept-Encoding"), "gzip");
    // An empty PUT still announces "Content-Length: 0", while the GET and DELETE without a body
    // carry no length at all. In the "POST small" case the body has 15 bytes, so the field must
    // say 15 although the caller's header said 999.
    bool sends_length = c.method == "POST" || c.method == "PUT";
    EXPECT_EQ(seen.HasHeader("Content-Length"), sends_length);
    if (sends_length) {
      EXPECT_EQ(seen.Header("Content-Length"), std::to_string(c.body.size()));
    }
    if (c.header.Has("X-Multi")) {
      // Looks at the raw head because the two values must be on lines of their own, next to each
      // other and in the order they were added; one joined line "one, two" would not match.
      EXPECT_NE(seen.head.find("\r\nX-Multi: one\r\nX-Multi: two\r\n"), std::string::npos)
          << seen.head;
      EXPECT_TRUE(seen.HasHeader("X-Empty"));
      EXPECT_EQ(seen.Header("X-Empty"), "");
    }
    EXPECT_EQ(seen.Header("Host"), c.header.Has("Host")
                                       ? "api.example.test"
                                       : "127.0.0.1:" + std::to_string(peer.port()));
  }
}

TEST_F(TransportTest, SendsRequestTargetsInTheirSafeForm) {
  TestPeer peer(Fixed(200, "OK", {}, "ok"));
  // Pairs of what follows the port in the URL and what the request line must hold. A path that
  // needs escaping is decoded and written anew, so its %7E turns into "~", while one that is
  // already valid keeps its %7E and %2F. In the query the two UTF-8 bytes of "é" become %C3%A9.
  // The fragment is dropped, but the "?" before it stays even with nothing behind it.
  const std::pair<const char*, const char*> cases[] = {
      {"/path?q=1", "/path?q=1"},
      {"", "/"},
      {"?only=query", "/?only=query"},
      {"/%7Euser/a%2Fb", "/%7Euser/a%2Fb"},  // kept as written
      {"/a b/%7Euser", "/a%20b/~user"},      // written again, escaped
      {"/?x=1 2&y=\xc3\xa9", "/?x=1%202&y=%C3%A9"},
      {"/p?#fragment", "/p?"},
  };
  auto transport = NewHTTPTransport();
  for (const auto& [path, target] : cases) {
    SCOPED_TRACE(path);
    Request req;
    req.url = URL(peer, path);
    Result<Response> resp = Trip(*transport, req);
    ASSERT_TRUE(resp.ok()) << resp.error().Message();
    EXPECT_EQ(peer.requests().back().RequestLine(), "GET " + std::string(target) + " HTTP/1.1");
  }
}

TEST_F(TransportTest, RefusesHeadersThatWouldSplitTheRequest) {
  TestPeer peer(Fixed(200, "OK", {}, "ok"));
  auto transport = NewHTTPTransport();
  for (auto [name, value] : std::vector<std::pair<std::string, std::string>>{
           {"X-Evil", "a\r\nX-Injected: 1"}, {"X-Evil", "a\nb"}, {"Bad Name", "v"}}) {
    Request req;
    req.url = URL(peer);
    req.header.SetRaw(name, {value});
    Result<Response> resp = Trip(*transport, req);
    ASSERT_FALSE(resp.ok()) << name;
    EXPECT_NE(resp.error().Message().find("invalid header field"), std::string::npos)
        << resp.error().Message();
  }
  // The refusal comes before anything is sent: the peer has not seen even the start of a request.
  EXPECT_TRUE(peer.requests().empty());
  Request bad_method;
  // Written out unchecked, this method would give the line "GET /x / HTTP/1.1", in which the
  // caller's text has taken the place of the target.
  bad_method.method = "GET /x";
  bad_method.url = URL(peer);
  EXPECT_FALSE(Trip(*transport, bad_method).ok());
  Request bad_scheme;
  bad_scheme.url = "ftp://127.0.0.1/";
  Result<Response> r = Trip(*transport, bad_scheme);
  ASSERT_FALSE(r.ok());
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
    // The chunks of 5 and 6 bytes join to the 11 bytes "hello world". The trailer field comes
    // after the zero-size chunk, where a reader that stopped at the last data byte would leave it
    // for the next answer.
    return std::string(
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nTrailer: X-Sum\r\nX-Custom: v2\r\n"
        // A line whose name is not a token: passed on, it would garble the client's head.
        "X Blank: 1\r\n\r\n"
        "5\r\nhello\r\n6\r\n world\r\n0\r\nX-Sum: 11\r\n\r\n");
  });
  auto transport = NewHTTPTransport();
  Request req;
  req.url = URL(sized);
  Result<Response> a = Trip(*transport, req);
  ASSERT_TRUE(a.ok()) << a.error().Message();
  EXPECT_EQ(a->status, 201);
  EXPECT_EQ(a->status_text, "201 Created");
  EXPECT_EQ(a->body, "created");
  platform::Header want;
  want.Set("X-Custom", "v1");
  want.Set("Set-Cookie", "a=1");
  // Comparing the whole header also proves absence: a remaining Connection, Keep-Alive or
  // Content-Length would make the two differ. The peer sent "set-cookie" in lower case, so the
  // names must match regardless of how they were written.
  EXPECT_EQ(a->header, want);

  req.url = URL(chunked);
  Result<Response> b = Trip(*transport, req);
  ASSERT_TRUE(b.ok()) << b.error().Message();
  EXPECT_EQ(b->body, "hello world");
  EXPECT_FALSE(b->header.Has("Transfer-Encoding"));
  EXPECT_FALSE(b->header.Has("X-Sum"));  // trailers are not headers
  EXPECT_EQ(b->header.Get("X-Custom"), "v2");
  for (const auto& [name, values] : b->header)
    EXPECT_EQ(name.find_first_of(" \r\n"), std::string::npos) << name;
  // The malformed "X Blank" line must vanish without failing the answer. Together with the removed
  // Transfer-Encoding that leaves two fields.
  EXPECT_EQ(b->header.size(), 2u);  // X-Custom and Trailer
}

TEST_F(TransportTest, DecodesGzipOnlyWhenItAskedForIt) {
  // 5007 bytes that compress well, with a distinct ending, so that a decoder stopping early gives
  // a visibly different body.
  const std::string text = std::string(5000, 'a') + "the end";
  const std::string packed = Gzip(text);
  TestPeer peer(
      Fixed(200, "OK", {{"Content-Encoding", "gzip"}, {"Vary", "Accept-Encoding"}}, packed));

  auto transport = NewHTTPTransport();
  Request req;
  req.url = URL(peer);
  Result<Response> decoded = Trip(*transport, req);
  ASSERT_TRUE(decoded.ok()) << decoded.error().Message();
  EXPECT_EQ(decoded->body, text);
  EXPECT_TRUE(decoded->uncompressed);
  EXPECT_FALSE(decoded->header.Has("Content-Encoding"));
  EXPECT_EQ(decoded->header.Get("Vary"), "Accept-Encoding");

  // The caller's own Accept-Encoding: the body comes back as sent.
  req.header.Set("Accept-Encoding", "gzip");
  Result<Response> raw = Trip(*transport, req);
  ASSERT_TRUE(raw.ok());
  EXPECT_EQ(raw->body, packed);
  EXPECT_FALSE(raw->uncompressed);
  EXPECT_EQ(raw->header.Get("Content-Encoding"), "gzip");

  // Compression switched off: nothing requested, nothing decoded.
  transport->SetDisableCompression(true);
  // A new request on purpose: `req` carries its own Accept-Encoding by now, which would hide
  // whether the transport still adds one.
  Request plain;
  plain.url = URL(peer);
  Result<Response> off = Trip(*transport, plain);
  ASSERT_TRUE(off.ok());
  EXPECT_FALSE(peer.requests().back().HasHeader("Accept-Encoding"));
  EXPECT_EQ(off->body, packed);
  EXPECT_EQ(off->header.Get("Content-Encoding"), "gzip");
}

TEST_F(TransportTest, CorruptGzipIsAnError) {
  TestPeer peer(Fixed(200, "OK", {{"Content-Encoding", "gzip"}}, "definitely not gzip"));
  auto transport = NewHTTPTransport();
  Request req;
  req.url = URL(peer);
  Result<Response> resp = Trip(*transport, req);
  ASSERT_FALSE(resp.ok());
  // The error must name the decoder. The HTTP framing of this answer is correct, so nothing before
  // the decoding step would object.
  EXPECT_NE(resp.error().Message().find("gzip: "), std::string::npos) << resp.error().Message();
}

TEST_F(TransportTest, ReusesConnectionsUpToTheIdleLimit) {
  TestPeer peer(Fixed(200, "OK", {}, "ok"));
  auto transport = NewHTTPTransport();
  Request req;
  req.url = URL(peer);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(Trip(*transport, req).ok());
  EXPECT_EQ(peer.connections(), 1);
  // The five requests ran one after the other, so the connection was back in the pool each time
  // before the next one looked for it.
  EXPECT_EQ(transport->IdleConnections(), 1u);

  // Many at once: every request succeeds, and at most the limit stays idle.
  transport->SetMaxIdleConnsPerHost(3);
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      // All eight threads use worker 0, so their requests meet in one pool and the limit of 3
      // applies to the total. On several workers the limit would hold for each of them and the sum
      // could be higher.
      for (int i = 0; i < 20; ++i) ok += Trip(*transport, req).ok() ? 1 : 0;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 160);
  EXPECT_LE(transport->IdleConnections(), 3u);
  // The bound is 1 + 8 + 80 = 89 connections for 165 requests so far. It is deliberately loose,
  // since how often a request finds an idle connection depends on timing; without reuse there
  // would be far more.
  EXPECT_LE(peer.connections(), 1 + 8 + 160 / 2);  // reuse happened

  // The test's thread is not a worker, so this call waits until the pools are empty and the count
  // can be checked right away.
  transport->CloseIdleConnections();
  EXPECT_EQ(transport->IdleConnections(), 0u);

  // No idle connections at all: each request opens its own.
  transport->SetMaxIdleConnsPerHost(-1);
  // The peer's count runs over the whole test, so the three new connections are measured as a
  // difference.
  int before = peer.connections();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Trip(*transport, req).ok());
  EXPECT_EQ(peer.connections(), before + 3);
  EXPECT_EQ(transport->IdleConnections(), 0u);
}

TEST_F(TransportTest, IdleConnectionsExpire) {
  TestPeer peer(Fixed(200, "OK", {}, "ok"));
  TransportSettings settings;
  settings.idle_timeout = milliseconds(300);
  // Constructed directly because NewHTTPTransport takes no settings.
  Transport transport(settings);
  Request req;
  req.url = URL(peer);
  ASSERT_TRUE(Trip(transport, req).ok());
  ASSERT_TRUE(Trip(transport, req).ok());
  EXPECT_EQ(peer.connections(), 1);
  EXPECT_EQ(transport.IdleConnections(), 1u);
  // The reaper closes it in the background...
  for (int i = 0; i < 100 && transport.IdleConnections() > 0; ++i) {
    // Up to 100 waits of 50 ms, five seconds in all, for a time-out of 300 ms. No request is made
    // meanwhile, so the connection has to go without one prompting it.
    std::this_thread::sleep_for(milliseconds(50));
  }
  EXPECT_EQ(transport.IdleConnections(), 0u);
  // ...and the next request opens a new one.
  ASSERT_TRUE(Trip(transport, req).ok());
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
  Result<Response> resp = Trip(transport, req);
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(resp.ok()) << resp.error().Message();
  EXPECT_EQ(peer.requests().back().Header("Expect"), "100-continue");
  EXPECT_EQ(peer.requests().back().body, req.body);
  // The lower bound proves that the body was held back for the 200 ms; it is set 10 ms short to
  // leave room for timer rounding. The upper bound shows that the request goes on by itself once
  // the wait is over.
  EXPECT_GE(took, milliseconds(190));
  EXPECT_LT(took, milliseconds(3000));
}

// A kept-alive connection the server drops just as the next request arrives (its idle time-out
// firing) must cost that request nothing: it is sent again on a fresh connection.
TEST_F(TransportTest, AStaleReusedConnectionIsRetriedOnAFreshOne) {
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

  // Written by the server thread and read by the test, hence atomic.
  std::atomic<int> accepted{0};
  // Plays exactly two connections. If the client opened a third, nobody would accept it and its
  // request would stay unanswered.
  std::thread server([&] {
    // Reads one request head (these requests carry no body).
    auto readRequest = [](int fd) {
      std::string got;
      char buf[4096];
      while (got.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) return false;
        got.append(buf, static_cast<size_t>(n));
      }
      return true;
    };
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    // First connection: one answer, then the next request is read and the connection dropped.
    int fd = ::accept(lfd, nullptr, nullptr);
    ++accepted;
    // The "!" uses the result of write, which a plain cast to void does not achieve with GCC's
    // unused-result warning.
    if (readRequest(fd)) (void)!::write(fd, answer.data(), answer.size());
    // The second request is read in full before the connection closes, so the client has sent all
    // of it and then meets the end of the connection instead of an answer.
    readRequest(fd);
    ::close(fd);
    // Second connection: answers whatever comes.
    fd = ::accept(lfd, nullptr, nullptr);
    ++accepted;
    while (readRequest(fd)) (void)!::write(fd, answer.data(), answer.size());
    ::close(fd);
  });

  {
    // Lives in a block of its own so that the transport is gone before the server thread is
    // joined.
    auto transport = NewHTTPTransport();
    Request req;
    req.method = "POST";
    req.body = "{}";
    req.url = "http://127.0.0.1:" + std::to_string(port) + "/";
    // Request 0 opens the first connection. Request 1 is sent on it, meets its end and goes out
    // again on a second connection, and request 2 reuses that one: two connections for three
    // requests. The method is POST, so the retry is not limited to requests without a body; the
    // body is held whole and can be sent twice.
    for (int i = 0; i < 3; ++i) {
      Result<Response> resp = Trip(*transport, req);
      ASSERT_TRUE(resp.ok()) << i << ": " << resp.error().Message();
      EXPECT_EQ(resp->body, "ok");
    }
    EXPECT_EQ(accepted.load(), 2);
    // Ends the kept connection, which the server is waiting on for another request. Without that
    // its read would not return and the join below would hang.
    transport->CloseIdleConnections();
  }
  server.join();
  ::close(lfd);
}

TEST_F(TransportTest, ServerClosingTheConnectionIsNotReused) {
  TestPeer peer(Fixed(200, "OK", {{"Connection", "close"}}, "bye"));
  auto transport = NewHTTPTransport();
  Request req;
  req.url = URL(peer);
  for (int i = 0; i < 3; ++i) {
    Result<Response> resp = Trip(*transport, req);
    ASSERT_TRUE(resp.ok()) << resp.error().Message();
    EXPECT_FALSE(resp->header.Has("Connection"));
  }
  // "Connection: close" in the answer rules out reuse, so three requests need three connections.
  // The field steers the transport but is not handed to the caller.
  EXPECT_EQ(peer.connections(), 3);
  EXPECT_EQ(transport->IdleConnections(), 0u);
}

TEST_F(TransportTest, TimeoutsAndRefusedConnections) {
  // A handler that returns nullopt gives no answer: the request is taken and the client is left
  // waiting.
  TestPeer silent([](const PeerRequest&) -> std::optional<std::string> { return std::nullopt; });
  auto transport = NewHTTPTransport();
  Request req;
  req.url = URL(silent);
  req.timeout = milliseconds(200);
  auto start = std::chrono::steady_clock::now();
  Result<Response> slow = Trip(*transport, req);
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(slow.ok());
  EXPECT_TRUE(slow.error().Is(ErrTimeout)) << slow.error().Message();
  // The request went out before the time ran out.
  EXPECT_FALSE(slow.error().Is(ErrNotSent));
  EXPECT_GE(took, milliseconds(190));
  EXPECT_LT(took, milliseconds(3000));

  // A deadline in the past fails at once.
  Request late;
  late.url = URL(silent);
  // One millisecond in the past, so the limit has run out before any connecting starts.
  late.deadline = std::chrono::steady_clock::now() - milliseconds(1);
  Result<Response> past = Trip(*transport, late);
  ASSERT_FALSE(past.ok());
  EXPECT_TRUE(past.error().Is(ErrTimeout));

  Request refused;
  // Nothing listens on a port that was just found free, so the connection is refused at once. That
  // is a failure before sending, but not a time-out.
  refused.url = "http://127.0.0.1:" + std::to_string(FreePort()) + "/";
  Result<Response> r = Trip(*transport, refused);
  ASSERT_FALSE(r.ok());
  EXPECT_FALSE(r.error().Is(ErrTimeout));
  EXPECT_TRUE(r.error().Is(ErrNotSent)) << r.error().Message();
  // rfind with position 0 matches only at the very start of the text, so this checks a prefix: the
  // method and the URL come before the reason.
  EXPECT_EQ(r.error().Message().rfind("Get \"" + refused.url + "\": ", 0), 0u)
      << r.error().Message();

  // Passwords in URLs do not reach error texts.
  refused.url = "http://user:pw@127.0.0.1:" + std::to_string(FreePort()) + "/";
  r = Trip(*transport, refused);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Message().find("pw"), std::string::npos) << r.error().Message();
  // The user name stays readable and the password is replaced by a fixed text, so not even its
  // length shows.
  EXPECT_NE(r.error().Message().find("user:xxxxx@127.0.0.1"), std::string::npos);
}

TEST_F(TransportTest, TLSHandshakeTimeoutIsSeparateFromConnect) {
  // Accepts TCP and never speaks TLS.
  TestPeer mute([](const PeerRequest&) -> std::optional<std::string> { return std::nullopt; });
  TransportSettings settings;
  // The TCP connection succeeds immediately, so the connect limit plays no part and the 300 ms
  // count for the handshake alone. Were the default of 10 s applied, the check of the elapsed time
  // below would fail.
  settings.tls_handshake_timeout = milliseconds(300);
  Transport transport(settings);
  Request req;
  req.url = URL(mute, "/", true);
  auto start = std::chrono::steady_clock::now();
  Result<Response> resp = Trip(transport, req);
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(resp.ok());
  EXPECT_TRUE(resp.error().Is(ErrTimeout)) << resp.error().Message();
  EXPECT_NE(resp.error().Message().find("TLS handshake timeout"), std::string::npos)
      << resp.error().Message();
  EXPECT_LT(took, milliseconds(2500));
}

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
  // Changing one transport must leave the other as it was; settings shared between them would
  // switch off verification everywhere.
  other->SetTLSConfig({nullptr, true});
  EXPECT_FALSE(t->tls_config().insecure_skip_verify);
  EXPECT_EQ(NewHTTPClient()->timeout(), std::chrono::nanoseconds(0));
}

// A test CA and a server certificate for 127.0.0.1 made by openssl.
class TLSTest : public TransportTest {
 protected:
  void SetUp() override {
    TransportTest::SetUp();
    std::string d = dir_.path();
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // on disk before openssl reads it below.
    std::ofstream(d + "/leaf.ext") << "subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                                      "basicConstraints=CA:FALSE\n";
    std::ofstream(d + "/other.ext") << "subjectAltName=DNS:other.test\n"
                                       "basicConstraints=CA:FALSE\n";
    std::string cmd =
        "cd '" + d +
        "' && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes "
        "-keyout ca.key -out ca.pem -days 2 -subj '/CN=Vorund Test CA' "
        "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign "
        "&& openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout leaf.key "
        "-out leaf.csr -subj /CN=127.0.0.1 "
        "&& openssl x509 -req -in leaf.csr -CA ca.pem -CAkey ca.key -CAcreateserial "
        "-out leaf.pem -days 2 -extfile leaf.ext "
        "&& openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout other.key "
        "-out other.csr -subj /CN=other.test "
        "&& openssl x509 -req -in other.csr -CA ca.pem -CAkey ca.key -CAcreateserial "
        "-out other.pem -days 2 -extfile other.ext";
    // The commands are joined with "&&", so one failing step makes the result non-zero. A fatal
    // failure in SetUp keeps the test body from running with files missing.
    ASSERT_EQ(testing::Run("(" + cmd + ") >/dev/null 2>&1"), 0);
  }
  TempDir dir_;
};

TEST_F(TLSTest, TrustsOnlyTheConfiguredRoots) {
  TestPeer peer(Fixed(200, "OK", {}, "secure"), dir_.File("leaf.pem"), dir_.File("leaf.key"));
  // Were the operating system's store consulted, these would make the test CA trusted.
  setenv("SSL_CERT_FILE", dir_.File("ca.pem").c_str(), 1);
  setenv("SSL_CERT_DIR", dir_.path().c_str(), 1);
  setenv("CURL_CA_BUNDLE", dir_.File("ca.pem").c_str(), 1);

  auto transport = NewHTTPTransport();
  Request req;
  req.url = URL(peer, "/", true);
  Result<Response> untrusted = Trip(*transport, req);
  ASSERT_FALSE(untrusted.ok());
  // The refusal must be a decision about the certificate. A handshake that merely hung would also
  // fail the request, but as a time-out.
  EXPECT_FALSE(untrusted.error().Is(ErrTimeout));
  EXPECT_NE(untrusted.error().Message().find("certificate"), std::string::npos)
      << untrusted.error().Message();

  Result<CertPoolPtr> roots = Load(dir_.File("ca.pem"));
  ASSERT_TRUE(roots.ok()) << roots.error().Message();
  transport->SetTLSConfig({*roots, false});
  Result<Response> trusted = Trip(*transport, req);
  ASSERT_TRUE(trusted.ok()) << trusted.error().Message();
  EXPECT_EQ(trusted->body, "secure");

  // The name must match too: the certificate is for 127.0.0.1 and localhost only.
  TestPeer wrong_name(Fixed(200, "OK", {}, "x"), dir_.File("leaf.pem"), dir_.File("leaf.key"));
  Request by_name;
  by_name.url = "https://127.0.0.1:" + std::to_string(wrong_name.port()) + "/";
  by_name.header.Set("Host", "other.example");
  EXPECT_TRUE(Trip(*transport, by_name).ok());  // Host does not change the checked name

  // Going back to the built-in roots drops the connection made under the test CA.
  transport->SetTLSConfig({});
  // `trusted` and `by_name` left idle connections behind. All of them were verified under the test
  // CA and must be gone as soon as the settings change.
  EXPECT_EQ(transport->IdleConnections(), 0u);
  // A pooled connection would still answer this request. The failure shows that a new handshake
  // took place and was judged by the built-in roots.
  EXPECT_FALSE(Trip(*transport, req).ok());

  // Checks off: anything is accepted.
  transport->SetTLSConfig({nullptr, true});
  EXPECT_TRUE(Trip(*transport, req).ok());

  // TearDown clears just the proxy variables, so these have to be removed here.
  unsetenv("SSL_CERT_FILE");
  unsetenv("SSL_CERT_DIR");
  unsetenv("CURL_CA_BUNDLE");
}

// A program started for a test and ended by its process id.
class Process {
 public:
  Process(std::vector<std::string> argv, const std::string& output) {
    // After the fork the child turns into the program and the parent keeps its id. A failed fork
    // leaves -1, which Stop ignores. Neither that nor a program that cannot be run is reported
    // here; it shows when WaitForPort finds nobody listening.
    pid_ = fork();
    if (pid_ == 0) {
      int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd >= 0) {
        // Sends the program's standard output and standard error to the file, so its messages do
        // not mix with the test's own.
        dup2(fd, 1);
        dup2(fd, 2);
      }
      std::vector<char*> args;
      // The pointers refer into the strings of `argv`, which must stay unchanged until execvp. The
      // list has to end with a null pointer.
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      execvp(args[0], args.data());
      // Reached only when execvp fails. _exit ends the child without running the exit handlers and
      // destructors it inherited from the test program; 127 is the shell's code for a command that
      // was not found.
      _exit(127);
    }
  }
  ~Process() { Stop(); }
  // Waits for the program to end, so after the call it no longer serves its port. Resetting pid_
  // makes a second call do nothing: a test may stop a proxy early and the destructor will not
  // signal an id that may belong to another process by then.
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

bool WaitForPort(int port) {
  // 200 attempts with 20 ms between them give about four seconds. Each attempt takes a new socket,
  // because one whose connect has failed is not reliably usable again. The program sees the
  // successful attempt as a connection that closes without data.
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

// Needs tinyproxy and microsocks on the PATH. Each test starts the ones it uses, sets the
// variables to their ports and only then makes a transport with FromEnv.
class ProxyTest : public TLSTest {
 protected:
  // With `user` set, the proxy asks for Basic credentials user:password.
  void StartTinyproxy(const std::string& user = "", const std::string& password = "") {
    tinyproxy_port_ = FreePort();
    std::ofstream conf(dir_.File("tinyproxy.conf"));
    conf << "Port " << tinyproxy_port_ << "\nListen 127.0.0.1\nTimeout 30\nAllow 127.0.0.1\n"
         << "MaxClients 20\nLogLevel Info\nLogFile \"" << dir_.File("tinyproxy.log") << "\"\n";
    if (!user.empty()) conf << "BasicAuth " << user << " " << password << "\n";
    // Closes the file so that all of it is written before the program starts and reads it.
    conf.close();
    tinyproxy_ = std::make_unique<Process>(
        std::vector<std::string>{"tinyproxy", "-d", "-c", dir_.File("tinyproxy.conf")},
        dir_.File("tinyproxy.out"));
    ASSERT_TRUE(WaitForPort(tinyproxy_port_));
  }
  void StartMicrosocks(const std::string& user = "", const std::string& password = "") {
    socks_port_ = FreePort();
    std::vector<std::string> argv = {"microsocks", "-i", "127.0.0.1", "-p",
                                     std::to_string(socks_port_)};
    // Without a user the options are left out entirely, and the proxy then accepts clients that
    // offer no credentials.
    if (!user.empty()) argv.insert(argv.end(), {"-u", user, "-P", password});
    socks_ = std::make_unique<Process>(argv, dir_.File("microsocks.out"));
    ASSERT_TRUE(WaitForPort(socks_port_));
  }
  // A transport configured from the environment, with proxies allowed for the
  // loopback addresses the test servers live on.
  std::shared_ptr<Transport> FromEnv() {
    // The environment is read when the transport is made, so variables set later have no effect on
    // it. The selector is changed as a copy and has to be put back to take effect.
    auto t = NewHTTPTransport();
    ProxySelector s = t->proxy_selector();
    s.SetProxyLoopbackForTesting(true);
    t->SetProxySelector(s);
    return t;
  }
  std::string Log() {
    std::ifstream in(dir_.File("tinyproxy.log"));
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  int tinyproxy_port_ = 0;
  int socks_port_ = 0;
  // Belongs to the derived class and is therefore destroyed before the base's dir_: the proxies
  // end while the directory with their configuration and logs still exists.
  std::unique_ptr<Process> tinyproxy_;
  std::unique_ptr<Process> socks_;
};

TEST_F(ProxyTest, HttpProxyCarriesRequestsAndNoProxyBypassesIt) {
  StartTinyproxy();
  TestPeer peer(Fixed(200, "OK", {}, "via?"));
  setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(tinyproxy_port_)).c_str(), 1);
  Request req;
  req.url = URL(peer, "/path?q=1");
  // The temporary transport lives until the end of the full expression, which includes the whole
  // exchange. As it is new, no pooled connection can carry the request past the settings under
  // test.
  Result<Response> proxied = Trip(*FromEnv(), req);
  ASSERT_TRUE(proxied.ok()) << proxied.error().Message();
  // tinyproxy adds a Via field naming itself to what it forwards. Its presence or absence is how
  // this test tells a proxied request from a direct one.
  EXPECT_NE(peer.requests().back().Header("Via").find("tinyproxy"), std::string::npos)
      << peer.requests().back().head;
  EXPECT_EQ(peer.requests().back().RequestLine(), "GET /path?q=1 HTTP/1.1");

  setenv("NO_PROXY", "example.com, 127.0.0.1", 1);
  ASSERT_TRUE(Trip(*FromEnv(), req).ok());
  EXPECT_FALSE(peer.requests().back().HasHeader("Via"));

  // Without the test hook, loopback destinations never go through a proxy.
  unsetenv("NO_PROXY");
  setenv("HTTP_PROXY", ("http://127.0.0.1:" + std::to_string(FreePort())).c_str(), 1);
  // http_proxy still names the running tinyproxy, and HTTP_PROXY a port without a listener.
  // Whichever of them was used, the request would carry a Via field or fail, so passing both
  // checks means it went direct.
  ASSERT_TRUE(Trip(*NewHTTPTransport(), req).ok());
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
  direct->SetTLSConfig({*roots, false});
  // HTTP_PROXY points at a port without a listener, so success means it was not used for this
  // https URL.
  ASSERT_TRUE(Trip(*direct, req).ok());

  // Given without a scheme on purpose: a bare host and port must be accepted as an HTTP proxy.
  setenv("HTTPS_PROXY", ("127.0.0.1:" + std::to_string(tinyproxy_port_)).c_str(), 1);
  auto proxied = FromEnv();
  proxied->SetTLSConfig({*roots, false});
  Result<Response> resp = Trip(*proxied, req);
  ASSERT_TRUE(resp.ok()) << resp.error().Message();
  EXPECT_EQ(resp->body, "tunnelled");
  EXPECT_EQ(peer.requests().back().Header("Authorization"), "Bearer secret");
  std::string log = Log();
  // Through a tunnel the proxy learns just the target's host and port, which its log shows in the
  // CONNECT line.
  EXPECT_NE(log.find("CONNECT 127.0.0.1:" + std::to_string(peer.port())), std::string::npos) << log;
  // The server's credentials stay inside the tunnel.
  EXPECT_EQ(log.find("secret"), std::string::npos);

  // The proxy really is in the path: without it the request fails.
  tinyproxy_->Stop();
  // Empties the pool so that the next request has to go to the proxy's port again instead of
  // trying the old tunnel.
  proxied->CloseIdleConnections();
  EXPECT_FALSE(Trip(*proxied, req).ok());
}

TEST_F(ProxyTest, Socks5ProxyCarriesRequests) {
  StartMicrosocks();
  TestPeer peer(Fixed(200, "OK", {}, "socks"));
  TestPeer tls_peer(Fixed(200, "OK", {}, "socks tls"), dir_.File("leaf.pem"),
                    dir_.File("leaf.key"));
  Result<CertPoolPtr> roots = Load(dir_.File("ca.pem"));
  ASSERT_TRUE(roots.ok());
  // Both spellings run the same two exchanges, one plain and one with TLS inside the SOCKS
  // connection.
  for (std::string scheme : {"socks5", "socks5h"}) {
    SCOPED_TRACE(scheme);
    std::string proxy = scheme + "://127.0.0.1:" + std::to_string(socks_port_);
    setenv("HTTP_PROXY", proxy.c_str(), 1);
    setenv("HTTPS_PROXY", proxy.c_str(), 1);
    auto t = FromEnv();
    t->SetTLSConfig({*roots, false});
    Request req;
    req.url = URL(peer);
    Result<Response> a = Trip(*t, req);
    ASSERT_TRUE(a.ok()) << a.error().Message();
    EXPECT_EQ(a->body, "socks");
    req.url = URL(tls_peer, "/", true);
    Result<Response> b = Trip(*t, req);
    ASSERT_TRUE(b.ok()) << b.error().Message();
    EXPECT_EQ(b->body, "socks tls");
  }
  // Through the proxy or not at all: once it is gone, requests fail...
  socks_->Stop();
  // The variables still hold the proxy address of the last round, but nothing serves it any more.
  // A new transport starts without pooled connections, so it has to connect there.
  auto t = FromEnv();
  Request req;
  req.url = URL(peer);
  EXPECT_FALSE(Trip(*t, req).ok());
  // ...unless NO_PROXY sends them direct.
  setenv("no_proxy", "127.0.0.0/8", 1);
  EXPECT_TRUE(Trip(*FromEnv(), req).ok());
}

TEST_F(TransportTest, ClientFollowsRedirects) {
  TestPeer other(Fixed(200, "OK", {}, "elsewhere"));
  TestPeer peer([&](const PeerRequest& r) -> std::optional<std::string> {
    std::string line = r.RequestLine();
    // Cuts the target out of the request line: "POST /302 HTTP/1.1" becomes "/302 HTTP/1.1" and
    // then "/302".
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
  Result<Response> a = Do(*client, post);
  ASSERT_TRUE(a.ok()) << a.error().Message();
  EXPECT_EQ(a->body, "final");
  PeerRequest seen = peer.requests().back();
  // The 302 turned the POST into a GET, and the body went with it. The 307 below must keep both.
  EXPECT_EQ(seen.RequestLine(), "GET /final HTTP/1.1");
  EXPECT_EQ(seen.body, "");
  EXPECT_EQ(seen.Header("Authorization"), "secret");  // same host
  EXPECT_EQ(seen.Header("Referer"), URL(peer, "/302"));

  post.url = URL(peer, "/307");
  ASSERT_TRUE(Do(*client, post).ok());
  seen = peer.requests().back();
  EXPECT_EQ(seen.RequestLine(), "POST /final HTTP/1.1");
  EXPECT_EQ(seen.body, "payload");

  post.url = URL(peer, "/away");
  Result<Response> c = Do(*client, post);
  ASSERT_TRUE(c.ok()) << c.error().Message();
  EXPECT_EQ(c->body, "elsewhere");
  EXPECT_FALSE(other.requests().back().HasHeader("Authorization"));  // another host

  post.url = URL(peer, "/nowhere");
  Result<Response> d = Do(*client, post);
  ASSERT_TRUE(d.ok());
  // A redirect status without a Location leaves nowhere to go, so the answer itself is the result,
  // with its body intact, and no error is raised.
  EXPECT_EQ(d->status, 302);
  EXPECT_EQ(d->body, "stay");

  Request loop;
  loop.url = URL(peer, "/loop");
  Result<Response> e = Do(*client, loop);
  ASSERT_FALSE(e.ok());
  // The loop would go on for ever without the limit. The error names the method and URL in the
  // same form as the transport's own errors.
  EXPECT_EQ(e.error().Message(), "Get \"" + URL(peer, "/loop") + "\": stopped after 10 redirects");

  // The transport alone never follows.
  Result<Response> f = Trip(*client->transport(), loop);
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(f->status, 302);
}

TEST_F(TransportTest, ClientTimeoutCoversTheWholeExchange) {
  TestPeer silent([](const PeerRequest&) -> std::optional<std::string> { return std::nullopt; });
  auto client = NewHTTPClient();
  client->SetTimeout(milliseconds(150));
  Request req;
  req.url = URL(silent);
  Result<Response> resp = Do(*client, req);
  ASSERT_FALSE(resp.ok());
  // The request has no limit of its own, so the 150 ms can only come from the client.
  EXPECT_TRUE(resp.error().Is(ErrTimeout)) << resp.error().Message();
}


// ---- Whole answers are bounded ----

TEST_F(TransportTest, WholeAnswersAreCappedAfterDecodingToo) {
  const size_t cap = kMaxWholeBodyBytes;
  // 1 GiB of zeros in 64 gzip members of 16 MiB: about 1 MB on the wire.
  const std::string member = Gzip(std::string(16u << 20, '\0'));
  std::string bomb;
  // Repeating one member 64 times gives a valid gzip body that unpacks to 1 GiB, 16 times the
  // limit of 64 MiB.
  for (int i = 0; i < 64; ++i) bomb += member;
  std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  const std::string mib(1u << 20, 'c');
  // cap >> 20 is 64, and 100000 in hexadecimal is 1 MiB, so the 64 chunks reach the limit exactly.
  // The one-byte chunk after them goes beyond it. With chunked framing no length is declared in
  // advance, so the excess shows only while reading.
  for (size_t i = 0; i < cap >> 20; ++i) chunked += "100000\r\n" + mib + "\r\n";
  chunked += "1\r\nc\r\n0\r\n\r\n";

  struct Case {
    std::string name;
    std::function<std::string()> answer;  // made when its turn comes: they are large
    bool ok;
    size_t size;  // of the decoded body, when ok
  };
  auto gzipped = [](size_t n) {
    return TestPeer::Answer(200, "OK", {{"Content-Encoding", "gzip"}}, Gzip(std::string(n, '\0')));
  };
  const std::vector<Case> cases = {
      {"plain at the limit", [&] { return TestPeer::Answer(200, "OK", {}, std::string(cap, 'x')); },
       true, cap},
      // Refused from its head: the body is never read.
      {"plain over the limit",
       [&] {
         // Declares 67108865 bytes but sends five. The error must be about the size; a transport
         // that started to read would report a body cut short instead.
         return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(cap + 1) + "\r\n\r\nshort";
       },
       false, 0},
      {"chunked over the limit", [&] { return chunked; }, false, 0},
      {"gzip at the limit", [&] { return gzipped(cap); }, true, cap},
      {"gzip over the limit", [&] { return gzipped(cap + 1); }, false, 0},
      {"gzip bomb",
       [&] { return TestPeer::Answer(200, "OK", {{"Content-Encoding", "gzip"}}, bomb); }, false,
       0},
  };
  auto transport = NewHTTPTransport();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A peer for each case, so the count of open connections below belongs to this case alone.
    TestPeer peer(Raw(c.answer()));
    Request req;
    req.url = URL(peer);
    auto start = Clock::now();
    Result<Response> resp = Trip(*transport, req);
    auto took = Clock::now() - start;
    if (c.ok) {
      ASSERT_TRUE(resp.ok()) << resp.error().Message();
      EXPECT_EQ(resp->body.size(), c.size);
      continue;
    }
    ASSERT_FALSE(resp.ok());
    EXPECT_FALSE(resp.error().Is(ErrTimeout));
    EXPECT_NE(resp.error().Message().find("response body too large"), std::string::npos)
        << resp.error().Message();
    // The bomb is not decoded to its end (that alone would take longer and 1 GiB).
    EXPECT_LT(took, 10s);
    // The rest of a refused body is still unread on the connection, so it cannot serve another
    // request and has to be closed.
    EXPECT_EQ(transport->IdleConnections(), 0u);
    EXPECT_TRUE(Eventually([&] { return peer.open_connections() == 0; }));
  }
}

// ---- Streamed answers and bodies ----

// Reads a stream to its end in pieces of `piece` bytes.
Task<Result<std::string>> ReadAll(ResponseStream& s, size_t piece) {
  std::string out;
  std::vector<char> buf(piece);
  for (;;) {
    // Zero bytes mean the end of the body, so the loop stops there and not at a short read, which
    // merely means that less had arrived.
    Result<size_t> n = co_await s.Read(buf.data(), buf.size());
    if (!n.ok()) co_return n.error();
    if (*n == 0) co_return out;
    // EXPECT, not ASSERT: a fatal assertion leaves with a plain return statement, which is not
    // allowed in a coroutine.
    EXPECT_LE(*n, piece);
    out.append(buf.data(), *n);
  }
}

// Copies taken out of a stream before it is destroyed, so a test can look at them after the worker
// is done.
struct Streamed {
  Response head;
  platform::Header trailer;
  std::string body;
};

// The whole of a streamed exchange, on one worker.
Result<Streamed> StreamOnce(Transport& t, const Request& req, size_t piece) {
  // The coroutine uses the lambda's captures through the lambda object, so `run` must exist until
  // the task ends. It does, because Sync waits for it.
  auto run = [&]() -> Task<Result<Streamed>> {
    Result<std::unique_ptr<ResponseStream>> s = co_await t.RoundTripStream(req);
    if (!s.ok()) co_return s.error();
    Result<std::string> body = co_await ReadAll(**s, piece);
    if (!body.ok()) co_return body.error();
    // The trailer is copied after the body was read to its end, since it is filled in only then.
    // The stream itself is destroyed on the worker, when the coroutine finishes.
    co_return Streamed{(*s)->head, (*s)->trailer, *body};
  };
  return Sync(run());
}

std::string Chunked(std::string_view head_fields, std::string_view body, size_t piece,
                    std::string_view trailer = "") {
  std::string out = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n" + std::string(head_fields) +
                    "\r\n";
  // Each chunk starts with its size in hexadecimal: a piece of 100000 bytes is announced as
  // "186a0". The 3 MiB body splits into 31 such chunks and a last one of 45728 bytes, "b2a0".
  // `piece` must be above zero or the loop would not advance.
  for (size_t i = 0; i < body.size(); i += piece) {
    std::string_view part = body.substr(i, piece);
    char size[20];
    std::snprintf(size, sizeof size, "%zx\r\n", part.size());
    out += size;
    out += part;
    out += "\r\n";
  }
  // The zero-size chunk ends the data, then come the trailer lines, each with its own line end,
  // then the blank line that closes the message. With an empty body this is all that follows the
  // head.
  out += "0\r\n" + std::string(trailer) + "\r\n";
  return out;
}

TEST_F(TransportTest, StreamsAnswersAsTheyArrive) {
  const std::string noise = Noise(3u << 20);
  const std::string text = [] {
    std::string t;
    for (int i = 0; t.size() < (3u << 20); ++i) t += "line " + std::to_string(i) + "\n";
    return t;
  }();
  const std::string packed = Gzip(text);
  struct Case {
    std::string name;
    std::string answer;
    std::string body;  // as the caller reads it
    bool kept;         // the connection is pooled after the end
    bool decoded;
    std::string trailer;  // X-Sum value
  };
  const std::vector<Case> cases = {
      {"by length", TestPeer::Answer(200, "OK", {}, noise), noise, true, false, ""},
      {"chunked with a trailer", Chunked("Trailer: X-Sum\r\n", noise, 100000, "X-Sum: 42\r\n"),
       noise, true, false, "42"},
      {"until the server closes", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + noise, noise,
       false, false, ""},
      {"gzip by length", TestPeer::Answer(200, "OK", {{"Content-Encoding", "gzip"}}, packed), text,
       true, true, ""},
      {"gzip chunked", Chunked("Content-Encoding: gzip\r\n", packed, 3000), text, true, true, ""},
      {"empty", TestPeer::Answer(204, "No Content", {}, ""), "", true, false, ""},
  };
  for (const Case& c : cases) {
    // Reads of 7 bytes make many calls for each piece that arrives; reads of 64 KiB may ask for
    // more than is there. The caller must get the same bytes both ways.
    for (size_t piece : {size_t{7}, size_t{65536}}) {
      SCOPED_TRACE(c.name + ", reads of " + std::to_string(piece));
      TestPeer peer(Raw(c.answer));
      auto transport = NewHTTPTransport();
      Request req;
      req.url = URL(peer);
      Result<Streamed> got = StreamOnce(*transport, req, piece);
      ASSERT_TRUE(got.ok()) << got.error().Message();
      // Compares with == inside EXPECT_TRUE so that a failure prints the two sizes and not
      // megabytes of body.
      EXPECT_TRUE(got->body == c.body) << got->body.size() << " bytes, want " << c.body.size();
      EXPECT_EQ(got->head.uncompressed, c.decoded);
      EXPECT_FALSE(got->head.header.Has("Content-Length"));
      EXPECT_FALSE(got->head.header.Has("Transfer-Encoding"));
      EXPECT_EQ(got->head.header.Has("Content-Encoding"), false);
      EXPECT_EQ(got->trailer.Get("X-Sum"), c.trailer);
      // A body that runs until the server closes has no other end mark, so its connection is used
      // up. In the other cases the framing shows the end and the connection returns to the pool.
      EXPECT_EQ(transport->IdleConnections(), c.kept ? 1u : 0u);
      // A connection read to its end serves the next request.
      ASSERT_TRUE(StreamOnce(*transport, req, piece).ok());
      EXPECT_EQ(peer.connections(), c.kept ? 1 : 2);
    }
  }
}

TEST_F(TransportTest, AStreamDroppedBeforeItsEndClosesItsConnection) {
  TestPeer peer(Fixed(200, "OK", {}, Noise(1u << 20)));
  auto transport = NewHTTPTransport();
  Request req;
  req.url = URL(peer);
  // The stream is a local of the coroutine and is destroyed when it returns, after at most 100 of
  // 1 MiB were read. The unread rest makes the connection useless for another request.
  Result<size_t> first = Sync([&]() -> Task<Result<size_t>> {
    Result<std::unique_ptr<ResponseStream>> s = co_await transport->RoundTripStream(req);
    if (!s.ok()) co_return s.error();
    char buf[100];
    co_return co_await (*s)->Read(buf, sizeof buf);
  }());
  ASSERT_TRUE(first.ok()) << first.error().Message();
  EXPECT_GT(*first, 0u);
  EXPECT_EQ(transport->IdleConnections(), 0u);
  EXPECT_TRUE(Eventually([&] { return peer.open_connections() == 0; }));
  ASSERT_TRUE(Trip(*transport, req).ok());
  EXPECT_EQ(peer.connections(), 2);
}

// Gives its text in pieces of at most `piece` bytes, each after a turn through the worker's
// queue (as a socket would); fails once `fail_at` bytes are given, when that is set.
class PieceReader : public platform::io::Reader {
 public:
  PieceReader(std::string text, size_t piece, std::optional<size_t> fail_at = std::nullopt)
      : text_(std::move(text)), piece_(piece), fail_at_(fail_at) {}
  Task<Result<size_t>> Read(char* buf, size_t n) override {
    // Suspends before every piece, so the transport must cope with a body source that does not
    // answer at once. Returning directly would exercise just the simplest path.
    co_await asio::post(co_await asio::this_coro::executor, platform::io::use_task);
    // Checked before any data is given. With pieces of 777 bytes and a failure at 100000, 129
    // pieces pass, 100233 bytes, and the next read fails. Part of the body is then already on its
    // way.
    if (fail_at_ && pos_ >= *fail_at_) co_return Error::New("the body source broke");
    // When the text is used up the smallest of the three is 0, which is the end mark of a Reader.
    // pos_ never passes the size of the text, so the subtraction cannot wrap around.
    size_t k = std::min({n, piece_, text_.size() - pos_});
    std::memcpy(buf, text_.data() + pos_, k);
    pos_ += k;
    co_return k;
  }

 private:
  std::string text_;
  size_t piece_;
  std::optional<size_t> fail_at_;
  size_t pos_ = 0;
};

TEST_F(TransportTest, StreamsRequestBodiesAsTheyAreRead) {
  TestPeer peer([](const PeerRequest& r) -> std::optional<std::string> {
    return TestPeer::Answer(200, "OK", {}, r.body);  // echo
  });
  const std::string big = Noise(3u << 20, 11);
  struct Case {
    std::string name;
    std::string text;
    int64_t length;
    std::optional<size_t> fail_at;
    std::string error;  // expected in the error text; empty when the request succeeds
  };
  const std::vector<Case> cases = {
      {"known length", big, static_cast<int64_t>(big.size()), std::nullopt, ""},
      {"chunked", big, -1, std::nullopt, ""},
      {"empty, chunked", "", -1, std::nullopt, ""},
      {"the reader fails", big, -1, 100000, "the body source broke"},
      {"shorter than its length", "abc", 10, std::nullopt, "shorter than its length"},
      {"longer than its length", big, 1000, std::nullopt, "longer than its length"},
  };
  auto transport = NewHTTPTransport();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new reader for each case, since its position only moves forward. It stands before the
    // request and so outlives it, as body_stream requires.
    PieceReader reader(c.text, 777, c.fail_at);
    Request req;
    req.method = "POST";
    req.url = URL(peer);
    req.body_stream = &reader;
    req.body_length = c.length;
    // Through a streamed answer too: both directions at once, as pass-through runs them.
    Result<Streamed> got = StreamOnce(*transport, req, 4096);
    if (!c.error.empty()) {
      ASSERT_FALSE(got.ok());
      EXPECT_NE(got.error().Message().find(c.error), std::string::npos) << got.error().Message();
      // The server is left with an incomplete request, or one whose body does not match its
      // declared length. Whatever followed on that connection would be misread, so it must not be
      // kept.
      EXPECT_EQ(transport->IdleConnections(), 0u);
      continue;
    }
    ASSERT_TRUE(got.ok()) << got.error().Message();
    EXPECT_TRUE(got->body == c.text) << got->body.size() << " bytes, want " << c.text.size();
    const PeerRequest seen = peer.requests().back();
    EXPECT_TRUE(seen.body == c.text);
    if (c.length >= 0) {
      EXPECT_EQ(seen.Header("Content-Length"), std::to_string(c.length));
      EXPECT_FALSE(seen.HasHeader("Transfer-Encoding"));
    } else {
      EXPECT_EQ(seen.Header("Transfer-Encoding"), "chunked");
      EXPECT_FALSE(seen.HasHeader("Content-Length"));
    }
    EXPECT_EQ(transport->IdleConnections(), 1u);
  }
}

// ---- Cancellation ----

// Runs the task on the first worker and cancels it (terminal) `after` its start. Gives its value
// and the time from the cancellation to the task's end.
template <class T>
std::pair<T, Clock::duration> CancelAfter(Task<T> task, Clock::duration after) {
  // Captures nothing and takes its inputs as parameters, which are kept in the coroutine's own
  // frame, so the task does not depend on the lambda object.
  auto run = [](Task<T> t, Clock::duration after)
      -> Task<std::pair<std::optional<T>, Clock::duration>> {
    Executor ex = co_await asio::this_coro::executor;
    asio::cancellation_signal signal;
    platform::io::Timer timer(ex, after);
    // Stays at the largest time point until the signal is really sent, so that the end of the task
    // can be compared with it in either case.
    Clock::time_point emitted = Clock::time_point::max();
    timer.async_wait([&](platform::io::error_code ec) {
      // Set when the timer was cancelled because the task ended first. The handler then returns
      // before it uses its references, which may belong to a finished frame by that time.
      if (ec) return;
      emitted = Clock::now();
      signal.emit(asio::cancellation_type::terminal);
    });
    // The slot is bound to this one spawned task, so the signal cancels the request and not the
    // coroutine waiting here, which goes on to measure the time.
    std::optional<T> v = co_await asio::co_spawn(
        ex, Optional(std::move(t)),
        asio::bind_cancellation_slot(signal.slot(), platform::io::use_task));
    Clock::time_point end = Clock::now();
    timer.cancel();
    // When the task ended before the signal, the result is the longest duration there is. A test
    // that expects a quick end after cancelling then fails instead of passing by accident.
    co_return std::pair{std::move(v), end > emitted ? end - emitted : Clock::duration::max()};
  };
  auto [value, took] = Sync(run(std::move(task), after));
  return {std::move(*value), took};
}

TEST_F(TransportTest, CancellationEndsTheRequestAndItsConnection) {
  TestPeer silent([](const PeerRequest&) -> std::optional<std::string> { return std::nullopt; });
  // Takes TCP and never speaks TLS.
  TestPeer mute([](const PeerRequest&) -> std::optional<std::string> { return std::nullopt; });
  // Sends a head and a little of a long body.
  TestPeer stalls(Raw("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\nfirst bytes"));
  auto transport = NewHTTPTransport();

  struct Case {
    std::string name;
    TestPeer* peer;
    bool tls;
    bool stream;
  };
  for (const Case& c : {Case{"awaiting the head", &silent, false, false},
                        Case{"in the TLS handshake", &mute, true, false},
                        Case{"reading a streamed body", &stalls, false, true}}) {
    SCOPED_TRACE(c.name);
    Request req;
    req.url = URL(*c.peer, "/", c.tls);
    auto task = [&]() -> Task<Result<std::string>> {
      if (!c.stream) {
        Result<Response> r = co_await transport->RoundTrip(req);
        if (!r.ok()) co_return r.error();
        co_return r->body;
      }
      Result<std::unique_ptr<ResponseStream>> s = co_await transport->RoundTripStream(req);
      if (!s.ok()) co_return s.error();
      co_return co_await ReadAll(**s, 4096);
    };
    // 150 ms are meant to let each case reach the stage it is named after before the signal comes.
    // `task` is a local, so its captures remain valid while the coroutine runs.
    auto [result, took] = CancelAfter(task(), 150ms);
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().Is(ErrCanceled)) << result.error().Message();
    EXPECT_FALSE(result.error().Is(ErrTimeout));
    EXPECT_LT(took, 1s);
    EXPECT_EQ(transport->IdleConnections(), 0u);
    // Seen from the server, the connection has to be closed as well; an empty pool alone would not
    // show that.
    EXPECT_TRUE(Eventually([&] { return c.peer->open_connections() == 0; }));
  }

  // A race lost to a timer cancels the request the same way.
  Request req;
  req.url = URL(silent);
  size_t winner = Sync([&]() -> Task<size_t> {
    using namespace asio::experimental::awaitable_operators;
    platform::io::Timer timer(co_await asio::this_coro::executor, 100ms);
    // awaitable operators: the request and the timer race; the loser is cancelled.
    auto r =
        co_await (Optional(transport->RoundTrip(req)) || timer.async_wait(platform::io::use_task));
    co_return r.index();
  }());
  // Index 1 is the timer's side. The silent peer never answers, so the request cannot win the
  // race.
  EXPECT_EQ(winner, 1u);
  EXPECT_EQ(transport->IdleConnections(), 0u);
  EXPECT_TRUE(Eventually([&] { return silent.open_connections() == 0; }));
  // The transport goes on serving.
  TestPeer ok(Fixed(200, "OK", {}, "ok"));
  req.url = URL(ok);
  EXPECT_TRUE(Trip(*transport, req).ok());
}

// ---- Pools ----

TEST_F(TransportTest, IdleConnectionsTheServerEndsAreDropped) {
  TempDir dir;
  ASSERT_EQ(testing::Run("(cd '" + dir.path() +
                         "' && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 "
                         "-nodes -keyout leaf.key -out leaf.pem -days 2 -subj /CN=127.0.0.1 "
                         "-addext subjectAltName=IP:127.0.0.1) >/dev/null 2>&1"),
            0);
  for (bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "TLS" : "plain");
    std::unique_ptr<TestPeer> peer =
        tls ? std::make_unique<TestPeer>(Fixed(200, "OK", {}, "ok"), dir.File("leaf.pem"),
                                         dir.File("leaf.key"))
            : std::make_unique<TestPeer>(Fixed(200, "OK", {}, "ok"));
    auto transport = NewHTTPTransport();
    // The certificate made here is self-signed and belongs to no known root, so checks are off;
    // this test is about the pool.
    transport->SetTLSConfig({nullptr, true});
    Request req;
    req.url = URL(*peer, "/", tls);
    ASSERT_TRUE(Trip(*transport, req).ok());
    // What a server sends on its own after the answer (TLS session tickets) keeps it.
    std::this_thread::sleep_for(200ms);
    ASSERT_EQ(transport->IdleConnections(), 1u);
    ASSERT_TRUE(Trip(*transport, req).ok());
    EXPECT_EQ(peer->connections(), 1);
    // The server ends it: it leaves the pool at once, long before its idle time-out.
    peer->DropConnections();
    // Eventually gives up after three seconds, while the idle time-out is 90 s. The connection
    // must therefore have left because its end was noticed.
    EXPECT_TRUE(Eventually([&] { return transport->IdleConnections() == 0; }));
    ASSERT_TRUE(Trip(*transport, req).ok());
    EXPECT_EQ(peer->connections(), 2);
  }

  // Bytes nobody asked for end an idle connection: they would pass for the next answer. They
  // come later, or right behind the answer (sizes that fill the read buffer to its end).
  const std::string stale = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nstale";
  RawServer server([&](int fd, int) {
    std::string pending, head;
    if (!RawServer::ReadHead(fd, pending, &head)) return;
    if (size_t at = head.find("/burst/"); at != std::string::npos) {
      // An answer of exactly that many bytes, and the stray one in the same write.
      const size_t total = std::strtoul(head.c_str() + at + 7, nullptr, 10);
      // Five zeros hold the place of the length, so the head keeps its size of 42 bytes when the
      // number is filled in. For a total of 4096 the body is 4054 bytes and the field reads 04054.
      std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 00000\r\n\r\n";
      std::string length = std::to_string(total - answer.size());
      answer.replace(answer.find("00000") + 5 - length.size(), length.size(), length);
      answer += std::string(total - answer.size(), 'b');
      // One write for both, so the stray bytes can arrive together with the end of the real
      // answer.
      RawServer::Write(fd, answer + stale);
    } else {
      RawServer::Write(fd, kOK);
      // Lets the client finish its request first, so the stray bytes meet a connection that is
      // already idle.
      std::this_thread::sleep_for(100ms);
      RawServer::Write(fd, stale);
    }
    while (RawServer::ReadHead(fd, pending)) RawServer::Write(fd, kOK);
  });
  for (std::string path : {"/", "/burst/4096", "/burst/8192", "/burst/12288"}) {
    SCOPED_TRACE(path);
    auto transport = NewHTTPTransport();
    Request req;
    req.url = server.URL(path);
    ASSERT_TRUE(Trip(*transport, req).ok());
    EXPECT_TRUE(Eventually([&] { return transport->IdleConnections() == 0; }));
    req.url = server.URL();
    Result<Response> next = Trip(*transport, req);
    ASSERT_TRUE(next.ok()) << next.error().Message();
    // If the first connection had been reused, its leftover bytes would be read as this answer and
    // the body would be "stale".
    EXPECT_EQ(next->body, "ok");
  }
}

TEST_F(TransportTest, EachWorkerKeepsItsOwnConnections) {
  // With a single worker, indexes 0 and 1 would mean the same pool and the counts below could not
  // hold.
  if (Workers::Get().Count() < 2) GTEST_SKIP() << "needs two workers";
  TestPeer peer(Fixed(200, "OK", {}, "ok"));
  auto transport = NewHTTPTransport();
  Request req;
  req.url = URL(peer);
  ASSERT_TRUE(Trip(*transport, req, 0).ok());
  EXPECT_EQ(transport->IdleConnections(), 1u);
  // Another worker does not take the first one's idle connection...
  ASSERT_TRUE(Trip(*transport, req, 1).ok());
  EXPECT_EQ(peer.connections(), 2);
  EXPECT_EQ(transport->IdleConnections(), 2u);
  // ...and each reuses its own.
  for (size_t w : {0, 1, 0, 1}) ASSERT_TRUE(Trip(*transport, req, w).ok());
  // Still two connections after four more requests, so each worker found its own one again. The
  // idle limit counts for each pool alone, which is why both can stay.
  EXPECT_EQ(peer.connections(), 2);
  // Closing reaches every worker.
  transport->CloseIdleConnections();
  EXPECT_EQ(transport->IdleConnections(), 0u);
  EXPECT_TRUE(Eventually([&] { return peer.open_connections() == 0; }));
}

// A stale connection whose request streams its body is not retried: the body is gone.
TEST_F(TransportTest, AStaleConnectionIsNotRetriedForAStreamedBody) {
  RawServer server([](int fd, int index) {
    std::string pending, head;
    if (index == 0) {
      if (RawServer::ReadHead(fd, pending)) RawServer::Write(fd, kOK);
      // Reads the head of the second request and returns, after which RawServer closes the
      // connection. The client has then sent part of its request and gets no answer.
      RawServer::ReadHead(fd, pending);  // the next request, then the connection ends
      return;
    }
    while (RawServer::ReadHead(fd, pending, &head)) {
      if (head.find("Transfer-Encoding: chunked") != std::string::npos) {
        std::string rest;
        // Skips the chunked body up to its closing zero-size chunk, so that no body bytes are
        // taken for the next request's head.
        while (pending.find("0\r\n\r\n") == std::string::npos) {
          char buf[4096];
          ssize_t n = ::read(fd, buf, sizeof buf);
          if (n <= 0) return;
          pending.append(buf, static_cast<size_t>(n));
        }
        pending.erase(0, pending.find("0\r\n\r\n") + 5);
      }
      RawServer::Write(fd, kOK);
    }
  });
  auto transport = NewHTTPTransport();
  Request req;
  req.url = server.URL();
  ASSERT_TRUE(Trip(*transport, req).ok());
  PieceReader reader("streamed", 100);
  Request streamed = req;
  streamed.method = "POST";
  streamed.body_stream = &reader;
  Result<Response> failed = Trip(*transport, streamed);
  ASSERT_FALSE(failed.ok());
  // Still one connection: the transport did not even open a second one to try again. The reader's
  // bytes were partly consumed and could not be given a second time.
  EXPECT_EQ(server.accepted(), 1);
  ASSERT_TRUE(Trip(*transport, req).ok());
  EXPECT_EQ(server.accepted(), 2);
}

// ---- Answer heads and interim answers ----

TEST_F(TransportTest, ReadsLongAndOddAnswerHeads) {
  // Longer than one small read, yet well below the 1 MiB at which a head is refused. The "X-Huge"
  // case with 1100000 bytes lies above 1048576.
  const std::string long_value(100000, 'v');
  struct Case {
    std::string name;
    std::string answer;
    std::string error;  // expected in the error text; empty when it succeeds
    // Null in the cases that expect an error; the loop moves on to the next case before it would
    // call it.
    std::function<void(const Response&)> check;
  };
  const std::vector<Case> cases = {
      {"a 100 KB field value", "HTTP/1.1 200 OK\r\nX-Long: " + long_value + "\r\n" +
                                   "Content-Length: 2\r\n\r\nok",
       "", [&](const Response& r) { EXPECT_EQ(r.header.Get("X-Long"), long_value); }},
      {"a folded value", "HTTP/1.1 200 OK\r\nX-Fold: a\r\n b\r\nContent-Length: 2\r\n\r\nok", "",
       [](const Response& r) { EXPECT_EQ(r.header.Get("X-Fold"), "a b"); }},
      {"a control byte in a value", "HTTP/1.1 200 OK\r\nX-Ctl: a\x01" "b\r\nX-Next: 1\r\n"
                                    "Content-Length: 2\r\n\r\nok",
       "",
       [](const Response& r) {
         EXPECT_FALSE(r.header.Has("X-Ctl"));
         EXPECT_EQ(r.header.Get("X-Next"), "1");
       }},
      {"no reason phrase", "HTTP/1.1 204 \r\n\r\n", "",
       [](const Response& r) {
         EXPECT_EQ(r.status, 204);
         EXPECT_EQ(r.status_text, "204");
       }},
      {"HTTP/1.0 until the server closes", "HTTP/1.0 200 OK\r\nConnection: close\r\n\r\nto the end",
       "", [](const Response& r) { EXPECT_EQ(r.body, "to the end"); }},
      {"an interim answer first",
       "HTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
       "",
       [](const Response& r) {
         EXPECT_EQ(r.status, 200);
         EXPECT_FALSE(r.header.Has("Link"));
         EXPECT_EQ(r.body, "ok");
       }},
      {"a head over 1 MiB",
       "HTTP/1.1 200 OK\r\nX-Huge: " + std::string(1100000, 'h') + "\r\nContent-Length: 2\r\n\r\nok",
       "server response headers exceeded", nullptr},
      {"not HTTP", "SSH-2.0-OpenSSH_9.2\r\n\r\n", "malformed HTTP response", nullptr},
      {"a body cut short", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nConnection: close\r\n\r\nabc",
       "unexpected EOF", nullptr},
  };
  auto transport = NewHTTPTransport();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestPeer peer(Raw(c.answer));
    Request req;
    req.url = URL(peer);
    Result<Response> resp = Trip(*transport, req);
    if (!c.error.empty()) {
      ASSERT_FALSE(resp.ok());
      EXPECT_NE(resp.error().Message().find(c.error), std::string::npos)
          << resp.error().Message();
      continue;
    }
    ASSERT_TRUE(resp.ok()) << resp.error().Message();
    c.check(*resp);
  }
}

TEST_F(TransportTest, ExpectContinueSendsTheBodyOnlyWhenAllowed) {
  // Answers "100 Continue", then the final answer once the body is in.
  std::atomic<int> body_bytes{0};
  std::atomic<bool> refused{false};
  RawServer server([&](int fd, int) {
    std::string pending, head, body;
    while (RawServer::ReadHead(fd, pending, &head)) {
      if (head.find("/refuse") != std::string::npos) {
        // A final answer in place of "100 Continue". The client must not send the body any more,
        // so the loop below counts whatever still arrives until the connection closes.
        RawServer::Write(fd, "HTTP/1.1 417 Expectation Failed\r\nContent-Length: 0\r\n\r\n");
        char buf[4096];
        ssize_t n;
        while ((n = ::read(fd, buf, sizeof buf)) > 0) body_bytes += static_cast<int>(n);
        // Body bytes sent together with the head would already be in `pending`, so they count too.
        // `refused` is set last: once the test sees it, the count is final and the connection has
        // ended.
        body_bytes += static_cast<int>(pending.size());
        refused = true;
        return;
      }
      RawServer::Write(fd, "HTTP/1.1 100 Continue\r\n\r\n");
      // Four bytes are the length of "body". The handler answers after it has all of them, so the
      // answer's text proves that the body arrived.
      if (!RawServer::ReadExactly(fd, pending, 4, &body)) return;
      RawServer::Write(fd, TestPeer::Answer(200, "OK", {}, "got " + body));
    }
  });
  TransportSettings settings;
  settings.expect_continue_timeout = 5s;
  Transport transport(settings);
  Request req;
  req.method = "POST";
  req.url = server.URL("/continue");
  req.body = "body";
  req.header.Set("Expect", "100-continue");
  auto start = Clock::now();
  Result<Response> resp = Trip(transport, req);
  ASSERT_TRUE(resp.ok()) << resp.error().Message();
  EXPECT_EQ(resp->body, "got body");
  EXPECT_LT(Clock::now() - start, 2s);  // the "100 Continue" let it go, not the time-out
  EXPECT_EQ(transport.IdleConnections(), 1u);

  // A final answer instead: the body is never sent and the connection not kept.
  req.url = server.URL("/refuse");
  // Makes the refused request start on a new connection, so that the empty pool below says
  // something about that connection alone.
  transport.CloseIdleConnections();
  resp = Trip(transport, req);
  ASSERT_TRUE(resp.ok()) << resp.error().Message();
  EXPECT_EQ(resp->status, 417);
  EXPECT_EQ(transport.IdleConnections(), 0u);
  EXPECT_TRUE(Eventually([&] { return refused.load(); }));
  EXPECT_EQ(body_bytes.load(), 0);
}


// ---- TLS names and proxy credentials ----

TEST_F(TLSTest, ChecksTheServerNameAndSendsItForNamesOnly) {
  TestPeer good(Fixed(200, "OK", {}, "good"), dir_.File("leaf.pem"), dir_.File("leaf.key"));
  TestPeer other(Fixed(200, "OK", {}, "other"), dir_.File("other.pem"), dir_.File("other.key"));
  Result<CertPoolPtr> roots = Load(dir_.File("ca.pem"));
  ASSERT_TRUE(roots.ok());
  auto transport = NewHTTPTransport();
  transport->SetTLSConfig({*roots, false});
  // Changes just the host in the URL. Both names lead to the same peer, so differing results come
  // from the name check.
  auto get = [&](const TestPeer& peer, const std::string& host) {
    Request req;
    req.url = "https://" + host + ":" + std::to_string(peer.port()) + "/";
    return Trip(*transport, req);
  };
  ASSERT_TRUE(get(good, "localhost").ok());
  // server_name is the name the client announced in the TLS handshake, as the peer saw it.
  EXPECT_EQ(good.requests().back().server_name, "localhost");
  ASSERT_TRUE(get(good, "127.0.0.1").ok());
  EXPECT_EQ(good.requests().back().server_name, "");  // no SNI for an address
  // A certificate of the right CA for another name is refused, by name or by address.
  for (const char* host : {"localhost", "127.0.0.1"}) {
    Result<Response> wrong = get(other, host);
    ASSERT_FALSE(wrong.ok()) << host;
    EXPECT_NE(wrong.error().Message().find("certificate"), std::string::npos)
        << wrong.error().Message();
  }
  // The handshake failed each time before a request was sent, so the server with the wrong name
  // has received nothing, not even a request line.
  EXPECT_TRUE(other.requests().empty());
  transport->SetTLSConfig({*roots, true});
  EXPECT_TRUE(get(other, "localhost").ok());
}

TEST_F(ProxyTest, ProxyCredentialsComeFromTheProxyURL) {
  StartTinyproxy("proxyuser", "proxy-pw");
  StartMicrosocks("socksuser", "socks-pw");
  TestPeer peer(Fixed(200, "OK", {}, "plain"));
  TestPeer tls_peer(Fixed(200, "OK", {}, "tls"), dir_.File("leaf.pem"), dir_.File("leaf.key"));
  Result<CertPoolPtr> roots = Load(dir_.File("ca.pem"));
  ASSERT_TRUE(roots.ok());
  const std::string tiny = "127.0.0.1:" + std::to_string(tinyproxy_port_);
  const std::string socks = "127.0.0.1:" + std::to_string(socks_port_);
  struct Case {
    std::string name;
    std::string variable;
    std::string with, without;  // proxy settings with and without credentials
    std::string url;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"HTTP proxy", "HTTP_PROXY", "http://proxyuser:proxy-pw@" + tiny, "http://" + tiny,
       URL(peer), "plain"},
      {"CONNECT tunnel", "HTTPS_PROXY", "http://proxyuser:proxy-pw@" + tiny, "http://" + tiny,
       URL(tls_peer, "/", true), "tls"},
      {"SOCKS5", "HTTP_PROXY", "socks5://socksuser:socks-pw@" + socks, "socks5://" + socks,
       URL(peer), "plain"},
      {"SOCKS5 and TLS", "HTTPS_PROXY", "socks5h://socksuser:socks-pw@" + socks,
       "socks5h://" + socks, URL(tls_peer, "/", true), "tls"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Request req;
    req.url = c.url;
    setenv(c.variable.c_str(), c.without.c_str(), 1);
    auto without = FromEnv();
    without->SetTLSConfig({*roots, false});
    // The same request without credentials comes first. Its refusal proves that the proxy really
    // asks for them; otherwise the success below would mean little.
    Result<Response> refused = Trip(*without, req);
    // A plain HTTP proxy answers itself; the others fail the request.
    EXPECT_TRUE(!refused.ok() || refused->status == 407)
        << (refused.ok() ? refused->status_text : refused.error().Message());
    setenv(c.variable.c_str(), c.with.c_str(), 1);
    // A second transport, because the first one read the old value of the variable when it was
    // made.
    auto with = FromEnv();
    with->SetTLSConfig({*roots, false});
    Result<Response> resp = Trip(*with, req);
    ASSERT_TRUE(resp.ok()) << resp.error().Message();
    EXPECT_EQ(resp->status, 200);
    EXPECT_EQ(resp->body, c.body);
    // Leaves no variable for the next case, which sets just its own.
    ClearProxyEnv();
  }
  // The credentials are meant for the proxy and must stop there. The recorded requests of all
  // cases are checked, both plain ones and those that came through a tunnel.
  for (const PeerRequest& r : peer.requests()) EXPECT_FALSE(r.HasHeader("Proxy-Authorization"));
  for (const PeerRequest& r : tls_peer.requests()) {
    EXPECT_FALSE(r.HasHeader("Proxy-Authorization"));
  }
}

}  // namespace
}  // namespace vorund::vorundtls
