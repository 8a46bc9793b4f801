#include "frontend/websocket/websocket.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/write.hpp>
#include <charconv>
#include <string>
#include <string_view>
#include <utility>

#include "logging/logger.h"
#include "platform/ascii/ascii.h"
#include "platform/io/io.h"

namespace vorund::frontend::websocket {
namespace {

namespace asio = boost::asio;
namespace io = platform::io;
using vorundhttp::Task;

// Bytes copied at a time in each direction of a tunnel.
constexpr size_t kCopyBytes = 4096;

using platform::ascii::EqualFold;
using platform::ascii::TrimBlanks;

std::string FirstValue(const platform::Header& header, std::string_view name) {
  const std::vector<std::string>& values = header.Values(name);
  return values.empty() ? std::string() : values.front();
}

// "host:port", "[v6]:port" or a bare host: the host (brackets dropped) and the port, which is
// the scheme's usual one when the URL gives none.
void SplitHostPort(const origin::URL& target, std::string* host, std::string* port) {
  std::string_view h = target.host;
  std::string_view p;
  if (!h.empty() && h.front() == '[') {
    const size_t close = h.find(']');
    if (close != std::string_view::npos) {
      if (close + 1 < h.size() && h[close + 1] == ':') p = h.substr(close + 2);
      h = h.substr(1, close - 1);
    }
  } else if (const size_t colon = h.rfind(':'); colon != std::string_view::npos) {
    p = h.substr(colon + 1);
    h = h.substr(0, colon);
  }
  *host = std::string(h);
  if (p.empty()) {
    *port = target.scheme == "https" ? "443" : "80";
  } else {
    *port = std::string(p);
  }
}

// The tunnel's own connection to the origin server.
class OriginConn final : public vorundhttp::Conn {
 public:
  explicit OriginConn(io::TcpSocket socket) : socket_(std::move(socket)) {}
  ~OriginConn() override {
    io::error_code ec;
    socket_.close(ec);
  }

  Task<Result<size_t>> Read(char* buf, size_t n) override {
    if (closed_) co_return vorundhttp::ErrClosed;
    io::error_code ec;
    const size_t got = co_await socket_.async_read_some(asio::buffer(buf, n), io::use_task_ec(ec));
    if (closed_) co_return vorundhttp::ErrClosed;
    if (ec == asio::error::eof) co_return size_t{0};
    if (ec) co_return Error::New("read: " + ec.message());
    co_return got;
  }
  Task<Error> Write(std::string_view data) override {
    if (closed_) co_return vorundhttp::ErrClosed;
    io::error_code ec;
    co_await asio::async_write(socket_, asio::buffer(data), io::use_task_ec(ec));
    if (closed_) co_return vorundhttp::ErrClosed;
    if (ec) co_return Error::New("write: " + ec.message());
    co_return Error();
  }
  void Close() override { (void)CloseChecked(); }
  // Close, with the system's error when closing failed.
  Error CloseChecked() {
    if (closed_) return Error();
    closed_ = true;
    io::error_code ec;
    socket_.shutdown(asio::socket_base::shutdown_both, ec);
    socket_.close(ec);
    if (ec) return Error::New("close: " + ec.message());
    return Error();
  }
  std::string RemoteAddr() const override { return vorundhttp::PeerText(fd(), false); }
  std::string LocalAddr() const override { return vorundhttp::PeerText(fd(), true); }

 private:
  int fd() const { return const_cast<io::TcpSocket&>(socket_).native_handle(); }
  io::TcpSocket socket_;
  bool closed_ = false;
};

Task<Result<std::unique_ptr<OriginConn>>> Dial(const origin::URL& target) {
  std::string host, port;
  SplitHostPort(target, &host, &port);
  const io::Executor ex = co_await asio::this_coro::executor;
  io::TcpSocket socket(ex);
  io::error_code ec;
  const asio::ip::address address = asio::ip::make_address(host, ec);
  if (!ec) {
    uint16_t number = 0;
    auto [end, perr] = std::from_chars(port.data(), port.data() + port.size(), number);
    if (perr != std::errc() || end != port.data() + port.size()) {
      co_return Error::New("dial tcp " + target.host + ": unknown port");
    }
    co_await socket.async_connect(asio::ip::tcp::endpoint(address, number), io::use_task_ec(ec));
  } else {
    io::TcpResolver resolver(ex);
    ec = {};
    auto endpoints = co_await resolver.async_resolve(host, port, io::use_task_ec(ec));
    if (ec) co_return Error::New("dial tcp " + host + ":" + port + ": lookup: " + ec.message());
    co_await asio::async_connect(socket, endpoints, io::use_task_ec(ec));
  }
  if (ec) co_return Error::New("dial tcp " + host + ":" + port + ": " + ec.message());
  socket.set_option(asio::ip::tcp::no_delay(true), ec);
  co_return std::make_unique<OriginConn>(std::move(socket));
}

// The client's request in HTTP/1.1 form: the request line with the target as received, the
// Host, every header as it stands now, and the body (streamed, chunked when its length is not
// known).
Task<Error> WriteRequest(vorundhttp::Request& r, vorundhttp::Conn& to) {
  std::string head;
  head.reserve(512);
  head += r.method;
  head += ' ';
  std::string target = r.url.EscapedPath();
  if (target.empty()) target = "/";
  if (!r.url.raw_query.empty()) target += "?" + r.url.raw_query;
  head += target;
  head += " HTTP/1.1\r\nHost: ";
  head += r.host;
  head += "\r\n";
  const bool chunked = r.content_length < 0;
  for (const auto& [name, values] : r.header) {
    if (name == "Transfer-Encoding" || (chunked && name == "Content-Length")) continue;
    for (const std::string& v : values) {
      head += name;
      head += ": ";
      for (char c : v) head.push_back(c == '\r' || c == '\n' ? ' ' : c);
      head += "\r\n";
    }
  }
  if (chunked) head += "Transfer-Encoding: chunked\r\n";
  head += "\r\n";
  Error err = co_await to.Write(head);
  if (err) co_return err;
  if (r.content_length == 0) co_return Error();

  std::unique_ptr<char[]> buf(new char[kCopyBytes]);
  for (;;) {
    Result<size_t> n = co_await r.body().Read(buf.get(), kCopyBytes);
    if (!n.ok()) co_return n.error();
    if (*n == 0) break;
    std::string_view piece(buf.get(), *n);
    if (chunked) {
      char size[24];
      auto [end, ec] = std::to_chars(size, size + sizeof(size) - 2, *n, 16);
      *end++ = '\r';
      *end++ = '\n';
      err = co_await to.Write(std::string_view(size, static_cast<size_t>(end - size)));
      if (err) co_return err;
    }
    err = co_await to.Write(piece);
    if (err) co_return err;
    if (chunked) {
      err = co_await to.Write("\r\n");
      if (err) co_return err;
    }
  }
  if (chunked) {
    err = co_await to.Write("0\r\n\r\n");
    if (err) co_return err;
  }
  co_return Error();
}

// The two connections of one tunnel and the signal that one direction ended.
struct Tunnel {
  explicit Tunnel(io::Executor ex) : done(ex) {}
  std::unique_ptr<vorundhttp::Conn> client;
  std::unique_ptr<OriginConn> origin;
  io::Event done;
  bool ended = false;
};

// Copies one direction until the end of its stream or an error, then says so.
Task<void> Copy(std::shared_ptr<Tunnel> t, bool to_origin) {
  vorundhttp::Conn& from = to_origin ? *t->client : static_cast<vorundhttp::Conn&>(*t->origin);
  vorundhttp::Conn& to = to_origin ? static_cast<vorundhttp::Conn&>(*t->origin) : *t->client;
  std::unique_ptr<char[]> buf(new char[kCopyBytes]);
  for (;;) {
    Result<size_t> n = co_await from.Read(buf.get(), kCopyBytes);
    if (!n.ok() || *n == 0) break;
    Error err = co_await to.Write(std::string_view(buf.get(), *n));
    if (err) break;
  }
  if (!t->ended) {
    t->ended = true;
    t->done.Set();
  }
}

class webSocketProxy final : public vorundhttp::Handler {
 public:
  explicit webSocketProxy(origin::URL target) : target_(std::move(target)) {}

  Task<void> ServeHTTP(vorundhttp::ResponseWriter& w, vorundhttp::Request& r) override {
    logging::Logger& log = logging::ProcessLogger();
    Result<std::unique_ptr<OriginConn>> dialed = co_await Dial(target_);
    if (!dialed.ok()) {
      log.Error("Error connecting to websocket origin",
                {{"error", dialed.error()}, {"target", target_.Redacted()}});
      co_await vorundhttp::WriteError(w, "Error contacting backend server.", 500);
      co_return;
    }
    std::unique_ptr<OriginConn> originConn = std::move(*dialed);
    if (!w.CanHijack()) {
      originConn->Close();
      co_await vorundhttp::WriteError(w, "Not a hijacker?", 500);
      co_return;
    }
    // The request goes out while the server still owns the client's connection, so that a body
    // is read through it; the connection is taken over right after.
    Error written = co_await WriteRequest(r, *originConn);
    if (written) {
      log.Error("Error copying request to target", {{"error", written}});
      closeOrigin(*originConn);
      w.Abort();
      co_return;
    }
    Result<vorundhttp::Hijacked> taken = co_await w.Hijack();
    if (!taken.ok()) {
      log.Error("Hijack error", {{"error", taken.error()}});
      closeOrigin(*originConn);
      w.Abort();
      co_return;
    }
    // Bytes the client sent past the request, already read by the server, go first.
    if (!taken->buffered.empty()) {
      Error early = co_await originConn->Write(taken->buffered);
      if (early) {
        log.Error("Error copying request to target", {{"error", early}});
        closeOrigin(*originConn);
        taken->conn->Close();
        co_return;
      }
      std::string().swap(taken->buffered);
    }

    const io::Executor ex = co_await asio::this_coro::executor;
    auto tunnel = std::make_shared<Tunnel>(ex);
    tunnel->client = std::move(taken->conn);
    tunnel->origin = std::move(originConn);
    asio::co_spawn(ex, Copy(tunnel, true), asio::detached);
    asio::co_spawn(ex, Copy(tunnel, false), asio::detached);
    co_await tunnel->done.Wait();
    // Either side ended: both connections close, which ends the other copy.
    tunnel->client->Close();
    closeOrigin(*tunnel->origin);
  }

 private:
  static void closeOrigin(OriginConn& c) {
    if (Error err = c.CloseChecked()) {
      logging::ProcessLogger().Warn("websocket: failed to close socket", {{"error", err}});
    }
  }

  const origin::URL target_;
};

}  // namespace

bool hasConnectionUpgrade(const platform::Header& header) {
  return platform::ListHasToken(FirstValue(header, "Connection"), "upgrade");
}

bool IsWebsocket(const platform::Header& header) {
  return hasConnectionUpgrade(header) &&
         EqualFold(TrimBlanks(FirstValue(header, "Upgrade")), "websocket");
}

std::shared_ptr<vorundhttp::Handler> NewWebSocketProxy(origin::URL target) {
  return std::make_shared<webSocketProxy>(std::move(target));
}

}  // namespace vorund::frontend::websocket
