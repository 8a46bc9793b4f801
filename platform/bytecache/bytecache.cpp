#include "platform/bytecache/bytecache.h"

namespace vorund::platform::bytecache {

const Error& ErrLargeEntry() {
  static const Error e = Error::New("The entry size is larger than 1/1024 of cache size");
  return e;
}
const Error& ErrLargeKey() {
  static const Error e = Error::New("The key is larger than 65535");
  return e;
}

void ByteCache::Segment::Reset(size_t total_size) {
  index.clear();
  lru.clear();
  used = 0;
  capacity = total_size / kSegments;
  entry_limit = total_size / 1024;
}

void ByteCache::Segment::Erase(std::list<Entry>::iterator it) {
  used -= it->data.size() + kEntryHeaderSize;
  index.erase(it->key());
  lru.erase(it);
}

ByteCache::ByteCache(size_t size) : size_(size), segments_(new Segment[kSegments]) {
  for (size_t i = 0; i < kSegments; ++i) segments_[i].Reset(size);
}

std::optional<std::string> ByteCache::Get(std::string_view key) {
  Segment& s = SegmentFor(key);
  std::lock_guard<std::mutex> lock(s.mu);
  auto found = s.index.find(key);
  if (found == s.index.end()) return std::nullopt;
  auto it = found->second;
  if (it->expires <= Clock::now()) {
    s.Erase(it);
    return std::nullopt;
  }
  it->used = true;
  return std::string(std::string_view(it->data).substr(it->key_size));
}

Error ByteCache::Set(std::string_view key, std::string_view value, int64_t expire_seconds) {
  if (key.size() > kMaxKeySize) return ErrLargeKey();
  const size_t charge = key.size() + value.size() + kEntryHeaderSize;
  const Clock::time_point expires = expire_seconds > 0
                                        ? Clock::now() + std::chrono::seconds(expire_seconds)
                                        : Clock::time_point::max();
  Segment& s = SegmentFor(key);
  std::lock_guard<std::mutex> lock(s.mu);
  if (charge > s.entry_limit) return ErrLargeEntry();
  if (auto found = s.index.find(key); found != s.index.end()) s.Erase(found->second);
  const Clock::time_point now = Clock::now();
  while (s.used + charge > s.capacity && !s.lru.empty()) {
    auto oldest = std::prev(s.lru.end());
    if (oldest->used && oldest->expires > now) {
      oldest->used = false;
      s.lru.splice(s.lru.begin(), s.lru, oldest);
    } else {
      s.Erase(oldest);
    }
  }
  // Entries that expired are dropped from the cold end as well, so they do not hold room.
  while (!s.lru.empty() && s.lru.back().expires <= now) s.Erase(std::prev(s.lru.end()));
  Entry e;
  e.data.reserve(key.size() + value.size());
  e.data.append(key).append(value);
  e.key_size = key.size();
  e.expires = expires;
  s.lru.push_front(std::move(e));
  s.index.emplace(s.lru.front().key(), s.lru.begin());
  s.used += charge;
  return Error();
}

void ByteCache::Reset(size_t size) {
  size_.store(size, std::memory_order_relaxed);
  for (size_t i = 0; i < kSegments; ++i) {
    std::lock_guard<std::mutex> lock(segments_[i].mu);
    segments_[i].Reset(size);
  }
}

size_t ByteCache::EntryCount() const {
  size_t n = 0;
  for (size_t i = 0; i < kSegments; ++i) {
    std::lock_guard<std::mutex> lock(segments_[i].mu);
    n += segments_[i].lru.size();
  }
  return n;
}

}  // namespace vorund::platform::bytecache
