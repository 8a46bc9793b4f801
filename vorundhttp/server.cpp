#include "vorundhttp/server.h"

#include <pthread.h>
#include <signal.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

#include "vorundhttp/internal.h"

namespace vorund::vorundhttp {

const Error ErrServerClosed = Error::New("http: Server closed");
const Error ErrDeadlineExceeded = Error::New("context deadline exceeded");

namespace {

void* ThreadMain(void* arg) {
  std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()>*>(arg));
  (*fn)();
  return nullptr;
}

}  // namespace

bool SpawnThread(std::function<void()> fn, size_t stack_bytes) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  auto* heap_fn = new std::function<void()>(std::move(fn));
  pthread_t tid;
  int rc = pthread_create(&tid, &attr, ThreadMain, heap_fn);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete heap_fn;
    return false;
  }
  return true;
}

namespace {

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Threads that finished their work wait here for the next piece instead of exiting, so
// that short-lived streams and connections do not pay for thread creation. The most
// recently idle thread is reused first (its stack is still warm), and each waits on its
// own condition so that handing over work wakes exactly one thread.
class ThreadPool {
 public:
  static ThreadPool& Get() {
    static ThreadPool* p = new ThreadPool();  // lives for the process
    return *p;
  }

  bool Run(std::function<void()> fn) {
    Worker* w = nullptr;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (!idle_.empty()) {
        w = idle_.back();
        idle_.pop_back();
      }
    }
    if (w != nullptr) {
      bool sleeping;
      {
        std::lock_guard<std::mutex> lock(w->mu);
        w->task = std::move(fn);
        w->has_task.store(true, std::memory_order_release);
        sleeping = w->sleeping;
      }
      // A worker still spinning picks the task up without a wake-up call.
      if (sleeping) w->cv.notify_one();
      return true;
    }
    return SpawnThread([this, fn = std::move(fn)]() mutable {
      fn();
      fn = nullptr;
      Loop();
    });
  }

 private:
  static constexpr size_t kMaxIdle = 1024;
  static constexpr auto kIdleTime = std::chrono::seconds(30);

  struct Worker {
    std::mutex mu;
    std::condition_variable cv;
    std::function<void()> task;
    std::atomic<bool> has_task{false};
    bool sleeping = false;
  };
  // Rounds a just-idle worker polls for new work before it sleeps: waking a sleeping
  // thread costs far more than a short spin when requests come back to back.
  static constexpr int kSpinRounds = 2000;

  void Loop() {
    Worker self;
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(mu_);
        if (idle_.size() >= kMaxIdle) return;
        idle_.push_back(&self);
      }
      for (int i = 0; i < kSpinRounds && !self.has_task.load(std::memory_order_acquire); i++)
        CpuRelax();
      std::function<void()> fn;
      {
        std::unique_lock<std::mutex> lock(self.mu);
        self.sleeping = true;
        bool got = self.cv.wait_for(lock, kIdleTime, [&] { return self.has_task.load(); });
        self.sleeping = false;
        if (!got) {
          lock.unlock();
          // Timed out: leave the pool unless someone picked us meanwhile.
          std::lock_guard<std::mutex> plock(mu_);
          auto it = std::find(idle_.begin(), idle_.end(), &self);
          if (it != idle_.end()) {
            idle_.erase(it);
            return;
          }
          lock.lock();
          self.sleeping = true;
          self.cv.wait(lock, [&] { return self.has_task.load(); });
          self.sleeping = false;
        }
        fn = std::move(self.task);
        self.task = nullptr;
        self.has_task.store(false);
      }
      fn();
    }
  }

  std::mutex mu_;
  std::vector<Worker*> idle_;
};

}  // namespace

bool RunOnThread(std::function<void()> fn) { return ThreadPool::Get().Run(std::move(fn)); }

bool IsConnectionSpecificHeader(std::string_view n) {
  return n == "Connection" || n == "Keep-Alive" || n == "Proxy-Connection" ||
         n == "Transfer-Encoding" || n == "Upgrade";
}

bool Server::State::Track(TrackedConn* c) {
  std::lock_guard<std::mutex> lock(mu);
  if (closing) return false;
  conns.insert(c);
  return true;
}

void Server::State::Untrack(TrackedConn* c) {
  std::lock_guard<std::mutex> lock(mu);
  conns.erase(c);
  cv.notify_all();
}

Server::Server(std::shared_ptr<Handler> handler, ServerOptions options)
    : state_(std::make_shared<State>()) {
  // TLS writes go through write(2), which raises SIGPIPE on a connection the client has
  // closed; the process must survive that, so an untouched SIGPIPE disposition is ignored.
  static std::once_flag sigpipe_once;
  std::call_once(sigpipe_once, [] {
    struct sigaction old {};
    if (sigaction(SIGPIPE, nullptr, &old) == 0 && old.sa_handler == SIG_DFL)
      signal(SIGPIPE, SIG_IGN);
  });
  state_->handler = std::move(handler);
  state_->options = std::move(options);
}

Server::~Server() { Close(); }

namespace {

// A connection still in its TLS handshake: Close and Shutdown end it at once.
class Handshaking : public TrackedConn {
 public:
  explicit Handshaking(Conn* c) : c_(c) {}
  void CloseNow() override { c_->Close(); }
  void BeginShutdown() override { c_->Close(); }

 private:
  Conn* c_;
};

void ServeConn(const std::shared_ptr<Server::State>& state, std::unique_ptr<Conn> conn) {
  if (conn->IsTLS()) {
    Handshaking tracker(conn.get());
    if (!state->Track(&tracker)) {
      conn->Close();
      return;
    }
    Error e = conn->Handshake();
    state->Untrack(&tracker);
    if (e) {
      state->LogError("http: TLS handshake error from " + conn->RemoteAddr() + ": " + e.Message());
      conn->Close();
      return;
    }
    if (conn->NegotiatedProtocol() == "h2") {
      ServeHTTP2(state, std::move(conn));
      return;
    }
  }
  ServeHTTP1(state, std::move(conn));
}

}  // namespace

Error Server::Serve(std::shared_ptr<Listener> listener) {
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    if (state_->closing) {
      listener->Close();
      return ErrServerClosed;
    }
    state_->listeners.insert(listener);
  }
  auto done = [&](Error e) {
    listener->Close();
    std::lock_guard<std::mutex> lock(state_->mu);
    state_->listeners.erase(listener);
    return state_->closing ? ErrServerClosed : e;
  };
  std::chrono::milliseconds pause(0);
  for (;;) {
    auto c = listener->Accept();
    if (!c.ok()) {
      bool closing;
      {
        std::lock_guard<std::mutex> lock(state_->mu);
        closing = state_->closing;
      }
      if (closing) return done(ErrServerClosed);
      if (IsTemporaryAcceptError(c.error())) {
        pause = pause.count() == 0 ? std::chrono::milliseconds(5) : pause * 2;
        if (pause > std::chrono::seconds(1)) pause = std::chrono::seconds(1);
        state_->LogError("http: Accept error: " + c.error().Message() + "; retrying");
        std::this_thread::sleep_for(pause);
        continue;
      }
      return done(c.error());
    }
    pause = std::chrono::milliseconds(0);
    std::shared_ptr<State> st = state_;
    auto* raw = c->release();
    if (!RunOnThread([st, raw] { ServeConn(st, std::unique_ptr<Conn>(raw)); })) {
      state_->LogError("http: cannot start a connection thread");
      delete raw;
    }
  }
}

Error Server::Close() {
  std::set<std::shared_ptr<Listener>> ls;
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    state_->closing = true;
    state_->shutting_down = true;
    ls = state_->listeners;
    for (TrackedConn* c : state_->conns) c->CloseNow();
  }
  Error first;
  for (auto& l : ls) {
    Error e = l->Close();
    if (e && !first) first = e;
  }
  return first;
}

Error Server::Shutdown(std::chrono::steady_clock::time_point deadline) {
  std::set<std::shared_ptr<Listener>> ls;
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    state_->closing = true;
    state_->shutting_down = true;
    ls = state_->listeners;
  }
  Error first;
  for (auto& l : ls) {
    Error e = l->Close();
    if (e && !first) first = e;
  }
  std::unique_lock<std::mutex> lock(state_->mu);
  for (TrackedConn* c : state_->conns) c->BeginShutdown();
  while (!state_->conns.empty()) {
    if (state_->cv.wait_until(lock, deadline) == std::cv_status::timeout && !state_->conns.empty())
      return ErrDeadlineExceeded;
  }
  return first;
}

size_t Server::ConnectionCount() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->conns.size();
}

// ---------------------------------------------------------------------------- CloseWatcher

CloseWatcher& CloseWatcher::Get() {
  static CloseWatcher* w = new CloseWatcher();  // lives for the process
  return *w;
}

CloseWatcher::CloseWatcher() {
  epfd_ = epoll_create1(EPOLL_CLOEXEC);
  std::thread([this] { Run(); }).detach();
}

uint64_t CloseWatcher::Add(int fd, std::shared_ptr<CloseNotifier> n) {
  std::lock_guard<std::mutex> lock(mu_);
  uint64_t id = next_++;
  entries_[id] = Entry{fd, std::move(n)};
  epoll_event ev{};
  // Only the end of the peer's stream or an error wakes us: bytes of a pipelined next
  // request stay in the socket for the connection's own thread.
  ev.events = EPOLLRDHUP | EPOLLONESHOT;
  ev.data.u64 = id;
  if (epoll_ctl(epfd_, EPOLL_CTL_ADD, fd, &ev) != 0) entries_.erase(id);
  return id;
}

void CloseWatcher::Remove(uint64_t id) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = entries_.find(id);
  if (it == entries_.end()) return;
  epoll_ctl(epfd_, EPOLL_CTL_DEL, it->second.fd, nullptr);
  entries_.erase(it);
}

void CloseWatcher::Run() {
  epoll_event evs[64];
  for (;;) {
    int n = epoll_wait(epfd_, evs, 64, -1);
    for (int i = 0; i < n; i++) {
      std::shared_ptr<CloseNotifier> notifier;
      {
        std::lock_guard<std::mutex> lock(mu_);
        auto it = entries_.find(evs[i].data.u64);
        if (it == entries_.end()) continue;
        epoll_ctl(epfd_, EPOLL_CTL_DEL, it->second.fd, nullptr);
        notifier = std::move(it->second.n);
        entries_.erase(it);
      }
      notifier->Fire();
    }
  }
}

}  // namespace vorund::vorundhttp
