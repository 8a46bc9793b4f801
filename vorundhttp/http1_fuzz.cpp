// libFuzzer target: one HTTP/1.x connection fed from the input, served by a handler that
// reads the body, looks at cookies and encodings, answers through the gzip middleware and
// sometimes takes the connection over. The connection is one end of a socket pair served on a
// worker; the input goes in at the other end in pieces, then the end of the stream.
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/post.hpp>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <future>
#include <string>

#include "vorundhttp/gzip.h"
#include "vorundhttp/internal.h"

namespace vorund::vorundhttp {
namespace {

std::shared_ptr<Server::State> MakeState() {
  auto st = std::make_shared<Server::State>();
  st->options.max_header_bytes = 8192;
  st->tick = std::chrono::seconds(60);
  st->handler = GzipHandler(MakeHandler([](ResponseWriter& w, Request& r) -> Task<void> {
    if (r.url.path == "/hijack") {
      auto h = co_await w.Hijack();
      if (h.ok()) {
        char buf[64];
        (void)co_await h->conn->Read(buf, sizeof(buf));
      }
      co_return;
    }
    auto body = co_await r.body().ReadAll(1 << 20);
    std::string out = r.method + r.url.path + r.url.raw_query + r.host;
    for (const auto& c : r.Cookies()) out += c.name + c.value;
    out += std::to_string(AcceptEncodingQuality(r.header, "gzip"));
    if (body.ok()) out += *body;
    w.Header().Set("Content-Type", "text/plain");
    if (r.url.raw_query == "204") w.WriteHeader(204);
    (void)co_await w.Write(out);
    if (r.url.raw_query == "flush") (void)co_await w.Flush();
    (void)co_await w.Write(std::string(2000, 'x'));
  }));
  return st;
}

}  // namespace
}  // namespace vorund::vorundhttp

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorund::vorundhttp;
  namespace io = vorund::platform::io;
  static std::shared_ptr<Server::State> st = MakeState();
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
  io::Executor ex = io::Workers::Get().At(0);
  std::promise<void> started;
  boost::asio::post(ex, [fd = fds[0], &started] {
    io::TcpSocket socket(io::Workers::Get().Context(0));
    io::error_code ec;
    socket.assign(boost::asio::ip::tcp::v4(), fd, ec);
    if (!ec) StartHTTP1(st, std::move(socket));
    started.set_value();
  });
  started.get_future().wait();
  // The first byte picks the write size, so that heads and bodies split anywhere.
  size_t chunk = size > 0 ? 1 + data[0] % 64 : 1;
  for (size_t off = size > 0 ? 1 : 0; off < size; off += chunk) {
    if (::send(fds[1], data + off, std::min(chunk, size - off), MSG_NOSIGNAL) <= 0) break;
  }
  ::shutdown(fds[1], SHUT_WR);
  char buf[4096];
  while (::read(fds[1], buf, sizeof(buf)) > 0) {
  }
  ::close(fds[1]);
  (void)URL::ParseRequestURI(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
