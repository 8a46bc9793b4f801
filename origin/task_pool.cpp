#include "origin/task_pool.h"

#include <system_error>
#include <thread>
#include <utility>

namespace vorund::origin {

TaskPool::TaskPool(size_t maxWorkers, std::chrono::milliseconds idleTimeout)
    : state_(std::make_shared<State>()) {
  state_->maxWorkers = maxWorkers;
  state_->idleTimeout = idleTimeout;
}

TaskPool::~TaskPool() {
  std::lock_guard lock(state_->mu);
  state_->closed = true;
  state_->wake.notify_all();
}

Error TaskPool::Submit(std::function<void()> task) {
  State& s = *state_;
  std::lock_guard lock(s.mu);
  s.tasks.push_back(std::move(task));
  // Parked workers already woken count as idle until they take a task, so each queued task has
  // a worker of its own.
  if (s.idle >= s.tasks.size()) {
    s.wake.notify_one();
    return Error();
  }
  if (s.maxWorkers != 0 && s.workers >= s.maxWorkers) return Error();
  ++s.workers;
  try {
    std::thread(&TaskPool::work, state_).detach();
  } catch (const std::system_error& e) {
    --s.workers;
    // Another worker takes it when it finishes; with none, nothing ever would.
    if (s.workers == 0) {
      s.tasks.pop_back();
      return Error::New(std::string("cannot start a worker thread: ") + e.what());
    }
  }
  return Error();
}

void TaskPool::SetMaxWorkers(size_t maxWorkers) {
  std::lock_guard lock(state_->mu);
  state_->maxWorkers = maxWorkers;
}

size_t TaskPool::Workers() const {
  std::lock_guard lock(state_->mu);
  return state_->workers;
}

size_t TaskPool::IdleWorkers() const {
  std::lock_guard lock(state_->mu);
  return state_->idle;
}

void TaskPool::work(std::shared_ptr<State> state) {
  State& s = *state;
  std::unique_lock lock(s.mu);
  for (;;) {
    if (!s.tasks.empty()) {
      std::function<void()> task = std::move(s.tasks.front());
      s.tasks.pop_front();
      lock.unlock();
      task();
      task = nullptr;  // what it holds goes before the worker is seen idle again
      lock.lock();
      continue;
    }
    if (s.closed || (s.maxWorkers != 0 && s.workers > s.maxWorkers)) break;
    ++s.idle;
    const bool woken =
        s.wake.wait_for(lock, s.idleTimeout, [&] { return !s.tasks.empty() || s.closed; });
    --s.idle;
    if (!woken) break;
  }
  --s.workers;
}

}  // namespace vorund::origin
