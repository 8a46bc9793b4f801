#include "platform/sync/channel.h"

#include <algorithm>
#include <numeric>
#include <random>

namespace vorund::platform {
namespace sync_detail {

void ChannelCore::AddWatcher(Watcher* w) {
  std::lock_guard<std::mutex> lock(mu_);
  watchers_.push_back(w);
}

void ChannelCore::RemoveWatcher(Watcher* w) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = std::find(watchers_.begin(), watchers_.end(), w);
  if (it != watchers_.end()) watchers_.erase(it);
}

void ChannelCore::FireWatchersLocked() {
  for (Watcher* w : watchers_) w->Fire();
}

}  // namespace sync_detail

namespace {

std::minstd_rand& Rng() {
  thread_local std::minstd_rand rng(std::random_device{}());
  return rng;
}

}  // namespace

SelectOutcome Select(std::span<const SelectCase> cases,
                     std::optional<std::chrono::steady_clock::time_point> deadline) {
  sync_detail::Watcher watcher;
  // The watcher is registered before the first look at the channels, so a value
  // that arrives between a look and the wait fires it and is not missed.
  for (const SelectCase& c : cases) c.core()->AddWatcher(&watcher);
  struct Unregister {
    std::span<const SelectCase> cases;
    sync_detail::Watcher* w;
    ~Unregister() {
      for (const SelectCase& c : cases) c.core()->RemoveWatcher(w);
    }
  } unregister{cases, &watcher};

  std::vector<size_t> order(cases.size());
  std::iota(order.begin(), order.end(), 0);
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(watcher.mu);
      watcher.fired = false;
    }
    // Trying the cases in a fresh random order picks uniformly among the ready ones.
    std::shuffle(order.begin(), order.end(), Rng());
    for (size_t i : order) {
      RecvStatus s = cases[i].TryTake();
      if (s == RecvStatus::kReceived || s == RecvStatus::kClosed) {
        return {i, s == RecvStatus::kReceived};
      }
    }
    std::unique_lock<std::mutex> lock(watcher.mu);
    if (!deadline) {
      watcher.cv.wait(lock, [&] { return watcher.fired; });
    } else if (!watcher.cv.wait_until(lock, *deadline, [&] { return watcher.fired; })) {
      return {cases.size(), false};
    }
  }
}

}  // namespace vorund::platform
