// HTTP/2 over TLS. One thread owns the nghttp2 session and the socket; each request
// stream runs its handler on a worker thread of its own, which hands the answer back to
// the connection thread through the stream's buffers and a wake-up descriptor.

#include <nghttp2/nghttp2.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <deque>
#include <unordered_map>

#include "vorundhttp/internal.h"

namespace vorund::vorundhttp {

namespace {

// A body that stays under this size until the handler returns is sent with its exact
// content-length; at this size or above the head goes out first and the rest streams.
constexpr size_t kBodyBufferLimit = 4096;       // body held before the head is committed
constexpr size_t kStreamOutLimit = 256 * 1024;  // answer bytes queued per stream before Write waits
constexpr int32_t kStreamWindow = 256 * 1024;   // request body bytes a client may send unread
// Equal to 16 full stream windows (16 * 262144 = 4194304), so it takes that many streams with
// wholly unread bodies to stall uploads on the connection.
constexpr int32_t kConnWindow = 4 * 1024 * 1024;
// Pump stops taking frames once the buffer reaches this size, so one chunk can carry it past the
// mark.
constexpr size_t kSendGather = 64 * 1024;

const Error ErrStreamClosed = Error::New("http2: stream closed");

// State reachable from worker threads; outlives the connection thread if need be.
struct H2Shared {
  // Guards dirty and dead. It is not held together with a stream's mu: callers release the stream
  // first and then call Post, and keeping it so rules out a lock-order deadlock.
  std::mutex mu;
  // An id may appear twice, or belong to a stream that has since closed; HandleEvents copes with
  // both.
  std::vector<int32_t> dirty;  // streams with news for the connection thread
  bool dead = false;
  // Handlers still running on this connection. A client that cancels streams as fast as it
  // opens them stays under the stream limit while handlers pile up; past the limit new
  // streams are refused instead.
  std::atomic<uint32_t> running{0};
  // Non-blocking because HandleEvents reads it on every round, also when nothing was posted.
  int efd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  ~H2Shared() { ::close(efd); }

  // Queues a stream for HandleEvents. Only the post that finds the list empty writes to the
  // descriptor: three posts before the next swap cost one write, since the pending wake-up already
  // covers the later ids. Once the connection is dead a post does nothing, so late workers may
  // still call it.
  void Post(int32_t id) {
    std::lock_guard<std::mutex> lock(mu);
    if (dead) return;
    bool wake = dirty.empty();
    dirty.push_back(id);
    if (wake) {
      uint64_t one = 1;
      (void)!::write(efd, &one, sizeof(one));
    }
  }
  // Wakes the poll without naming a stream, for news kept in H2Conn's atomic flags. Those flags
  // must be set before the call, or the woken loop could miss them.
  void Wake() {
    uint64_t one = 1;
    (void)!::write(efd, &one, sizeof(one));
  }
};

// One request and its answer, shared between the connection thread's stream map and the worker's
// closure, so it lives until both let go. The request is filled in before the worker starts and
// belongs to the handler afterwards; what both threads touch later goes through mu.
struct H2Stream {
  int32_t id;
  std::shared_ptr<H2Shared> shared;
  Request req;
  std::string cookies;  // cookie fields, joined with "; "
  bool dispatched = false;

  std::mutex mu;
  // Serves both directions: a reader waiting for body bytes and a writer waiting for queue space.
  // Each wait rechecks its own condition.
  std::condition_variable cv;
  // Request body, written by the connection thread, read by the worker.
  std::string in;
  size_t in_off = 0;
  bool in_eof = false;
  // Grows as the handler reads; HandleEvents takes the sum and resets it to zero, so no byte is
  // credited twice.
  size_t consumed = 0;           // read by the handler, not yet given back to flow control
  bool expect_continue = false;  // the client waits for "100 Continue" before the body
  bool continue_wanted = false;  // the handler began reading: send it
  bool continue_sent = false;
  // Answer, written by the worker, sent by the connection thread.
  bool head_ready = false;
  bool head_submitted = false;
  bool no_body = false;  // end the stream with the head
  std::vector<std::pair<std::string, std::string>> head;
  std::string out;
  size_t out_off = 0;
  bool out_eof = false;
  // Set when ReadData found nothing to send; nghttp2 then leaves the stream alone until
  // HandleEvents resumes it.
  bool deferred = false;
  bool closed = false;    // the stream ended (answered, reset or connection gone)
  bool complete = false;  // the whole answer went out
  bool handler_done = false;
  std::shared_ptr<CloseNotifier> notifier = std::make_shared<CloseNotifier>();
};

// Blocking view of the body bytes that OnDataChunk appends. The plain pointer holds because the
// stream owns the request, which owns this body; a shared pointer here would form a cycle and leak
// the stream.
class H2Body : public Body {
 public:
  explicit H2Body(H2Stream* s) : s_(s) {}
  Result<size_t> Read(char* buf, size_t n) override {
    if (n == 0) return size_t{0};
    std::unique_lock<std::mutex> lock(s_->mu);
    // The first read is what asks for "100 Continue", so a handler that answers without reading
    // never invites the body. The flag is set under the lock, which is then dropped for the post.
    if (s_->expect_continue && !s_->continue_wanted && !s_->in_eof) {
      s_->continue_wanted = true;
      lock.unlock();
      s_->shared->Post(s_->id);
      lock.lock();
    }
    // Buffered bytes are tested before the end mark below, so a body that is already complete is
    // still delivered in full before a read returns 0.
    s_->cv.wait(lock, [&] { return s_->in_off < s_->in.size() || s_->in_eof || s_->closed; });
    if (s_->in_off < s_->in.size()) {
      size_t k = std::min(n, s_->in.size() - s_->in_off);
      std::memcpy(buf, s_->in.data() + s_->in_off, k);
      s_->in_off += k;
      if (s_->in_off == s_->in.size()) {
        s_->in.clear();
        s_->in_off = 0;
      }
      // Reporting what was read lets HandleEvents reopen the client's window; without this post an
      // upload larger than the 256 KiB stream window would stop.
      s_->consumed += k;
      lock.unlock();
      s_->shared->Post(s_->id);
      return k;
    }
    if (s_->in_eof) return size_t{0};
    // Only a closed stream gets here: the body broke off before its end, which the handler must be
    // able to tell from a normal end.
    return Error::Wrap("http2: reading request body", ErrRequestGone);
  }

 private:
  H2Stream* s_;
};

// Builds the answer on the worker thread. The head and the first body bytes are kept privately
// until Commit hands them to the stream; after that Push queues more bytes. Private fields need no
// lock, since only the worker uses them.
class H2Writer : public ResponseWriter {
 public:
  explicit H2Writer(H2Stream* s) : s_(s) { head_req_ = s->req.method == "HEAD"; }

  platform::Header& Header() override { return header_; }
  void WriteHeader(int code) override {
    if (wrote_header_) return;
    if (code < 100 || code > 999) code = 500;
    // Returning before wrote_header_ is set leaves the final status open: after WriteHeader(103) a
    // WriteHeader(200) still counts.
    if (code >= 100 && code < 200) return;  // informational answers are not sent over HTTP/2
    wrote_header_ = true;
    status_ = code;
    body_allowed_ = !(code == 204 || code == 304);
    if (header_.Has("Content-Length"))
      declared_cl_ = ParseContentLength(header_.Get("Content-Length"));
    // The headers are copied here, so changes the handler makes after WriteHeader are not sent.
    // Names are lowered because HTTP/2 requires it, and the content length is held back for
    // Commit, which knows whether the body is complete.
    head_.clear();
    head_.emplace_back(":status", std::to_string(code));
    bool has_date = false;
    for (const auto& [name, values] : header_) {
      if (IsConnectionSpecificHeader(name) || name == "Content-Length") continue;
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

  Result<size_t> Write(std::string_view data) override {
    if (!wrote_header_) WriteHeader(200);
    if (!body_allowed_) return ErrBodyNotAllowed;
    // Checked before anything is counted or stored: with a declared length of 10, writing 6 bytes
    // and then 5 makes 11, so the second write fails whole and 6 stays the count.
    if (declared_cl_ >= 0 && written_ + static_cast<int64_t>(data.size()) > declared_cl_)
      return ErrContentLength;
    if (Gone()) return Error::Wrap("http2: write", ErrRequestGone);
    written_ += static_cast<int64_t>(data.size());
    // A HEAD answer stores nothing, but the count is kept so that Commit can state the length a
    // GET would have had.
    if (head_req_) return data.size();
    if (!committed_) {
      body_.append(data);
      // For example, writes of 1000 and 3200 bytes reach 4200 and commit with the end still open,
      // so no length is added; a handler that writes 100 bytes and returns gets "content-length:
      // 100" from Finish.
      if (body_.size() >= kBodyBufferLimit) Commit(false);
      return data.size();
    }
    if (Error e = Push(data, false)) return e;
    return data.size();
  }

  Error Flush() override {
    if (!wrote_header_) WriteHeader(200);
    if (!committed_) Commit(false);
    if (Gone()) return Error::Wrap("http2: flush", ErrRequestGone);
    return Error();
  }
  bool CanHijack() const override { return false; }
  Result<Hijacked> Hijack() override { return ErrNotHijackable; }
  std::shared_ptr<CloseNotifier> CloseNotify() override { return s_->notifier; }

  // Called after the handler returns normally. It supplies a 200 if no status was set, and either
  // commits a still buffered answer as a whole or marks the end of a streamed one.
  void Finish() {
    if (!wrote_header_) WriteHeader(200);
    if (!committed_) {
      Commit(true);
      return;
    }
    Push("", true);
  }

 private:
  bool Gone() {
    std::lock_guard<std::mutex> lock(s_->mu);
    return s_->closed;
  }

  // Hands the head and buffered body to the connection thread; runs once per answer. With final
  // set the answer is complete. A declared length wins, and is also kept for 304, which has no
  // body; otherwise a length is added only when the whole size is known. A HEAD handler that wrote
  // 5000 bytes gets 5000 and sends none of them.
  void Commit(bool final) {
    committed_ = true;
    bool no_body = !body_allowed_ || head_req_;
    if (declared_cl_ >= 0 && (body_allowed_ || status_ == 304))
      head_.emplace_back("content-length", std::to_string(declared_cl_));
    else if (final && body_allowed_ && !head_req_)
      head_.emplace_back("content-length", std::to_string(body_.size()));
    else if (final && head_req_ && written_ > 0)
      head_.emplace_back("content-length", std::to_string(written_));
    // An empty finished answer ends with its head, which saves an empty DATA frame.
    if (final && body_.empty()) no_body = true;
    {
      // Head, first bytes and end mark are published under one lock, so the connection thread
      // cannot see a ready head without knowing how its body goes on.
      std::lock_guard<std::mutex> lock(s_->mu);
      s_->head = std::move(head_);
      s_->head_ready = true;
      s_->no_body = no_body;
      if (!no_body) {
        s_->out.append(body_);
        if (final) s_->out_eof = true;
      }
    }
    body_.clear();
    s_->shared->Post(s_->id);
  }

  Error Push(std::string_view data, bool eof) {
    {
      std::unique_lock<std::mutex> lock(s_->mu);
      // An answer without a body has no queue to wait for. Finish gets here for one when Flush has
      // already committed the head.
      if (!head_req_ && body_allowed_) {
        // This is the back-pressure on the handler. The limit is tested before the append, not
        // after: with 262143 bytes queued, a write of 100000 passes and leaves 362143.
        s_->cv.wait(lock,
                    [&] { return s_->out.size() - s_->out_off < kStreamOutLimit || s_->closed; });
        if (s_->closed) return Error::Wrap("http2: write", ErrRequestGone);
        s_->out.append(data);
      }
      if (eof) s_->out_eof = true;
    }
    s_->shared->Post(s_->id);
    return Error();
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
  int64_t declared_cl_ = -1;
  int64_t written_ = 0;
};

// Drives one connection from Run. The nghttp2 session is not thread-safe, so it and the stream map
// are used on the connection thread only; other threads reach this object through CloseNow and
// BeginShutdown, and workers through H2Shared.
class H2Conn : public TrackedConn {
 public:
  H2Conn(std::shared_ptr<Server::State> st, std::unique_ptr<Conn> c)
      : st_(std::move(st)),
        conn_(std::move(c)),
        tls_(static_cast<TLSConn*>(conn_.get())),
        shared_(std::make_shared<H2Shared>()) {}
  ~H2Conn() override {
    if (session_ != nullptr) nghttp2_session_del(session_);
  }

  void Run();
  void CloseNow() override {
    closing_now_.store(true);
    conn_->Close();
    shared_->Wake();
  }
  void BeginShutdown() override {
    shutdown_requested_.store(true);
    shared_->Wake();
  }

 private:
  bool Setup();
  bool Pump();  // one round of sending; false on a fatal error
  bool ReadSocket();
  void HandleEvents();
  void Dispatch(const std::shared_ptr<H2Stream>& s);
  void SubmitHead(H2Stream* s);
  H2Stream* Find(int32_t id) {
    auto it = streams_.find(id);
    return it == streams_.end() ? nullptr : it->second.get();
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
  std::unique_ptr<Conn> conn_;
  TLSConn* tls_;
  std::shared_ptr<H2Shared> shared_;
  nghttp2_session* session_ = nullptr;
  std::unordered_map<int32_t, std::shared_ptr<H2Stream>> streams_;
  std::string outbuf_;
  size_t out_off_ = 0;
  bool want_pollout_ = false;
  bool goaway_sent_ = false;
  std::atomic<bool> shutdown_requested_{false};
  std::atomic<bool> closing_now_{false};
};

int H2Conn::OnBeginHeaders(nghttp2_session* session, const nghttp2_frame* f, void* u) {
  auto* c = static_cast<H2Conn*>(u);
  // Trailers also arrive as HEADERS frames but in another category, so they neither create a
  // second stream nor add to the request's headers.
  if (f->hd.type != NGHTTP2_HEADERS || f->headers.cat != NGHTTP2_HCAT_REQUEST) return 0;
  auto s = std::make_shared<H2Stream>();
  s->id = f->hd.stream_id;
  s->shared = c->shared_;
  s->req.proto = "HTTP/2.0";
  s->req.proto_major = 2;
  s->req.proto_minor = 0;
  s->req.tls = true;
  s->req.remote_addr = c->conn_->RemoteAddr();
  c->streams_[s->id] = s;
  nghttp2_session_set_stream_user_data(session, s->id, s.get());
  return 0;
}

int H2Conn::OnHeader(nghttp2_session*, const nghttp2_frame* f, const uint8_t* name, size_t namelen,
                     const uint8_t* value, size_t valuelen, uint8_t, void* u) {
  auto* c = static_cast<H2Conn*>(u);
  if (f->hd.type != NGHTTP2_HEADERS || f->headers.cat != NGHTTP2_HCAT_REQUEST) return 0;
  H2Stream* s = c->Find(f->hd.stream_id);
  if (s == nullptr) return 0;
  std::string_view n(reinterpret_cast<const char*>(name), namelen);
  std::string_view v(reinterpret_cast<const char*>(value), valuelen);
  Request& r = s->req;
  if (n == ":method") {
    r.method = std::string(v);
  } else if (n == ":path") {
    r.request_uri = std::string(v);
  } else if (n == ":scheme") {
    r.url.scheme = std::string(v);
  } else if (n == ":authority") {
    r.host = std::string(v);
  } else if (n == "host") {
    // The pseudo-header comes first and takes precedence; host only fills the gap when it is
    // absent.
    if (r.host.empty()) r.host = std::string(v);
  } else if (n == "cookie") {
    // A client may split cookies into several fields: "a=1" and "b=2" become "a=1; b=2", which
    // Dispatch stores as one Cookie header.
    if (!s->cookies.empty()) s->cookies += "; ";
    s->cookies.append(v);
  } else if (!n.empty() && n[0] != ':') {
    r.header.Add(n, std::string(v));
  }
  return 0;
}

// Completes the request from the collected fields and starts its worker. A malformed request or
// one past the handler limit is reset here, and its handler never runs.
void H2Conn::Dispatch(const std::shared_ptr<H2Stream>& s) {
  Request& r = s->req;
  if (!s->cookies.empty()) r.header.Set("Cookie", s->cookies);
  // A plain CONNECT carries no path, so "/" stands in to give the parser something valid.
  auto url = URL::ParseRequestURI(r.method == "CONNECT" ? "/" : r.request_uri);
  if (!url.ok() || r.method.empty()) {
    nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, s->id, NGHTTP2_PROTOCOL_ERROR);
    return;
  }
  r.url = std::move(*url);
  r.url.scheme.clear();
  r.url.host.clear();
  if (r.header.Has("Content-Length")) {
    r.content_length = ParseContentLength(r.header.Get("Content-Length"));
  } else {
    // OnFrameRecv sets in_eof before dispatching, so a request that ended with its headers has
    // length 0; -1 means that a body of unknown length may follow.
    r.content_length = s->in_eof ? 0 : -1;
  }
  if (r.header.Has("Expect")) {
    std::string e = AsciiLower(r.header.Get("Expect"));
    if (e == "100-continue") s->expect_continue = true;
    r.header.Del("Expect");
  }
  r.SetBody(std::make_unique<H2Body>(s.get()));
  s->dispatched = true;
  // Only this thread raises the counter and workers only lower it, so testing first and
  // incrementing later cannot overshoot the limit.
  if (shared_->running.load() >= st_->options.max_concurrent_streams) {
    nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, s->id, NGHTTP2_REFUSED_STREAM);
    return;
  }
  shared_->running++;
  // The worker captures these shared pointers and not the connection object, which may be
  // destroyed while the handler still runs.
  std::shared_ptr<Server::State> st = st_;
  std::shared_ptr<H2Stream> stream = s;
  bool ok = RunOnThread([st, stream] {
    H2Writer w(stream.get());
    try {
      st->handler->ServeHTTP(w, stream->req);
      w.Finish();
    } catch (const std::exception& e) {
      st->LogError(std::string("http2: handler failed serving ") + stream->req.remote_addr + ": " +
                   e.what());
      std::lock_guard<std::mutex> lock(stream->mu);
      stream->closed = true;  // the connection thread resets the stream
    } catch (...) {
      st->LogError("http2: handler failed serving " + stream->req.remote_addr);
      std::lock_guard<std::mutex> lock(stream->mu);
      stream->closed = true;
    }
    {
      std::lock_guard<std::mutex> lock(stream->mu);
      stream->handler_done = true;
    }
    stream->shared->running--;
    stream->shared->Post(stream->id);
  });
  if (!ok) {
    // No worker exists to lower the counter, so it is undone here.
    shared_->running--;
    nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, s->id, NGHTTP2_REFUSED_STREAM);
  }
}

int H2Conn::OnFrameRecv(nghttp2_session*, const nghttp2_frame* f, void* u) {
  auto* c = static_cast<H2Conn*>(u);
  if (f->hd.type != NGHTTP2_HEADERS && f->hd.type != NGHTTP2_DATA) return 0;
  auto it = c->streams_.find(f->hd.stream_id);
  if (it == c->streams_.end()) return 0;
  auto& s = it->second;
  // The end may come on the request headers, on a DATA frame or on trailers, and is recorded
  // before Dispatch looks at it.
  if (f->hd.flags & NGHTTP2_FLAG_END_STREAM) {
    std::lock_guard<std::mutex> lock(s->mu);
    s->in_eof = true;
    s->cv.notify_all();
  }
  if (f->hd.type == NGHTTP2_HEADERS && f->headers.cat == NGHTTP2_HCAT_REQUEST && !s->dispatched)
    c->Dispatch(s);
  return 0;
}

int H2Conn::OnDataChunk(nghttp2_session* session, uint8_t, int32_t id, const uint8_t* data,
                        size_t len, void* u) {
  auto* c = static_cast<H2Conn*>(u);
  H2Stream* s = c->Find(id);
  bool keep = false;
  if (s != nullptr) {
    std::lock_guard<std::mutex> lock(s->mu);
    // After the handler is done nothing would empty the buffer, so late bytes are not stored.
    if (!s->handler_done && !s->closed) {
      s->in.append(reinterpret_cast<const char*>(data), len);
      s->cv.notify_all();
      keep = true;
    }
  }
  // Bytes nobody will read go straight back to flow control.
  if (!keep) nghttp2_session_consume(session, id, len);
  return 0;
}

int H2Conn::OnStreamClose(nghttp2_session* session, int32_t id, uint32_t error_code, void* u) {
  auto* c = static_cast<H2Conn*>(u);
  auto it = c->streams_.find(id);
  if (it == c->streams_.end()) return 0;
  // This reference keeps the stream alive past the erase, since the map may hold the last one.
  std::shared_ptr<H2Stream> s = it->second;
  c->streams_.erase(it);
  size_t unread;
  bool fire;
  {
    std::lock_guard<std::mutex> lock(s->mu);
    s->closed = true;
    unread = s->in.size() - s->in_off;
    s->in.clear();
    s->in_off = 0;
    // A fully sent answer that closed without an error is the normal end and stays silent; a reset
    // or an unfinished answer tells the handler that the client has gone.
    fire = error_code != NGHTTP2_NO_ERROR || !s->complete;
    s->cv.notify_all();
  }
  if (unread > 0) nghttp2_session_consume_connection(session, unread);
  if (fire) s->notifier->Fire();
  return 0;
}

// Called by nghttp2, from within Pump, whenever it can send body bytes. It copies what is queued
// and wakes a writer waiting for space. With an empty queue and no end mark it defers the stream,
// because returning 0 would not tell nghttp2 to stop asking.
ssize_t H2Conn::ReadData(nghttp2_session*, int32_t, uint8_t* buf, size_t length, uint32_t* flags,
                         nghttp2_data_source* src, void*) {
  auto* s = static_cast<H2Stream*>(src->ptr);
  std::lock_guard<std::mutex> lock(s->mu);
  size_t avail = s->out.size() - s->out_off;
  size_t k = std::min(avail, length);
  if (k > 0) {
    std::memcpy(buf, s->out.data() + s->out_off, k);
    s->out_off += k;
    if (s->out_off == s->out.size()) {
      s->out.clear();
      s->out_off = 0;
    }
    s->cv.notify_all();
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

// Runs without the stream's lock: the worker does not touch the head again once head_ready is set.
// Passing no data provider makes nghttp2 end the stream with the head.
void H2Conn::SubmitHead(H2Stream* s) {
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

// Carries the workers' news into the nghttp2 session. Decisions are taken under the stream's lock
// and the nghttp2 calls follow after it is released, since ReadData takes the same lock. A
// repeated id does no harm, as the first pass clears or marks what it handled.
void H2Conn::HandleEvents() {
  // Drain the wake-up first: a post after the swap below then wakes the next poll.
  uint64_t drained;
  (void)!::read(shared_->efd, &drained, sizeof(drained));
  std::vector<int32_t> ids;
  {
    std::lock_guard<std::mutex> lock(shared_->mu);
    ids.swap(shared_->dirty);
  }
  for (int32_t id : ids) {
    H2Stream* s = Find(id);
    if (s == nullptr) continue;
    size_t consumed;
    bool submit = false, resume = false, reset = false, send_continue = false;
    {
      std::lock_guard<std::mutex> lock(s->mu);
      consumed = s->consumed;
      s->consumed = 0;
      if (s->head_ready && !s->head_submitted) submit = true;
      // The end mark alone is reason enough to resume: if all bytes went out before Finish, one
      // more ReadData call is needed to close the stream.
      if (s->head_submitted && s->deferred && (s->out_off < s->out.size() || s->out_eof)) {
        s->deferred = false;
        resume = true;
      }
      if (s->handler_done && !s->head_ready) reset = true;  // handler threw
      // Once the final head is ready an interim answer would be pointless, and after it is
      // submitted it would be out of order.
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
    }
    if (consumed > 0) nghttp2_session_consume(session_, id, consumed);
    if (send_continue) {
      static const char kStatus[] = ":status", k100[] = "100";
      nghttp2_nv nv{reinterpret_cast<uint8_t*>(const_cast<char*>(kStatus)),
                    reinterpret_cast<uint8_t*>(const_cast<char*>(k100)), 7, 3,
                    NGHTTP2_NV_FLAG_NONE};
      // Sent without the end-of-stream flag, so the final head can still follow on this stream.
      nghttp2_submit_headers(session_, NGHTTP2_FLAG_NONE, id, nullptr, &nv, 1, nullptr);
    }
    if (submit) SubmitHead(s);
    if (resume) nghttp2_session_resume_data(session_, id);
    if (reset) nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, id, NGHTTP2_INTERNAL_ERROR);
  }
  // Sent once. Streams already taken up run to their end; nghttp2 then wants neither to read nor
  // to write, and Run leaves its loop.
  if (shutdown_requested_.load() && !goaway_sent_) {
    goaway_sent_ = true;
    nghttp2_submit_goaway(session_, NGHTTP2_FLAG_NONE,
                          nghttp2_session_get_last_proc_stream_id(session_), NGHTTP2_NO_ERROR,
                          nullptr, 0);
  }
}

bool H2Conn::Setup() {
  nghttp2_session_callbacks* cbs;
  nghttp2_session_callbacks_new(&cbs);
  nghttp2_session_callbacks_set_on_begin_headers_callback(cbs, OnBeginHeaders);
  nghttp2_session_callbacks_set_on_header_callback(cbs, OnHeader);
  nghttp2_session_callbacks_set_on_frame_recv_callback(cbs, OnFrameRecv);
  nghttp2_session_callbacks_set_on_data_chunk_recv_callback(cbs, OnDataChunk);
  nghttp2_session_callbacks_set_on_stream_close_callback(cbs, OnStreamClose);
  nghttp2_option* opt;
  nghttp2_option_new(&opt);
  // nghttp2 would otherwise reopen the windows as data arrives. With this set they reopen only
  // through the consume calls, which ties the client's upload speed to the handler's reading.
  nghttp2_option_set_no_auto_window_update(opt, 1);
  int rc = nghttp2_session_server_new2(&session_, cbs, this, opt);
  // The session has its own copy of the options and callbacks by now, so both are freed whether or
  // not it could be created.
  nghttp2_option_del(opt);
  nghttp2_session_callbacks_del(cbs);
  if (rc != 0) return false;
  nghttp2_settings_entry iv[] = {
      {NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, st_->options.max_concurrent_streams},
      {NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, static_cast<uint32_t>(kStreamWindow)},
      {NGHTTP2_SETTINGS_MAX_HEADER_LIST_SIZE, static_cast<uint32_t>(st_->options.max_header_bytes)},
  };
  nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, iv, 3);
  // Stream 0 stands for the connection, whose window the settings above cannot change.
  nghttp2_session_set_local_window_size(session_, NGHTTP2_FLAG_NONE, 0, kConnWindow);
  return true;
}

// Sends until nghttp2 has nothing left or the socket is full. New frames are taken only when the
// buffer has gone out whole, so a partly written buffer is neither moved nor overtaken.
bool H2Conn::Pump() {
  want_pollout_ = false;
  for (;;) {
    if (out_off_ == outbuf_.size()) {
      outbuf_.clear();
      out_off_ = 0;
      while (outbuf_.size() < kSendGather) {
        const uint8_t* data;
        ssize_t n = nghttp2_session_mem_send(session_, &data);
        if (n < 0) return false;
        if (n == 0) break;
        // Copied at once because nghttp2 keeps this memory valid only until its next send call.
        outbuf_.append(reinterpret_cast<const char*>(data), static_cast<size_t>(n));
      }
      if (outbuf_.empty()) return true;
    }
    bool want_write = true;
    auto r = tls_->TryWrite(outbuf_.data() + out_off_, outbuf_.size() - out_off_, &want_write);
    if (!r.ok()) return false;
    if (*r == TLSConn::kWouldBlock) {
      // TLS may be waiting to read and not to write, so POLLOUT is requested only when writing is
      // what blocks; otherwise poll would return at once again and again.
      want_pollout_ = want_write;
      return true;
    }
    out_off_ += *r;
  }
}

// Reads until the connection would block, since the TLS layer can hold decrypted bytes that poll
// does not see. Feeding nghttp2 runs the receive callbacks right here. False means a read error,
// the peer's close or a fatal session error.
bool H2Conn::ReadSocket() {
  char buf[16384];
  for (;;) {
    bool want_write = false;
    auto r = tls_->TryRead(buf, sizeof(buf), &want_write);
    if (!r.ok()) return false;
    if (*r == TLSConn::kWouldBlock) return true;
    if (*r == 0) return false;
    ssize_t rc = nghttp2_session_mem_recv(session_, reinterpret_cast<uint8_t*>(buf), *r);
    if (rc < 0) return false;
  }
}

// Each round takes in worker news before sending, so fresh answers leave before the thread sleeps
// in poll.
void H2Conn::Run() {
  if (!st_->Track(this)) {
    conn_->Close();
    return;
  }
  if (Setup()) {
    for (;;) {
      if (closing_now_.load()) break;
      HandleEvents();
      if (!Pump()) break;
      // The session may be finished while its last bytes still wait in the buffer, so leaving also
      // requires that to be empty.
      if (!nghttp2_session_want_read(session_) && !nghttp2_session_want_write(session_) &&
          out_off_ == outbuf_.size())
        break;
      pollfd p[2] = {{conn_->Fd(), static_cast<short>(POLLIN | (want_pollout_ ? POLLOUT : 0)), 0},
                     {shared_->efd, POLLIN, 0}};
      int pr = ::poll(p, 2, -1);
      if (pr < 0 && errno != EINTR) break;
      if (closing_now_.load()) break;
      if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        if (!ReadSocket()) break;
      }
    }
  }
  conn_->Close();
  {
    // Set before the streams are closed, so workers woken below no longer queue news that nobody
    // would collect.
    std::lock_guard<std::mutex> lock(shared_->mu);
    shared_->dead = true;
  }
  // Every stream still open ends now: handlers see their writes fail and the close notification.
  for (auto& [id, s] : streams_) {
    {
      std::lock_guard<std::mutex> lock(s->mu);
      s->closed = true;
      s->cv.notify_all();
    }
    if (!s->complete) s->notifier->Fire();
  }
  // Running workers hold their own references, so this frees only the streams no handler is using.
  streams_.clear();
  // The server state was given a plain pointer to this object, so it must be withdrawn before
  // ServeHTTP2 returns and destroys it.
  st_->Untrack(this);
}

}  // namespace

// Blocks the calling thread until the connection ends. Handlers may still be running when it
// returns.
void ServeHTTP2(const std::shared_ptr<Server::State>& state, std::unique_ptr<Conn> conn) {
  H2Conn c(state, std::move(conn));
  c.Run();
}

}  // namespace vorund::vorundhttp
