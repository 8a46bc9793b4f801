#pragma once

// Values decoded lately from bytes that come again and again (stored cache entries, request
// bodies), kept by one thread so that a popular one is decoded once per worker rather than at
// every use. The decoding must depend on the bytes alone; the bytes are compared in full before
// a kept value is used. Slots are chosen by a hash of a key that comes with the bytes (the store
// key they were read under, or the bytes themselves) and replaced on collision; only byte
// strings up to kMaxBytes are kept, which bounds what a thread holds. Bytes are decoded at most
// once per use, whether they are kept, too large to keep, or fail to decode.

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/error/error.h"

namespace vorund::platform {

template <class T, size_t Slots = 32>
class DecodedMemo {
 public:
  static constexpr size_t kMaxBytes = 4096;

  // The value decoded from `stored` (which comes with `key`): the kept one when the bytes
  // match, else what `decode(stored, T*)` makes of them, kept for next time; bytes too large to
  // keep are decoded into `*own`. The error of `decode` when it fails (nothing is kept then).
  template <class Decode>
  Result<T*> Get(std::string_view key, std::string_view stored, Decode&& decode, T* own) {
    std::unique_ptr<Entry>& slot = slots_[std::hash<std::string_view>{}(key) % Slots];
    if (slot && slot->stored == stored) return &slot->value;
    if (stored.size() > kMaxBytes) {
      if (Error e = decode(stored, own)) return e;
      return own;
    }
    auto fresh = std::make_unique<Entry>();
    if (Error e = decode(stored, &fresh->value)) return e;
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

}  // namespace vorund::platform
