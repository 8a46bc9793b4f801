/*
 * Speaks HTTP/2 over TLS to a server on the loopback address and records what comes back. The
 * nghttp2 session does not touch the socket: Flush writes its queued frames to TLS, while
 * WaitClosed and Drain read bytes and feed them in, which runs the callbacks that fill the
 * per-stream maps and counters. Connect must succeed before requests are submitted, and answers
 * are recorded only while one of the reading methods runs.
 */
#include "vorundhttp/h2_test_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace vorund::vorundhttp::testing {

H2Client::~H2Client() {
  // Connect can stop early, so the session, TLS object and socket may be unset. SSL_set_fd does
  // not hand over the descriptor, hence the separate close.
  if (session) nghttp2_session_del(session);
  if (ssl) SSL_free(ssl);
  if (fd >= 0) close(fd);
  SSL_CTX_free(ctx);
}

bool H2Client::Connect(int port) {
  fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) return false;
  // One length byte and two letters; the count of 3 leaves out the string's closing zero.
  static const unsigned char alpn[] = "\x02h2";
  SSL_CTX_set_alpn_protos(ctx, alpn, 3);
  ssl = SSL_new(ctx);
  SSL_set_fd(ssl, fd);
  if (SSL_connect(ssl) != 1) return false;
  nghttp2_session_callbacks* cbs;
  nghttp2_session_callbacks_new(&cbs);
  nghttp2_session_callbacks_set_on_frame_recv_callback(
      cbs, [](nghttp2_session*, const nghttp2_frame* f, void* u) {
        auto* c = static_cast<H2Client*>(u);
        if (f->hd.type == NGHTTP2_RST_STREAM && f->rst_stream.error_code == NGHTTP2_REFUSED_STREAM)
          c->refused++;
        if (f->hd.type == NGHTTP2_GOAWAY) {
          c->goaway = true;
          c->goaway_code = f->goaway.error_code;
        }
        return 0;
      });
  nghttp2_session_callbacks_set_on_header_callback(
      cbs, [](nghttp2_session*, const nghttp2_frame* f, const uint8_t* name, size_t namelen,
              const uint8_t* value, size_t valuelen, uint8_t, void* u) {
        if (std::string_view(reinterpret_cast<const char*>(name), namelen) == ":status")
          static_cast<H2Client*>(u)->status[f->hd.stream_id] =
              std::string(reinterpret_cast<const char*>(value), valuelen);
        return 0;
      });
  nghttp2_session_callbacks_set_on_data_chunk_recv_callback(
      cbs, [](nghttp2_session*, uint8_t, int32_t id, const uint8_t* data, size_t len, void* u) {
        static_cast<H2Client*>(u)->body[id].append(reinterpret_cast<const char*>(data), len);
        return 0;
      });
  nghttp2_session_callbacks_set_on_stream_close_callback(
      cbs, [](nghttp2_session*, int32_t id, uint32_t code, void* u) {
        static_cast<H2Client*>(u)->closed[id] = code;
        return 0;
      });
  nghttp2_option* opt;
  nghttp2_option_new(&opt);
  // Large header blocks are the point of some tests.
  nghttp2_option_set_max_send_header_block_length(opt, 16 << 20);
  nghttp2_session_client_new2(&session, cbs, this, opt);
  // The session has copied the callbacks and options, so both can go now.
  nghttp2_option_del(opt);
  nghttp2_session_callbacks_del(cbs);
  // Only queues the settings; the flush sends them after the client preface, which nghttp2 adds
  // itself.
  nghttp2_submit_settings(session, NGHTTP2_FLAG_NONE, nullptr, 0);
  return Flush();
}

bool H2Client::Flush() {
  for (;;) {
    const uint8_t* data;
    // Hands out one chunk at a time, valid until the next call, and 0 once nothing more can be
    // sent for now.
    ssize_t n = nghttp2_session_mem_send(session, &data);
    if (n < 0) return false;
    if (n == 0) return true;
    if (SSL_write(ssl, data, static_cast<int>(n)) <= 0) return false;
  }
}

void H2Client::OpenAndCancel(int streams) {
  nghttp2_nv nva[] = {
      {(uint8_t*)":method", (uint8_t*)"GET", 7, 3, NGHTTP2_NV_FLAG_NONE},
      {(uint8_t*)":scheme", (uint8_t*)"https", 7, 5, NGHTTP2_NV_FLAG_NONE},
      {(uint8_t*)":authority", (uint8_t*)"localhost", 10, 9, NGHTTP2_NV_FLAG_NONE},
      {(uint8_t*)":path", (uint8_t*)"/", 5, 1, NGHTTP2_NV_FLAG_NONE},
  };
  for (int i = 0; i < streams; i++) {
    int32_t id = nghttp2_submit_request(session, nullptr, nva, 4, nullptr, nullptr);
    // Sends the request before the reset is queued; otherwise nghttp2 would cancel it unsent and
    // the server would not see the stream.
    Flush();
    nghttp2_submit_rst_stream(session, NGHTTP2_FLAG_NONE, id, NGHTTP2_CANCEL);
    Flush();
  }
}

int32_t H2Client::Submit(const std::string& method, const Fields& extra, std::string body,
                         Fields trailer) {
  Fields fields = {
      {":method", method}, {":scheme", "https"}, {":authority", "localhost"}, {":path", "/"}};
  fields.insert(fields.end(), extra.begin(), extra.end());
  return SubmitFields(std::move(fields), std::move(body), std::move(trailer));
}

namespace {

// The entries point into the strings, so the fields must stay alive and unchanged until nghttp2
// has copied them on submit.
std::vector<nghttp2_nv> NameValues(Fields& fields) {
  std::vector<nghttp2_nv> nva;
  for (auto& [n, v] : fields)
    nva.push_back({reinterpret_cast<uint8_t*>(n.data()), reinterpret_cast<uint8_t*>(v.data()),
                   n.size(), v.size(), NGHTTP2_NV_FLAG_NONE});
  return nva;
}

}  // namespace

int32_t H2Client::SubmitFields(Fields fields, std::string body, Fields trailer) {
  std::vector<nghttp2_nv> nva = NameValues(fields);
  nghttp2_data_provider prd;
  prd.source.ptr = this;
  // Runs later, from Flush, when the session can send body data. A 40000-byte body with room for
  // 16384 each time goes out as 16384, 16384 and 7232, the last with the end flag.
  prd.read_callback = [](nghttp2_session* session, int32_t id, uint8_t* buf, size_t len,
                         uint32_t* flags, nghttp2_data_source*, void* u) -> ssize_t {
    auto* c = static_cast<H2Client*>(u);
    std::string& b = c->upload[id];
    size_t& off = c->upload_off[id];
    size_t k = std::min(len, b.size() - off);
    std::memcpy(buf, b.data() + off, k);
    off += k;
    if (off == b.size()) {
      *flags |= NGHTTP2_DATA_FLAG_EOF;
      auto t = c->trailers.find(id);
      // Trailers carry the end of the stream, so the last body frame must not.
      if (t != c->trailers.end()) {
        *flags |= NGHTTP2_DATA_FLAG_NO_END_STREAM;
        std::vector<nghttp2_nv> tnv = NameValues(t->second);
        nghttp2_submit_trailer(session, id, tnv.data(), tnv.size());
      }
    }
    return static_cast<ssize_t>(k);
  };
  // A trailer alone also needs the provider, which then ends at once with 0 bytes and submits it.
  const bool has_body = !body.empty() || !trailer.empty();
  int32_t id = nghttp2_submit_request(session, nullptr, nva.data(), nva.size(),
                                      has_body ? &prd : nullptr, nullptr);
  // The stream id is known only now, and the body must be stored before Flush, which calls the
  // read callback.
  if (id > 0 && has_body) {
    upload[id] = std::move(body);
    if (!trailer.empty()) trailers[id] = std::move(trailer);
  }
  Flush();
  return id;
}

bool H2Client::WaitClosed(int32_t id, int ms) {
  // A 50 ms read timeout lets the loop look at the deadline again when the server is silent.
  timeval tv{0, 50 * 1000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  uint8_t buf[16384];
  while (!closed.count(id) && std::chrono::steady_clock::now() < end) {
    int n = SSL_read(ssl, buf, sizeof(buf));
    if (n > 0) nghttp2_session_mem_recv(session, buf, static_cast<size_t>(n));
    if (n == 0) break;
    // Sends what the input called for, such as settings acknowledgements, window updates and body
    // data that flow control had held back.
    Flush();
  }
  return closed.count(id) > 0;
}

void H2Client::Drain(int ms) {
  timeval tv{0, 10 * 1000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  uint8_t buf[16384];
  // Has no stream to wait for and reads until the time is up or the peer closes, so
  // connection-wide frames such as GOAWAY get recorded.
  while (std::chrono::steady_clock::now() < end) {
    int n = SSL_read(ssl, buf, sizeof(buf));
    if (n > 0) nghttp2_session_mem_recv(session, buf, static_cast<size_t>(n));
    if (n == 0) break;
    Flush();
  }
}

}  // namespace vorund::vorundhttp::testing
