#pragma once

// Values decoded lately from stored bytes, kept by one thread so that a popular entry is
// decoded once per worker rather than at every read. Decoding depends on the bytes alone, so a
// kept value is right whatever store, configuration or time it is used with; the bytes are
// compared in full before a value is used. Slots are chosen by the key the bytes were read
// under (store keys are digests, so they spread evenly) and replaced on collision; only stored
// values up to kMaxStoredBytes are kept, which bounds what a thread holds.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/error/error.h"

namespace vorund::caching {

template <class T, size_t Slots = 32>
class DecodedMemo {
 public:
  static constexpr size_t kMaxStoredBytes = 4096;

  // The value decoded from `stored` (read under `key`): the kept one when the bytes match, else
  // what `decode(stored, T*)` makes of them, kept for next time. nullptr when the bytes are too
  // large to keep or `decode` fails: the caller decodes them itself, and sees the error.
  template <class Decode>
  T* Get(std::string_view key, std::string_view stored, Decode&& decode) {
    uint64_t h = 0;
    for (char c : key) h = h * 31 + static_cast<unsigned char>(c);
    std::unique_ptr<Entry>& slot = slots_[h % Slots];
    if (slot && slot->stored == stored) return &slot->value;
    if (stored.size() > kMaxStoredBytes) return nullptr;
    auto fresh = std::make_unique<Entry>();
    if (Error e = decode(stored, &fresh->value)) return nullptr;
    fresh->stored.assign(stored);
    slot = std::move(fresh);
    return &slot->value;
  }

 private:
  struct Entry {
    std::string stored;
    T value;
  };
  std::array<std::unique_ptr<Entry>, Slots> slots_;
};

}  // namespace vorund::caching
