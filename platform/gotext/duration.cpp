#include <cstdint>
#include <string>

#include "platform/gotext/gotext.h"

namespace vorund::platform {
namespace {

constexpr uint64_t kTwo63 = uint64_t{1} << 63;

Error Invalid(std::string_view orig) {
  return Error::New("time: invalid duration " + QuoteASCIIBytes(orig));
}

// Digits at the front of s, as an integer; false when it overflows 2^63.
bool LeadingInt(std::string_view* s, uint64_t* x) {
  size_t i = 0;
  *x = 0;
  for (; i < s->size(); ++i) {
    const char c = (*s)[i];
    if (c < '0' || c > '9') break;
    if (*x > kTwo63 / 10) return false;
    *x = *x * 10 + static_cast<uint64_t>(c - '0');
    if (*x > kTwo63) return false;
  }
  s->remove_prefix(i);
  return true;
}

// Digits of a fraction at the front of s: the value is x / scale. Digits past
// what 63 bits hold are consumed and ignored.
void LeadingFraction(std::string_view* s, uint64_t* x, double* scale) {
  size_t i = 0;
  *x = 0;
  *scale = 1;
  bool overflow = false;
  for (; i < s->size(); ++i) {
    const char c = (*s)[i];
    if (c < '0' || c > '9') break;
    if (overflow) continue;
    if (*x > (kTwo63 - 1) / 10) {
      overflow = true;
      continue;
    }
    const uint64_t y = *x * 10 + static_cast<uint64_t>(c - '0');
    if (y > kTwo63) {
      overflow = true;
      continue;
    }
    *x = y;
    *scale *= 10;
  }
  s->remove_prefix(i);
}

// Nanoseconds per unit, 0 for an unknown unit.
uint64_t UnitNanos(std::string_view u) {
  if (u == "ns") return 1;
  if (u == "us" || u == "\xC2\xB5s" /* U+00B5 */ || u == "\xCE\xBCs" /* U+03BC */) return 1000;
  if (u == "ms") return 1000000;
  if (u == "s") return 1000000000;
  if (u == "m") return 60 * uint64_t{1000000000};
  if (u == "h") return 3600 * uint64_t{1000000000};
  return 0;
}

bool IsDigitOrPoint(char c) { return c == '.' || (c >= '0' && c <= '9'); }

}  // namespace

Result<Duration> ParseDuration(std::string_view text) {
  const std::string_view orig = text;
  std::string_view s = text;
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s == "0") return Duration(0);
  if (s.empty()) return Invalid(orig);

  uint64_t d = 0;
  while (!s.empty()) {
    if (!IsDigitOrPoint(s[0])) return Invalid(orig);

    uint64_t v = 0, f = 0;
    double scale = 1;
    const size_t before_int = s.size();
    if (!LeadingInt(&s, &v)) return Invalid(orig);
    const bool pre = before_int != s.size();
    bool post = false;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      const size_t before_frac = s.size();
      LeadingFraction(&s, &f, &scale);
      post = before_frac != s.size();
    }
    if (!pre && !post) return Invalid(orig);  // a point without digits

    size_t i = 0;
    while (i < s.size() && !IsDigitOrPoint(s[i])) ++i;
    if (i == 0) return Error::New("time: missing unit in duration " + QuoteASCIIBytes(orig));
    const std::string_view u = s.substr(0, i);
    s.remove_prefix(i);
    const uint64_t unit = UnitNanos(u);
    if (unit == 0) {
      return Error::New("time: unknown unit " + QuoteASCIIBytes(u) + " in duration " +
                        QuoteASCIIBytes(orig));
    }
    if (v > kTwo63 / unit) return Invalid(orig);
    v *= unit;
    if (f > 0) {
      // A double holds the fraction of the largest unit (3.6e12 ns) to the nanosecond.
      v += static_cast<uint64_t>(static_cast<double>(f) * (static_cast<double>(unit) / scale));
      if (v > kTwo63) return Invalid(orig);
    }
    d += v;
    if (d > kTwo63) return Invalid(orig);
  }
  if (neg) return Duration(static_cast<int64_t>(uint64_t{0} - d));
  if (d > kTwo63 - 1) return Invalid(orig);
  return Duration(static_cast<int64_t>(d));
}

namespace {

// Writes the fraction v / 10^prec right-aligned before *w, without trailing
// zeros (and without the point when the fraction is zero); returns v / 10^prec.
uint64_t FormatFrac(char* buf, size_t* w, uint64_t v, int prec) {
  bool print = false;
  for (int i = 0; i < prec; ++i) {
    const uint64_t digit = v % 10;
    print = print || digit != 0;
    if (print) buf[--*w] = static_cast<char>('0' + digit);
    v /= 10;
  }
  if (print) buf[--*w] = '.';
  return v;
}

void FormatInt(char* buf, size_t* w, uint64_t v) {
  if (v == 0) {
    buf[--*w] = '0';
    return;
  }
  while (v > 0) {
    buf[--*w] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
}

}  // namespace

std::string FormatDuration(Duration d) {
  // The longest text is "-2562047h47m16.854775808s".
  char buf[32];
  size_t w = sizeof buf;
  const int64_t n = d.count();
  const bool neg = n < 0;
  uint64_t u = static_cast<uint64_t>(n);
  if (neg) u = uint64_t{0} - u;

  if (u < 1000000000) {
    // Below a second: the largest unit that keeps an integer part.
    int prec;
    buf[--w] = 's';
    if (u == 0) return "0s";
    if (u < 1000) {
      prec = 0;
      buf[--w] = 'n';
    } else if (u < 1000000) {
      prec = 3;
      buf[--w] = '\xB5';  // U+00B5, micro sign
      buf[--w] = '\xC2';
    } else {
      prec = 6;
      buf[--w] = 'm';
    }
    u = FormatFrac(buf, &w, u, prec);
    FormatInt(buf, &w, u);
  } else {
    buf[--w] = 's';
    u = FormatFrac(buf, &w, u, 9);
    FormatInt(buf, &w, u % 60);  // seconds
    u /= 60;
    if (u > 0) {
      buf[--w] = 'm';
      FormatInt(buf, &w, u % 60);  // minutes
      u /= 60;
      if (u > 0) {  // hours: the largest unit, as days differ in length
        buf[--w] = 'h';
        FormatInt(buf, &w, u);
      }
    }
  }
  if (neg) buf[--w] = '-';
  return std::string(buf + w, sizeof buf - w);
}

}  // namespace vorund::platform
