#include "shell_text.h"

#include <cstdio>
#include <cstring>

namespace vorund {

int32_t DecodeUtf8(std::string_view text, size_t* size) {
  const auto b = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  *size = 1;
  const unsigned char c0 = b(0);
  if (c0 < 0x80) return c0;
  size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  int32_t rune;
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    need = 1;
    rune = c0 & 0x1F;
  } else if (c0 >= 0xE0 && c0 <= 0xEF) {
    need = 2;
    rune = c0 & 0x0F;
    if (c0 == 0xE0) lo = 0xA0;
    if (c0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (c0 >= 0xF0 && c0 <= 0xF4) {
    need = 3;
    rune = c0 & 0x07;
    if (c0 == 0xF0) lo = 0x90;
    if (c0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return -1;
  }
  if (text.size() < need + 1) return -1;
  for (size_t i = 1; i <= need; ++i) {
    const unsigned char c = b(i);
    if (c < lo || c > hi) return -1;
    lo = 0x80;
    hi = 0xBF;
    rune = (rune << 6) | (c & 0x3F);
  }
  *size = need + 1;
  return rune;
}

bool IsGoPrint(int32_t r) {
  if (r < 0x80) return r >= 0x20 && r < 0x7F;
  struct Range {
    int32_t lo, hi;
  };
  // Control, format, separator, surrogate, private-use and non-character ranges.
  static constexpr Range kNotPrint[] = {
      {0x80, 0xA0},        {0xAD, 0xAD},       {0x600, 0x605},     {0x61C, 0x61C},
      {0x6DD, 0x6DD},      {0x70F, 0x70F},     {0x180E, 0x180E},   {0x1680, 0x1680},
      {0x2000, 0x200F},    {0x2028, 0x202F},   {0x205F, 0x206F},   {0x3000, 0x3000},
      {0xD800, 0xF8FF},    {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0xFFFE, 0xFFFF},
      {0x110BD, 0x110BD},  {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0000, 0xE007F},
      {0xF0000, 0x10FFFF},
  };
  for (const Range& range : kNotPrint) {
    if (r >= range.lo && r <= range.hi) return false;
  }
  return r <= 0x10FFFF;
}

std::string GoQuote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  char buf[16];
  while (!text.empty()) {
    size_t size;
    const int32_t r = DecodeUtf8(text, &size);
    if (r < 0) {
      std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(text[0]));
      out += buf;
    } else if (r == '"' || r == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(r));
    } else if (IsGoPrint(r)) {
      out.append(text.substr(0, size));
    } else {
      switch (r) {
        case '\a':
          out += "\\a";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\v':
          out += "\\v";
          break;
        default:
          if (r < ' ' || r == 0x7F) {
            std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(r));
          } else if (r < 0x10000) {
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(r));
          } else {
            std::snprintf(buf, sizeof buf, "\\U%08x", static_cast<unsigned>(r));
          }
          out += buf;
      }
    }
    text.remove_prefix(size);
  }
  out.push_back('"');
  return out;
}

std::string ErrnoText(int err) {
  char buf[256];
  // The GNU strerror_r returns the text, which may or may not be buf.
  std::string text = strerror_r(err, buf, sizeof buf);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] + 32);
  return text;
}

}  // namespace vorund
