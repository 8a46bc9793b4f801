#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vorund::platform::json {

// Length of the well-formed UTF-8 sequence of a non-ASCII code point starting at
// p (p < end, *p >= 0x80), or 0 when the bytes there are not one: a stray
// continuation byte, an overlong form, a surrogate, a code point above U+10FFFF
// or a truncated sequence. Each byte of an invalid sequence is then replaced on
// its own, so one bad byte never swallows the characters after it.
inline size_t Utf8SequenceLength(const char* p, const char* end) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(p);
  size_t avail = static_cast<size_t>(end - p);
  unsigned char c = s[0];
  auto cont = [](unsigned char b) { return (b & 0xC0) == 0x80; };
  if (c < 0xC2) return 0;
  if (c < 0xE0) return avail >= 2 && cont(s[1]) ? 2 : 0;
  if (c < 0xF0) {
    if (avail < 3) return 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
    return s[1] >= lo && s[1] <= hi && cont(s[2]) ? 3 : 0;
  }
  if (c < 0xF5) {
    if (avail < 4) return 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
    return s[1] >= lo && s[1] <= hi && cont(s[2]) && cont(s[3]) ? 4 : 0;
  }
  return 0;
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
template <typename Out>
inline void AppendUtf8(Out* out, unsigned cp) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace vorund::platform::json
