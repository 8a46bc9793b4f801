#include "graphql/parse/char_stream.h"

namespace vorund::graphql::parse {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Length of the valid sequence starting at s[i], or 0 when s[i] starts no valid sequence.
size_t ValidSequenceLength(std::string_view s, size_t i, char32_t* cp) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    *cp = b0;
    return 1;
  }
  size_t need;
  char32_t value;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    value = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    value = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    value = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;  // no overlong forms
    if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (i + need >= s.size()) return 0;  // truncated at the end of the text
  for (size_t k = 1; k <= need; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if (k == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) return 0;
    value = (value << 6) | (b & 0x3F);
  }
  *cp = value;
  return need + 1;
}

}  // namespace

std::u32string DecodeUtf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    char32_t cp;
    const size_t n = ValidSequenceLength(text, i, &cp);
    if (n == 0) {
      out.push_back(kReplacement);
      ++i;
    } else {
      out.push_back(cp);
      i += n;
    }
  }
  return out;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

void CodePointStream::consume() {
  if (p_ >= data_.size()) {
    throw antlr4::IllegalStateException("cannot consume EOF");
  }
  ++p_;
}

size_t CodePointStream::LA(ssize_t i) {
  if (i == 0) return 0;
  auto position = static_cast<ssize_t>(p_);
  if (i < 0) {
    ++i;  // LA(-1) is the character just consumed
    if (position + i - 1 < 0) return antlr4::IntStream::EOF;
  }
  if (position + i - 1 >= static_cast<ssize_t>(data_.size())) return antlr4::IntStream::EOF;
  return data_[static_cast<size_t>(position + i - 1)];
}

void CodePointStream::seek(size_t index) {
  // Seeking forward consumes, so the stream never skips past its end.
  p_ = index <= data_.size() ? index : data_.size();
}

std::string CodePointStream::getText(const antlr4::misc::Interval& interval) {
  if (interval.a < 0 || interval.b < interval.a) return "";
  auto start = static_cast<size_t>(interval.a);
  auto stop = static_cast<size_t>(interval.b);
  if (start >= data_.size()) return "";
  if (stop >= data_.size()) stop = data_.size() - 1;
  std::string out;
  out.reserve(stop - start + 1);
  for (size_t k = start; k <= stop; ++k) AppendUtf8(out, data_[k]);
  return out;
}

std::string CodePointStream::toString() const {
  std::string out;
  for (char32_t cp : data_) AppendUtf8(out, cp);
  return out;
}

}  // namespace vorund::graphql::parse
