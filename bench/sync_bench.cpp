// The configuration lock is taken for reading on every request: compare the
// writer-preferring lock with std::shared_mutex side by side, and measure a
// channel hand-off against a plain mutex-and-condition-variable queue.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include "platform/sync/channel.h"
#include "platform/sync/rwmutex.h"

namespace {

using vorund::platform::Channel;
using vorund::platform::RWMutex;

template <typename M>
void BM_ReadLock(benchmark::State& state) {
  static M mu;
  static int value = 0;
  for (auto _ : state) {
    std::shared_lock<M> lock(mu);
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK_TEMPLATE(BM_ReadLock, RWMutex)->Threads(1)->Threads(4);
BENCHMARK_TEMPLATE(BM_ReadLock, std::shared_mutex)->Threads(1)->Threads(4);

void BM_ChannelHandOff(benchmark::State& state) {
  Channel<int> ch(static_cast<size_t>(state.range(0)));
  std::thread consumer([&] {
    while (ch.Receive()) {
    }
  });
  for (auto _ : state) ch.Send(1);
  ch.Close();
  consumer.join();
}
BENCHMARK(BM_ChannelHandOff)->Arg(1)->Arg(64);

// The reference: the simplest bounded queue on a mutex and two condition variables.
void BM_PlainQueueHandOff(benchmark::State& state) {
  const size_t cap = static_cast<size_t>(state.range(0));
  std::mutex mu;
  std::condition_variable not_empty, not_full;
  std::deque<int> q;
  bool closed = false;
  std::thread consumer([&] {
    for (;;) {
      std::unique_lock<std::mutex> lock(mu);
      not_empty.wait(lock, [&] { return !q.empty() || closed; });
      if (q.empty()) return;
      q.pop_front();
      not_full.notify_one();
    }
  });
  for (auto _ : state) {
    std::unique_lock<std::mutex> lock(mu);
    not_full.wait(lock, [&] { return q.size() < cap; });
    q.push_back(1);
    not_empty.notify_one();
  }
  {
    std::lock_guard<std::mutex> lock(mu);
    closed = true;
  }
  not_empty.notify_one();
  consumer.join();
}
BENCHMARK(BM_PlainQueueHandOff)->Arg(1)->Arg(64);

}  // namespace

BENCHMARK_MAIN();
