#include "clocktools/clock.h"

#include <thread>

namespace vorund::clocktools {

void Normal::Spawn(std::function<void()> fn) { std::thread(std::move(fn)).detach(); }

Time Normal::Now() { return std::chrono::system_clock::now(); }

platform::SelectOutcome Normal::SelectWithTimeout(Duration timeout,
                                                  std::span<const platform::SelectCase> cases) {
  // The deadline plays the timer channel's part: Select reports it with the
  // index cases.size(), and a case that becomes ready as it passes may still win.
  const auto now = std::chrono::steady_clock::now();
  const auto wait = std::chrono::duration_cast<std::chrono::steady_clock::duration>(timeout);
  // A time-out too long to add to the clock is as good as none.
  if (wait > std::chrono::steady_clock::time_point::max() - now) {
    return platform::Select(cases, std::nullopt);
  }
  return platform::Select(cases, now + wait);
}

void Normal::Sleep(Duration d) {
  if (d > Duration::zero()) std::this_thread::sleep_for(d);
}

std::shared_ptr<Clock> NewNormal() { return std::make_shared<Normal>(); }

}  // namespace vorund::clocktools
