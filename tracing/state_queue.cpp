#include "tracing/state_queue.h"

#include <vector>

#include "platform/io/io.h"

namespace vorund::tracing {

void ReleaseOnWorkers(std::deque<MutationPtr>* mutations) {
  platform::io::Workers& workers = platform::io::Workers::Get();
  std::vector<std::vector<MutationPtr>> per(workers.Count());
  for (MutationPtr& m : *mutations) {
    // Only references that are the last ones travel; others the request still holds.
    if (m->worker >= 0 && static_cast<size_t>(m->worker) < per.size() && m.use_count() == 1) {
      per[static_cast<size_t>(m->worker)].push_back(std::move(m));
    }
  }
  mutations->clear();
  for (size_t i = 0; i < per.size(); ++i) {
    if (per[i].empty()) continue;
    boost::asio::post(workers.At(i), [batch = std::move(per[i])]() mutable { batch.clear(); });
  }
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
  if (wake) work_.notify_one();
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
  if (wake) work_.notify_one();
}

void StateQueue::Close() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    waiting_ = false;
  }
  work_.notify_one();
}

void StateQueue::Abandon() {
  {
    std::lock_guard lock(mu_);
    abandoned_ = true;
    closed_ = true;
    finalize_ = false;
    paused_ = false;
    mutations_.clear();
  }
  work_.notify_one();
}

bool StateQueue::Abandoned() {
  std::lock_guard lock(mu_);
  return abandoned_;
}

bool StateQueue::WaitEndedFor(std::chrono::nanoseconds timeout) {
  std::unique_lock lock(mu_);
  return ended_cv_.wait_for(lock, timeout, [&] { return ended_; });
}

StateQueue::Next StateQueue::Wait(std::deque<MutationPtr>* out) {
  std::unique_lock lock(mu_);
  for (;;) {
    const bool have = !paused_ && !mutations_.empty();
    if (finalize_ && (!have || serve_finalize_first_)) {
      finalize_ = false;
      serve_finalize_first_ = false;
      return Next::kFinalize;
    }
    if (have) {
      out->swap(mutations_);
      serve_finalize_first_ = true;
      return Next::kMutation;
    }
    if (closed_ && !paused_) return Next::kClose;
    waiting_ = true;
    work_.wait_for(lock, kIdlePoll);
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
  }
  work_.notify_one();
}

}  // namespace vorund::tracing
