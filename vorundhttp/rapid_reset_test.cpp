// A client that opens streams and cancels them at once (so that it never holds many open
// streams) must not be able to make the server run an unbounded number of handlers.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <nghttp2/nghttp2.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <latch>
#include <thread>

#include "vorundhttp/server.h"
#include "vorundhttp/test_util.h"

namespace vorund::vorundhttp {
namespace {

// Speaks HTTP/2 over TLS on one blocking socket. The nghttp2 session only builds and parses frames
// in memory; Flush and Drain carry the bytes to and from SSL, so Connect must have succeeded
// before the other methods run.
struct Client {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  SSL* ssl = nullptr;
  int fd = -1;
  nghttp2_session* session = nullptr;
  int refused = 0;

  // Connect can stop at several points, so each member is checked before it is released.
  // SSL_set_fd leaves the descriptor with the caller, hence the separate close.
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
    // ALPN wire form is a length byte followed by the name, so 3 bytes are passed and the
    // literal's closing NUL is left out. The server picks HTTP/2 only when "h2" is negotiated.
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
    nghttp2_session_client_new(&session, cbs, this);
    // The session keeps its own copy of the callbacks, so they can go now.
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
      // The request must be on the wire before its reset is queued, or nghttp2 would drop the
      // unsent request and the server would never see the stream.
      Flush();
      nghttp2_submit_rst_stream(session, NGHTTP2_FLAG_NONE, id, NGHTTP2_CANCEL);
      Flush();
    }
  }

  // Reads frames for a while.
  void Drain(int ms) {
    // Wakes a blocked SSL_read every 100 ms so that the loop can check its end time.
    timeval tv{0, 100 * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    uint8_t buf[16384];
    while (std::chrono::steady_clock::now() < end) {
      int n = SSL_read(ssl, buf, sizeof(buf));
      if (n > 0) nghttp2_session_mem_recv(session, buf, static_cast<size_t>(n));
      if (n == 0) break;
      // Sends the replies that the received frames queued, such as a SETTINGS acknowledgement.
      Flush();
    }
  }
};

TEST(HTTP2RapidResetTest, RunningHandlersStayUnderTheStreamLimit) {
  testing::TempDir dir;
  testing::KeyPair keys(dir);
  std::atomic<int> running{0}, peak{0}, started{0};
  std::latch release(1);
  ServerOptions opts;
  opts.max_concurrent_streams = 10;
  testing::TestServer s(MakeHandler([&](ResponseWriter&, Request&) {
                          started++;
                          int now = ++running;
                          int p = peak.load();
                          // A failed exchange reloads p, so the loop ends once peak is at least
                          // now.
                          while (now > p && !peak.compare_exchange_weak(p, now)) {
                          }
                          // Holding each handler here keeps it running after its stream is
                          // cancelled, so handlers would pile up if cancelling alone freed a slot.
                          release.wait();
                          running--;
                        }),
                        keys.config, opts);
  Client c;
  ASSERT_TRUE(c.Connect(s.port));
  c.OpenAndCancel(100);
  c.Drain(1000);
  EXPECT_LE(peak.load(), 10);
  EXPECT_GT(c.refused, 0);
  release.count_down();
  // The handlers use this test's locals by reference, so they get up to 3 s (300 rounds of 10 ms)
  // to finish first.
  for (int i = 0; i < 300 && running.load() > 0; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

}  // namespace
}  // namespace vorund::vorundhttp
