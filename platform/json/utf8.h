#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/utf8/utf8.h"

namespace vorund::platform::json {

// Length of the well-formed UTF-8 sequence of a non-ASCII code point starting at p (p < end,
// *p >= 0x80), or 0 when the bytes there are not one (see platform/utf8). Each byte of an
// invalid sequence is then replaced on its own.
inline size_t Utf8SequenceLength(const char* p, const char* end) {
  return utf8::SequenceLength(p, end);
}

// Word-at-a-time scanning: the offset of the first byte in [p, end) that is a
// control character, non-ASCII, or one of the given ASCII bytes; end - p when
// there is none. Eight bytes are tested at once; a short tail is padded with
// 'a', which never stops. The lowest flagged byte of a word is always a true
// match (the borrows that cause false flags only run towards higher bytes).
template <char... Stops>
inline size_t ScanToSpecial(const char* p, const char* end) {
  static_assert(std::endian::native == std::endian::little);
  constexpr uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
  const char* start = p;
  while (p < end) {
    size_t avail = static_cast<size_t>(end - p);
    uint64_t w = kOnes * 'a';
    std::memcpy(&w, p, avail < 8 ? avail : 8);
    uint64_t stop = (w - kOnes * 0x20) | w;
    ((stop |= ((w ^ (kOnes * static_cast<unsigned char>(Stops))) - kOnes) &
              ~(w ^ (kOnes * static_cast<unsigned char>(Stops)))),
     ...);
    stop &= kHigh;
    if (stop != 0) return static_cast<size_t>(p - start) + (std::countr_zero(stop) >> 3);
    if (avail <= 8) break;
    p += 8;
  }
  return static_cast<size_t>(end - start);
}

// Appends the UTF-8 form of code point `cp` (at most U+10FFFF, not a surrogate).
using utf8::AppendUtf8;

}  // namespace vorund::platform::json
