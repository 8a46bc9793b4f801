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
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "vorundhttp/server.h"
#include "vorundhttp/test_util.h"

namespace vorund::vorundhttp {
namespace {

struct Client {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  SSL* ssl = nullptr;
  int fd = -1;
  nghttp2_session* session = nullptr;
  int refused = 0;
  std::map<int32_t, std::string> status;  // :status of each answered stream
  std::map<int32_t, uint32_t> closed;     // error code of each closed stream
  std::map<int32_t, std::string> upload;  // request body of each stream, sent in order
  std::map<int32_t, size_t> upload_off;

  ~Client() {
    if (session) nghttp2_session_del(session);
    if (ssl) SSL_free(ssl);
    if (fd >= 0) close(fd);
    SSL_CTX_free(ctx);
  }

  bool Connect(int port) {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) return false;
    static const unsigned char alpn[] = "\x02h2";
    SSL_CTX_set_alpn_protos(ctx, alpn, 3);
    ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    if (SSL_connect(ssl) != 1) return false;
    nghttp2_session_callbacks* cbs;
    nghttp2_session_callbacks_new(&cbs);
    nghttp2_session_callbacks_set_on_frame_recv_callback(cbs, [](nghttp2_session*,
                                                                 const nghttp2_frame* f, void* u) {
      if (f->hd.type == NGHTTP2_RST_STREAM && f->rst_stream.error_code == NGHTTP2_REFUSED_STREAM)
        static_cast<Client*>(u)->refused++;
      return 0;
    });
    nghttp2_session_callbacks_set_on_header_callback(
        cbs, [](nghttp2_session*, const nghttp2_frame* f, const uint8_t* name, size_t namelen,
                const uint8_t* value, size_t valuelen, uint8_t, void* u) {
          if (std::string_view(reinterpret_cast<const char*>(name), namelen) == ":status")
            static_cast<Client*>(u)->status[f->hd.stream_id] =
                std::string(reinterpret_cast<const char*>(value), valuelen);
          return 0;
        });
    nghttp2_session_callbacks_set_on_stream_close_callback(
        cbs, [](nghttp2_session*, int32_t id, uint32_t code, void* u) {
          static_cast<Client*>(u)->closed[id] = code;
          return 0;
        });
    nghttp2_option* opt;
    nghttp2_option_new(&opt);
    // Large header blocks are the point of one test.
    nghttp2_option_set_max_send_header_block_length(opt, 16 << 20);
    nghttp2_session_client_new2(&session, cbs, this, opt);
    nghttp2_option_del(opt);
    nghttp2_session_callbacks_del(cbs);
    nghttp2_submit_settings(session, NGHTTP2_FLAG_NONE, nullptr, 0);
    return Flush();
  }

  bool Flush() {
    for (;;) {
      const uint8_t* data;
      ssize_t n = nghttp2_session_mem_send(session, &data);
      if (n < 0) return false;
      if (n == 0) return true;
      if (SSL_write(ssl, data, static_cast<int>(n)) <= 0) return false;
    }
  }

  void OpenAndCancel(int streams) {
    nghttp2_nv nva[] = {
        {(uint8_t*)":method", (uint8_t*)"GET", 7, 3, NGHTTP2_NV_FLAG_NONE},
        {(uint8_t*)":scheme", (uint8_t*)"https", 7, 5, NGHTTP2_NV_FLAG_NONE},
        {(uint8_t*)":authority", (uint8_t*)"localhost", 10, 9, NGHTTP2_NV_FLAG_NONE},
        {(uint8_t*)":path", (uint8_t*)"/", 5, 1, NGHTTP2_NV_FLAG_NONE},
    };
    for (int i = 0; i < streams; i++) {
      int32_t id = nghttp2_submit_request(session, nullptr, nva, 4, nullptr, nullptr);
      Flush();
      nghttp2_submit_rst_stream(session, NGHTTP2_FLAG_NONE, id, NGHTTP2_CANCEL);
      Flush();
    }
  }

  // Opens a stream with the usual pseudo-headers plus `extra`; a non-empty body is sent
  // as DATA after the head.
  int32_t Submit(const std::string& method,
                 const std::vector<std::pair<std::string, std::string>>& extra = {},
                 std::string body = "") {
    std::vector<std::pair<std::string, std::string>> fields = {
        {":method", method}, {":scheme", "https"}, {":authority", "localhost"}, {":path", "/"}};
    fields.insert(fields.end(), extra.begin(), extra.end());
    std::vector<nghttp2_nv> nva;
    for (auto& [n, v] : fields)
      nva.push_back({reinterpret_cast<uint8_t*>(n.data()), reinterpret_cast<uint8_t*>(v.data()),
                     n.size(), v.size(), NGHTTP2_NV_FLAG_NONE});
    nghttp2_data_provider prd;
    prd.source.ptr = this;
    prd.read_callback = [](nghttp2_session*, int32_t id, uint8_t* buf, size_t len, uint32_t* flags,
                           nghttp2_data_source*, void* u) -> ssize_t {
      auto* c = static_cast<Client*>(u);
      std::string& b = c->upload[id];
      size_t& off = c->upload_off[id];
      size_t k = std::min(len, b.size() - off);
      std::memcpy(buf, b.data() + off, k);
      off += k;
      if (off == b.size()) *flags |= NGHTTP2_DATA_FLAG_EOF;
      return static_cast<ssize_t>(k);
    };
    int32_t id = nghttp2_submit_request(session, nullptr, nva.data(), nva.size(),
                                        body.empty() ? nullptr : &prd, nullptr);
    if (id > 0 && !body.empty()) upload[id] = std::move(body);
    Flush();
    return id;
  }

  // Reads frames until the stream has closed or `ms` passed; true when it closed.
  bool WaitClosed(int32_t id, int ms) {
    timeval tv{0, 50 * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    uint8_t buf[16384];
    while (!closed.count(id) && std::chrono::steady_clock::now() < end) {
      int n = SSL_read(ssl, buf, sizeof(buf));
      if (n > 0) nghttp2_session_mem_recv(session, buf, static_cast<size_t>(n));
      if (n == 0) break;
      Flush();
    }
    return closed.count(id) > 0;
  }

  // Reads frames for a while.
  void Drain(int ms) {
    timeval tv{0, 10 * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    uint8_t buf[16384];
    while (std::chrono::steady_clock::now() < end) {
      int n = SSL_read(ssl, buf, sizeof(buf));
      if (n > 0) nghttp2_session_mem_recv(session, buf, static_cast<size_t>(n));
      if (n == 0) break;
      Flush();
    }
  }
};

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
