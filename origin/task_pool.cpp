#include "origin/task_pool.h"

#include <algorithm>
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
  for (Parked* p : state_->parked) p->wake.notify_one();
}

Error TaskPool::Submit(std::function<void()> task) {
  State& s = *state_;
  std::unique_lock lock(s.mu);
  if (!s.parked.empty()) {
    Parked* p = s.parked.back();
    s.parked.pop_back();
    p->task = std::move(task);
    // The worker cannot leave without it: it looks for a task under the same mutex.
    p->wake.notify_one();
    return Error();
  }
  if (s.maxWorkers != 0 && s.workers >= s.maxWorkers) {
    s.tasks.push_back(std::move(task));  // the next worker to finish takes it
    return Error();
  }
  ++s.workers;
  lock.unlock();
  try {
    std::thread(&TaskPool::work, state_, std::move(task)).detach();
  } catch (const std::system_error& e) {
    lock.lock();
    --s.workers;
    return Error::New(std::string("cannot start a worker thread: ") + e.what());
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
  return state_->parked.size();
}

void TaskPool::work(std::shared_ptr<State> state, std::function<void()> task) {
  State& s = *state;
  Parked self;
  for (;;) {
    task();
    task = nullptr;  // what it holds goes before the worker is seen idle again
    std::unique_lock lock(s.mu);
    if (!s.tasks.empty()) {
      task = std::move(s.tasks.front());
      s.tasks.pop_front();
      continue;
    }
    if (s.closed || (s.maxWorkers != 0 && s.workers > s.maxWorkers)) {
      --s.workers;
      return;
    }
    s.parked.push_back(&self);
    self.wake.wait_for(lock, s.idleTimeout, [&] { return self.task || s.closed; });
    if (self.task) {
      task = std::move(self.task);
      self.task = nullptr;
      continue;
    }
    // Time-out or close with nothing handed over: still listed as parked, so unlist first.
    s.parked.erase(std::find(s.parked.begin(), s.parked.end(), &self));
    --s.workers;
    return;
  }
}

}  // namespace vorund::origin
