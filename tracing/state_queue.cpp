#include "tracing/state_queue.h"

#include <vector>

namespace vorund::tracing {

void ReleaseOnWorkers(std::deque<MutationPtr>* mutations) {
  platform::io::Workers& workers = platform::io::Workers::Get();
  const int here = platform::io::Workers::CurrentIndex();
  std::vector<std::vector<MutationPtr>> per(workers.Count());
  for (MutationPtr& m : *mutations) {
    // Only references that are the last ones travel; others the request still holds. Those
    // of this worker are freed right here.
    if (m->worker >= 0 && m->worker != here && static_cast<size_t>(m->worker) < per.size() &&
        m.use_count() == 1) {
      per[static_cast<size_t>(m->worker)].push_back(std::move(m));
    }
  }
  mutations->clear();
  for (size_t i = 0; i < per.size(); ++i) {
    if (per[i].empty()) continue;
    boost::asio::post(workers.At(i), [batch = std::move(per[i])]() mutable { batch.clear(); });
  }
}

StateQueue::StateQueue(platform::io::Executor ex, size_t capacity)
    : ex_(ex), capacity_(capacity), timer_(std::make_shared<platform::io::Timer>(ex)) {}

StateQueue::~StateQueue() {
  // The timer goes with the last handler that holds it, on its worker.
  boost::asio::post(ex_, [t = std::move(timer_)] {});
}

void StateQueue::wake() {
  boost::asio::post(ex_, [t = timer_] { t->cancel(); });
}

bool StateQueue::TryPush(MutationPtr m) {
  bool wake = false;
  {
    std::lock_guard lock(mu_);
    if (closed_ || mutations_.size() >= capacity_) return false;
    mutations_.push_back(std::move(m));
    // The task looks at the queue every kIdlePoll on its own; it is woken only once enough
    // waits that it should not sleep on, so that a request rarely pays for a wake-up.
    wake = waiting_ && mutations_.size() >= kWakeAt;
    if (wake) waiting_ = false;
  }
  if (wake) this->wake();
  return true;
}

void StateQueue::Finalize() {
  bool wake = false;
  {
    std::lock_guard lock(mu_);
    if (closed_ || finalize_) return;
    finalize_ = true;
    wake = waiting_;
    waiting_ = false;
  }
  if (wake) this->wake();
}

void StateQueue::Close() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    waiting_ = false;
  }
  wake();
}

void StateQueue::Abandon() {
  {
    std::lock_guard lock(mu_);
    abandoned_ = true;
    closed_ = true;
    finalize_ = false;
    paused_ = false;
    waiting_ = false;
    mutations_.clear();
  }
  wake();
}

bool StateQueue::Abandoned() {
  std::lock_guard lock(mu_);
  return abandoned_;
}

bool StateQueue::WaitEndedFor(std::chrono::nanoseconds timeout) {
  std::unique_lock lock(mu_);
  return ended_cv_.wait_for(lock, timeout, [&] { return ended_; });
}

platform::io::Task<StateQueue::Next> StateQueue::Wait(std::deque<MutationPtr>* out) {
  // Held across the waits: the queue may go while the task sleeps, its timer must not.
  std::shared_ptr<platform::io::Timer> timer = timer_;
  for (;;) {
    {
      std::lock_guard lock(mu_);
      waiting_ = false;
      const bool have = !paused_ && !mutations_.empty();
      if (finalize_ && (!have || serve_finalize_first_)) {
        finalize_ = false;
        serve_finalize_first_ = false;
        co_return Next::kFinalize;
      }
      if (have) {
        out->swap(mutations_);
        serve_finalize_first_ = true;
        co_return Next::kMutation;
      }
      if (closed_ && !paused_) co_return Next::kClose;
      waiting_ = true;
    }
    // A wake-up posted meanwhile runs on this worker only after this wait has begun.
    timer->expires_after(kIdlePoll);
    platform::io::error_code ec;
    co_await timer->async_wait(platform::io::use_task_ec(ec));
  }
}

void StateQueue::MarkEnded() {
  {
    std::lock_guard lock(mu_);
    ended_ = true;
  }
  ended_cv_.notify_all();
}

size_t StateQueue::Queued() {
  std::lock_guard lock(mu_);
  return mutations_.size();
}

void StateQueue::Pause(bool paused) {
  {
    std::lock_guard lock(mu_);
    paused_ = paused;
    waiting_ = false;
  }
  wake();
}

}  // namespace vorund::tracing
