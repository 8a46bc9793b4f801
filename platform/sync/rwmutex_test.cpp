#include "platform/sync/rwmutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

namespace vorund::platform {
namespace {

TEST(RWMutexTest, ExclusiveAndSharedModesExcludeEachOther) {
  RWMutex mu;
  {
    std::shared_lock<RWMutex> r1(mu);
    std::shared_lock<RWMutex> r2(mu, std::try_to_lock);
    EXPECT_TRUE(r2.owns_lock()) << "readers share the lock";
    EXPECT_FALSE(mu.try_lock()) << "a writer is kept out while readers hold it";
  }
  {
    std::unique_lock<RWMutex> w(mu);
    EXPECT_FALSE(mu.try_lock_shared());
    EXPECT_FALSE(mu.try_lock());
  }
  EXPECT_TRUE(mu.try_lock());
  mu.unlock();
  EXPECT_TRUE(mu.try_lock_shared());
  mu.unlock_shared();
}

TEST(RWMutexTest, WriterProtectsState) {
  RWMutex mu;
  int64_t a = 0, b = 0;  // invariant: a == b whenever the lock is free
  std::atomic<bool> broken{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        if (i % 4 == 0) {
          std::unique_lock<RWMutex> w(mu);
          ++a;
          ++b;
        } else {
          std::shared_lock<RWMutex> r(mu);
          if (a != b) broken = true;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_FALSE(broken);
  EXPECT_EQ(a, 4 * 5000);
}

// Readers on several threads take the lock in turn so that they always
// overlap: each one holds it until another reader has come in after it (or it
// has waited long enough, which is how readers yield to a queued writer). A
// reader-preferring lock thus never becomes free and keeps the writer out until
// the readers give up; this one must let the writer in while they are still
// going. Each reader gives up after a fixed number of rounds, which bounds the
// test when the lock is wrong.
TEST(RWMutexTest, WriterGetsInWhileReadersKeepOverlapping) {
  constexpr int kReaders = 4;
  constexpr int64_t kMaxRoundsPerReader = 20'000;
  constexpr int kMaxSpin = 20'000;
  RWMutex mu;
  std::atomic<int64_t> entries{0};
  std::atomic<bool> writer_done{false};
  std::atomic<int> readers_started{0};
  std::atomic<int> readers_exhausted{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < kReaders; ++t) {
    readers.emplace_back([&] {
      readers_started.fetch_add(1);
      int64_t i = 0;
      for (; i < kMaxRoundsPerReader && !writer_done.load(); ++i) {
        std::shared_lock<RWMutex> r(mu);
        const int64_t me = entries.fetch_add(1) + 1;
        for (int spin = 0; spin < kMaxSpin && entries.load() == me; ++spin) {
          std::this_thread::yield();
        }
      }
      if (i == kMaxRoundsPerReader) readers_exhausted.fetch_add(1);
    });
  }
  while (readers_started.load() < kReaders) std::this_thread::yield();
  // Let the readers get into their stride.
  while (entries.load() < 1000) std::this_thread::yield();

  bool got_in_while_readers_ran;
  {
    std::unique_lock<RWMutex> w(mu);
    got_in_while_readers_ran = readers_exhausted.load() == 0;
  }
  writer_done = true;
  for (auto& t : readers) t.join();
  EXPECT_TRUE(got_in_while_readers_ran) << "the writer waited until the readers stopped";
}

}  // namespace
}  // namespace vorund::platform
