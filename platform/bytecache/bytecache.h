#pragma once

// A fixed-size in-memory byte cache, safe for use from many threads.
//
// Size: every entry is charged its key, its value and a 24-byte header; the charges of all
// entries never exceed the cache's size. (The bookkeeping of the containers comes on top of
// that, about a hundred bytes per entry.) One entry may take at most size/1024 bytes with its
// header, so key and value together at most size/1024 - 24 bytes; keys are at most 65535 bytes.
//
// Layout and eviction: the cache is split into 256 segments by a hash of the key, each with
// its own lock and an equal share of the size. Within a segment, entries are kept in the order
// they were stored, and a Get marks its entry as used (a flag, no relinking, so a read touches
// little memory). When a Set needs room, the segment looks at its oldest entry: a marked one
// loses its mark and moves to the young end (a second chance), an unmarked one is evicted;
// this repeats until the new entry fits. So entries that are read survive, those that are not
// go in the order they came. Expired entries are dropped when they are looked up or when they
// reach the old end.
//
// Expiry is given in whole seconds from the time of the Set; 0 or less means never.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/error/error.h"

namespace vorund::platform::bytecache {

inline constexpr size_t kEntryHeaderSize = 24;
inline constexpr size_t kMaxKeySize = 65535;

// "The entry size is larger than 1/1024 of cache size"
const Error& ErrLargeEntry();
// "The key is larger than 65535"
const Error& ErrLargeKey();

class ByteCache {
 public:
  explicit ByteCache(size_t size);
  ByteCache(const ByteCache&) = delete;
  ByteCache& operator=(const ByteCache&) = delete;

  // The value stored under `key`, or nothing when there is none or it expired.
  std::optional<std::string> Get(std::string_view key);
  // Stores the value, replacing an earlier one under the same key.
  Error Set(std::string_view key, std::string_view value, int64_t expire_seconds);

  // Empties the cache and gives it a new size. Each segment is emptied and resized under its
  // own lock, so an operation running at the same time sees its segment either as it was or
  // as it is now: it works on the old cache or on the new one, never on a mix.
  void Reset(size_t size);

  size_t Size() const { return size_.load(std::memory_order_relaxed); }
  size_t EntryCount() const;

 private:
  using Clock = std::chrono::steady_clock;
  struct Entry {
    std::string data;  // key, then value
    size_t key_size;
    Clock::time_point expires;  // time_point::max() for never
    bool used = false;          // read since it was stored or last given a second chance
    std::string_view key() const { return std::string_view(data).substr(0, key_size); }
  };
  struct alignas(64) Segment {
    std::mutex mu;
    size_t capacity = 0;     // this segment's share of the size
    size_t entry_limit = 0;  // the largest charge of one entry, header included
    size_t used = 0;
    std::list<Entry> lru;  // youngest first
    std::unordered_map<std::string_view, std::list<Entry>::iterator> index;

    void Reset(size_t total_size);
    void Erase(std::list<Entry>::iterator it);
  };
  static constexpr size_t kSegments = 256;

  Segment& SegmentFor(std::string_view key) {
    return segments_[std::hash<std::string_view>{}(key) % kSegments];
  }

  std::atomic<size_t> size_;
  std::unique_ptr<Segment[]> segments_;
};

}  // namespace vorund::platform::bytecache
