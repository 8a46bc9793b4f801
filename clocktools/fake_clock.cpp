/*
 * Keeps a fake time and a map of one-shot timers ordered by deadline, all guarded by one mutex. A
 * waiting task registers a timer and blocks on its channel outside the lock; moving the time sends
 * on the channels that are due and removes them from the map. The map's size therefore counts the
 * waiters not yet fired.
 */
#include "clocktools/fake_clock.h"

namespace vorund::clocktools {
namespace {

// t + d, held at the largest time instead of overflowing.
Time AddClamped(Time t, Duration d) {
  const auto dd = std::chrono::duration_cast<Time::duration>(d);
  // Comparing with the room left before the maximum avoids doing the addition that would overflow.
  if (dd > Time::max() - t) return Time::max();
  return t + dd;
}

}  // namespace

FakeClock::FakeClock(Time start) : now_(start) {}

FakeClock::~FakeClock() {
  std::vector<std::thread> tasks;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Set under the same lock that fires the timers: a wait that registered earlier is fired here,
    // and a later one sees the flag in StartTimer.
    released_ = true;
    for (auto& [key, ch] : timers_) ch->TrySend(now_);
    timers_.clear();
  }
  // Tasks may spawn further tasks while the first ones end.
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (tasks_.empty()) break;
      tasks.swap(tasks_);
    }
    // Joined without the lock, since the tasks being joined may still need it for Now, Spawn or
    // StopTimer.
    for (auto& t : tasks) t.join();
    tasks.clear();
  }
}

void FakeClock::Spawn(std::function<void()> fn) {
  std::lock_guard<std::mutex> lock(mu_);
  tasks_.emplace_back(std::move(fn));
}

Time FakeClock::Now() {
  std::lock_guard<std::mutex> lock(mu_);
  return now_;
}

std::shared_ptr<FakeClock::TimerChannel> FakeClock::StartTimer(Duration d, Key* key) {
  // Room for one value lets the timer fire before its waiter has reached Receive, without blocking
  // the sender, which holds the lock.
  auto ch = std::make_shared<TimerChannel>(1);
  std::lock_guard<std::mutex> lock(mu_);
  *key = Key{AddClamped(now_, d), next_seq_++};
  if (released_ || key->deadline <= now_) {
    ch->TrySend(now_);
    return ch;
  }
  timers_.emplace(*key, ch);
  waiters_cv_.notify_all();
  return ch;
}

void FakeClock::StopTimer(const Key& key) {
  // A timer that has fired is already gone, and the unique seq keeps this from removing another
  // with the same deadline.
  std::lock_guard<std::mutex> lock(mu_);
  timers_.erase(key);
}

platform::SelectOutcome FakeClock::SelectWithTimeout(Duration timeout,
                                                     std::span<const platform::SelectCase> cases) {
  Key key;
  std::shared_ptr<TimerChannel> timer = StartTimer(timeout, &key);
  std::optional<Time> fired;
  std::vector<platform::SelectCase> all(cases.begin(), cases.end());
  all.push_back(platform::SelectCase::Receive(*timer, &fired));
  platform::SelectOutcome o = platform::Select(all, std::nullopt);
  StopTimer(key);
  // The typed overload would otherwise use this index, one past its last value.
  if (o.index == cases.size()) o.received = false;  // the time-out carries no value
  return o;
}

void FakeClock::Sleep(Duration d) {
  if (d <= Duration::zero()) return;
  Key key;
  std::shared_ptr<TimerChannel> timer = StartTimer(d, &key);
  timer->Receive();
  StopTimer(key);
}

void FakeClock::FireDueLocked() {
  while (!timers_.empty() && timers_.begin()->first.deadline <= now_) {
    timers_.begin()->second->TrySend(now_);
    timers_.erase(timers_.begin());
  }
}

void FakeClock::Advance(Duration d) {
  std::lock_guard<std::mutex> lock(mu_);
  if (d > Duration::zero()) now_ = AddClamped(now_, d);
  FireDueLocked();
}

void FakeClock::BlockUntilWaiters(size_t n) {
  std::unique_lock<std::mutex> lock(mu_);
  waiters_cv_.wait(lock, [&] { return timers_.size() >= n; });
}

size_t FakeClock::Waiters() {
  std::lock_guard<std::mutex> lock(mu_);
  return timers_.size();
}

}  // namespace vorund::clocktools
