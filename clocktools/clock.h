#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/sync/channel.h"

namespace vorund::clocktools {

// Wall-clock time. The zone is a matter of presentation: callers that print a
// time use the local zone.
using Time = std::chrono::system_clock::time_point;
using Duration = std::chrono::nanoseconds;

// What a typed SelectWithTimeout gives back.
template <typename T>
struct SelectResult {
  size_t index;            // the case that proceeded; the number of cases on time-out
  std::optional<T> value;  // the value received, if any
  bool received;           // false for a closed channel and for the time-out
};

// The time source through which components read the time and wait, so that
// tests can drive time themselves (FakeClock) instead of the real clock.
class Clock {
 public:
  virtual ~Clock() = default;

  // Runs the function as a new task and returns at once.
  virtual void Spawn(std::function<void()> fn) = 0;

  // The current wall-clock time.
  virtual Time Now() = 0;

  // Waits until one of the cases can proceed, or until `timeout` has passed,
  // as if a receive on a timer channel that delivers once after `timeout` were
  // appended to the cases: when several are ready, one is picked at random,
  // and the time-out has the index cases.size(). The caller's cases are not
  // changed; a receive case's value lands where the case points.
  virtual platform::SelectOutcome SelectWithTimeout(
      Duration timeout, std::span<const platform::SelectCase> cases) = 0;

  // Returns after the duration (at once for a duration of zero or less).
  virtual void Sleep(Duration d) = 0;

  // SelectWithTimeout over receives on channels of one element type.
  template <typename T>
  SelectResult<T> SelectWithTimeout(Duration timeout,
                                    const std::vector<platform::Channel<T>*>& channels) {
    std::vector<std::optional<T>> values(channels.size());
    std::vector<platform::SelectCase> cases;
    cases.reserve(channels.size());
    for (size_t i = 0; i < channels.size(); ++i) {
      cases.push_back(platform::SelectCase::Receive(*channels[i], &values[i]));
    }
    platform::SelectOutcome o =
        SelectWithTimeout(timeout, std::span<const platform::SelectCase>(cases));
    SelectResult<T> r{o.index, std::nullopt, o.received};
    if (o.received) r.value = std::move(values[o.index]);
    return r;
  }
};

// The real-time clock: a new thread per task, the system time, a real sleep.
class Normal final : public Clock {
 public:
  using Clock::SelectWithTimeout;
  void Spawn(std::function<void()> fn) override;
  Time Now() override;
  platform::SelectOutcome SelectWithTimeout(Duration timeout,
                                            std::span<const platform::SelectCase> cases) override;
  void Sleep(Duration d) override;
};

// The real-time clock, as the components that hold a clock share it.
std::shared_ptr<Clock> NewNormal();

}  // namespace vorund::clocktools
