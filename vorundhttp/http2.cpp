// HTTP/2 over TLS. The connection's tasks own the nghttp2 session: a reader feeds it what
// arrives, a writer sends what it produces. Each request stream runs its handler as a task of
// its own on the same worker; the handler and the connection meet in the stream's buffers,
// with no lock, since everything of one connection runs on one thread.

#include <nghttp2/nghttp2.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/write.hpp>
#include <charconv>
#include <cstring>
#include <unordered_map>

#include "vorundhttp/internal.h"
#include "vorundhttp/request_check.h"

namespace vorund::vorundhttp {

namespace asio = boost::asio;

namespace {

constexpr size_t kBodyBufferLimit = 4096;       // body held before the head is committed
constexpr size_t kStreamOutLimit = 256 * 1024;  // answer bytes queued per stream before Write waits
constexpr int32_t kStreamWindow = 256 * 1024;   // request body bytes a client may send unread
constexpr int32_t kConnWindow = 4 * 1024 * 1024;
constexpr size_t kSendGather = 64 * 1024;
constexpr size_t kReadBytes = 16384;

class H2Conn;

struct H2Stream {
  H2Stream(std::shared_ptr<H2Conn> c, int32_t stream_id, io::Executor ex)
      : conn(std::move(c)), id(stream_id), readable(ex), writable(ex) {}

  std::shared_ptr<H2Conn> conn;
  int32_t id;
  Request req;
  std::string cookies;  // cookie fields, joined with "; "
  bool dispatched = false;
  // Size of the request's header list as it decodes (name + value + 32 per field, the
  // measure of the HTTP/2 header list limit); past the server's limit the stream is
  // answered 431 and further fields are not kept, so that a small compressed block that
  // decodes to a huge list costs no memory.
  size_t header_bytes = 0;
  bool header_too_large = false;
  // Host fields as the request check counts them: ":authority" is one, a "host" field with
  // the same value beside it adds none.
  int host_fields = 0;
  bool authority = false;
  bool host_matched = false;
  // A trailer field was over the size a field may have: the request is refused with 431
  // when its answer has not gone out yet.
  bool trailer_too_large = false;

  // Request body, written by the reader, read by the handler.
  std::string in;
  size_t in_off = 0;
  bool in_eof = false;
  size_t consumed = 0;           // read by the handler, not yet given back to flow control
  bool expect_continue = false;  // the client waits for "100 Continue" before the body
  bool continue_wanted = false;  // the handler began reading: send it
  bool continue_sent = false;
  io::Event readable;  // body bytes, the end of the body, or the stream's end arrived

  // Answer, written by the handler, sent by the writer.
  bool head_ready = false;
  bool head_submitted = false;
  bool no_body = false;  // end the stream with the head
  std::vector<std::pair<std::string, std::string>> head;
  std::string out;
  size_t out_off = 0;
  bool out_eof = false;
  bool deferred = false;
  io::Event writable;  // queued answer bytes went out, or the stream ended

  bool closed = false;    // the stream ended (answered, reset or connection gone)
  bool complete = false;  // the whole answer went out
  bool handler_done = false;
  bool aborted = false;  // the handler threw: the stream is reset whatever it had sent
  std::shared_ptr<CloseNotifier> notifier = std::make_shared<CloseNotifier>();
  asio::cancellation_signal cancel;  // the handler's task, when the client cancelled
  bool cancelled = false;

  void Cancel() {
    if (handler_done || cancelled) return;
    cancelled = true;
    cancel.emit(asio::cancellation_type::terminal);
  }

  void Closed() {
    closed = true;
    readable.Set();
    writable.Set();
  }
};

class H2Conn final : public TrackedConn, public std::enable_shared_from_this<H2Conn> {
 public:
  H2Conn(std::shared_ptr<Server::State> st, std::unique_ptr<TLSStream> stream)
      : st_(std::move(st)),
        stream_(std::move(stream)),
        wake_(executor()),
        dog_(executor(), st_->tick) {}
  ~H2Conn() override {
    if (session_ != nullptr) nghttp2_session_del(session_);
  }

  io::Executor executor() override { return stream_->next_layer().get_executor(); }
  void CloseNow() override {
    closeSocket();
    wake_.Set();
  }
  void BeginShutdown() override {
    shutdown_requested_ = true;
    wake_.Set();
  }

  Task<void> Run(std::shared_ptr<H2Conn> self);
  // Closes the connection and ends its open streams (Run's end, or its guard's when
  // something escaped Run). Safe to call again.
  void End() noexcept;
  // A stream has news for the writer.
  void Post(int32_t id) {
    dirty_.push_back(id);
    wake_.Set();
  }

  // Answers the stream with a refusal's plain-text error instead of a handler's answer.
  void Refuse(H2Stream* s, const Refusal& r);
  // Logs an exception that escaped the connection's code.
  void logEscaped(std::string_view where, std::exception_ptr e) noexcept {
    try {
      LogEscaped(*st_, where, e);
    } catch (...) {
    }
  }

  // Handlers still running on this connection. A client that cancels streams as fast as it
  // opens them stays under the stream limit while handlers pile up; past the limit new
  // streams are refused instead.
  uint32_t running_ = 0;
  bool dead_ = false;

 private:
  bool setup();
  Task<void> writer(std::shared_ptr<H2Conn> keep_alive);
  void handleEvents();
  void dispatch(const std::shared_ptr<H2Stream>& s);
  void submitHead(H2Stream* s);
  void closeSocket() {
    io::error_code ec;
    stream_->next_layer().close(ec);
  }
  void stampIdle() {
    if (streams_.empty()) {
      dog_.StampIn(st_->options.idle_timeout);
    } else {
      dog_.Clear();
    }
  }
  H2Stream* find(int32_t id) {
    auto it = streams_.find(id);
    return it == streams_.end() ? nullptr : it->second.get();
  }

  // Runs an nghttp2 callback's body: an exception must not unwind through the library, so it
  // is logged and the callback fails, which ends the connection.
  template <class F>
  static auto Guard(void* u, F&& f) noexcept -> decltype(f()) {
    try {
      return f();
    } catch (...) {
      auto* c = static_cast<H2Conn*>(u);
      c->dead_ = true;
      c->logEscaped("http2: connection failed", std::current_exception());
      return NGHTTP2_ERR_CALLBACK_FAILURE;
    }
  }
  static int OnBeginHeaders(nghttp2_session*, const nghttp2_frame* f, void* u);
  static int OnHeader(nghttp2_session*, const nghttp2_frame* f, const uint8_t* name, size_t namelen,
                      const uint8_t* value, size_t valuelen, uint8_t flags, void* u);
  static int OnFrameRecv(nghttp2_session*, const nghttp2_frame* f, void* u);
  static int OnDataChunk(nghttp2_session*, uint8_t flags, int32_t id, const uint8_t* data,
                         size_t len, void* u);
  static int OnStreamClose(nghttp2_session*, int32_t id, uint32_t error_code, void* u);
  static ssize_t ReadData(nghttp2_session*, int32_t id, uint8_t* buf, size_t length,
                          uint32_t* flags, nghttp2_data_source* src, void* u);

  std::shared_ptr<Server::State> st_;
  std::unique_ptr<TLSStream> stream_;
  io::Event wake_;  // the writer has something to do
  io::Watchdog dog_;
  nghttp2_session* session_ = nullptr;
  std::unordered_map<int32_t, std::shared_ptr<H2Stream>> streams_;
  std::vector<int32_t> dirty_;  // streams with news for the writer
  std::string remote_;
  bool goaway_sent_ = false;
  bool shutdown_requested_ = false;
  bool writer_done_ = false;
  io::Event writer_ended_{executor()};
};

class H2Body final : public Body {
 public:
  explicit H2Body(H2Stream* s) : s_(s) {}
  Task<Result<size_t>> Read(char* buf, size_t n) override {
    if (n == 0) co_return size_t{0};
    if (s_->expect_continue && !s_->continue_wanted && !s_->in_eof) {
      s_->continue_wanted = true;
      s_->conn->Post(s_->id);
    }
    while (s_->in_off == s_->in.size() && !s_->in_eof && !s_->closed) {
      co_await s_->readable.Wait();
    }
    if (s_->in_off < s_->in.size()) {
      size_t k = std::min(n, s_->in.size() - s_->in_off);
      std::memcpy(buf, s_->in.data() + s_->in_off, k);
      s_->in_off += k;
      if (s_->in_off == s_->in.size()) {
        s_->in.clear();
        s_->in_off = 0;
      }
      s_->consumed += k;
      s_->conn->Post(s_->id);
      co_return k;
    }
    if (s_->in_eof) {
      if (s_->trailer_too_large) co_return Error::New("http2: request trailer field too large");
      co_return size_t{0};
    }
    co_return Error::Wrap("http2: reading request body", ErrRequestGone);
  }

 private:
  H2Stream* s_;
};

class H2Writer final : public ResponseWriter {
 public:
  explicit H2Writer(H2Stream* s) : s_(s) { head_req_ = s->req.method == "HEAD"; }

  platform::Header& Header() override { return header_; }
  void WriteHeader(int code) override {
    if (wrote_header_) return;
    if (code < 100 || code > 999) code = 500;
    if (code >= 100 && code < 200) return;  // informational answers are not sent over HTTP/2
    wrote_header_ = true;
    status_ = code;
    body_allowed_ = !(code == 204 || code == 304);
    if (header_.Has("Content-Length"))
      declared_cl_ = ParseContentLength(header_.Get("Content-Length"));
    head_.clear();
    head_.emplace_back(":status", std::to_string(code));
    bool has_date = false;
    for (const auto& [name, values] : header_) {
      if (IsConnectionSpecificHeader(name) || name == "Content-Length") continue;
      if (!ValidHeaderName(name)) continue;
      if (name == "Date") has_date = true;
      std::string lname = AsciiLower(name);
      for (const auto& v : values) {
        std::string val;
        AppendSanitized(val, v);
        head_.emplace_back(lname, std::move(val));
      }
    }
    if (!has_date) head_.emplace_back("date", HTTPDateNow());
  }

  Task<Result<size_t>> Write(std::string_view data) override {
    if (!wrote_header_) WriteHeader(200);
    if (!body_allowed_) co_return ErrBodyNotAllowed;
    if (declared_cl_ >= 0 && written_ + static_cast<int64_t>(data.size()) > declared_cl_)
      co_return ErrContentLength;
    if (s_->closed) co_return Error::Wrap("http2: write", ErrRequestGone);
    written_ += static_cast<int64_t>(data.size());
    if (head_req_) co_return data.size();
    if (!committed_) {
      body_.append(data);
      if (body_.size() >= kBodyBufferLimit) Commit(false);
      co_return data.size();
    }
    Error pushed = co_await Push(data, false);
    if (pushed) co_return pushed;
    co_return data.size();
  }

  Task<Error> Flush() override {
    if (!wrote_header_) WriteHeader(200);
    if (!committed_) Commit(false);
    if (s_->closed) co_return Error::Wrap("http2: flush", ErrRequestGone);
    co_return Error();
  }
  bool CanHijack() const override { return false; }
  Task<Result<Hijacked>> Hijack() override { co_return ErrNotHijackable; }
  std::shared_ptr<CloseNotifier> CloseNotify() override { return s_->notifier; }
  void Abort() override { aborted_ = true; }
  bool aborted() const { return aborted_; }

  bool committed() const { return committed_; }

  Task<void> Finish() {
    if (!wrote_header_) WriteHeader(200);
    if (!committed_) {
      Commit(true);
      co_return;
    }
    // A stream whose end cannot be sent has been reset or its connection has failed; the
    // connection's own reader and writer deal with that.
    (void)co_await Push("", true);
  }

 private:
  void Commit(bool final) {
    committed_ = true;
    bool no_body = !body_allowed_ || head_req_;
    if (declared_cl_ >= 0 && (body_allowed_ || status_ == 304))
      head_.emplace_back("content-length", std::to_string(declared_cl_));
    else if (final && body_allowed_ && !head_req_)
      head_.emplace_back("content-length", std::to_string(body_.size()));
    else if (final && head_req_ && written_ > 0)
      head_.emplace_back("content-length", std::to_string(written_));
    if (final && body_.empty()) no_body = true;
    s_->head = std::move(head_);
    s_->head_ready = true;
    s_->no_body = no_body;
    if (!no_body) {
      s_->out.append(body_);
      if (final) s_->out_eof = true;
    }
    body_.clear();
    s_->conn->Post(s_->id);
  }

  Task<Error> Push(std::string_view data, bool eof) {
    if (!head_req_ && body_allowed_) {
      while (s_->out.size() - s_->out_off >= kStreamOutLimit && !s_->closed) {
        co_await s_->writable.Wait();
      }
      if (s_->closed) co_return Error::Wrap("http2: write", ErrRequestGone);
      s_->out.append(data);
    }
    if (eof) s_->out_eof = true;
    s_->conn->Post(s_->id);
    co_return Error();
  }

  H2Stream* s_;
  platform::Header header_;
  std::vector<std::pair<std::string, std::string>> head_;
  std::string body_;
  int status_ = 0;
  bool wrote_header_ = false;
  bool committed_ = false;
  bool body_allowed_ = true;
  bool head_req_ = false;
  bool aborted_ = false;
  int64_t declared_cl_ = -1;
  int64_t written_ = 0;
};

Task<void> RunStream(std::shared_ptr<Server::State> st, std::shared_ptr<H2Stream> stream) {
  H2Writer w(stream.get());
  std::exception_ptr failed;
  try {
    co_await st->handler->ServeHTTP(w, stream->req);
    if (stream->trailer_too_large && !w.committed() && !stream->closed) {
      // The handler's answer, none of which went out, gives way to the refusal.
      stream->conn->Refuse(stream.get(), Refusal{431, ""});
    } else if (!w.aborted()) {
      co_await w.Finish();
    }
  } catch (...) {
    failed = std::current_exception();
  }
  if (failed || w.aborted()) {
    // A handler ended by its client's cancel is no failure worth a line.
    if (failed && !stream->cancelled) {
      LogEscaped(*st, "http2: handler failed serving " + stream->req.remote_addr, failed);
    }
    stream->closed = true;  // the writer resets the stream
    stream->aborted = true;
  }
  stream->handler_done = true;
  stream->conn->running_--;
  stream->conn->Post(stream->id);
}

int H2Conn::OnBeginHeaders(nghttp2_session* session, const nghttp2_frame* f, void* u) {
  auto* c = static_cast<H2Conn*>(u);
  if (f->hd.type != NGHTTP2_HEADERS || f->headers.cat != NGHTTP2_HCAT_REQUEST) return 0;
  auto s = std::make_shared<H2Stream>(c->shared_from_this(), f->hd.stream_id, c->executor());
  s->req.proto = "HTTP/2.0";
  s->req.proto_major = 2;
  s->req.proto_minor = 0;
  s->req.tls = true;
  s->req.remote_addr = c->remote_;
  c->streams_[s->id] = s;
  c->stampIdle();
  nghttp2_session_set_stream_user_data(session, s->id, s.get());
  return 0;
}

int H2Conn::OnHeader(nghttp2_session*, const nghttp2_frame* f, const uint8_t* name, size_t namelen,
                     const uint8_t* value, size_t valuelen, uint8_t, void* u) {
  auto* c = static_cast<H2Conn*>(u);
  if (f->hd.type != NGHTTP2_HEADERS) return 0;
  H2Stream* s = c->find(f->hd.stream_id);
  if (s == nullptr) return 0;
  std::string_view n(reinterpret_cast<const char*>(name), namelen);
  std::string_view v(reinterpret_cast<const char*>(value), valuelen);
  if (f->headers.cat != NGHTTP2_HCAT_REQUEST) {
    // Trailer fields are dropped, but they are held to the size of a field as the head is.
    if (s->dispatched && FieldTooLarge(n, v)) s->trailer_too_large = true;
    return 0;
  }
  if (s->header_too_large) return 0;
  s->header_bytes += namelen + valuelen + 32;
  if (s->header_bytes > c->st_->options.max_header_bytes || FieldTooLarge(n, v)) {
    s->header_too_large = true;
    s->req.header = platform::Header();
    s->cookies.clear();
    return 0;
  }
  Request& r = s->req;
  if (n == ":method") {
    r.method = std::string(v);
  } else if (n == ":path") {
    r.request_uri = std::string(v);
  } else if (n == ":scheme") {
    r.url.scheme = std::string(v);
  } else if (n == ":authority") {
    r.host = std::string(v);
    s->authority = true;
    s->host_fields++;
  } else if (n == "host") {
    if (s->authority && !s->host_matched && v == r.host) {
      s->host_matched = true;
    } else {
      if (s->host_fields == 0) r.host = std::string(v);
      s->host_fields++;
    }
  } else if (n == "cookie") {
    if (!s->cookies.empty()) s->cookies += "; ";
    s->cookies.append(v);
  } else if (!n.empty() && n[0] != ':') {
    r.header.Add(n, std::string(v));
  }
  return 0;
}

void H2Conn::Refuse(H2Stream* s, const Refusal& r) {
  std::string text = RefusalText(r.status, r.detail);
  s->head.clear();
  s->head.emplace_back(":status", std::to_string(r.status));
  s->head.emplace_back("content-type", "text/plain; charset=utf-8");
  s->head.emplace_back("content-length", std::to_string(text.size()));
  s->head.emplace_back("date", HTTPDateNow());
  s->out = std::move(text);
  s->out_off = 0;
  s->out_eof = true;
  s->no_body = false;
  s->head_ready = true;
  Post(s->id);
}

void H2Conn::dispatch(const std::shared_ptr<H2Stream>& s) {
  Request& r = s->req;
  s->dispatched = true;
  Refusal refusal;
  RequestCheck check;
  if (s->header_too_large) {
    refusal = Refusal{431, ""};
  } else {
    if (!s->cookies.empty()) r.header.Set("Cookie", s->cookies);
    // CONNECT names its destination in ":authority" and has no ":path".
    if (r.method == "CONNECT") r.request_uri = r.host;
    RequestFraming framing;
    framing.host_fields = s->host_fields;
    framing.length_without_header = s->in_eof ? 0 : -1;
    check = CheckRequest(r, framing);
    refusal = check.refusal;
  }
  if (refusal) {
    // No handler runs; request body bytes are handed straight back to flow control.
    s->handler_done = true;
    Refuse(s.get(), refusal);
    return;
  }
  if (r.method != "CONNECT") {
    r.url.scheme.clear();
    r.url.host.clear();
  }
  s->expect_continue = check.expect_continue;
  r.SetBody(std::make_unique<H2Body>(s.get()));
  if (running_ >= st_->options.max_concurrent_streams) {
    nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, s->id, NGHTTP2_REFUSED_STREAM);
    return;
  }
  running_++;
  asio::co_spawn(executor(), RunStream(st_, s),
                 asio::bind_cancellation_slot(s->cancel.slot(), [s](std::exception_ptr) {}));
}

int H2Conn::OnFrameRecv(nghttp2_session*, const nghttp2_frame* f, void* u) {
  auto* c = static_cast<H2Conn*>(u);
  if (f->hd.type != NGHTTP2_HEADERS && f->hd.type != NGHTTP2_DATA) return 0;
  auto it = c->streams_.find(f->hd.stream_id);
  if (it == c->streams_.end()) return 0;
  std::shared_ptr<H2Stream> s = it->second;
  if (f->hd.flags & NGHTTP2_FLAG_END_STREAM) {
    s->in_eof = true;
    s->readable.Set();
  }
  if (f->hd.type == NGHTTP2_HEADERS && f->headers.cat == NGHTTP2_HCAT_REQUEST && !s->dispatched)
    c->dispatch(s);
  return 0;
}

int H2Conn::OnDataChunk(nghttp2_session* session, uint8_t, int32_t id, const uint8_t* data,
                        size_t len, void* u) {
  auto* c = static_cast<H2Conn*>(u);
  H2Stream* s = c->find(id);
  bool keep = false;
  if (s != nullptr && !s->handler_done && !s->closed) {
    s->in.append(reinterpret_cast<const char*>(data), len);
    s->readable.Set();
    keep = true;
  }
  // Bytes nobody will read go straight back to flow control.
  if (!keep) nghttp2_session_consume(session, id, len);
  return 0;
}

int H2Conn::OnStreamClose(nghttp2_session* session, int32_t id, uint32_t error_code, void* u) {
  auto* c = static_cast<H2Conn*>(u);
  auto it = c->streams_.find(id);
  if (it == c->streams_.end()) return 0;
  std::shared_ptr<H2Stream> s = it->second;
  c->streams_.erase(it);
  c->stampIdle();
  // Bytes the handler read but the writer has not yet given back count too: the stream's
  // window goes with it, the connection's must not shrink for good.
  size_t unread = s->in.size() - s->in_off + s->consumed;
  s->consumed = 0;
  s->in.clear();
  s->in_off = 0;
  bool fire = error_code != NGHTTP2_NO_ERROR || !s->complete;
  s->Closed();
  if (unread > 0) nghttp2_session_consume_connection(session, unread);
  if (fire) {
    s->notifier->Fire();
    // The client cancelled the stream: the handler's work for it stops.
    s->Cancel();
  }
  return 0;
}

ssize_t H2Conn::ReadData(nghttp2_session*, int32_t, uint8_t* buf, size_t length, uint32_t* flags,
                         nghttp2_data_source* src, void*) {
  auto* s = static_cast<H2Stream*>(src->ptr);
  size_t avail = s->out.size() - s->out_off;
  size_t k = std::min(avail, length);
  if (k > 0) {
    std::memcpy(buf, s->out.data() + s->out_off, k);
    s->out_off += k;
    if (s->out_off == s->out.size()) {
      s->out.clear();
      s->out_off = 0;
    }
    s->writable.Set();
  }
  if (s->out_off == s->out.size() && s->out_eof) {
    *flags |= NGHTTP2_DATA_FLAG_EOF;
    s->complete = true;
    return static_cast<ssize_t>(k);
  }
  if (k == 0) {
    s->deferred = true;
    return NGHTTP2_ERR_DEFERRED;
  }
  return static_cast<ssize_t>(k);
}

void H2Conn::submitHead(H2Stream* s) {
  std::vector<nghttp2_nv> nva;
  nva.reserve(s->head.size());
  for (auto& [n, v] : s->head) {
    nva.push_back(nghttp2_nv{reinterpret_cast<uint8_t*>(n.data()),
                             reinterpret_cast<uint8_t*>(v.data()), n.size(), v.size(),
                             NGHTTP2_NV_FLAG_NONE});
  }
  s->head_submitted = true;
  if (s->no_body) {
    s->complete = true;
    nghttp2_submit_response(session_, s->id, nva.data(), nva.size(), nullptr);
    return;
  }
  nghttp2_data_provider prd;
  prd.source.ptr = s;
  prd.read_callback = ReadData;
  nghttp2_submit_response(session_, s->id, nva.data(), nva.size(), &prd);
}

void H2Conn::handleEvents() {
  std::vector<int32_t> ids;
  ids.swap(dirty_);
  for (int32_t id : ids) {
    H2Stream* s = find(id);
    if (s == nullptr) continue;
    size_t consumed = s->consumed;
    s->consumed = 0;
    bool submit = s->head_ready && !s->head_submitted && !s->aborted;
    bool resume = false;
    if (s->head_submitted && s->deferred && (s->out_off < s->out.size() || s->out_eof)) {
      s->deferred = false;
      resume = true;
    }
    // The handler threw (before or after its head went out): the answer is incomplete.
    bool reset = s->handler_done && (!s->head_ready || s->aborted);
    bool send_continue = false;
    if (s->continue_wanted && !s->continue_sent && !s->head_submitted && !s->head_ready) {
      s->continue_sent = true;
      send_continue = true;
    }
    if (s->handler_done && !s->in_eof) {
      // The handler is done with the body: what arrives from now on is dropped.
      consumed += s->in.size() - s->in_off;
      s->in.clear();
      s->in_off = 0;
    }
    if (consumed > 0) nghttp2_session_consume(session_, id, consumed);
    if (send_continue) {
      static const char kStatus[] = ":status", k100[] = "100";
      nghttp2_nv nv{reinterpret_cast<uint8_t*>(const_cast<char*>(kStatus)),
                    reinterpret_cast<uint8_t*>(const_cast<char*>(k100)), 7, 3,
                    NGHTTP2_NV_FLAG_NONE};
      nghttp2_submit_headers(session_, NGHTTP2_FLAG_NONE, id, nullptr, &nv, 1, nullptr);
    }
    if (submit) submitHead(s);
    if (resume) nghttp2_session_resume_data(session_, id);
    if (reset) nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, id, NGHTTP2_INTERNAL_ERROR);
  }
  if (shutdown_requested_ && !goaway_sent_) {
    goaway_sent_ = true;
    nghttp2_submit_goaway(session_, NGHTTP2_FLAG_NONE,
                          nghttp2_session_get_last_proc_stream_id(session_), NGHTTP2_NO_ERROR,
                          nullptr, 0);
  }
}

bool H2Conn::setup() {
  nghttp2_session_callbacks* cbs;
  nghttp2_session_callbacks_new(&cbs);
  nghttp2_session_callbacks_set_on_begin_headers_callback(
      cbs, [](nghttp2_session* ss, const nghttp2_frame* f, void* u) {
        return Guard(u, [&] { return OnBeginHeaders(ss, f, u); });
      });
  nghttp2_session_callbacks_set_on_header_callback(
      cbs, [](nghttp2_session* ss, const nghttp2_frame* f, const uint8_t* name, size_t namelen,
              const uint8_t* value, size_t valuelen, uint8_t flags, void* u) {
        return Guard(u, [&] { return OnHeader(ss, f, name, namelen, value, valuelen, flags, u); });
      });
  nghttp2_session_callbacks_set_on_frame_recv_callback(
      cbs, [](nghttp2_session* ss, const nghttp2_frame* f, void* u) {
        return Guard(u, [&] { return OnFrameRecv(ss, f, u); });
      });
  nghttp2_session_callbacks_set_on_data_chunk_recv_callback(
      cbs,
      [](nghttp2_session* ss, uint8_t flags, int32_t id, const uint8_t* data, size_t len, void* u) {
        return Guard(u, [&] { return OnDataChunk(ss, flags, id, data, len, u); });
      });
  nghttp2_session_callbacks_set_on_stream_close_callback(
      cbs, [](nghttp2_session* ss, int32_t id, uint32_t error_code, void* u) {
        return Guard(u, [&] { return OnStreamClose(ss, id, error_code, u); });
      });
  nghttp2_option* opt;
  nghttp2_option_new(&opt);
  nghttp2_option_set_no_auto_window_update(opt, 1);
  int rc = nghttp2_session_server_new2(&session_, cbs, this, opt);
  nghttp2_option_del(opt);
  nghttp2_session_callbacks_del(cbs);
  if (rc != 0) return false;
  nghttp2_settings_entry iv[] = {
      {NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, st_->options.max_concurrent_streams},
      {NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, static_cast<uint32_t>(kStreamWindow)},
      {NGHTTP2_SETTINGS_MAX_HEADER_LIST_SIZE, static_cast<uint32_t>(st_->options.max_header_bytes)},
  };
  nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, iv, 3);
  nghttp2_session_set_local_window_size(session_, NGHTTP2_FLAG_NONE, 0, kConnWindow);
  return true;
}

Task<void> H2Conn::writer(std::shared_ptr<H2Conn> keep_alive) {
  (void)keep_alive;
  std::string outbuf;
  while (!dead_) {
    handleEvents();
    outbuf.clear();
    while (outbuf.size() < kSendGather) {
      const uint8_t* data;
      ssize_t n = nghttp2_session_mem_send(session_, &data);
      if (n < 0) {
        dead_ = true;
        break;
      }
      if (n == 0) break;
      outbuf.append(reinterpret_cast<const char*>(data), static_cast<size_t>(n));
    }
    if (dead_) break;
    if (!outbuf.empty()) {
      io::error_code ec;
      dog_.StampIn(st_->options.write_stall_timeout);
      co_await asio::async_write(*stream_, asio::buffer(outbuf), io::use_task_ec(ec));
      stampIdle();
      if (ec) break;
      continue;
    }
    if (!nghttp2_session_want_read(session_) && !nghttp2_session_want_write(session_)) break;
    if (!dirty_.empty()) continue;
    co_await wake_.Wait();
  }
  dead_ = true;
  closeSocket();
  writer_done_ = true;
  writer_ended_.Set();
}

Task<void> H2Conn::Run(std::shared_ptr<H2Conn> self) {
  dog_.Bind(weak_from_this(), [](void* c) { static_cast<H2Conn*>(c)->closeSocket(); });
  remote_ = PeerText(stream_->next_layer().native_handle(), false);
  if (!st_->Track(self)) {
    closeSocket();
    co_return;
  }
  if (setup()) {
    stampIdle();
    asio::co_spawn(executor(), writer(self), [self](std::exception_ptr e) {
      if (e) {
        LogEscaped(*self->st_, "http2: connection writer failed", e);
        self->dead_ = true;
        self->closeSocket();
        self->writer_done_ = true;
        self->writer_ended_.Set();
      }
    });
    std::vector<char> buf(kReadBytes);
    while (!dead_) {
      io::error_code ec;
      size_t n = co_await stream_->async_read_some(asio::buffer(buf), io::use_task_ec(ec));
      if (ec || n == 0) break;
      ssize_t rc = nghttp2_session_mem_recv(session_, reinterpret_cast<uint8_t*>(buf.data()), n);
      if (rc < 0) break;
      wake_.Set();
      if (!nghttp2_session_want_read(session_) && !nghttp2_session_want_write(session_)) break;
    }
    dead_ = true;
    closeSocket();
    wake_.Set();
    while (!writer_done_) co_await writer_ended_.Wait();
  }
  End();
}

void H2Conn::End() noexcept {
  dead_ = true;
  closeSocket();
  wake_.Set();
  dog_.Stop();
  // Every stream still open ends now: handlers see their writes fail and the close notification.
  // The streams hold the connection, so they are let go of whatever their callbacks do.
  std::unordered_map<int32_t, std::shared_ptr<H2Stream>> streams;
  streams.swap(streams_);
  for (auto& [id, s] : streams) {
    try {
      s->Closed();
      if (!s->complete) {
        s->notifier->Fire();
        s->Cancel();
      }
    } catch (...) {
      logEscaped("http2: connection failed", std::current_exception());
    }
  }
  st_->Untrack(this);
}

}  // namespace

void StartHTTP2(const std::shared_ptr<Server::State>& state, std::unique_ptr<TLSStream> stream) {
  io::Executor ex = stream->next_layer().get_executor();
  auto conn = std::make_shared<H2Conn>(state, std::move(stream));
  asio::co_spawn(ex, conn->Run(conn), [conn](std::exception_ptr e) {
    if (!e) return;
    conn->logEscaped("http2: connection failed", e);
    conn->End();
  });
}

}  // namespace vorund::vorundhttp
