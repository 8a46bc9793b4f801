#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "clocktools/clock.h"

namespace vorund::clocktools {

// A Clock for tests: time stands still until the test moves it with Advance.
// Sleep and the time-out of SelectWithTimeout wait for the fake time to reach
// their deadline; Advance wakes every waiter whose deadline it reaches, in
// deadline order (then in the order they started waiting). BlockUntilWaiters
// lets a test wait until its tasks are parked before it advances, so nothing
// depends on real timing.
//
// Tasks from Spawn run on real threads. The destructor releases every waiter
// (sleeps return, time-outs fire, later waits return at once) and then joins
// those threads, so the tasks must end once released.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(Time start = Time(std::chrono::hours(24 * 365 * 50)));
  ~FakeClock() override;
  FakeClock(const FakeClock&) = delete;
  FakeClock& operator=(const FakeClock&) = delete;

  using Clock::SelectWithTimeout;
  void Spawn(std::function<void()> fn) override;
  Time Now() override;
  platform::SelectOutcome SelectWithTimeout(Duration timeout,
                                            std::span<const platform::SelectCase> cases) override;
  void Sleep(Duration d) override;

  // Moves the time on by d (d of zero or less only wakes waiters already due).
  void Advance(Duration d);
  // Blocks until at least n tasks are waiting in Sleep or SelectWithTimeout.
  void BlockUntilWaiters(size_t n);
  // How many tasks wait in Sleep or SelectWithTimeout now.
  size_t Waiters();

 private:
  using TimerChannel = platform::Channel<Time>;
  struct Key {
    Time deadline;
    uint64_t seq;
    bool operator<(const Key& o) const {
      return deadline != o.deadline ? deadline < o.deadline : seq < o.seq;
    }
  };

  // A one-shot timer channel that fires when the fake time reaches the deadline.
  std::shared_ptr<TimerChannel> StartTimer(Duration d, Key* key);
  void StopTimer(const Key& key);
  void FireDueLocked();

  std::mutex mu_;
  std::condition_variable waiters_cv_;
  Time now_;
  uint64_t next_seq_ = 0;
  bool released_ = false;
  std::map<Key, std::shared_ptr<TimerChannel>> timers_;
  std::vector<std::thread> tasks_;
};

}  // namespace vorund::clocktools
