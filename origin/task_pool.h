#pragma once

// Reusable worker threads for the origin wrappers. Starting a thread per exchange costs about as
// much as a whole fast exchange, so finished workers park and take the next task instead. The
// pool grows on demand up to its limit; past that, tasks wait in arrival order for the next
// worker that finishes. Workers parked longer than the idle time-out end.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/error/error.h"

namespace vorund::origin {

class TaskPool {
 public:
  // maxWorkers 0: no limit (tasks that wait for one another must never queue behind each other).
  explicit TaskPool(size_t maxWorkers,
                    std::chrono::milliseconds idleTimeout = std::chrono::seconds(30));
  // Workers finish the tasks already given, then end; nothing waits for them here, so the last
  // owner may drop the pool from one of its own tasks.
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Runs the task on a parked worker, on a new one, or, when the limit is reached, on the first
  // worker to finish; tasks start in the order given. Fails when a worker is needed and cannot
  // be started (the task is then dropped, not run).
  Error Submit(std::function<void()> task);

  // A lower limit ends no running worker; the excess ends as it finishes.
  void SetMaxWorkers(size_t maxWorkers);

  // For diagnostics and tests.
  size_t Workers() const;
  size_t IdleWorkers() const;

 private:
  // A parked worker; a task is handed to it directly, so one wake-up wakes exactly the worker
  // that is to run it.
  struct Parked {
    std::condition_variable wake;
    std::function<void()> task;
  };
  struct State {
    mutable std::mutex mu;
    std::deque<std::function<void()>> tasks;  // waiting for a worker (only at the limit)
    std::vector<Parked*> parked;              // most recently parked last
    size_t workers = 0;                       // started and not yet ended
    size_t maxWorkers = 0;
    std::chrono::milliseconds idleTimeout;
    bool closed = false;
  };
  static void work(std::shared_ptr<State> state, std::function<void()> task);

  const std::shared_ptr<State> state_;
};

}  // namespace vorund::origin
