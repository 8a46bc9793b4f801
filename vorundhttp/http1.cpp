// HTTP/1.0 and HTTP/1.1 on one connection: one thread reads a request head with the
// Beast parser, runs the handler on that thread and writes the answer.

#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <charconv>
#include <cstring>
#include <exception>

#include "vorundhttp/internal.h"

namespace vorund::vorundhttp {

namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace net = boost::asio;

namespace {

// Request bodies a handler left unread are read and dropped up to this size so that the
// connection can serve the next request; beyond it the connection is closed instead.
constexpr int64_t kMaxPostHandlerRead = 256 * 1024;
// Body bytes held before the head goes out: an answer that fits gets a Content-Length.
constexpr size_t kBodyBufferLimit = 4096;
// Wire bytes gathered before a write to the socket.
constexpr size_t kOutBufferLimit = 16384;

// The most the read buffer may hold: a whole request head, or a chunk-size line or trailer
// block no longer than a head may be, plus one read. The parser needs such a line whole
// before it moves on, so without a bound a client that never ends one would make the
// buffer grow with everything it sends.
size_t ReadBufferLimit(size_t max_header_bytes) {
  // The sum saturates instead of wrapping, since a wrapped limit would be tiny. With 1048576
  // header bytes the result is 1048576 + 131072 = 1179648.
  constexpr size_t kSlack = 2 * 65536;
  return max_header_bytes > SIZE_MAX - kSlack ? SIZE_MAX : max_header_bytes + kSlack;
}

// True when a comma-separated header value holds the token (any letter case).
bool HasToken(std::string_view value, std::string_view token) {
  // Compares whole items, not substrings: "keep-alive, Close" matches "close", while "closed" does
  // not.
  while (!value.empty()) {
    size_t comma = value.find(',');
    std::string_view item = value.substr(0, comma);
    item = TrimBlanks(item);
    if (AsciiIEquals(item, token)) return true;
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return false;
}

// An empty host passes, because an HTTP/1.0 request may arrive without one; ServeOne handles the
// missing header separately. A port is fine since ':' is allowed.
bool ValidHost(std::string_view h) {
  for (unsigned char c : h)
    if (c <= 0x20 || c >= 0x7f || c == '/' || c == '\\' || c == '?' || c == '#' || c == '@')
      return false;
  return true;
}

// The version is HTTP/1.1 even when answering a 1.0 request. A code without a known phrase, such
// as 299, gives "HTTP/1.1 299 status code 299".
void AppendStatusLine(std::string& out, int code) {
  out += "HTTP/1.1 ";
  out += std::to_string(code);
  out.push_back(' ');
  std::string_view text = StatusText(code);
  if (text.empty())
    out += "status code " + std::to_string(code);
  else
    out += text;
  out += "\r\n";
}

// The Beast parser reads through this adapter from our connection.
struct ConnStream {
  Conn* conn;
  // Beast can pass on only an error_code, so the connection's own error is kept here for ReadBody
  // and ServeOne to look at.
  Error last_error;

  template <class MutableBufferSequence>
  size_t read_some(const MutableBufferSequence& buffers, boost::system::error_code& ec) {
    ec = {};
    // One successful read into the first non-empty buffer is enough, as a short count is allowed.
    // Empty buffers are skipped because a read of 0 bytes would look like the end of the stream.
    for (auto it = net::buffer_sequence_begin(buffers); it != net::buffer_sequence_end(buffers);
         ++it) {
      net::mutable_buffer b = *it;
      if (b.size() == 0) continue;
      auto r = conn->Read(b.data(), b.size());
      if (!r.ok()) {
        last_error = r.error();
        ec = net::error::connection_reset;
        return 0;
      }
      if (*r == 0) {
        // Beast turns this eof into end_of_stream between messages or partial_message inside one,
        // and the callers tell those apart.
        ec = net::error::eof;
        return 0;
      }
      return *r;
    }
    return 0;
  }
  template <class MutableBufferSequence>
  size_t read_some(const MutableBufferSequence& buffers) {
    boost::system::error_code ec;
    size_t n = read_some(buffers, ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }
};

using Parser = http::request_parser<http::buffer_body>;

// What a connection's read buffer keeps between requests.
constexpr size_t kReadBufferBytes = 8192;

class H1Conn;

// A thin view of the current request's body. It holds references to the connection and to the
// parser on ServeOne's stack, so it must not outlive that call.
class H1Body : public Body {
 public:
  H1Body(H1Conn& c, Parser& p) : c_(c), p_(p) {}
  Result<size_t> Read(char* buf, size_t n) override;
  bool Done() const { return p_.is_done(); }

 private:
  H1Conn& c_;
  Parser& p_;
};

// Builds one answer in stages: WriteHeader freezes status and headers, Commit picks the framing
// and puts the head into out_, and FlushOut sends out_. Body bytes wait in body_buf_ until Commit,
// so a short answer can still be given a Content-Length. Finish must run after a handler that
// returned normally without hijacking.
class H1Writer : public ResponseWriter {
 public:
  H1Writer(H1Conn& c, Request& r, bool expect_continue) : c_(c), r_(r) {
    expect_continue_ = expect_continue;
    head_ = r.method == "HEAD";
  }
  ~H1Writer() override;

  platform::Header& Header() override { return header_; }
  void WriteHeader(int status) override;
  Result<size_t> Write(std::string_view data) override;
  Error Flush() override;
  bool CanHijack() const override { return true; }
  Result<Hijacked> Hijack() override;
  std::shared_ptr<CloseNotifier> CloseNotify() override;

  // After the handler returns: completes the answer. False when the connection cannot be
  // used for another request.
  bool Finish();
  bool hijacked() const { return hijacked_; }
  bool committed() const { return committed_; }
  void ClientGone();

  // Public because H1Conn::ReadBody uses both flags to send "100 Continue" when the body is first
  // read.
  bool expect_continue_ = false;
  bool continue_sent_ = false;

 private:
  void Commit(bool final);
  void AppendBody(std::string_view data);
  Error FlushOut();
  Error WriteRaw(std::string_view data);

  H1Conn& c_;
  Request& r_;
  platform::Header header_;
  int status_ = 0;
  // Set once the final status and headers are fixed; nothing need have been sent yet. committed_
  // follows when the head has been put into out_.
  bool wrote_header_ = false;
  bool committed_ = false;
  bool head_ = false;
  bool body_allowed_ = true;
  bool chunked_ = false;
  bool keep_alive_ = true;
  bool close_after_ = false;
  bool has_date_ = false;
  bool hijacked_ = false;
  // -1 when the handler declared no length or one that does not parse.
  int64_t declared_cl_ = -1;
  // Counts bytes accepted from the handler, including those of a HEAD answer that are dropped.
  int64_t written_ = 0;
  std::string head_fields_;
  std::string body_buf_;
  std::string out_;
  // The first write failure sticks here: later calls to Write and FlushOut return it instead of
  // touching the socket.
  Error failed_;
  std::shared_ptr<CloseNotifier> notifier_;
  uint64_t watch_id_ = 0;
};

// Serves the requests of one connection one after another on the thread that calls Run. CloseNow
// and BeginShutdown can come in from elsewhere, so mu_ guards conn_ and active_; the serving
// thread does its I/O through raw_ without the lock.
class H1Conn : public TrackedConn {
 public:
  H1Conn(std::shared_ptr<Server::State> st, std::unique_ptr<Conn> c)
      : st_(std::move(st)),
        conn_(std::move(c)),
        stream_{conn_.get(), Error()},
        buf_(ReadBufferLimit(st_->options.max_header_bytes)) {}

  void Run();

  void CloseNow() override {
    std::lock_guard<std::mutex> lock(mu_);
    if (conn_) conn_->Close();
  }
  // Closes only a connection waiting for a request. A busy one finishes its answer; with
  // shutting_down set, Commit withholds keep-alive and ServeOne starts no further request.
  void BeginShutdown() override {
    std::lock_guard<std::mutex> lock(mu_);
    if (!active_ && conn_) conn_->Close();
  }

  Conn* conn() { return raw_; }
  Error Write(std::string_view s) { return raw_->Write(s); }
  std::unique_ptr<Conn> TakeConn(std::string* buffered) {
    std::lock_guard<std::mutex> lock(mu_);
    auto d = buf_.data();
    // Bytes the parser has read but not consumed belong to the new owner, who could not get them
    // from the socket again. Moving conn_ out leaves it null, which turns later CloseNow calls
    // into no-ops.
    buffered->assign(static_cast<const char*>(d.data()), d.size());
    buf_.consume(buf_.size());
    hijacked_ = true;
    return std::move(conn_);
  }

  void Untrack() { st_->Untrack(this); }
  bool ShuttingDown() const { return st_->shutting_down.load(); }
  bool BodyDone() const { return parser_ == nullptr || parser_->is_done(); }
  Parser* parser_ = nullptr;

  // Reads body bytes through the parser; 0 at the end of the body.
  Result<size_t> ReadBody(Parser& p, char* buf, size_t n);

  H1Writer* writer_ = nullptr;

 private:
  void WriteSimpleError(int code, std::string_view detail);
  bool ServeOne();

  std::shared_ptr<Server::State> st_;
  std::mutex mu_;
  bool active_ = false;
  bool hijacked_ = false;
  std::unique_ptr<Conn> conn_;
  // Initialised from conn_, as is stream_, so both must stay declared below it. After TakeConn the
  // object belongs to the handler and this pointer must not be used.
  Conn* raw_ = conn_.get();
  ConnStream stream_;
  beast::flat_buffer buf_;
};

// ---------------------------------------------------------------------------- body

Result<size_t> H1Conn::ReadBody(Parser& p, char* buf, size_t n) {
  if (hijacked_) return ErrHijacked;
  // Comes before the interim answer, so a zero-length read does not ask the client for its body.
  if (p.is_done() || n == 0) return size_t{0};
  H1Writer* w = writer_;
  // A waiting client gets "100 Continue" on the first real read, and just once. When the final
  // head is already committed the interim line is left out, since it would land after or inside
  // the answer.
  if (w != nullptr && w->expect_continue_ && !w->continue_sent_) {
    w->continue_sent_ = true;
    if (!w->committed()) {
      if (Error e = raw_->Write(std::string_view("HTTP/1.1 100 Continue\r\n\r\n"))) return e;
    }
  }
  for (;;) {
    p.get().body().data = buf;
    p.get().body().size = n;
    boost::system::error_code ec;
    http::read(stream_, buf_, p, ec);
    // need_buffer only means that the caller's buffer is full. Beast lowers body().size by what it
    // stored, so with n = 8192 and 3000 left, 5192 bytes were read.
    if (ec == http::error::need_buffer) ec = {};
    size_t got = n - p.get().body().size;
    if (ec) {
      // A failed body read counts as the client leaving, so the close notification fires before
      // the handler sees the error.
      if (w != nullptr) w->ClientGone();
      if (stream_.last_error) return Error::Wrap("http: reading request body", stream_.last_error);
      if (ec == http::error::partial_message || ec == net::error::eof ||
          ec == http::error::end_of_stream)
        return Error::New("unexpected EOF");
      return Error::New("http: reading request body: " + ec.message());
    }
    // A pass may consume only chunk framing. Returning 0 then would look like the end of the body,
    // so the loop goes on until there is data or the message is complete.
    if (got > 0 || p.is_done()) return got;
  }
}

Result<size_t> H1Body::Read(char* buf, size_t n) { return c_.ReadBody(p_, buf, n); }

// ---------------------------------------------------------------------------- writer

H1Writer::~H1Writer() {
  // The watch refers to the connection's descriptor, so it is removed before the writer goes away.
  if (watch_id_ != 0) CloseWatcher::Get().Remove(watch_id_);
}

void H1Writer::ClientGone() {
  if (notifier_) notifier_->Fire();
}

std::shared_ptr<CloseNotifier> H1Writer::CloseNotify() {
  // Created on first use, so requests that do not ask for it cost no watch. After a failure or a
  // hijack there is nothing left to watch, and the notifier fires at once.
  if (!notifier_) {
    notifier_ = std::make_shared<CloseNotifier>();
    if (failed_ || hijacked_)
      notifier_->Fire();
    else
      watch_id_ = CloseWatcher::Get().Add(c_.conn()->Fd(), notifier_);
  }
  return notifier_;
}

void H1Writer::WriteHeader(int code) {
  if (hijacked_ || wrote_header_) return;
  if (code < 100 || code > 999) code = 500;
  // 101 is treated as final: it ends HTTP on this connection. Other 1xx codes leave wrote_header_
  // unset, so the real status can still follow.
  if (code >= 100 && code < 200 && code != 101) {
    // An informational answer goes out at once; the final one follows later.
    if (!r_.ProtoAtLeast(1, 1) || failed_) return;
    if (code == 100) {
      if (continue_sent_) return;
      continue_sent_ = true;
    }
    std::string s;
    AppendStatusLine(s, code);
    for (const auto& [name, values] : header_) {
      if (!ValidHeaderName(name)) continue;
      for (const auto& v : values) {
        s += name;
        s += ": ";
        AppendSanitized(s, v);
        s += "\r\n";
      }
    }
    s += "\r\n";
    if (Error e = WriteRaw(s)) failed_ = e;
    return;
  }
  wrote_header_ = true;
  status_ = code;
  body_allowed_ = !(code == 204 || code == 304 || code == 101);
  if (header_.Has("Content-Length"))
    declared_cl_ = ParseContentLength(header_.Get("Content-Length"));
  for (const std::string& v : header_.Values("Connection"))
    if (HasToken(v, "close")) close_after_ = true;
  has_date_ = header_.Has("Date");
  // Fields are copied now, so later changes to the map have no effect. Framing and Connection
  // lines are left out because Commit writes its own; a 101 keeps its Connection line, which the
  // upgrade needs.
  head_fields_.clear();
  for (const auto& [name, values] : header_) {
    if (name == "Content-Length" || name == "Transfer-Encoding") continue;
    if (name == "Connection" && code != 101) continue;
    if (!ValidHeaderName(name)) continue;
    for (const auto& v : values) {
      head_fields_ += name;
      head_fields_ += ": ";
      AppendSanitized(head_fields_, v);
      head_fields_ += "\r\n";
    }
  }
}

// Decides how the client finds the end of the body, in this order: a declared length, the exact
// buffered size when the handler is done, chunks for HTTP/1.1, and closing the connection for
// HTTP/1.0. `final` means no more body will come. A finished 120-byte answer therefore gets
// "Content-Length: 120".
void H1Writer::Commit(bool final) {
  committed_ = true;
  std::string framing;
  if (!body_allowed_) {
    // A 304 may state the length the full answer would have had; a 204 or 101 gets no length line.
    if (declared_cl_ >= 0 && status_ == 304)
      framing = "Content-Length: " + std::to_string(declared_cl_) + "\r\n";
  } else if (head_) {
    if (declared_cl_ >= 0)
      framing = "Content-Length: " + std::to_string(declared_cl_) + "\r\n";
    else if (final && written_ > 0)
      framing = "Content-Length: " + std::to_string(written_) + "\r\n";
  } else if (declared_cl_ >= 0) {
    framing = "Content-Length: " + std::to_string(declared_cl_) + "\r\n";
  } else if (final) {
    framing = "Content-Length: " + std::to_string(body_buf_.size()) + "\r\n";
  } else if (r_.ProtoAtLeast(1, 1)) {
    chunked_ = true;
    framing = "Transfer-Encoding: chunked\r\n";
  } else {
    close_after_ = true;  // HTTP/1.0 body of unknown length: ends with the connection
  }

  bool ka = !r_.close && !close_after_ && status_ != 101 && !c_.ShuttingDown();
  if (ka && body_allowed_ && !head_ && declared_cl_ < 0 && !final && !chunked_) ka = false;
  // A body the handler did not read: without "100 Continue" the client may never send it;
  // a large known rest is not worth reading just to keep the connection.
  if (ka && !c_.BodyDone()) {
    if (expect_continue_ && !continue_sent_) ka = false;
    // An unknown length is -1 and passes this test; ServeOne limits such a body while dropping it.
    if (r_.content_length > kMaxPostHandlerRead) ka = false;
  }
  keep_alive_ = ka;

  out_.reserve(256 + head_fields_.size() + body_buf_.size());
  AppendStatusLine(out_, status_);
  out_ += head_fields_;
  if (!has_date_) {
    out_ += "Date: ";
    out_ += HTTPDateNow();
    out_ += "\r\n";
  }
  out_ += framing;
  if (status_ != 101) {
    // States only what differs from the version's default: HTTP/1.1 persists unless told
    // otherwise, HTTP/1.0 closes. A 1.0 client that did not ask to persist gets no Connection
    // line.
    if (!ka && (r_.ProtoAtLeast(1, 1) || !r_.close))
      out_ += "Connection: close\r\n";
    else if (ka && !r_.ProtoAtLeast(1, 1))
      out_ += "Connection: keep-alive\r\n";
  }
  out_ += "\r\n";
  if (!body_buf_.empty()) {
    std::string pending;
    // Emptied before AppendBody runs, so the held bytes go out once and body_buf_ ends up empty.
    pending.swap(body_buf_);
    AppendBody(pending);
  }
}

void H1Writer::AppendBody(std::string_view data) {
  // An empty chunk would be written as size 0, which marks the end of a chunked body.
  if (data.empty()) return;
  if (chunked_) {
    char hex[24];
    // Chunk sizes are hexadecimal: 4096 bytes are announced as "1000".
    auto [p, ec] = std::to_chars(hex, hex + sizeof(hex), data.size(), 16);
    out_.append(hex, p);
    out_ += "\r\n";
  }
  // Large data goes straight to the socket without a copy. What is waiting in out_, including this
  // chunk's size line, must be sent first to keep the order.
  if (data.size() >= kOutBufferLimit) {
    if (Error e = FlushOut()) return;
    if (Error e = WriteRaw(data)) {
      failed_ = e;
      return;
    }
  } else {
    out_ += data;
  }
  if (chunked_) out_ += "\r\n";
}

Error H1Writer::WriteRaw(std::string_view data) {
  Error e = c_.Write(data);
  if (e) {
    failed_ = e;
    ClientGone();
  }
  return e;
}

Error H1Writer::FlushOut() {
  if (failed_) return failed_;
  if (out_.empty()) return Error();
  Error e = WriteRaw(out_);
  // Cleared even after a failure; failed_ then stops further output.
  out_.clear();
  return e;
}

Result<size_t> H1Writer::Write(std::string_view data) {
  if (hijacked_) return ErrHijacked;
  if (!wrote_header_) WriteHeader(200);
  if (failed_) return failed_;
  if (!body_allowed_) return ErrBodyNotAllowed;
  // An excess write is refused whole. With 10 declared and 8 written, 3 more bytes give 11 > 10,
  // written_ stays 8, and Finish later reports the connection as unusable because 8 < 10.
  if (declared_cl_ >= 0 && written_ + static_cast<int64_t>(data.size()) > declared_cl_)
    return ErrContentLength;
  written_ += static_cast<int64_t>(data.size());
  // HEAD bytes are counted but not kept, so Finish can still announce the length the body would
  // have had.
  if (head_) return data.size();
  if (!committed_) {
    body_buf_ += data;
    // Reaching the limit counts as long: 4095 bytes followed by Finish get a Content-Length, while
    // the 4096th byte commits the head without one.
    if (body_buf_.size() >= kBodyBufferLimit) Commit(false);
  } else {
    AppendBody(data);
  }
  if (out_.size() >= kOutBufferLimit) FlushOut();
  if (failed_) return failed_;
  return data.size();
}

Error H1Writer::Flush() {
  if (hijacked_) return ErrHijacked;
  if (!wrote_header_) WriteHeader(200);
  // Flushing before the body is complete gives up the computed length, so an HTTP/1.1 answer
  // without a declared length turns chunked here.
  if (!committed_) Commit(false);
  return FlushOut();
}

Result<Hijacked> H1Writer::Hijack() {
  if (hijacked_) return ErrHijacked;
  // A head fixed earlier, such as a 101, is sent before the connection changes hands. If that
  // fails, the connection stays with the server.
  if (wrote_header_ && !committed_) Commit(false);
  if (Error e = FlushOut()) return e;
  // The watch must end before the new owner uses or closes the descriptor.
  if (watch_id_ != 0) {
    CloseWatcher::Get().Remove(watch_id_);
    watch_id_ = 0;
  }
  hijacked_ = true;
  Hijacked h;
  h.conn = c_.TakeConn(&h.buffered);
  c_.Untrack();  // a taken-over connection is the handler's; Shutdown no longer waits for it
  return h;
}

bool H1Writer::Finish() {
  if (hijacked_) return false;
  if (!wrote_header_) WriteHeader(200);
  if (!committed_) Commit(true);
  // The zero-size chunk tells the client that the body is complete.
  if (chunked_) out_ += "0\r\n\r\n";
  FlushOut();
  if (failed_) return false;
  // After a short body the client still expects bytes and would take the next answer for them, so
  // the connection cannot be used again.
  if (declared_cl_ >= 0 && body_allowed_ && !head_ && written_ < declared_cl_) return false;
  return keep_alive_;
}

// ---------------------------------------------------------------------------- connection

void H1Conn::WriteSimpleError(int code, std::string_view detail) {
  std::string s;
  AppendStatusLine(s, code);
  s += "Content-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n";
  s += std::to_string(code);
  s.push_back(' ');
  s += StatusText(code);
  if (!detail.empty()) {
    s += ": ";
    s += detail;
  }
  raw_->Write(s);
}

// Serves one request and returns true when the connection can take another. The locals depend on
// each other: the body refers to p, and the writer to req. Their order of declaration makes the
// writer go first and the parser last.
bool H1Conn::ServeOne() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // The connection counts as idle until a whole head has been read, so BeginShutdown can close
    // it and end the blocking read below.
    active_ = false;
  }
  parser_ = nullptr;
  if (st_->shutting_down.load()) return false;
  // The read buffer: one receive takes a whole ordinary request (reads are as large as the room
  // left in it, but at least 512 bytes). A buffer grown by a large request is given back once
  // that request is consumed, so an idle connection holds only this much.
  if (buf_.size() == 0 && buf_.capacity() > kReadBufferBytes) buf_.shrink_to_fit();
  if (buf_.capacity() < kReadBufferBytes) buf_.reserve(kReadBufferBytes);

  Parser p;
  p.header_limit(
      static_cast<std::uint32_t>(std::min<size_t>(st_->options.max_header_bytes, UINT32_MAX)));
  // Lifts Beast's built-in body size limit, which would fail large uploads; a handler sets its own
  // bound through ReadAll.
  p.body_limit(boost::none);
  boost::system::error_code ec;
  http::read_header(stream_, buf_, p, ec);
  {
    std::lock_guard<std::mutex> lock(mu_);
    active_ = true;
  }
  if (ec) {
    // The client closed between requests, broke off inside a head, or the connection failed.
    // Nobody is left to read an error answer.
    if (ec == http::error::end_of_stream || stream_.last_error) return false;
    if (ec == http::error::partial_message || ec == net::error::eof) return false;
    if (ec == http::error::header_limit) {
      WriteSimpleError(431, "");
      return false;
    }
    WriteSimpleError(400, "");
    return false;
  }
  auto& msg = p.get();
  Request req;
  req.remote_addr = raw_->RemoteAddr();
  req.tls = raw_->IsTLS();
  req.method = std::string(msg.method_string());
  req.request_uri = std::string(msg.target());
  int version = static_cast<int>(msg.version());
  // Beast packs the version into one number: 11 splits into 1 and 1.
  req.proto_major = version / 10;
  req.proto_minor = version % 10;
  if (req.proto_major != 1) {
    WriteSimpleError(505, "unsupported protocol version");
    return false;
  }
  req.proto = req.proto_minor == 0 ? "HTTP/1.0" : "HTTP/1.1";
  if (req.method.empty()) {
    WriteSimpleError(400, "invalid method");
    return false;
  }
  auto url = URL::ParseRequestURI(req.request_uri);
  if (!url.ok()) {
    WriteSimpleError(400, "invalid URI");
    return false;
  }
  req.url = std::move(*url);
  int hosts = 0;
  std::string expect;
  for (const auto& f : msg) {
    std::string_view name(f.name_string().data(), f.name_string().size());
    std::string_view value(f.value().data(), f.value().size());
    if (AsciiIEquals(name, "Host")) {
      hosts++;
      // Kept out of the header map and stored in req.host; the count lets the checks below refuse
      // a repeated or missing header.
      req.host = std::string(value);
      continue;
    }
    req.header.Add(name, std::string(value));
  }
  if (hosts > 1) {
    WriteSimpleError(400, "too many Host headers");
    return false;
  }
  if (hosts == 0 && req.ProtoAtLeast(1, 1) && req.method != "CONNECT") {
    WriteSimpleError(400, "missing required Host header");
    return false;
  }
  if (!ValidHost(req.host)) {
    WriteSimpleError(400, "malformed Host header");
    return false;
  }
  if (!req.url.host.empty()) req.host = req.url.host;
  // Only "chunked" is understood; any other transfer coding would leave the body's end
  // unknown, and guessing it is how requests get smuggled past a proxy.
  if (req.header.Has("Transfer-Encoding")) {
    const auto& te = req.header.Values("Transfer-Encoding");
    if (te.size() != 1 || !AsciiIEquals(te[0], "chunked") || !p.chunked()) {
      WriteSimpleError(501, "unsupported transfer encoding");
      return false;
    }
    req.header.Del("Transfer-Encoding");
  }
  if (p.chunked())
    req.content_length = -1;
  else if (p.content_length())
    req.content_length = static_cast<int64_t>(*p.content_length());
  else
    req.content_length = 0;
  req.close = !p.keep_alive();
  bool expect_continue = false;
  if (req.header.Has("Expect")) {
    std::string e = req.header.Get("Expect");
    if (AsciiIEquals(e, "100-continue") && req.ProtoAtLeast(1, 1)) {
      // An unknown length of -1 counts as a body; with a length of 0 there is nothing for the
      // client to hold back.
      expect_continue = req.content_length != 0;
    } else if (!e.empty() && req.ProtoAtLeast(1, 1)) {
      WriteSimpleError(417, "");
      return false;
    }
    req.header.Del("Expect");
  }
  req.SetBody(std::make_unique<H1Body>(*this, p));
  // Lets Commit ask through BodyDone whether unread body remains. It points at a local, so it is
  // reset before the next request is read.
  parser_ = &p;

  H1Writer w(*this, req, expect_continue);
  writer_ = &w;
  try {
    st_->handler->ServeHTTP(w, req);
  } catch (const std::exception& e) {
    // Finish is not called after an exception, so output still buffered is dropped and the
    // connection closes instead of presenting a partial answer as complete.
    st_->LogError(std::string("http: handler failed serving ") + req.remote_addr + ": " + e.what());
    writer_ = nullptr;
    parser_ = nullptr;
    return false;
  } catch (...) {
    st_->LogError("http: handler failed serving " + req.remote_addr);
    writer_ = nullptr;
    parser_ = nullptr;
    return false;
  }
  if (w.hijacked()) {
    writer_ = nullptr;
    parser_ = nullptr;
    return false;
  }
  bool keep = w.Finish();
  // With no writer set, the ReadBody calls below neither send "100 Continue" nor fire the close
  // notification.
  writer_ = nullptr;
  if (!keep) {
    parser_ = nullptr;
    return false;
  }
  // Read and drop what the handler left of the body.
  if (!p.is_done()) {
    char scratch[8192];
    int64_t dropped = 0;
    while (!p.is_done()) {
      auto r = ReadBody(p, scratch, sizeof(scratch));
      if (!r.ok() || *r == 0) return false;
      // This running count is what bounds a chunked body, whose size was not known when Commit
      // decided on keep-alive.
      dropped += static_cast<int64_t>(*r);
      if (dropped > kMaxPostHandlerRead) return false;
    }
  }
  parser_ = nullptr;
  return true;
}

void H1Conn::Run() {
  // When tracking is refused the connection is closed without serving anything.
  if (!st_->Track(this)) {
    raw_->Close();
    return;
  }
  while (ServeOne()) {
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    // conn_ is null after a hijack, and the handler's connection is then left open.
    if (conn_) conn_->Close();
  }
  // Must come before Run returns, because the tracked object lives on the stack of ServeHTTP1.
  st_->Untrack(this);
}

}  // namespace

// Blocks the calling thread until the connection ends or is hijacked.
void ServeHTTP1(const std::shared_ptr<Server::State>& state, std::unique_ptr<Conn> conn) {
  H1Conn c(state, std::move(conn));
  c.Run();
}

}  // namespace vorund::vorundhttp
