#pragma once

// The event-driven core every network component runs on: one worker thread per CPU, each
// running its own io_context, and the coroutine types, small waiting primitives and task
// helpers built on it.
//
// Compiler traps (g++ 12): a conditional expression (?:) that yields a class temporary inside
// a statement with a co_await destroys that temporary twice, and a co_await on one side of
// && or || (or in a ?: branch) destroys an awaitable that was never made. Compute such values
// into named locals, and give each co_await a statement of its own where it is conditional.
//
// Everything that waits is a coroutine (`Task<T>`) on a worker's concrete executor. A worker
// never blocks: work that can only block runs on the blocking pool (RunBlocking). Objects
// that belong to one worker (connections, their timers, Event, Watchdog) are used from that
// worker's thread only.

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/error/error.h"

namespace vorund::platform::io {

namespace asio = boost::asio;
using error_code = boost::system::error_code;

// The executor of a worker's io_context. Coroutines, sockets and timers all use this concrete
// type: the type-erased any_io_executor costs on every operation.
using Executor = asio::io_context::executor_type;

// A coroutine on a worker.
template <class T = void>
using Task = asio::awaitable<T, Executor>;

// The completion token that makes an asynchronous operation awaitable in a Task.
inline constexpr asio::use_awaitable_t<Executor> use_task{};

// The same, with the operation's error stored in `ec` instead of thrown.
inline auto use_task_ec(error_code& ec) { return asio::redirect_error(use_task, ec); }

using Clock = std::chrono::steady_clock;
using TcpSocket = asio::basic_stream_socket<asio::ip::tcp, Executor>;
using TcpAcceptor = asio::basic_socket_acceptor<asio::ip::tcp, Executor>;
using TcpResolver = asio::ip::basic_resolver<asio::ip::tcp, Executor>;
using Timer = asio::basic_waitable_timer<Clock, asio::wait_traits<Clock>, Executor>;

// A byte stream read by a task: request bodies on the server, answer bodies of the outbound
// transport, a body handed from one to the other. Read gives 0 at the end of the stream.
class Reader {
 public:
  virtual ~Reader() = default;
  virtual Task<Result<size_t>> Read(char* buf, size_t n) = 0;
};

// The number of workers a process runs: VORUND_THREADS when it holds a positive integer,
// else the CPUs in the process's affinity mask (at least 1).
size_t DefaultWorkerCount();

// The process's workers. Started at the first call of Get with DefaultWorkerCount() threads
// (or the count SetCountForProcess gave before); they run for the life of the process.
class Workers {
 public:
  static Workers& Get();
  // Fixes the number of workers before the first Get (ignored afterwards). For tools and
  // benchmarks that compare worker counts; the program itself reads VORUND_THREADS.
  static void SetCountForProcess(size_t n);

  size_t Count() const { return contexts_.size(); }
  asio::io_context& Context(size_t i) { return *contexts_[i]; }
  Executor At(size_t i) { return contexts_[i]->get_executor(); }
  // The next worker in turn: new connections and tasks that belong to no worker are spread
  // over the workers this way.
  size_t NextIndex();
  Executor Next() { return At(NextIndex()); }

  // The index of the worker running the calling thread, or -1 on any other thread.
  static int CurrentIndex();
  static bool OnWorker() { return CurrentIndex() >= 0; }
  // The calling worker's executor, else the next worker's.
  Executor CurrentOrNext();

 private:
  explicit Workers(size_t n);
  std::vector<std::unique_ptr<asio::io_context>> contexts_;
  std::atomic<size_t> next_{0};
};

// One value per worker, for state that only its worker touches (connection pools, caches).
// The values are made at construction, one per worker, by `make(index)`.
template <class T>
class PerWorker {
 public:
  template <class Make>
  explicit PerWorker(Make make) {
    Workers& w = Workers::Get();
    values_.reserve(w.Count());
    for (size_t i = 0; i < w.Count(); ++i) values_.push_back(make(i));
  }
  PerWorker() : PerWorker([](size_t) { return std::make_unique<T>(); }) {}

  // The calling worker's value; only on a worker thread.
  T& Local() { return *values_[static_cast<size_t>(Workers::CurrentIndex())]; }
  T& At(size_t i) { return *values_[i]; }
  size_t size() const { return values_.size(); }

 private:
  std::vector<std::unique_ptr<T>> values_;
};

// The small pool of threads for work that can only block (file reads, profiler); never a
// worker.
asio::thread_pool& BlockingPool();

// Runs `fn` on the blocking pool and resumes the calling task with its result on its worker.
// A job that captures owning values must be a named local moved in (g++ 12 destroys a class
// temporary of a co_await statement twice).
template <class F>
Task<std::invoke_result_t<F>> RunBlocking(F fn) {
  using R = std::invoke_result_t<F>;
  // The job is a named local: g++ 12 destroys a class temporary of a co_await statement twice,
  // which a job that captures (strings, pointers) would not survive.
  if constexpr (std::is_void_v<R>) {
    auto job = [f = std::move(fn)]() mutable -> asio::awaitable<void> {
      f();
      co_return;
    };
    co_await asio::co_spawn(BlockingPool().get_executor(), std::move(job), use_task);
  } else {
    // Through an optional: the result type need not be default-constructible.
    auto job = [f = std::move(fn)]() mutable -> asio::awaitable<std::optional<R>> {
      co_return std::optional<R>(f());
    };
    std::optional<R> r =
        co_await asio::co_spawn(BlockingPool().get_executor(), std::move(job), use_task);
    co_return std::move(*r);
  }
}

// Runs a task on a worker and waits for its result. Only for threads that are not workers
// (the process shell, tests, tools): a worker that waited here could deadlock its own loop.
template <class T>
T RunSync(Executor ex, Task<T> task) {
  if constexpr (std::is_void_v<T>) {
    asio::co_spawn(ex, std::move(task), asio::use_future).get();
  } else {
    // Through an optional: the value type need not be default-constructible.
    auto wrapped = [t = std::move(task)]() mutable -> Task<std::optional<T>> {
      co_return std::optional<T>(co_await std::move(t));
    };
    return std::move(*asio::co_spawn(ex, std::move(wrapped), asio::use_future).get());
  }
}
template <class T>
T RunSync(Task<T> task) {
  return RunSync(Workers::Get().Next(), std::move(task));
}
// Runs a function on a worker and waits for it; same restriction.
void RunSyncOn(Executor ex, std::function<void()> fn);

// Wakes one task waiting on the same worker. A Set while nobody waits makes the next Wait
// return at once; Wait consumes the signal.
class Event {
 public:
  explicit Event(Executor ex) : timer_(ex, Clock::time_point::max()) {}
  void Set() {
    set_ = true;
    timer_.cancel();
  }
  bool IsSet() const { return set_; }
  // Returns when set, or when the waiting task is cancelled.
  Task<void> Wait();

 private:
  Timer timer_;
  bool set_ = false;
};

// One lazy timer per connection. Its owner stamps a deadline before each step that may stall
// (Clock::time_point::max() for none); when a stamped deadline passes, the owner's OnDeadline
// runs once, on the owner's worker. The timer wakes at most every `tick` and re-arms to the
// newest stamp only then, so a stamp later than the pending wake-up costs nothing; only a
// stamp earlier than it re-arms the timer.
//
// `owner` is held weakly: a wake-up after the owner is gone does nothing.
class Watchdog {
 public:
  using Fire = void (*)(void* owner);
  Watchdog(Executor ex, Clock::duration tick) : timer_(ex), tick_(tick) {}
  void Bind(std::weak_ptr<void> owner, Fire fire) {
    owner_ = std::move(owner);
    fire_ = fire;
  }
  void Stamp(Clock::time_point deadline);
  void StampIn(Clock::duration d) { Stamp(Clock::now() + d); }
  void Clear() { deadline_ = Clock::time_point::max(); }
  Clock::time_point Deadline() const { return deadline_; }
  // Stops the timer for good (the owner ends).
  void Stop();

 private:
  void arm(Clock::time_point at);
  void onTimer();

  Timer timer_;
  Clock::duration tick_;
  std::weak_ptr<void> owner_;
  Fire fire_ = nullptr;
  Clock::time_point deadline_ = Clock::time_point::max();
  Clock::time_point expiry_{};
  uint64_t generation_ = 0;  // of the pending wait; older wake-ups are stale
  bool armed_ = false;
  bool stopped_ = false;
};

// Background tasks that no caller awaits ("starts a task that is not awaited"): counted, so
// that shutdown can wait for them, and capped, so that a flood of them cannot grow memory
// without bound. Safe to use from any thread.
class TaskGroup {
 public:
  explicit TaskGroup(size_t limit) : state_(std::make_shared<State>()) { state_->limit = limit; }

  // Starts the task on `ex` unless `limit` tasks of the group are running; false (and the task
  // is dropped unstarted) then. An exception that escapes the task is reported to `on_error`
  // (when set) and otherwise ignored.
  bool Spawn(Executor ex, Task<void> task);
  size_t Running() const { return state_->running.load(); }
  // Waits until no task runs or the time is up; true when none runs. Not on a worker.
  bool WaitIdleFor(std::chrono::milliseconds timeout);
  void SetErrorHandler(std::function<void(std::string_view)> on_error);

 private:
  struct State {
    std::atomic<size_t> running{0};
    size_t limit = 0;
    std::mutex mu;
    std::condition_variable idle;
    std::function<void(std::string_view)> on_error;
  };
  std::shared_ptr<State> state_;
};

// Races the task against a time limit: the task's value, or nullopt when `limit` passed first
// (the task is then cancelled through its cancellation slot and has ended when this returns).
template <class T>
Task<std::optional<T>> WithTimeout(Task<T> task, Clock::duration limit);

// The message of an exception that escaped a task ("unknown exception" for one that is no
// std::exception).
std::string ExceptionText(std::exception_ptr e);

// Raises the soft open-file limit of the process to its hard limit; gives the new soft limit.
size_t RaiseOpenFileLimit();

}  // namespace vorund::platform::io

#include "platform/io/io_impl.h"
