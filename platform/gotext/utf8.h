#pragma once

#include <cstddef>
#include <string_view>

namespace vorund::platform::gotext_detail {

constexpr char32_t kRuneError = 0xFFFD;

struct DecodedRune {
  char32_t rune;
  size_t width;  // bytes consumed; 1 with kRuneError for an invalid byte
};

// Decodes the first rune of a non-empty text as Go's utf8.DecodeRuneInString
// does: overlong forms, surrogates, code points above U+10FFFF and truncated
// sequences give (U+FFFD, 1), so each bad byte is seen on its own.
inline DecodedRune DecodeRune(std::string_view s) {
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c0 = b(0);
  if (c0 < 0x80) return {c0, 1};
  size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  char32_t r;
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    need = 2;
    r = c0 & 0x1F;
  } else if (c0 >= 0xE0 && c0 <= 0xEF) {
    need = 3;
    r = c0 & 0x0F;
    if (c0 == 0xE0) lo = 0xA0;
    if (c0 == 0xED) hi = 0x9F;
  } else if (c0 >= 0xF0 && c0 <= 0xF4) {
    need = 4;
    r = c0 & 0x07;
    if (c0 == 0xF0) lo = 0x90;
    if (c0 == 0xF4) hi = 0x8F;
  } else {
    return {kRuneError, 1};
  }
  if (s.size() < need) return {kRuneError, 1};
  for (size_t i = 1; i < need; ++i) {
    const unsigned char c = b(i);
    if (c < lo || c > hi) return {kRuneError, 1};
    lo = 0x80;
    hi = 0xBF;
    r = (r << 6) | (c & 0x3F);
  }
  return {r, need};
}

}  // namespace vorund::platform::gotext_detail
