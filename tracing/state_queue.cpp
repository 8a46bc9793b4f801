#include "tracing/state_queue.h"

#include <deque>
#include <vector>

#include "platform/io/io.h"

namespace vorund::tracing {

namespace {

// The mutations handed back to this worker, oldest first, in one run per hand-over.
struct spentMutations {
  std::deque<std::vector<MutationPtr>> runs;
  // Freeing proceeds from the front of the first run.
  size_t next = 0;

  void freeSome(size_t n) {
    while (n > 0 && !runs.empty()) {
      std::vector<MutationPtr>& run = runs.front();
      for (; n > 0 && next < run.size(); --n) run[next++].reset();
      if (next == run.size()) {
        runs.pop_front();
        next = 0;
      }
    }
  }
  // Takes a run; the oldest runs are freed first so that at most `keep_runs` stay, which a
  // worker with few requests would otherwise hold on to.
  void take(std::vector<MutationPtr> run, size_t keep_runs) {
    while (runs.size() >= keep_runs) {
      runs.pop_front();
      next = 0;
    }
    runs.push_back(std::move(run));
  }
};

spentMutations& spent() {
  thread_local spentMutations s;
  return s;
}

// The stats and the traces tasks each hand a run back every few milliseconds.
constexpr size_t kRunsKept = 2;

}  // namespace

void FreeSpentMutations(size_t n) { spent().freeSome(n); }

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
    boost::asio::post(workers.At(i), [run = std::move(per[i])]() mutable {
      spent().take(std::move(run), kRunsKept);
    });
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
