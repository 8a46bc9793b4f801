// HTTP/1.0 and HTTP/1.1 on one connection: one task on the connection's worker reads each
// request head with a Beast parser of our own, runs the handler and writes the answer.
// Plain sockets are read and written without Asio's composed operations: a non-blocking
// attempt first, a readiness wait only when it would block, and the read buffer given back
// while the connection waits idle.

#include <poll.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>
#include <charconv>
#include <cstring>
#include <exception>
#include <optional>
#include <type_traits>

#include "vorundhttp/internal.h"
#include "vorundhttp/request_check.h"

namespace vorund::vorundhttp {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;

namespace {

// The answer to a request whose head, or one of whose fields, is over its size limit.
const Refusal kTooLarge{431, ""};

// Request bodies a handler left unread are read and dropped up to this size so that the
// connection can serve the next request; beyond it the connection is closed instead.
constexpr int64_t kMaxPostHandlerRead = 256 * 1024;
// Body bytes held before the head goes out: an answer that fits gets a Content-Length.
constexpr size_t kBodyBufferLimit = 4096;
// Answer bytes gathered before a write to the socket; a larger piece is written at once from
// the handler's own buffer.
constexpr size_t kOutBufferLimit = 16384;
// What a connection's read buffer holds ready for a request: one receive takes a whole
// ordinary request. A buffer grown larger is given back once its bytes are consumed.
constexpr size_t kReadBufferBytes = 4096;
// Reads of a request body take up to this much at a time.
constexpr size_t kBodyReadBytes = 16384;
// The output buffer an idle connection may keep; a larger one is given back.
constexpr size_t kIdleOutBytes = 1024;
// Bytes read and dropped at a time (an unread body, a closing connection's input).
constexpr size_t kDropBytes = 8192;
// How long a connection closed with request bytes unread keeps reading (and dropping) them,
// so that the client reads the answer instead of a reset.
constexpr auto kLingerTime = std::chrono::seconds(1);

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

using platform::ListHasToken;

void AppendStatusLine(std::string& out, int code) {
  out += "HTTP/1.1 ";
  char num[8];
  auto [end, ec] = std::to_chars(num, num + sizeof(num), code);
  out.append(num, end);
  out.push_back(' ');
  std::string_view text = StatusText(code);
  if (text.empty()) {
    out += "status code ";
    out.append(num, end);
  } else {
    out += text;
  }
  out += "\r\n";
}

// Parses a request straight into a Request: no field container of its own, so nothing in a
// client's head can make it throw. Body bytes go to the sink the reader set.
class RequestParser final : public http::basic_parser<true> {
 public:
  Request* req = nullptr;
  int hosts = 0;
  // A field of the head or of the trailer was over the size a field may have: the parser
  // stopped with header_limit.
  bool field_too_large = false;

  // The body sink: a caller's buffer, or a string that takes everything (up to a limit).
  char* sink = nullptr;
  size_t sink_room = 0;
  std::string* sink_all = nullptr;
  size_t sink_limit = SIZE_MAX;
  size_t got = 0;
  bool over_limit = false;

  void SetSink(char* buf, size_t n) {
    sink = buf;
    sink_room = n;
    sink_all = nullptr;
    got = 0;
  }
  void SetSinkAll(std::string* all, size_t limit) {
    sink = nullptr;
    sink_room = 0;
    sink_all = all;
    sink_limit = limit;
    got = 0;
  }
  void ClearSink() {
    sink = nullptr;
    sink_room = 0;
    sink_all = nullptr;
  }

 private:
  void on_request_impl(http::verb, beast::string_view method, beast::string_view target,
                       int version, beast::error_code&) override {
    req->method.assign(method.data(), method.size());
    req->request_uri.assign(target.data(), target.size());
    req->proto_major = version / 10;
    req->proto_minor = version % 10;
  }
  void on_response_impl(int, beast::string_view, int, beast::error_code&) override {}
  void on_field_impl(http::field, beast::string_view name, beast::string_view value,
                     beast::error_code& ec) override {
    std::string_view n(name.data(), name.size());
    std::string_view v(value.data(), value.size());
    if (FieldTooLarge(n, v)) {
      field_too_large = true;
      ec = http::error::header_limit;
      return;
    }
    if (is_header_done()) return;  // trailer fields are read and dropped
    if (AsciiIEquals(n, "Host")) {
      hosts++;
      req->host.assign(v);
      return;
    }
    req->header.Add(n, std::string(v));
  }
  void on_header_impl(beast::error_code&) override {}
  void on_body_init_impl(const boost::optional<std::uint64_t>&, beast::error_code&) override {}
  size_t on_body_impl(beast::string_view body, beast::error_code& ec) override {
    return take(body, ec);
  }
  void on_chunk_header_impl(std::uint64_t, beast::string_view, beast::error_code&) override {}
  size_t on_chunk_body_impl(std::uint64_t, beast::string_view body,
                            beast::error_code& ec) override {
    return take(body, ec);
  }
  void on_finish_impl(beast::error_code&) override {}

  size_t take(beast::string_view body, beast::error_code& ec) {
    if (sink_all != nullptr) {
      if (sink_all->size() + body.size() > sink_limit) {
        over_limit = true;
        ec = http::error::body_limit;
        return 0;
      }
      sink_all->append(body.data(), body.size());
      got += body.size();
      return body.size();
    }
    size_t k = std::min(body.size(), sink_room - got);
    if (k > 0) std::memcpy(sink + got, body.data(), k);
    got += k;
    if (k < body.size()) ec = http::error::need_buffer;
    return k;
  }
};

// A plain TCP connection: non-blocking attempts, readiness waits only when they would block.
struct PlainStream {
  static constexpr bool kTLS = false;
  explicit PlainStream(io::TcpSocket s) : socket(std::move(s)) {
    io::error_code ec;
    socket.non_blocking(true, ec);
  }
  io::TcpSocket& lowest() { return socket; }
  io::TcpSocket socket;
};

// TLS: Asio's stream does the record layer.
struct TLSStreamRef {
  static constexpr bool kTLS = true;
  explicit TLSStreamRef(std::unique_ptr<TLSStream> s) : stream(std::move(s)) {}
  io::TcpSocket& lowest() { return stream->next_layer(); }
  std::unique_ptr<TLSStream> stream;
};

// A connection taken over by a handler.
template <class S>
class HijackedConn final : public Conn {
 public:
  HijackedConn(S stream, std::string remote, std::string local)
      : s_(std::move(stream)), remote_(std::move(remote)), local_(std::move(local)) {}
  ~HijackedConn() override { Close(); }

  Task<Result<size_t>> Read(char* buf, size_t n) override {
    if (closed_) co_return ErrClosed;
    io::error_code ec;
    size_t got;
    if constexpr (S::kTLS) {
      got = co_await s_.stream->async_read_some(asio::buffer(buf, n), io::use_task_ec(ec));
    } else {
      got = co_await s_.socket.async_read_some(asio::buffer(buf, n), io::use_task_ec(ec));
    }
    if (closed_) co_return ErrClosed;
    if (ec == asio::error::eof || ec == asio::ssl::error::stream_truncated ||
        ec == asio::error::connection_reset) {
      co_return size_t{0};
    }
    if (ec) co_return Error::New("read: " + ec.message());
    co_return got;
  }
  Task<Error> Write(std::string_view data) override {
    if (closed_) co_return ErrClosed;
    io::error_code ec;
    if constexpr (S::kTLS) {
      co_await asio::async_write(*s_.stream, asio::buffer(data), io::use_task_ec(ec));
    } else {
      co_await asio::async_write(s_.socket, asio::buffer(data), io::use_task_ec(ec));
    }
    if (closed_) co_return ErrClosed;
    if (ec) co_return Error::New("write: " + ec.message());
    co_return Error();
  }
  void Close() override {
    if (closed_) return;
    closed_ = true;
    io::error_code ec;
    s_.lowest().shutdown(asio::socket_base::shutdown_both, ec);
    s_.lowest().close(ec);
  }
  std::string RemoteAddr() const override { return remote_; }
  std::string LocalAddr() const override { return local_; }
  bool IsTLS() const override { return S::kTLS; }

 private:
  S s_;
  std::string remote_, local_;
  bool closed_ = false;
};

template <class S>
class H1Conn;

template <class S>
class H1Body final : public Body {
 public:
  explicit H1Body(H1Conn<S>& c) : c_(c) {}
  Task<Result<size_t>> Read(char* buf, size_t n) override {
    return c_.readBody(buf, n, nullptr, 0);
  }
  Task<Result<std::string>> ReadAll(size_t limit) override;

 private:
  H1Conn<S>& c_;
};

template <class S>
class H1Writer final : public ResponseWriter {
 public:
  H1Writer(H1Conn<S>& c, Request& r, bool expect_continue) : c_(c), r_(r) {
    expect_continue_ = expect_continue;
    head_ = r.method == "HEAD";
  }
  ~H1Writer() override;

  platform::Header& Header() override { return header_; }
  void WriteHeader(int status) override;
  Task<Result<size_t>> Write(std::string_view data) override;
  Task<Error> Flush() override;
  bool CanHijack() const override { return true; }
  Task<Result<Hijacked>> Hijack() override;
  std::shared_ptr<CloseNotifier> CloseNotify() override;
  platform::Header* Trailer() override { return &trailer_; }
  void Abort() override { aborted_ = true; }
  bool aborted() const { return aborted_; }

  // After the handler returns: completes the answer. False when the connection cannot be
  // used for another request.
  Task<bool> Finish();
  bool hijacked() const { return hijacked_; }
  bool committed() const { return committed_; }
  void ClientGone();

  // Public because H1Conn::ReadBody uses both flags to send "100 Continue" when the body is first
  // read.
  bool expect_continue_ = false;
  bool continue_sent_ = false;

 private:
  void Commit(bool final);
  // Commits the head of an answer that goes on, then the body held back so far.
  Task<Error> CommitHeld();
  Task<Error> AppendBody(std::string_view data);

  H1Conn<S>& c_;
  Request& r_;
  platform::Header header_;
  int status_ = 0;
  bool wrote_header_ = false;
  bool committed_ = false;
  bool head_ = false;
  bool body_allowed_ = true;
  bool chunked_ = false;
  bool keep_alive_ = true;
  bool close_after_ = false;
  bool has_date_ = false;
  bool hijacked_ = false;
  bool aborted_ = false;
  bool announces_trailer_ = false;  // the head names trailer fields: the body goes chunked
  int64_t declared_cl_ = -1;
  int64_t written_ = 0;
  std::string head_fields_;
  std::string body_buf_;
  platform::Header trailer_;
  std::shared_ptr<CloseNotifier> notifier_;
};

template <class S>
class H1Conn final : public TrackedConn, public std::enable_shared_from_this<H1Conn<S>> {
 public:
  H1Conn(std::shared_ptr<Server::State> st, S stream)
      : st_(std::move(st)),
        s_(std::move(stream)),
        dog_(s_.lowest().get_executor(), st_->tick),
        read_limit_(ReadBufferLimit(st_->options.max_header_bytes)) {}

  io::Executor executor() override { return s_.lowest().get_executor(); }
  void CloseNow() override { closeSocket(); }
  void BeginShutdown() override {
    shutdown_ = true;
    if (!active_) closeSocket();
  }

  // Registers the connection with its server; false when the server is closing (the
  // connection is then closed). Then Run serves it to its end, then End cleans up.
  bool Begin(const std::shared_ptr<H1Conn>& self);
  Task<void> Run(std::shared_ptr<H1Conn> self);
  void End(std::exception_ptr e);
  asio::cancellation_slot CancelSlot() { return cancel_.slot(); }

  // ---- used by the body and the writer
  Task<Result<size_t>> readBody(char* dst, size_t n, std::string* all, size_t limit);
  // Writes the pending output and then `extra`, gathered. Sets failed_ on an error.
  Task<Error> flushOut(std::string_view extra = {});
  bool ShuttingDown() const { return shutdown_ || st_->shutting_down.load(); }
  bool BodyDone() const { return parser_ == nullptr || parser_->is_done(); }
  Result<Hijacked> TakeOver();
  void StartWatch(std::shared_ptr<CloseNotifier> n);
  void StopWatch();

  std::string out_;  // answer bytes not yet written
  Error failed_;     // the write failure that ended the answer
  H1Writer<S>* writer_ = nullptr;
  bool hijacked_ = false;

 private:
  // Waits, idle, for the next request's first byte; false when the connection ends instead.
  Task<bool> waitForRequest();
  Task<bool> serveOne();
  Task<bool> dropBody();
  // Reads and drops the rest of the request body, up to the size dropBody would take.
  Task<void> readRest();
  // Answers with the refusal's plain-text error and ends the connection; the client may still
  // be sending, so its bytes are read and dropped for a while before the close.
  Task<void> refuse(const Refusal& r);
  // Reads more bytes into the read buffer; false at the end of the stream or on an error.
  // `idle`: the connection waits for a new request and gives its buffer back meanwhile.
  Task<bool> fill(bool idle, size_t want);
  Task<Error> writeAll(std::string_view a, std::string_view b);
  Task<void> writeSimpleError(int code, std::string_view detail);
  Task<void> linger();
  void closeSocket() {
    closed_ = true;
    io::error_code ec;
    s_.lowest().close(ec);
  }
  void checkGone();
  Error readError(std::string_view what) const;

  std::shared_ptr<Server::State> st_;
  S s_;
  io::Watchdog dog_;
  beast::flat_buffer buf_;
  const size_t read_limit_;
  std::string remote_;  // the client's address, read once
  RequestParser* parser_ = nullptr;
  asio::cancellation_signal cancel_;  // the handler's task, when its client went away
  bool active_ = false;
  bool shutdown_ = false;
  bool closed_ = false;
  bool timed_out_ = false;
  bool client_gone_ = false;      // the handler's task was cancelled for it
  bool drained_ = false;          // the last read took all the socket had
  bool trailer_refused_ = false;  // a trailer field of the body was over the field size
  io::error_code read_ec_;        // why the last fill failed

  // Watching for the client going away while a handler runs.
  std::shared_ptr<CloseNotifier> watched_;
  asio::cancellation_signal watch_cancel_;
  uint64_t watch_generation_ = 0;
  bool watching_ = false;
};

// ---------------------------------------------------------------------------- body

template <class S>
Task<Result<std::string>> H1Body<S>::ReadAll(size_t limit) {
  std::string out;
  Result<size_t> r = co_await c_.readBody(nullptr, 0, &out, limit);
  if (!r.ok()) co_return r.error();
  co_return out;
}

template <class S>
Error H1Conn<S>::readError(std::string_view what) const {
  if (read_ec_ == asio::error::eof || read_ec_ == asio::ssl::error::stream_truncated || !read_ec_) {
    return Error::New("unexpected EOF");
  }
  return Error::New("http: reading request body: " + std::string(what.empty() ? "" : what) +
                    read_ec_.message());
}

template <class S>
Task<Result<size_t>> H1Conn<S>::readBody(char* dst, size_t n, std::string* all, size_t limit) {
  if (hijacked_) co_return ErrHijacked;
  RequestParser* p = parser_;
  if (p == nullptr || p->is_done()) co_return size_t{0};
  if (all == nullptr && n == 0) co_return size_t{0};
  H1Writer<S>* w = writer_;
  if (w != nullptr && w->expect_continue_ && !w->continue_sent_) {
    w->continue_sent_ = true;
    if (!w->committed()) out_ += "HTTP/1.1 100 Continue\r\n\r\n";
  }
  // Whatever the answer already holds (the "100 Continue", an informational head) goes out
  // before the body is waited for: the client may wait for it.
  if (!out_.empty()) {
    Error flushed = co_await flushOut();
    if (flushed) co_return flushed;
  }
  p->eager(true);
  if (all != nullptr) {
    // A declared length sizes the string up front, within reason: the client's number alone
    // must not make the proxy reserve memory.
    if (p->content_length() && *p->content_length() <= limit) {
      all->reserve(static_cast<size_t>(std::min<uint64_t>(*p->content_length(), 1u << 20)));
    }
    p->SetSinkAll(all, limit);
  } else {
    p->SetSink(dst, n);
  }
  struct ClearSink {
    RequestParser* p;
    ~ClearSink() { p->ClearSink(); }
  } clear{p};
  for (;;) {
    if (p->is_done()) co_return p->got;
    if (all == nullptr && p->got > 0) co_return p->got;
    if (buf_.size() > 0) {
      beast::error_code ec;
      size_t used = p->put(buf_.data(), ec);
      buf_.consume(used);
      if (ec == http::error::need_buffer) co_return p->got;  // the caller's buffer is full
      if (ec == http::error::body_limit && p->over_limit) {
        co_return Error::New("http: request body too large");
      }
      if (ec == http::error::header_limit && p->field_too_large) {
        trailer_refused_ = true;
        co_return Error::New("http: request trailer field too large");
      }
      if (ec && ec != http::error::need_more) {
        if (w != nullptr) w->ClientGone();
        co_return Error::New("http: reading request body: " + ec.message());
      }
      if (!ec) continue;
      if (buf_.size() >= read_limit_) {
        co_return Error::New("http: reading request body: line too long");
      }
    }
    dog_.StampIn(st_->options.read_stall_timeout);
    bool ok = co_await fill(false, kBodyReadBytes);
    dog_.Clear();
    if (!ok) {
      if (w != nullptr) w->ClientGone();
      co_return readError("");
    }
  }
}

// ---------------------------------------------------------------------------- writer

template <class S>
H1Writer<S>::~H1Writer() {
  c_.StopWatch();
}

template <class S>
void H1Writer<S>::ClientGone() {
  if (notifier_) notifier_->Fire();
}

template <class S>
std::shared_ptr<CloseNotifier> H1Writer<S>::CloseNotify() {
  if (!notifier_) {
    notifier_ = std::make_shared<CloseNotifier>();
    if (c_.failed_ || hijacked_) {
      notifier_->Fire();
    } else {
      c_.StartWatch(notifier_);
    }
  }
  return notifier_;
}

template <class S>
void H1Writer<S>::WriteHeader(int code) {
  if (hijacked_ || wrote_header_) return;
  if (code < 100 || code > 999) code = 500;
  if (code >= 100 && code < 200 && code != 101) {
    // An informational answer goes out before the final one.
    if (!r_.ProtoAtLeast(1, 1) || c_.failed_) return;
    if (code == 100) {
      if (continue_sent_) return;
      continue_sent_ = true;
    }
    std::string& s = c_.out_;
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
    return;
  }
  wrote_header_ = true;
  status_ = code;
  body_allowed_ = !(code == 204 || code == 304 || code == 101);
  if (header_.Has("Content-Length"))
    declared_cl_ = ParseContentLength(header_.Get("Content-Length"));
  for (const std::string& v : header_.Values("Connection"))
    if (ListHasToken(v, "close")) close_after_ = true;
  has_date_ = header_.Has("Date");
  announces_trailer_ = header_.Has("Trailer") && r_.ProtoAtLeast(1, 1);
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

template <class S>
void H1Writer<S>::Commit(bool final) {
  committed_ = true;
  std::string framing;
  if (!body_allowed_) {
    if (declared_cl_ >= 0 && status_ == 304) {
      framing = "Content-Length: " + std::to_string(declared_cl_) + "\r\n";
    }
  } else if (head_) {
    if (declared_cl_ >= 0)
      framing = "Content-Length: " + std::to_string(declared_cl_) + "\r\n";
    else if (final && written_ > 0)
      framing = "Content-Length: " + std::to_string(written_) + "\r\n";
  } else if (declared_cl_ >= 0) {
    framing = "Content-Length: " + std::to_string(declared_cl_) + "\r\n";
  } else if (final && !announces_trailer_) {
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
    if (r_.content_length > kMaxPostHandlerRead) ka = false;
  }
  keep_alive_ = ka;

  std::string& out = c_.out_;
  out.reserve(out.size() + 192 + head_fields_.size() + framing.size() +
              (final ? body_buf_.size() : 0));
  AppendStatusLine(out, status_);
  out += head_fields_;
  if (!has_date_) {
    out += "Date: ";
    out += HTTPDateNow();
    out += "\r\n";
  }
  out += framing;
  if (status_ != 101) {
    if (!ka && (r_.ProtoAtLeast(1, 1) || !r_.close))
      out += "Connection: close\r\n";
    else if (ka && !r_.ProtoAtLeast(1, 1))
      out += "Connection: keep-alive\r\n";
  }
  out += "\r\n";
}

template <class S>
Task<Error> H1Writer<S>::AppendBody(std::string_view data) {
  if (data.empty()) co_return Error();
  std::string& out = c_.out_;
  if (chunked_) {
    char hex[24];
    auto [p, ec] = std::to_chars(hex, hex + sizeof(hex), data.size(), 16);
    out.append(hex, p);
    out += "\r\n";
  }
  if (data.size() >= kOutBufferLimit) {
    Error written = co_await c_.flushOut(data);
    if (written) co_return written;
  } else {
    out += data;
  }
  if (chunked_) out += "\r\n";
  if (out.size() >= kOutBufferLimit) {
    Error flushed = co_await c_.flushOut();
    if (flushed) co_return flushed;
  }
  co_return Error();
}

template <class S>
Task<Error> H1Writer<S>::CommitHeld() {
  Commit(false);
  if (body_buf_.empty()) co_return Error();
  std::string pending;
  pending.swap(body_buf_);
  co_return co_await AppendBody(pending);
}

template <class S>
Task<Result<size_t>> H1Writer<S>::Write(std::string_view data) {
  if (hijacked_) co_return ErrHijacked;
  if (!wrote_header_) WriteHeader(200);
  if (c_.failed_) co_return c_.failed_;
  if (!body_allowed_) co_return ErrBodyNotAllowed;
  if (declared_cl_ >= 0 && written_ + static_cast<int64_t>(data.size()) > declared_cl_)
    co_return ErrContentLength;
  written_ += static_cast<int64_t>(data.size());
  if (head_) co_return data.size();
  if (!committed_) {
    if (body_buf_.size() + data.size() < kBodyBufferLimit) {
      body_buf_ += data;
      co_return data.size();
    }
    Error held = co_await CommitHeld();
    if (held) co_return held;
  }
  Error appended = co_await AppendBody(data);
  if (appended) co_return appended;
  co_return data.size();
}

template <class S>
Task<Error> H1Writer<S>::Flush() {
  if (hijacked_) co_return ErrHijacked;
  if (!wrote_header_) WriteHeader(200);
  if (!committed_) {
    Error held = co_await CommitHeld();
    if (held) co_return held;
  }
  co_return co_await c_.flushOut();
}

template <class S>
Task<Result<Hijacked>> H1Writer<S>::Hijack() {
  if (hijacked_) co_return ErrHijacked;
  if (wrote_header_ && !committed_) Commit(false);
  Error flushed = co_await c_.flushOut();
  if (flushed) co_return flushed;
  c_.StopWatch();
  hijacked_ = true;
  co_return c_.TakeOver();
}

template <class S>
Task<bool> H1Writer<S>::Finish() {
  if (hijacked_) co_return false;
  if (!wrote_header_) WriteHeader(200);
  if (!committed_) {
    Commit(true);
    if (chunked_) {
      std::string held;
      held.swap(body_buf_);
      co_await AppendBody(held);
    } else if (body_allowed_ && !head_) {
      c_.out_ += body_buf_;
    }
    body_buf_.clear();
  }
  if (chunked_) {
    c_.out_ += "0\r\n";
    for (const auto& [name, values] : trailer_) {
      if (!ValidHeaderName(name) || IsConnectionSpecificHeader(name) || name == "Content-Length" ||
          name == "Trailer") {
        continue;
      }
      for (const auto& v : values) {
        c_.out_ += name;
        c_.out_ += ": ";
        AppendSanitized(c_.out_, v);
        c_.out_ += "\r\n";
      }
    }
    c_.out_ += "\r\n";
  }
  (void)co_await c_.flushOut();  // a failure is in c_.failed_
  if (c_.failed_) co_return false;
  if (declared_cl_ >= 0 && body_allowed_ && !head_ && written_ < declared_cl_) co_return false;
  co_return keep_alive_;
}

// ---------------------------------------------------------------------------- connection

template <class S>
Task<bool> H1Conn<S>::fill(bool idle, size_t want) {
  if (closed_) co_return false;
  size_t room = read_limit_ > buf_.size() ? read_limit_ - buf_.size() : 0;
  size_t n = std::min(std::max(want, buf_.capacity() - buf_.size()), room);
  if (n == 0) co_return false;
  // The last read came up short, so the socket was drained then: waiting for readiness
  // straight away saves a read that would only say "not yet" (the wait re-arms the socket, so
  // bytes that came meanwhile are not missed).
  bool wait_first = !S::kTLS && drained_;
  if (wait_first && idle) {
    // Between requests, the other connections' ready work runs first: under load the client's
    // next request has mostly come by then, and reading it straight away saves the readiness
    // wait's system calls; otherwise the read says "not yet" and the wait follows.
    co_await asio::post(s_.lowest().get_executor(), io::use_task);
    if (closed_) co_return false;
    wait_first = false;
  }
  for (;;) {
    io::error_code ec;
    size_t got = 0;
    if constexpr (S::kTLS) {
      got = co_await s_.stream->async_read_some(buf_.prepare(n), io::use_task_ec(ec));
    } else {
      if (wait_first) {
        ec = asio::error::would_block;
        wait_first = false;
      } else {
        got = s_.socket.read_some(buf_.prepare(n), ec);
      }
      if (ec == asio::error::would_block || ec == asio::error::try_again) {
        // Nothing yet: an idle connection keeps no buffer while it waits.
        if (idle && buf_.size() == 0) buf_.shrink_to_fit();
        co_await s_.socket.async_wait(asio::socket_base::wait_read, io::use_task_ec(ec));
        if (ec) {
          read_ec_ = ec;
          co_return false;
        }
        if (buf_.capacity() < kReadBufferBytes) buf_.reserve(kReadBufferBytes);
        n = std::min(std::max(want, buf_.capacity() - buf_.size()), room);
        continue;
      }
    }
    if (ec == asio::error::interrupted) continue;
    if (ec || got == 0 || closed_) {
      read_ec_ = ec ? ec : asio::error::eof;
      co_return false;
    }
    buf_.commit(got);
    drained_ = got < n;
    co_return true;
  }
}

template <class S>
Task<Error> H1Conn<S>::writeAll(std::string_view a, std::string_view b) {
  std::array<asio::const_buffer, 2> bufs{asio::buffer(a), asio::buffer(b)};
  size_t left = a.size() + b.size();
  if (left == 0) co_return Error();
  io::error_code ec;
  if constexpr (S::kTLS) {
    dog_.StampIn(st_->options.write_stall_timeout);
    co_await asio::async_write(*s_.stream, bufs, io::use_task_ec(ec));
  } else {
    for (;;) {
      size_t put = s_.socket.write_some(bufs, ec);
      if (!ec) {
        left -= put;
        if (left == 0) break;
        // Drop what went out from the front of the two pieces.
        for (auto& buf : bufs) {
          size_t k = std::min(put, buf.size());
          buf += k;
          put -= k;
        }
        continue;
      }
      if (ec == asio::error::interrupted) continue;
      if (ec != asio::error::would_block && ec != asio::error::try_again) break;
      dog_.StampIn(st_->options.write_stall_timeout);
      co_await s_.socket.async_wait(asio::socket_base::wait_write, io::use_task_ec(ec));
      if (ec) break;
    }
  }
  dog_.Clear();
  if (ec || closed_) {
    if (timed_out_) co_return Error::New("write: i/o timeout");
    co_return Error::New("write: " + (ec ? ec.message() : std::string("connection closed")));
  }
  co_return Error();
}

template <class S>
Task<Error> H1Conn<S>::flushOut(std::string_view extra) {
  if (failed_) co_return failed_;
  if (out_.empty() && extra.empty()) co_return Error();
  Error e = co_await writeAll(out_, extra);
  out_.clear();
  if (e) {
    failed_ = e;
    if (writer_ != nullptr) writer_->ClientGone();
  }
  co_return e;
}

template <class S>
Task<void> H1Conn<S>::writeSimpleError(int code, std::string_view detail) {
  std::string s;
  AppendStatusLine(s, code);
  s += "Content-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n";
  s += RefusalText(code, detail);
  out_ += s;
  (void)co_await flushOut();  // the connection closes after a refusal either way
}

template <class S>
Task<void> H1Conn<S>::refuse(const Refusal& r) {
  co_await writeSimpleError(r.status, r.detail);
  if (!failed_) co_await linger();
}

template <class S>
Result<Hijacked> H1Conn<S>::TakeOver() {
  hijacked_ = true;
  dog_.Stop();
  Hijacked h;
  auto d = buf_.data();
  h.buffered.assign(static_cast<const char*>(d.data()), d.size());
  buf_.consume(buf_.size());
  std::string local = PeerText(s_.lowest().native_handle(), true);
  h.conn = std::make_unique<HijackedConn<S>>(std::move(s_), remote_, std::move(local));
  // A taken-over connection is the handler's; Shutdown no longer waits for it.
  st_->Untrack(this);
  return h;
}

template <class S>
void H1Conn<S>::StartWatch(std::shared_ptr<CloseNotifier> n) {
  watched_ = std::move(n);
  watching_ = true;
  checkGone();
}

template <class S>
void H1Conn<S>::StopWatch() {
  if (!watching_) return;
  watching_ = false;
  ++watch_generation_;
  watch_cancel_.emit(asio::cancellation_type::terminal);
}

template <class S>
void H1Conn<S>::checkGone() {
  if (!watching_ || closed_ || hijacked_) return;
  // Only the end of the client's stream (or an error) counts: bytes of a pipelined next
  // request stay in the socket for the next read.
  pollfd p{s_.lowest().native_handle(), POLLRDHUP, 0};
  int r = ::poll(&p, 1, 0);
  if (r > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0) {
    watching_ = false;
    client_gone_ = true;
    if (watched_) watched_->Fire();
    // The handler's work for the gone client stops.
    cancel_.emit(asio::cancellation_type::terminal);
    return;
  }
  const uint64_t generation = ++watch_generation_;
  s_.lowest().async_wait(
      asio::socket_base::wait_read,
      asio::bind_cancellation_slot(watch_cancel_.slot(), [weak = this->weak_from_this(),
                                                          generation](const io::error_code& ec) {
        std::shared_ptr<H1Conn> self = weak.lock();
        if (!self || ec || self->watch_generation_ != generation) return;
        // A plain completion handler, outside the connection's task: what the close
        // notification's callbacks throw ends this connection here, not the worker's loop.
        try {
          self->checkGone();
        } catch (...) {
          LogEscaped(*self->st_, "http: connection failed", std::current_exception());
          self->closeSocket();
        }
      }));
}

template <class S>
Task<void> H1Conn<S>::linger() {
  // The answer went out but the client may still be sending a body we will not read:
  // closing now would make the kernel reset the connection and the client could lose the
  // answer. Stop sending, then read and drop for a short while.
  io::error_code ec;
  s_.lowest().shutdown(asio::socket_base::shutdown_send, ec);
  if (ec || closed_) co_return;
  dog_.StampIn(kLingerTime);
  std::unique_ptr<char[]> scratch(new char[kDropBytes]);
  for (;;) {
    size_t got;
    if constexpr (S::kTLS) {
      got = co_await s_.lowest().async_read_some(asio::buffer(scratch.get(), kDropBytes),
                                                 io::use_task_ec(ec));
    } else {
      got = s_.socket.read_some(asio::buffer(scratch.get(), kDropBytes), ec);
      if (ec == asio::error::would_block || ec == asio::error::try_again) {
        co_await s_.socket.async_wait(asio::socket_base::wait_read, io::use_task_ec(ec));
        if (ec) break;
        continue;
      }
    }
    if (ec || got == 0 || closed_) break;
  }
  dog_.Clear();
}

template <class S>
Task<bool> H1Conn<S>::waitForRequest() {
  active_ = false;
  parser_ = nullptr;
  if (ShuttingDown()) co_return false;
  if (buf_.size() > 0) co_return true;  // the next request of a pipelining client is here
  // Idle: the connection keeps no more than its socket, this small task and its watchdog.
  // A buffer grown by a large request or answer is given back.
  if (buf_.capacity() > kReadBufferBytes) buf_.shrink_to_fit();
  if (out_.capacity() > kIdleOutBytes) std::string().swap(out_);
  dog_.StampIn(st_->options.idle_timeout);
  co_return co_await fill(true, kReadBufferBytes);
}

template <class S>
Task<bool> H1Conn<S>::serveOne() {
  // The head must arrive within the header time-out of its first byte.
  dog_.StampIn(st_->options.header_timeout);

  Request req;
  RequestParser p;
  p.req = &req;
  p.header_limit(
      static_cast<std::uint32_t>(std::min<size_t>(st_->options.max_header_bytes, UINT32_MAX)));
  p.body_limit(boost::none);
  // The head alone first: what follows it is the body's, read only when the handler asks.
  p.eager(false);
  for (;;) {
    beast::error_code ec;
    size_t used = p.put(buf_.data(), ec);
    buf_.consume(used);
    if (ec == http::error::need_buffer) ec = {};
    if (!ec && p.is_header_done()) break;
    if (ec == http::error::need_more || (!ec && used == 0)) {
      if (buf_.size() >= read_limit_) {
        co_await refuse(kTooLarge);
        co_return false;
      }
      const bool more = co_await fill(false, kReadBufferBytes);
      if (!more) co_return false;
      continue;
    }
    if (ec == http::error::header_limit) {
      co_await refuse(kTooLarge);
      co_return false;
    }
    if (ec) {
      co_await writeSimpleError(400, "");
      co_return false;
    }
  }
  dog_.Clear();
  active_ = true;

  req.remote_addr = remote_;
  req.tls = S::kTLS;
  if (req.proto_major != 1) {
    co_await writeSimpleError(505, "unsupported protocol version");
    co_return false;
  }
  req.proto = req.proto_minor == 0 ? "HTTP/1.0" : "HTTP/1.1";
  RequestFraming framing;
  framing.host_fields = p.hosts;
  framing.chunked = p.chunked();
  framing.length_without_header = 0;
  RequestCheck check = CheckRequest(req, framing);
  if (check.refusal) {
    co_await refuse(check.refusal);
    co_return false;
  }
  req.close = !p.keep_alive();
  const bool expect_continue = check.expect_continue;
  req.SetBody(std::make_unique<H1Body<S>>(*this));
  parser_ = &p;

  bool keep = false;
  {
    H1Writer<S> w(*this, req, expect_continue);
    writer_ = &w;
    std::exception_ptr failed;
    try {
      co_await st_->handler->ServeHTTP(w, req);
    } catch (...) {
      failed = std::current_exception();
    }
    StopWatch();
    if (client_gone_) {
      // Nobody to answer, and the task is cancelled: every further wait would end at once.
      writer_ = nullptr;
      parser_ = nullptr;
      co_return false;
    }
    if (failed) {
      writer_ = nullptr;
      parser_ = nullptr;
      LogEscaped(*st_, "http: handler failed serving " + req.remote_addr, failed);
      co_return false;
    }
    if (w.hijacked()) {
      writer_ = nullptr;
      parser_ = nullptr;
      co_return false;
    }
    if (w.aborted()) {
      // What was written goes out, but never the end of the answer: the connection closes.
      (void)co_await flushOut();
      writer_ = nullptr;
      parser_ = nullptr;
      co_return false;
    }
    // A chunked body the handler left unread still ends with trailer fields that may be
    // refused: while no answer went out, read it first so that the refusal can be the answer.
    if (!w.committed() && !p.is_done() && p.chunked() && !trailer_refused_ &&
        (!w.expect_continue_ || w.continue_sent_)) {
      co_await readRest();
    }
    if (trailer_refused_) {
      writer_ = nullptr;
      parser_ = nullptr;
      // The handler's answer is dropped when none of it went out yet; otherwise the
      // connection just ends after it.
      if (!w.committed()) {
        co_await refuse(kTooLarge);
      } else {
        (void)co_await w.Finish();
      }
      co_return false;
    }
    keep = co_await w.Finish();
    writer_ = nullptr;
  }
  if (!keep) {
    bool unread = !p.is_done() && !failed_;
    parser_ = nullptr;
    if (unread) co_await linger();
    co_return false;
  }
  // Read and drop what the handler left of the body.
  bool keep_going = true;
  if (!p.is_done()) keep_going = co_await dropBody();
  parser_ = nullptr;
  co_return keep_going;
}

template <class S>
Task<void> H1Conn<S>::readRest() {
  std::unique_ptr<char[]> scratch(new char[kDropBytes]);
  int64_t dropped = 0;
  while (!parser_->is_done() && dropped <= kMaxPostHandlerRead) {
    Result<size_t> r = co_await readBody(scratch.get(), kDropBytes, nullptr, 0);
    if (!r.ok() || *r == 0) co_return;
    dropped += static_cast<int64_t>(*r);
  }
}

template <class S>
Task<bool> H1Conn<S>::dropBody() {
  std::unique_ptr<char[]> scratch(new char[kDropBytes]);
  int64_t dropped = 0;
  while (!parser_->is_done()) {
    Result<size_t> r = co_await readBody(scratch.get(), kDropBytes, nullptr, 0);
    if (!r.ok() || *r == 0) co_return false;
    dropped += static_cast<int64_t>(*r);
    if (dropped > kMaxPostHandlerRead) co_return false;
  }
  co_return true;
}

template <class S>
bool H1Conn<S>::Begin(const std::shared_ptr<H1Conn>& self) {
  dog_.Bind(this->weak_from_this(), [](void* c) {
    auto* conn = static_cast<H1Conn*>(c);
    conn->timed_out_ = true;
    conn->closeSocket();
  });
  if (!st_->Track(self)) {
    closeSocket();
    return false;
  }
  if (buf_.capacity() < kReadBufferBytes) buf_.reserve(kReadBufferBytes);
  remote_ = PeerText(s_.lowest().native_handle(), false);
  return true;
}

// The task that stays suspended while the connection is idle: kept to the loop alone, so that
// its frame stays small (set-up and clean-up are Begin and End, outside it).
template <class S>
Task<void> H1Conn<S>::Run(std::shared_ptr<H1Conn> self) {
  bool more = self != nullptr;
  while (more) {
    more = co_await waitForRequest();
    if (more) more = co_await serveOne();
  }
}

template <class S>
void H1Conn<S>::End(std::exception_ptr e) {
  if (e) LogEscaped(*st_, "http: connection failed", e);
  dog_.Stop();
  if (!hijacked_) {
    closeSocket();
    st_->Untrack(this);
  }
}

template <class S>
void Start(const std::shared_ptr<Server::State>& state, S stream) {
  io::Executor ex = stream.lowest().get_executor();
  auto conn = std::make_shared<H1Conn<S>>(state, std::move(stream));
  if (!conn->Begin(conn)) return;
  asio::co_spawn(ex, conn->Run(conn),
                 asio::bind_cancellation_slot(conn->CancelSlot(), [conn](std::exception_ptr e) {
                   conn->End(std::move(e));
                 }));
}

}  // namespace

void StartHTTP1(const std::shared_ptr<Server::State>& state, io::TcpSocket socket) {
  Start(state, PlainStream(std::move(socket)));
}

void StartHTTP1(const std::shared_ptr<Server::State>& state, std::unique_ptr<TLSStream> stream) {
  Start(state, TLSStreamRef(std::move(stream)));
}

}  // namespace vorund::vorundhttp
