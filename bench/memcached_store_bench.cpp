// The memcached store against a real memcached (started here on 127.0.0.1), side by side with
// libmemcached's C client doing the same operations in the same run: Get, GetMulti of 10 keys
// and Put, each at 64 concurrent callers for a few seconds. Our callers are tasks spread over
// the workers; libmemcached's are threads, each with its own connection. Prints operations per
// second and the ratio ours/libmemcached.
//
//   memcached_store_bench [seconds per run, default 3] [callers, default 64]
#include <libmemcached/memcached.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "caching/memcached_store.h"
#include "pb/config/config.pb.h"
#include "platform/memcache/memcached_for_test.h"

namespace {

namespace asio = boost::asio;
using Store = vorund::caching::memcached;
using vorund::platform::io::RunSync;
using vorund::platform::io::Task;
using vorund::platform::io::Workers;

constexpr int kKeys = 1000;
constexpr size_t kValueSize = 100;
enum class Op { kGet, kGetMulti, kPut };
const char* Name(Op op) {
  return op == Op::kGet ? "Get" : op == Op::kGetMulti ? "GetMulti(10)" : "Put";
}

std::string StoreKey(int i) { return "bench-key-" + std::to_string(i); }

double RunOurs(Store& store, Op op, int callers, double seconds) {
  std::atomic<bool> stop{false};
  std::atomic<int64_t> ops{0};
  std::atomic<int> finished{0};
  std::atomic<int64_t> errors{0};
  const std::string value(kValueSize, 'o');
  for (int c = 0; c < callers; ++c) {
    asio::co_spawn(
        Workers::Get().Next(),
        [&, c]() -> Task<void> {
          std::mt19937 rng(static_cast<uint32_t>(c + 1));
          int64_t n = 0;
          std::vector<std::string> keys(10);
          while (!stop.load(std::memory_order_relaxed)) {
            if (op == Op::kGet) {
              const std::string key = StoreKey(static_cast<int>(rng() % kKeys));
              auto r = co_await store.Get(key);
              if (!r.ok() || !r->has_value()) ++errors;
            } else if (op == Op::kGetMulti) {
              for (auto& k : keys) k = StoreKey(static_cast<int>(rng() % kKeys));
              auto r = co_await store.GetMulti(keys);
              if (!r.ok()) ++errors;
            } else {
              const std::string key = StoreKey(static_cast<int>(rng() % kKeys));
              vorund::Error err = co_await store.Put(key, value, std::chrono::seconds(0));
              if (err) ++errors;
            }
            ++n;
          }
          ops += n;
          ++finished;
        },
        asio::detached);
  }
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  while (finished.load() < callers) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (errors.load() > 0) std::fprintf(stderr, "ours: %lld errors\n", (long long)errors.load());
  return static_cast<double>(ops.load()) / took;
}

double RunLibmemcached(const std::string& host, int port, Op op, int callers, double seconds) {
  std::atomic<bool> stop{false};
  std::atomic<int64_t> ops{0};
  std::atomic<int64_t> errors{0};
  std::vector<std::thread> threads;
  const std::string value(kValueSize, 'l');
  for (int c = 0; c < callers; ++c) {
    threads.emplace_back([&, c] {
      memcached_st* mc = memcached_create(nullptr);
      memcached_server_add(mc, host.c_str(), static_cast<in_port_t>(port));
      memcached_behavior_set(mc, MEMCACHED_BEHAVIOR_TCP_NODELAY, 1);
      std::mt19937 rng(static_cast<uint32_t>(c + 1));
      std::vector<std::string> keys(10);
      std::vector<const char*> ptrs(10);
      std::vector<size_t> lens(10);
      int64_t n = 0;
      while (!stop.load(std::memory_order_relaxed)) {
        memcached_return_t rc;
        if (op == Op::kGet) {
          const std::string key = Store::Key("", StoreKey(static_cast<int>(rng() % kKeys)));
          size_t vlen = 0;
          uint32_t flags = 0;
          char* v = memcached_get(mc, key.data(), key.size(), &vlen, &flags, &rc);
          if (v == nullptr) ++errors;
          std::free(v);
        } else if (op == Op::kGetMulti) {
          for (size_t i = 0; i < 10; ++i) {
            keys[i] = Store::Key("", StoreKey(static_cast<int>(rng() % kKeys)));
            ptrs[i] = keys[i].data();
            lens[i] = keys[i].size();
          }
          rc = memcached_mget(mc, ptrs.data(), lens.data(), 10);
          if (rc != MEMCACHED_SUCCESS) ++errors;
          while (memcached_result_st* r = memcached_fetch_result(mc, nullptr, &rc)) {
            memcached_result_free(r);
          }
        } else {
          const std::string key = Store::Key("", StoreKey(static_cast<int>(rng() % kKeys)));
          rc = memcached_set(mc, key.data(), key.size(), value.data(), value.size(), 0, 0);
          if (rc != MEMCACHED_SUCCESS) ++errors;
        }
        ++n;
      }
      ops += n;
      memcached_free(mc);
    });
  }
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  for (auto& t : threads) t.join();
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (errors.load() > 0) {
    std::fprintf(stderr, "libmemcached: %lld errors\n", (long long)errors.load());
  }
  return static_cast<double>(ops.load()) / took;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
  const int callers = argc > 2 ? std::atoi(argv[2]) : 64;
  vorund::platform::memcache::testing::Memcached server(false, 4);
  if (!server.running()) {
    std::fprintf(stderr, "could not start memcached\n");
    return 1;
  }
  const std::string& address = server.address();
  const size_t colon = address.rfind(':');
  const std::string host = address.substr(0, colon);
  const int port = std::atoi(address.c_str() + colon + 1);

  vorund::caching::StoreConfig config;
  config.mutable_memcache()->add_url(address);
  Store store;
  store.setConfig(config);
  const std::string value(kValueSize, 'p');
  for (int i = 0; i < kKeys; ++i) {
    vorund::Error err = RunSync(store.Put(StoreKey(i), value, std::chrono::seconds(0)));
    if (err) {
      std::fprintf(stderr, "preload: %s\n", err.Message().c_str());
      return 1;
    }
  }
  std::printf("memcached store vs libmemcached, %d callers, %.1f s per run, %zu workers\n",
              callers, seconds, Workers::Get().Count());
  std::printf("%-14s %14s %14s %8s\n", "operation", "ours op/s", "libmemcached", "ratio");
  for (Op op : {Op::kGet, Op::kGetMulti, Op::kPut}) {
    const double ours = RunOurs(store, op, callers, seconds);
    const double ref = RunLibmemcached(host, port, op, callers, seconds);
    std::printf("%-14s %14.0f %14.0f %7.2fx\n", Name(op), ours, ref, ours / ref);
  }
  return 0;
}
