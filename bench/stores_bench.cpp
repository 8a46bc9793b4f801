// The in-memory store's Get and Put through the store interface, on 1 and 8 threads: the
// byte cache's segments should let 8 threads run about 8 times as many operations as one.
// Each benchmark thread drives the store from a coroutine on an event loop of its own.
#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <random>
#include <string>
#include <vector>

#include "caching/in_memory_store.h"

namespace {

using vorund::caching::inMemoryStore;
namespace asio = boost::asio;

constexpr int kKeys = 100000;

std::string KeyOf(int i) { return "benchmark-key-" + std::to_string(i) + "-0123456789abcdef"; }

inMemoryStore& Store() {
  static inMemoryStore* store = [] {
    auto* s = new inMemoryStore();
    s->setConfig(vorund::caching::StoreConfig());  // 50 MiB
    return s;
  }();
  return *store;
}

const std::vector<std::string>& Keys() {
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> k;
    for (int i = 0; i < kKeys; ++i) k.push_back(KeyOf(i));
    return k;
  }();
  return keys;
}

void Preload() {
  static bool done = [] {
    asio::io_context ctx;
    asio::co_spawn(
        ctx,
        []() -> vorund::caching::Task<void> {
          const std::string value(200, 'v');
          for (const std::string& k : Keys()) (void)co_await Store().Put(k, value, {});
        },
        asio::detached);
    ctx.run();
    return true;
  }();
  (void)done;
}

template <bool kPut>
void BM_InMemory(benchmark::State& state) {
  Preload();
  asio::io_context ctx;
  std::mt19937 rng(static_cast<uint32_t>(state.thread_index() + 1));
  const std::string value(200, 'w');
  int64_t hits = 0;
  asio::co_spawn(
      ctx,
      [&]() -> vorund::caching::Task<void> {
        for (auto _ : state) {
          const std::string& key = Keys()[rng() % kKeys];
          if constexpr (kPut) {
            vorund::Error err = co_await Store().Put(key, value, {});
            benchmark::DoNotOptimize(err);
          } else {
            auto r = co_await Store().Get(key);
            hits += r.ok() && r->has_value();
          }
        }
      },
      asio::detached);
  ctx.run();
  state.SetItemsProcessed(state.iterations());
  benchmark::DoNotOptimize(hits);
}

void BM_InMemoryGet(benchmark::State& state) { BM_InMemory<false>(state); }
void BM_InMemoryPut(benchmark::State& state) { BM_InMemory<true>(state); }
BENCHMARK(BM_InMemoryGet)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_InMemoryPut)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
