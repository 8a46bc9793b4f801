/*
 * Accepts connections, spreads them over the workers and closes them again when the server ends.
 * Serve starts an accept loop on the listener's executor; each accepted connection goes to a
 * worker, where it enters the HTTP/1 engine directly or first completes a TLS handshake whose ALPN
 * result selects the engine. Loops and connections share the State by shared_ptr and so can
 * outlive the Server. Its mutex guards the closing flag, the listeners and the connection table.
 * Close and Shutdown set the flag and copy both sets in one locked step, then work on the copies
 * without the lock.
 */
#include "vorundhttp/server.h"

#include <malloc.h>
#include <signal.h>

#include <algorithm>
#include <boost/asio/detached.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <mutex>
#include <vector>

#include "vorundhttp/internal.h"

namespace vorund::vorundhttp {

namespace asio = boost::asio;

const Error ErrServerClosed = Error::New("http: Server closed");
const Error ErrDeadlineExceeded = Error::New("context deadline exceeded");

// The comparison is case-sensitive, so names are expected in canonical form: "Keep-Alive" matches,
// "keep-alive" does not.
bool IsConnectionSpecificHeader(std::string_view n) {
  return n == "Connection" || n == "Keep-Alive" || n == "Proxy-Connection" ||
         n == "Transfer-Encoding" || n == "Upgrade";
}

void LogEscaped(const Server::State& state, std::string_view where, std::exception_ptr e) {
  state.LogError(std::string(where) + ": " + io::ExceptionText(e));
}

// False means the server is closing and the caller must close the connection itself. The flag is
// tested under the lock that CloseAndSnapshot takes, so a connection is either in the snapshot or
// refused here.
bool Server::State::Track(const std::shared_ptr<TrackedConn>& c) {
  std::lock_guard<std::mutex> lock(mu);
  if (closing) return false;
  conns.emplace(c.get(), c);
  peak_conns = std::max(peak_conns, conns.size());
  return true;
}

void Server::State::Untrack(TrackedConn* c) {
  std::lock_guard<std::mutex> lock(mu);
  // A connection that was refused or already removed has no entry, and nobody needs waking for it.
  if (conns.erase(c) == 0) return;
  cv.notify_all();
  // Many connections gone: the allocator is asked to give their memory back to the system
  // (it keeps freed memory otherwise), off the workers.
  if (peak_conns >= kTrimAfterConnections && conns.size() <= peak_conns / 4) {
    // Starting the peak again from the present count keeps the following removals from each
    // posting a trim. If a peak of 4000 reaches the threshold, the trim comes at 1000 connections
    // and the peak becomes 1000.
    peak_conns = conns.size();
    asio::post(io::BlockingPool(), [] { malloc_trim(0); });
  }
}

Server::Server(std::shared_ptr<Handler> handler, ServerOptions options)
    : state_(std::make_shared<State>()) {
  // A write to a connection the client has closed raises SIGPIPE; the process must survive
  // that, so an untouched SIGPIPE disposition is ignored.
  static std::once_flag sigpipe_once;
  std::call_once(sigpipe_once, [] {
    // With a null new action sigaction only reads the present one, so a handler the program
    // installed itself is kept.
    struct sigaction old {};
    if (sigaction(SIGPIPE, nullptr, &old) == 0 && old.sa_handler == SIG_DFL)
      signal(SIGPIPE, SIG_IGN);
  });
  state_->handler = std::move(handler);
  state_->options = std::move(options);
  const ServerOptions& o = state_->options;
  // The shortest time-out sets the watchdogs' tick: 10, 30, 30 and 120 s give 10 s.
  state_->tick =
      std::min({o.header_timeout, o.read_stall_timeout, o.write_stall_timeout, o.idle_timeout});
  // A time-out of zero or less would otherwise give a tick that is not positive.
  if (state_->tick <= io::Clock::duration::zero()) state_->tick = std::chrono::seconds(1);
}

Server::~Server() {
  (void)Close();  // a destructor has no one to report a close failure to
}

namespace {

// A TLS connection in its handshake: bounded by the header time-out, ended by Close and
// Shutdown.
class Handshake final : public TrackedConn, public std::enable_shared_from_this<Handshake> {
 public:
  Handshake(std::shared_ptr<Server::State> st, std::unique_ptr<TLSStream> stream)
      : st_(std::move(st)), stream_(std::move(stream)), dog_(executor(), st_->tick) {}

  io::Executor executor() override { return stream_->next_layer().get_executor(); }
  void CloseNow() override { closeSocket(); }
  // No request has been received during a handshake, so a graceful shutdown has nothing to wait
  // for.
  void BeginShutdown() override { closeSocket(); }

  Task<void> Run() {
    // The weak pointer keeps the watchdog from owning this object. It exists only once a
    // shared_ptr owns the object, so this cannot move to the constructor.
    dog_.Bind(weak_from_this(), [](void* self) { static_cast<Handshake*>(self)->closeSocket(); });
    if (!st_->Track(shared_from_this())) {
      closeSocket();
      co_return;
    }
    dog_.StampIn(st_->options.header_timeout);
    io::error_code ec;
    co_await stream_->async_handshake(asio::ssl::stream_base::server, io::use_task_ec(ec));
    dog_.Stop();
    // Failed and completed handshakes both leave the table here, before the stream is closed or
    // handed on.
    st_->Untrack(this);
    if (ec) {
      // The peer has to be looked up before closeSocket, while the descriptor is still valid.
      std::string remote = PeerText(stream_->next_layer().native_handle(), false);
      st_->LogError("http: TLS handshake error from " + remote + ": " + ec.message());
      closeSocket();
      co_return;
    }
    const unsigned char* proto = nullptr;
    unsigned len = 0;
    // `proto` points into memory of the SSL object, so it is examined before the stream moves on.
    // Without an agreed protocol `len` is 0 and HTTP/1 is used.
    SSL_get0_alpn_selected(stream_->native_handle(), &proto, &len);
    if (len == 2 && proto[0] == 'h' && proto[1] == '2') {
      StartHTTP2(st_, std::move(stream_));
    } else {
      StartHTTP1(st_, std::move(stream_));
    }
  }

 private:
  void closeSocket() {
    // The stream is gone once an engine has taken it; a CloseNow still queued from before then
    // finds null here.
    if (!stream_) return;
    io::error_code ec;
    stream_->next_layer().close(ec);
  }

  // Declaration order matters: `dog_` is built from both members above it, through executor() and
  // the tick.
  std::shared_ptr<Server::State> st_;
  std::unique_ptr<TLSStream> stream_;
  io::Watchdog dog_;
};

Task<void> AcceptLoop(std::shared_ptr<Server::State> st, std::shared_ptr<Listener> listener,
                      std::function<void(Error)> done) {
  io::Workers& workers = io::Workers::Get();
  std::chrono::milliseconds pause(0);
  Error end;
  for (;;) {
    Result<Accepted> c = co_await listener->Accept();
    if (!c.ok()) {
      bool closing;
      {
        // Closing the listener makes Accept fail too, so the flag decides before the error is
        // looked at. The inner block releases the mutex before any co_await.
        std::lock_guard<std::mutex> lock(st->mu);
        closing = st->closing;
      }
      if (closing) {
        end = ErrServerClosed;
        break;
      }
      if (IsTemporaryAcceptError(c.error())) {
        // Repeated failures pause 5, 10, 20 and so on up to 640 ms, then 1 s, as 1280 ms is
        // capped. A successful accept starts over.
        pause = pause.count() == 0 ? std::chrono::milliseconds(5) : pause * 2;
        if (pause > std::chrono::seconds(1)) pause = std::chrono::seconds(1);
        st->LogError("http: Accept error: " + c.error().Message() + "; retrying");
        io::Timer timer(co_await asio::this_coro::executor, pause);
        io::error_code ec;
        co_await timer.async_wait(io::use_task_ec(ec));
        continue;
      }
      end = c.error();
      break;
    }
    pause = std::chrono::milliseconds(0);
    // The index goes along to ServeConnection so that the socket joins the context of the worker
    // its coroutine runs on.
    const size_t target = workers.NextIndex();
    asio::co_spawn(workers.At(target), ServeConnection(st, std::move(*c), target),
                   [st](std::exception_ptr e) {
                     if (e) LogEscaped(*st, "http: connection failed", e);
                   });
  }
  (void)listener->Close();  // the accept loop has ended; nothing is left to undo
  {
    std::lock_guard<std::mutex> lock(st->mu);
    st->listeners.erase(listener);
    // Read again because the server may have been closed since the accept error was examined.
    if (st->closing) end = ErrServerClosed;
  }
  // Called without the lock, so `done` may itself call Close or ConnectionCount, which take the
  // same mutex.
  if (done) done(end);
}

}  // namespace

Task<void> ServeConnection(std::shared_ptr<Server::State> state, Accepted accepted, size_t worker) {
  Result<io::TcpSocket> socket = accepted.Adopt(io::Workers::Get().Context(worker));
  if (!socket.ok()) {
    state->LogError("http: " + socket.error().Message());
    co_return;
  }
  if (!accepted.tls) {
    StartHTTP1(state, std::move(*socket));
    co_return;
  }
  auto stream = std::make_unique<TLSStream>(std::move(*socket), accepted.tls->context());
  // This shared_ptr keeps the handshake alive until Run ends; the connection table holds only a
  // weak one.
  auto handshake = std::make_shared<Handshake>(state, std::move(stream));
  co_await handshake->Run();
}

void Server::Serve(std::shared_ptr<Listener> listener, std::function<void(Error)> done) {
  std::shared_ptr<State> st = state_;
  bool closing;
  {
    std::lock_guard<std::mutex> lock(st->mu);
    closing = st->closing;
    // Testing the flag and inserting under one lock means that a concurrent Close either finds
    // this listener or is noticed here.
    if (!closing) st->listeners.insert(listener);
  }
  if (closing) {
    (void)listener->Close();  // the server is closing; nothing is left to undo
    // Posted instead of called, so `done` does not run inside Serve.
    if (done) asio::post(listener->executor(), [done] { done(ErrServerClosed); });
    return;
  }
  // Fetched first because the call below moves `listener` away, and the order in which arguments
  // are evaluated is not fixed.
  io::Executor ex = listener->executor();
  asio::co_spawn(ex, AcceptLoop(st, std::move(listener), std::move(done)),
                 [st](std::exception_ptr e) {
                   if (e) LogEscaped(*st, "http: accept loop failed", e);
                 });
}

namespace {

// The listeners and live connections of a server, taken under its lock.
struct Snapshot {
  // Shared ownership keeps a listener alive while it is being closed, even if its accept loop
  // erases it from the State meanwhile.
  std::set<std::shared_ptr<Listener>> listeners;
  std::vector<std::weak_ptr<TrackedConn>> conns;
};

Snapshot CloseAndSnapshot(Server::State& st) {
  Snapshot s;
  std::lock_guard<std::mutex> lock(st.mu);
  st.closing = true;
  st.shutting_down = true;
  s.listeners = st.listeners;
  s.conns.reserve(st.conns.size());
  for (auto& [raw, weak] : st.conns) s.conns.push_back(weak);
  return s;
}

Error CloseListeners(const Snapshot& s) {
  Error first;
  for (auto& l : s.listeners) {
    Error e = l->Close();
    // A failure does not stop the loop: the remaining listeners are still closed and the first
    // error is returned.
    if (e && !first) first = e;
  }
  return first;
}

// Runs `fn` on each connection's worker.
void ForEachConn(const Snapshot& s, void (TrackedConn::*fn)()) {
  for (const std::weak_ptr<TrackedConn>& weak : s.conns) {
    std::shared_ptr<TrackedConn> c = weak.lock();
    if (!c) continue;
    // The connection is locked again on its worker because it may have ended while the call was
    // queued; capturing the weak pointer avoids prolonging its life.
    asio::post(c->executor(), [weak, fn] {
      if (std::shared_ptr<TrackedConn> c = weak.lock()) ((*c).*fn)();
    });
  }
}

}  // namespace

// Returns without waiting: the connections are closed later, on their own workers.
Error Server::Close() {
  Snapshot s = CloseAndSnapshot(*state_);
  Error first = CloseListeners(s);
  ForEachConn(s, &TrackedConn::CloseNow);
  return first;
}

Error Server::Shutdown(std::chrono::steady_clock::time_point deadline) {
  Snapshot s = CloseAndSnapshot(*state_);
  Error first = CloseListeners(s);
  ForEachConn(s, &TrackedConn::BeginShutdown);
  std::unique_lock<std::mutex> lock(state_->mu);
  while (!state_->conns.empty()) {
    // Waiting releases the mutex so that Untrack can remove connections. If the last one leaves
    // just as the deadline passes, that still counts as finished; otherwise the remaining
    // connections are left running and the deadline error takes the place of a listener's.
    if (state_->cv.wait_until(lock, deadline) == std::cv_status::timeout && !state_->conns.empty())
      return ErrDeadlineExceeded;
  }
  return first;
}

size_t Server::ConnectionCount() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->conns.size();
}

}  // namespace vorund::vorundhttp
