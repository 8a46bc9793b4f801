#include "platform/bytecache/bytecache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace vorund::platform::bytecache {
namespace {

constexpr size_t kDefault = 52428800;

TEST(ByteCache, EntryAndKeyLimits) {
  ByteCache cache(kDefault);
  const size_t limit = kDefault / 1024 - 24;  // key and value together
  struct Case {
    std::string name;
    size_t key, value;
    const Error* want;  // nullptr: accepted
  };
  const Case cases[] = {
      {"exactly the entry limit", 100, limit - 100, nullptr},
      {"one byte more", 100, limit - 99, &ErrLargeEntry()},
      {"empty value", 10, 0, nullptr},
      {"key of 65535 bytes too large an entry", 65535, 0, &ErrLargeEntry()},
      {"key of 65536 bytes", 65536, 0, &ErrLargeKey()},
  };
  char tag = 'a';
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string key(c.key, 'k');
    key[0] = tag++;  // a key of its own per case
    const std::string value(c.value, 'v');
    Error err = cache.Set(key, value, 0);
    if (c.want == nullptr) {
      EXPECT_FALSE(err) << err.Message();
      EXPECT_TRUE(cache.Get(key) == value);
    } else {
      EXPECT_TRUE(err.Is(*c.want)) << err.Message();
      EXPECT_FALSE(cache.Get(key).has_value());
    }
  }
  EXPECT_EQ(ErrLargeEntry().Message(), "The entry size is larger than 1/1024 of cache size");
  EXPECT_EQ(ErrLargeKey().Message(), "The key is larger than 65535");
  // A big cache takes a key of 65535 bytes.
  ByteCache big(size_t{128} << 20);
  EXPECT_FALSE(big.Set(std::string(65535, 'k'), "v", 0));
}

TEST(ByteCache, ReplacesExpiresAndResets) {
  ByteCache cache(524288);
  EXPECT_FALSE(cache.Set("a", "1", 0));
  EXPECT_FALSE(cache.Set("a", "2", -5));  // replaced; 0 or less never expires
  EXPECT_FALSE(cache.Set("short", "x", 1));
  EXPECT_EQ(cache.Get("a"), "2");
  EXPECT_EQ(cache.Get("short"), "x");
  EXPECT_EQ(cache.EntryCount(), 2u);
  std::this_thread::sleep_for(std::chrono::milliseconds(1050));
  EXPECT_EQ(cache.Get("short"), std::nullopt);
  EXPECT_EQ(cache.Get("a"), "2");
  EXPECT_EQ(cache.Get("missing"), std::nullopt);

  cache.Reset(1048576);
  EXPECT_EQ(cache.Size(), 1048576u);
  EXPECT_EQ(cache.Get("a"), std::nullopt);
  EXPECT_EQ(cache.EntryCount(), 0u);
  // The entry limit follows the new size.
  EXPECT_FALSE(cache.Set("k", std::string(1048576 / 1024 - 25, 'v'), 0));
}

TEST(ByteCache, EvictsUnreadEntriesFirstWithinItsSize) {
  const size_t size = 524288;
  ByteCache cache(size);
  const std::string value(400, 'v');
  ASSERT_FALSE(cache.Set("keep", value, 0));  // the oldest entry, read all along
  size_t stored = 0;
  for (int i = 0; i < 20000; ++i) {
    ASSERT_FALSE(cache.Set("key" + std::to_string(i), value, 0));
    ASSERT_TRUE(cache.Get("keep") == value) << "after " << i;  // kept by being read
    ++stored;
  }
  // Never more charged than the size; the newest entry is there, the oldest evicted.
  EXPECT_LE(cache.EntryCount() * (400 + 8 + kEntryHeaderSize), size);
  EXPECT_GT(cache.EntryCount(), size / 2 / (400 + 8 + kEntryHeaderSize));
  EXPECT_TRUE(cache.Get("key19999") == value);
  EXPECT_EQ(cache.Get("key0"), std::nullopt);
  EXPECT_EQ(stored, 20000u);
}

TEST(ByteCache, ManyThreadsWithResets) {
  ByteCache cache(524288);
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  std::atomic<int> torn{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; !stop.load(); ++i) {
        const std::string key = std::to_string((i * 7 + t) % 500);
        (void)cache.Set(key, std::string(50, static_cast<char>('a' + t)), i % 3);
        std::optional<std::string> v = cache.Get(key);
        if (v && (v->size() != 50 || v->find_first_not_of(v->front()) != std::string::npos)) {
          ++torn;
        }
      }
    });
  }
  for (int i = 0; i < 20; ++i) {
    cache.Reset(i % 2 ? 524288 : 1048576);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  stop = true;
  for (auto& th : threads) th.join();
  EXPECT_EQ(torn.load(), 0);
}

}  // namespace
}  // namespace vorund::platform::bytecache
