#pragma once

// The queues between the request path and one reporting task: mutations (bounded, never
// waited for), one pending finalize request at most, the close request, and the signal that
// the task has ended. The task is a coroutine on one worker; the request path only ever takes
// a short lock of its own worker's lane and seldom wakes the task.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/io/io.h"
#include "tracing/mutation.h"

namespace vorund::tracing {

inline constexpr size_t kMutationQueueCapacity = 1000;
// While idle the task looks at its queue this often; mutations reach it at most this late
// unless kWakeAt of them are waiting, which wakes it at once.
inline constexpr std::chrono::milliseconds kIdlePoll{2};
inline constexpr size_t kWakeAt = 64;

class StateQueue {
 public:
  // The task that waits on the queue runs on `ex`.
  explicit StateQueue(platform::io::Executor ex, size_t capacity = kMutationQueueCapacity);
  ~StateQueue();
  StateQueue(const StateQueue&) = delete;
  StateQueue& operator=(const StateQueue&) = delete;

  platform::io::Executor executor() const { return ex_; }

  // Queues a mutation; false (and nothing queued) when the queue is full or closed.
  bool TryPush(MutationPtr m);
  // Asks for a finalize; absorbed when one is already pending. Ignored after Close.
  void Finalize();
  // No finalize can be asked for any more; the task finishes after a pending one.
  void Close();
  // Ends the task without a final report (the state goes away without Close).
  void Abandon();
  bool Abandoned();
  // Waits until the task has called MarkEnded or the time is up; true when it has.
  bool WaitEndedFor(std::chrono::nanoseconds timeout);

  // What the task is to do next.
  enum class Next { kMutation, kFinalize, kClose };
  // Waits for work, on the queue's worker only. kMutation moves every queued mutation into
  // *out (empty before), so that the task takes each lane's lock once per run of mutations,
  // not once per mutation.
  platform::io::Task<Next> Wait(MutationRun* out);
  void MarkEnded();

  // Mutations waiting (tests).
  size_t Queued();
  // Tests: while paused the task takes nothing from the queue.
  void Pause(bool paused);

 private:
  // Wakes the waiting task: the timer it sleeps on is cancelled on its worker, which is the
  // only thread that touches the timer (and, through the handlers holding it, frees it).
  void wake();

  // Moves what every lane holds into *out; the count of those taken.
  size_t drain(MutationRun* out);

  const platform::io::Executor ex_;
  const size_t capacity_;
  std::shared_ptr<platform::io::Timer> timer_;
  // The mutations of each worker (the last lane: of any other thread), so that workers do not
  // contend for one lock and one buffer; each lane on cache lines of its own.
  struct alignas(64) Lane {
    std::mutex mu;
    MutationRun mutations;
  };
  std::vector<std::unique_ptr<Lane>> lanes_;
  // Mutations in all lanes: counted before one goes in and after a run is taken out, so it
  // never says less than the lanes hold. Every worker writes it: a cache line of its own.
  alignas(64) std::atomic<size_t> queued_{0};
  std::atomic<bool> closed_{false};
  // The task sleeps in Wait and nobody has woken it yet.
  std::atomic<bool> waiting_{false};
  alignas(64) std::mutex mu_;  // the flags below
  std::condition_variable ended_cv_;
  bool finalize_ = false;
  bool ended_ = false;
  bool abandoned_ = false;
  bool paused_ = false;
  bool serve_finalize_first_ = false;  // the task's own: alternates when both are ready
};

}  // namespace vorund::tracing
