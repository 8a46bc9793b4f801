#pragma once

// UTF-8 decoding and encoding shared by the text readers and writers. Well-formed means what
// Go's unicode/utf8 accepts: no overlong forms, no encoded surrogates (U+D800..U+DFFF), nothing
// above U+10FFFF, no truncated sequence. A byte that starts no well-formed sequence is one bad
// byte on its own (readers replace it with U+FFFD), so it never swallows the characters after it.

#include <cstddef>
#include <string_view>

namespace vorund::platform::utf8 {

constexpr char32_t kRuneError = 0xFFFD;

// Length of the well-formed sequence of a non-ASCII code point starting at p (p < end,
// *p >= 0x80), or 0 when the bytes there are not one.
inline size_t SequenceLength(const char* p, const char* end) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(p);
  const size_t avail = static_cast<size_t>(end - p);
  const unsigned char c = s[0];
  auto cont = [](unsigned char b) { return (b & 0xC0) == 0x80; };
  if (c < 0xC2) return 0;
  if (c < 0xE0) return avail >= 2 && cont(s[1]) ? 2 : 0;
  if (c < 0xF0) {
    if (avail < 3) return 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c == 0xE0) lo = 0xA0;  // no overlong forms
    if (c == 0xED) hi = 0x9F;  // no surrogates
    return s[1] >= lo && s[1] <= hi && cont(s[2]) ? 3 : 0;
  }
  if (c < 0xF5) {
    if (avail < 4) return 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c == 0xF0) lo = 0x90;  // no overlong forms
    if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    return s[1] >= lo && s[1] <= hi && cont(s[2]) && cont(s[3]) ? 4 : 0;
  }
  return 0;
}

struct DecodedRune {
  char32_t rune;
  size_t width;  // bytes consumed; 1 with kRuneError for a bad byte
};

// Decodes the first code point of a non-empty text as Go's utf8.DecodeRuneInString does: a bad
// byte gives (U+FFFD, 1).
inline DecodedRune DecodeRune(std::string_view s) {
  const unsigned char c0 = static_cast<unsigned char>(s[0]);
  if (c0 < 0x80) return {c0, 1};
  const size_t n = SequenceLength(s.data(), s.data() + s.size());
  if (n == 0) return {kRuneError, 1};
  char32_t r = c0 & (0xFF >> (n + 1));
  for (size_t i = 1; i < n; ++i) r = (r << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
  return {r, n};
}

// White space as Unicode defines it: the Latin-1 blanks and the White_Space property (Go's
// unicode.IsSpace).
constexpr bool IsSpace(char32_t cp) {
  switch (cp) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

// Appends the UTF-8 form of code point `cp` (at most U+10FFFF, not a surrogate) to a string or
// a byte buffer.
template <typename Out>
inline void AppendUtf8(Out* out, char32_t cp) {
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

}  // namespace vorund::platform::utf8
