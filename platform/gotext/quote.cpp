/*
 * Turns arbitrary bytes into double-quoted, escaped text. Quote hands a fresh buffer to
 * AppendQuoted, which decodes one rune at a time and asks IsPrint whether its bytes are copied or
 * escaped. QuoteBytes does no decoding and judges each byte alone. Both write their hex digits
 * through AppendHex, and no state is kept between calls.
 */
#include <algorithm>
#include <iterator>

#include "platform/gotext/gotext.h"
#include "platform/gotext/utf8.h"

namespace vorund::platform {
namespace {

using gotext_detail::DecodeRune;
using gotext_detail::kRuneError;

struct RuneRange {
  char32_t lo, hi;
};

// IsPrint does a binary search here, so the ranges must stay in ascending order without overlap.
// Both ends are inclusive.
constexpr RuneRange kPrintable[] = {
#include "platform/gotext/printable_table.inc"
};

constexpr char kHex[] = "0123456789abcdef";

// Writes exactly `digits` digits, highest first and zero-padded: 0x85 with 4 digits uses shifts
// 12, 8, 4, 0 and gives 0085.
void AppendHex(std::string* out, uint32_t v, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
    out->push_back(kHex[(v >> shift) & 0xF]);
}

}  // namespace

bool IsPrint(char32_t r) {
  if (r < 0x80) return r >= 0x20 && r < 0x7F;
  // Finds the first range that starts above r; only the range just before it can hold r.
  auto it = std::upper_bound(std::begin(kPrintable), std::end(kPrintable), r,
                             [](char32_t v, const RuneRange& range) { return v < range.lo; });
  if (it == std::begin(kPrintable)) return false;
  --it;
  return r <= it->hi;
}

void AppendQuoted(std::string* out, std::string_view s) {
  out->push_back('"');
  while (!s.empty()) {
    const auto [r, width] = DecodeRune(s);
    const std::string_view bytes = s.substr(0, width);
    s.remove_prefix(width);
    // The width tells a bad byte from a real U+FFFD, which takes three bytes and is copied as
    // printable.
    if (width == 1 && r == kRuneError) {
      out->append("\\x");
      AppendHex(out, static_cast<unsigned char>(bytes[0]), 2);
      continue;
    }
    // Must come before the IsPrint test, since both characters are printable and would be copied
    // bare.
    if (r == '"' || r == '\\') {
      out->push_back('\\');
      out->append(bytes);
      continue;
    }
    if (IsPrint(r)) {
      out->append(bytes);
      continue;
    }
    switch (r) {
      case '\a':
        out->append("\\a");
        break;
      case '\b':
        out->append("\\b");
        break;
      case '\f':
        out->append("\\f");
        break;
      case '\n':
        out->append("\\n");
        break;
      case '\r':
        out->append("\\r");
        break;
      case '\t':
        out->append("\\t");
        break;
      case '\v':
        out->append("\\v");
        break;
      default:
        if (r < ' ' || r == 0x7F) {
          out->append("\\x");
          AppendHex(out, r, 2);
        } else if (r < 0x10000) {
          out->append("\\u");
          AppendHex(out, r, 4);
        } else {
          out->append("\\U");
          AppendHex(out, r, 8);
        }
    }
  }
  out->push_back('"');
}

std::string Quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  AppendQuoted(&out, text);
  return out;
}

std::string QuoteBytes(std::string_view s, ByteQuoting how) {
  const bool cut = s.size() > how.max_bytes;
  if (cut) s = s.substr(0, how.max_bytes);
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  for (const char ch : s) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x20 || (c == 0x7f && how.escape_del) || (c >= 0x80 && how.escape_non_ascii)) {
      out.append("\\x");
      AppendHex(&out, c, 2);
      continue;
    }
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(ch);
  }
  // The dots go inside the closing quote. The limit counts input bytes, not escaped output, and
  // may split a rune.
  if (cut) out.append("...");
  out.push_back('"');
  return out;
}

}  // namespace vorund::platform
