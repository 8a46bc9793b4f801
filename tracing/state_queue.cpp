#include "tracing/state_queue.h"

namespace vorund::tracing {

StateQueue::StateQueue(platform::io::Executor ex, size_t capacity)
    : ex_(ex), capacity_(capacity), timer_(std::make_shared<platform::io::Timer>(ex)) {
  const size_t lanes = platform::io::Workers::Get().Count() + 1;
  lanes_.reserve(lanes);
  for (size_t i = 0; i < lanes; ++i) lanes_.push_back(std::make_unique<Lane>());
}

StateQueue::~StateQueue() {
  // The timer goes with the last handler that holds it, on its worker.
  boost::asio::post(ex_, [t = std::move(timer_)] {});
}

void StateQueue::wake() {
  boost::asio::post(ex_, [t = timer_] { t->cancel(); });
}

bool StateQueue::TryPush(MutationPtr m) {
  if (closed_.load(std::memory_order_acquire)) return false;
  const size_t n = queued_.fetch_add(1, std::memory_order_relaxed) + 1;
  if (n > capacity_) {
    queued_.fetch_sub(1, std::memory_order_relaxed);
    return false;
  }
  const int worker = platform::io::Workers::CurrentIndex();
  const size_t lane = worker >= 0 && static_cast<size_t>(worker) + 1 < lanes_.size()
                          ? static_cast<size_t>(worker)
                          : lanes_.size() - 1;
  {
    std::lock_guard lock(lanes_[lane]->mu);
    lanes_[lane]->mutations.push_back(std::move(m));
  }
  // The task looks at the queue every kIdlePoll on its own; it is woken only once enough
  // waits that it should not sleep on, so that a request rarely pays for a wake-up.
  if (n >= kWakeAt && waiting_.load(std::memory_order_relaxed) &&
      waiting_.exchange(false, std::memory_order_acq_rel)) {
    wake();
  }
  return true;
}

size_t StateQueue::drain(MutationRun* out) {
  size_t taken = 0;
  for (const std::unique_ptr<Lane>& lane : lanes_) {
    std::lock_guard lock(lane->mu);
    taken += lane->mutations.size();
    for (MutationPtr& m : lane->mutations) out->push_back(std::move(m));
    lane->mutations.clear();
  }
  if (taken > 0) queued_.fetch_sub(taken, std::memory_order_relaxed);
  return taken;
}

void StateQueue::Finalize() {
  {
    std::lock_guard lock(mu_);
    if (closed_.load(std::memory_order_relaxed) || finalize_) return;
    finalize_ = true;
  }
  if (waiting_.exchange(false, std::memory_order_acq_rel)) wake();
}

void StateQueue::Close() {
  {
    std::lock_guard lock(mu_);
    closed_.store(true, std::memory_order_release);
  }
  waiting_.store(false, std::memory_order_relaxed);
  wake();
}

void StateQueue::Abandon() {
  {
    std::lock_guard lock(mu_);
    abandoned_ = true;
    closed_.store(true, std::memory_order_release);
    finalize_ = false;
    paused_ = false;
  }
  waiting_.store(false, std::memory_order_relaxed);
  MutationRun dropped;
  drain(&dropped);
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

platform::io::Task<StateQueue::Next> StateQueue::Wait(MutationRun* out) {
  // Held across the waits: the queue may go while the task sleeps, its timer must not.
  std::shared_ptr<platform::io::Timer> timer = timer_;
  for (;;) {
    waiting_.store(false, std::memory_order_relaxed);
    bool have = false;
    {
      std::lock_guard lock(mu_);
      have = !paused_ && queued_.load(std::memory_order_relaxed) > 0;
      if (finalize_ && (!have || serve_finalize_first_)) {
        finalize_ = false;
        serve_finalize_first_ = false;
        co_return Next::kFinalize;
      }
    }
    // The count may run ahead of the lanes by a mutation being put in right now: that one is
    // taken on the next look.
    if (have && drain(out) > 0) {
      serve_finalize_first_ = true;
      co_return Next::kMutation;
    }
    {
      std::lock_guard lock(mu_);
      if (closed_.load(std::memory_order_relaxed) && !paused_) co_return Next::kClose;
      // A finalize asked for since the look above did not wake this task: it is served now.
      if (finalize_) continue;
      waiting_.store(true, std::memory_order_relaxed);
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

size_t StateQueue::Queued() { return queued_.load(std::memory_order_relaxed); }

void StateQueue::Pause(bool paused) {
  {
    std::lock_guard lock(mu_);
    paused_ = paused;
  }
  waiting_.store(false, std::memory_order_relaxed);
  wake();
}

}  // namespace vorund::tracing
