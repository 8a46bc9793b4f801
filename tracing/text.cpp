/*
 * Repairs text for fields that must hold valid UTF-8. A single scan for the first bad byte serves
 * all three public functions: valid text costs no more than that scan and at most one copy, and
 * damaged text is rebuilt from the bad byte onwards.
 */
#include "tracing/text.h"

#include <cstdint>
#include <cstring>

#include "platform/utf8/utf8.h"

namespace vorund::tracing {

namespace {

// The position of the first bad byte, or npos.
size_t firstBad(std::string_view s) {
  const char* p = s.data();
  const char* end = p + s.size();
  const char* at = p;
  // Thirty-two ASCII bytes at a time, then eight: texts here are mostly ASCII and can be long
  // (query texts and signatures).
  while (end - at >= 32) {
    uint64_t w[4];
    std::memcpy(w, at, 32);
    // The mask picks the top bit of every byte, which ASCII never sets. On a hit `at` stays put
    // and the loop below finds the exact place.
    if (((w[0] | w[1] | w[2] | w[3]) & 0x8080808080808080ull) != 0) break;
    at += 32;
  }
  while (at < end) {
    if (end - at >= 8) {
      uint64_t word;
      std::memcpy(&word, at, 8);
      if ((word & 0x8080808080808080ull) == 0) {
        at += 8;
        continue;
      }
    }
    if (static_cast<unsigned char>(*at) < 0x80) {
      ++at;
      continue;
    }
    size_t n = platform::utf8::SequenceLength(at, end);
    if (n == 0) return static_cast<size_t>(at - p);
    at += n;
  }
  return std::string_view::npos;
}

}  // namespace

std::string ValidUTF8(std::string_view text) {
  size_t bad = firstBad(text);
  if (bad == std::string_view::npos) return std::string(text);
  std::string out(text.substr(0, bad));
  const char* at = text.data() + bad;
  const char* end = text.data() + text.size();
  while (at < end) {
    if (static_cast<unsigned char>(*at) < 0x80) {
      out.push_back(*at++);
      continue;
    }
    size_t n = platform::utf8::SequenceLength(at, end);
    if (n == 0) {
      out.append("\xEF\xBF\xBD");
      // Moves on by one byte only, so a three-byte encoded surrogate yields three replacement
      // characters.
      ++at;
    } else {
      out.append(at, n);
      at += n;
    }
  }
  return out;
}

// The result refers to one of the two arguments, so both must outlive it.
const std::string& ValidUTF8Ref(const std::string& text, std::string* repaired) {
  if (firstBad(text) == std::string_view::npos) return text;
  *repaired = ValidUTF8(text);
  return *repaired;
}

void MakeValidUTF8(std::string* text) {
  if (firstBad(*text) == std::string_view::npos) return;
  *text = ValidUTF8(*text);
}

}  // namespace vorund::tracing
