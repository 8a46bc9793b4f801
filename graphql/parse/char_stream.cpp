/*
 * Turns UTF-8 text into an array of code points once, then answers lookahead, seeks and text
 * requests by index into it. p_ is the next unread index, stays within 0 to data_.size(), and
 * moves only in consume and seek. Text handed out is encoded back to UTF-8.
 */
#include "graphql/parse/char_stream.h"

#include "platform/utf8/utf8.h"

namespace vorund::graphql::parse {

std::u32string DecodeUtf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  while (!text.empty()) {
    // Relies on a width of at least 1, or the loop would not end.
    const platform::utf8::DecodedRune r = platform::utf8::DecodeRune(text);
    out.push_back(r.rune);
    text.remove_prefix(r.width);
  }
  return out;
}

void AppendUtf8(std::string& out, char32_t cp) { platform::utf8::AppendUtf8(&out, cp); }

void CodePointStream::consume() {
  if (p_ >= data_.size()) {
    throw antlr4::IllegalStateException("cannot consume EOF");
  }
  ++p_;
}

// With p_ at 3, LA(1) reads index 3 and LA(-1) reads index 2.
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
  // Both ends are inclusive; the start check above has already ruled out empty data, where size()
  // - 1 would wrap.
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
