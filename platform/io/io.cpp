#include "platform/io/io.h"

#include <pthread.h>
#include <sched.h>
#include <openssl/crypto.h>
#include <sys/resource.h>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/detached.hpp>
#include <cstdlib>
#include <string>
#include <thread>

namespace vorund::platform::io {

namespace {

thread_local int current_worker = -1;
std::atomic<size_t> requested_count{0};

}  // namespace

size_t DefaultWorkerCount() {
  if (const char* v = std::getenv("VORUND_THREADS"); v != nullptr && *v != '\0') {
    char* end = nullptr;
    long n = std::strtol(v, &end, 10);
    if (end != nullptr && *end == '\0' && n > 0) return static_cast<size_t>(std::min(n, 1024L));
  }
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<size_t>(n);
  }
  unsigned hw = std::thread::hardware_concurrency();
  return hw > 0 ? hw : 1;
}

void Workers::SetCountForProcess(size_t n) { requested_count.store(n); }

Workers& Workers::Get() {
  // Never destroyed: workers run until the process exits, and static destructors must not
  // pull their io_contexts away from under running tasks.
  static Workers* workers =
      new Workers(requested_count.load() > 0 ? requested_count.load() : DefaultWorkerCount());
  return *workers;
}

namespace {

// The worker threads, stopped and joined when the process exits normally (after main
// returns or exit is called): before the static objects they may still use are destroyed.
// Exit paths that end with _exit skip this.
std::vector<std::thread>* worker_threads = nullptr;

void StopWorkers() {
  Workers& w = Workers::Get();
  for (size_t i = 0; i < w.Count(); ++i) w.Context(i).stop();
  for (std::thread& t : *worker_threads) {
    if (t.get_id() != std::this_thread::get_id() && t.joinable()) t.join();
  }
}

}  // namespace

Workers::Workers(size_t n) {
  // OpenSSL's one-time set-up runs here, on the thread that starts the workers, rather than on
  // whichever worker uses OpenSSL first: state it keeps for that thread would otherwise go
  // when the worker ends, unreleased.
  OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, nullptr);
  contexts_.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    // Only its own thread runs a worker's context: no locking inside it.
    contexts_.push_back(std::make_unique<asio::io_context>(BOOST_ASIO_CONCURRENCY_HINT_UNSAFE_IO));
  }
  worker_threads = new std::vector<std::thread>();
  worker_threads->reserve(n);
  for (size_t i = 0; i < n; ++i) {
    asio::io_context* ctx = contexts_[i].get();
    worker_threads->emplace_back([ctx, i] {
      current_worker = static_cast<int>(i);
      std::string name = "worker-" + std::to_string(i);
      pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
      auto guard = asio::make_work_guard(*ctx);
      for (;;) {
        try {
          ctx->run();
          break;
        } catch (...) {
          // A completion handler that throws must not end the worker; coroutines catch their
          // own exceptions, so this is a plain callback's fault. Go on serving.
        }
      }
      // Workers use OpenSSL (TLS, digests): its per-thread state goes with the thread.
      OPENSSL_thread_stop();
    });
  }
  std::atexit(StopWorkers);
}

size_t Workers::NextIndex() { return next_.fetch_add(1, std::memory_order_relaxed) % Count(); }

int Workers::CurrentIndex() { return current_worker; }

Executor Workers::CurrentOrNext() {
  int i = CurrentIndex();
  return i >= 0 ? At(static_cast<size_t>(i)) : Next();
}

asio::thread_pool& BlockingPool() {
  static asio::thread_pool* pool = new asio::thread_pool(4);
  return *pool;
}

void RunSyncOn(Executor ex, std::function<void()> fn) {
  std::promise<void> done;
  std::future<void> f = done.get_future();
  asio::post(ex, [&] {
    try {
      fn();
      done.set_value();
    } catch (...) {
      done.set_exception(std::current_exception());
    }
  });
  f.get();
}

Task<void> Event::Wait() {
  if (!set_) {
    error_code ec;
    co_await timer_.async_wait(use_task_ec(ec));
  }
  set_ = false;
}

// ---- Watchdog ----

void Watchdog::Stamp(Clock::time_point deadline) {
  deadline_ = deadline;
  if (stopped_ || deadline == Clock::time_point::max()) return;
  if (!armed_) {
    arm(std::min(deadline, Clock::now() + tick_));
  } else if (deadline < expiry_) {
    arm(deadline);  // cancels the pending wait, whose handler then does nothing
  }
}

void Watchdog::Stop() {
  stopped_ = true;
  deadline_ = Clock::time_point::max();
  if (armed_) {
    armed_ = false;
    ++generation_;
    timer_.cancel();
  }
}

void Watchdog::arm(Clock::time_point at) {
  armed_ = true;
  expiry_ = at;
  const uint64_t generation = ++generation_;
  timer_.expires_at(at);
  timer_.async_wait([owner = owner_, self = this, generation](const error_code& ec) {
    if (ec == asio::error::operation_aborted) return;  // re-armed, stopped or destroyed
    std::shared_ptr<void> alive = owner.lock();
    if (!alive || self->generation_ != generation) return;
    self->onTimer();
  });
}

void Watchdog::onTimer() {
  armed_ = false;
  if (stopped_ || deadline_ == Clock::time_point::max()) return;
  Clock::time_point now = Clock::now();
  if (now >= deadline_) {
    deadline_ = Clock::time_point::max();
    std::shared_ptr<void> alive = owner_.lock();
    if (alive && fire_ != nullptr) fire_(alive.get());
    return;
  }
  arm(std::min(deadline_, now + tick_));
}

// ---- TaskGroup ----

bool TaskGroup::Spawn(Executor ex, Task<void> task) {
  size_t current = state_->running.load();
  do {
    if (current >= state_->limit) return false;
  } while (!state_->running.compare_exchange_weak(current, current + 1));
  asio::co_spawn(ex, std::move(task), [state = state_](std::exception_ptr e) {
    if (e) {
      std::function<void(std::string_view)> report;
      {
        std::lock_guard lock(state->mu);
        report = state->on_error;
      }
      if (report) report(ExceptionText(e));
    }
    if (state->running.fetch_sub(1) == 1) {
      std::lock_guard lock(state->mu);
      state->idle.notify_all();
    }
  });
  return true;
}

bool TaskGroup::WaitIdleFor(std::chrono::milliseconds timeout) {
  std::unique_lock lock(state_->mu);
  return state_->idle.wait_for(lock, timeout, [&] { return state_->running.load() == 0; });
}

void TaskGroup::SetErrorHandler(std::function<void(std::string_view)> on_error) {
  std::lock_guard lock(state_->mu);
  state_->on_error = std::move(on_error);
}

std::string ExceptionText(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (...) {
  }
  return "unknown exception";
}

size_t RaiseOpenFileLimit() {
  struct rlimit r;
  if (getrlimit(RLIMIT_NOFILE, &r) != 0) return 0;
  if (r.rlim_cur < r.rlim_max) {
    struct rlimit raised = r;
    raised.rlim_cur = r.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) r = raised;
  }
  return r.rlim_cur == RLIM_INFINITY ? SIZE_MAX : static_cast<size_t>(r.rlim_cur);
}

}  // namespace vorund::platform::io
