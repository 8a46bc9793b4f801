#include "platform/json/number.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace vorund::platform::json {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Exponents are read up to this magnitude; larger ones are only ever compared as text.
constexpr int64_t kExponentCap = int64_t{1} << 60;

// A literal seen as sign, significant digits and decimal exponent, without copying
// it: the digits run over the integer part and then the fraction.
struct Shape {
  bool negative = false;
  std::string_view int_digits;
  std::string_view frac_digits;
  int64_t exponent = 0;
  bool huge_exponent = false;
  bool zero = true;
  size_t first = 0;  // index of the first nonzero digit
  size_t last = 0;   // index of the last nonzero digit

  char Digit(size_t k) const {
    return k < int_digits.size() ? int_digits[k] : frac_digits[k - int_digits.size()];
  }
  size_t Count() const { return last - first + 1; }
  // The power of ten of the first significant digit (the exponent in d.ddd x 10^n).
  int64_t Scientific() const {
    return static_cast<int64_t>(int_digits.size()) - 1 - static_cast<int64_t>(first) + exponent;
  }
};

Shape ShapeOf(std::string_view s) {
  Shape sh;
  size_t i = 0;
  if (i < s.size() && s[i] == '-') {
    sh.negative = true;
    ++i;
  }
  size_t from = i;
  while (i < s.size() && IsDigit(s[i])) ++i;
  sh.int_digits = s.substr(from, i - from);
  if (i < s.size() && s[i] == '.') {
    from = ++i;
    while (i < s.size() && IsDigit(s[i])) ++i;
    sh.frac_digits = s.substr(from, i - from);
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool minus = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) minus = s[i++] == '-';
    int64_t e = 0;
    for (; i < s.size() && IsDigit(s[i]); ++i) {
      if (e < kExponentCap) {
        e = e * 10 + (s[i] - '0');
      } else {
        sh.huge_exponent = true;
      }
    }
    if (e >= kExponentCap) sh.huge_exponent = true;
    sh.exponent = minus ? -e : e;
  }
  size_t n = sh.int_digits.size() + sh.frac_digits.size();
  size_t k = 0;
  while (k < n && sh.Digit(k) == '0') ++k;
  if (k == n) return sh;
  sh.zero = false;
  sh.first = k;
  size_t l = n - 1;
  while (sh.Digit(l) == '0') --l;
  sh.last = l;
  return sh;
}

// Whether two shapes have the same significant digits and scientific exponent.
bool SameDigits(const Shape& a, const Shape& b) {
  if (a.Count() != b.Count() || a.Scientific() != b.Scientific()) return false;
  for (size_t i = 0; i < a.Count(); ++i) {
    if (a.Digit(a.first + i) != b.Digit(b.first + i)) return false;
  }
  return true;
}

// Compares two nonzero, finite-exponent shapes, or tells their texts apart when an
// exponent was too large to read.
bool SameShape(const Shape& a, const Shape& b, std::string_view ta, std::string_view tb) {
  if (a.zero || b.zero) return a.zero && b.zero;
  if (a.negative != b.negative) return false;
  if (a.huge_exponent || b.huge_exponent) return ta == tb;
  return SameDigits(a, b);
}

}  // namespace

bool IsIntegerLiteral(std::string_view literal) {
  size_t i = !literal.empty() && literal[0] == '-' ? 1 : 0;
  if (i == literal.size()) return false;
  for (; i < literal.size(); ++i) {
    if (!IsDigit(literal[i])) return false;
  }
  return true;
}

double NearestDouble(std::string_view literal) {
  double d = 0;
  auto r = std::from_chars(literal.data(), literal.data() + literal.size(), d);
  if (r.ec == std::errc::result_out_of_range) {
    // Beyond the floats in one direction or the other.
    Shape sh = ShapeOf(literal);
    d = sh.Scientific() > 0 ? HUGE_VAL : 0.0;
    if (sh.negative) d = -d;
  }
  return d;
}

bool FloatKeepsValue(std::string_view literal, double d) {
  Shape sh = ShapeOf(literal);
  if (sh.zero) return true;
  if (sh.huge_exponent || !std::isfinite(d) || d == 0) return false;
  // The shortest text of a float has at most 17 significant digits.
  size_t n = sh.Count();
  if (n > 17) return false;
  int64_t sci = sh.Scientific();
  // A decimal of at most 15 significant digits within the normal range reads as a
  // float whose 15-digit rounding gives it back; the shortest text of that float
  // then has no more digits and rounds the same way, so it is that decimal.
  if (n <= 15 && sci >= -307 && sci <= 307) return true;
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  return SameShape(sh, ShapeOf(std::string_view(buf, r.ptr - buf)), literal, {});
}

bool SameValue(std::string_view a, std::string_view b) {
  if (a == b) return true;
  return SameShape(ShapeOf(a), ShapeOf(b), a, b);
}

bool SameValue(std::string_view literal, double d) {
  if (!std::isfinite(d)) return false;
  // Every float is a decimal of at most 767 significant digits; print it whole.
  char buf[800];
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific, 767);
  if (r.ec != std::errc()) return false;
  std::string_view exact(buf, r.ptr - buf);
  return SameShape(ShapeOf(literal), ShapeOf(exact), literal, exact);
}

std::string DigitsToBigEndian(std::string_view digits) {
  // Little-endian 32-bit limbs, multiplied up by nine digits at a time.
  std::vector<uint32_t> limbs;
  size_t i = 0;
  while (i < digits.size()) {
    size_t n = std::min<size_t>(9, digits.size() - i);
    uint32_t chunk = 0;
    uint32_t scale = 1;
    for (size_t k = 0; k < n; ++k) {
      chunk = chunk * 10 + static_cast<uint32_t>(digits[i + k] - '0');
      scale *= 10;
    }
    i += n;
    uint64_t carry = chunk;
    for (uint32_t& limb : limbs) {
      uint64_t t = uint64_t{limb} * scale + carry;
      limb = static_cast<uint32_t>(t);
      carry = t >> 32;
    }
    if (carry != 0) limbs.push_back(static_cast<uint32_t>(carry));
  }
  std::string out;
  out.reserve(limbs.size() * 4);
  for (size_t k = limbs.size(); k-- > 0;) {
    for (int shift = 24; shift >= 0; shift -= 8) {
      char byte = static_cast<char>(limbs[k] >> shift);
      if (out.empty() && byte == 0) continue;
      out.push_back(byte);
    }
  }
  return out;
}

std::string BigEndianToDigits(std::string_view bytes) {
  // Little-endian 32-bit limbs, divided down by 10^9 at a time.
  std::vector<uint32_t> limbs((bytes.size() + 3) / 4, 0);
  for (size_t k = 0; k < bytes.size(); ++k) {
    size_t bit = 8 * (bytes.size() - 1 - k);
    limbs[bit / 32] |= uint32_t{static_cast<unsigned char>(bytes[k])} << (bit % 32);
  }
  while (!limbs.empty() && limbs.back() == 0) limbs.pop_back();
  std::vector<uint32_t> chunks;  // base 10^9, least significant first
  while (!limbs.empty()) {
    uint64_t rem = 0;
    for (size_t k = limbs.size(); k-- > 0;) {
      uint64_t t = rem << 32 | limbs[k];
      limbs[k] = static_cast<uint32_t>(t / 1000000000);
      rem = t % 1000000000;
    }
    chunks.push_back(static_cast<uint32_t>(rem));
    while (!limbs.empty() && limbs.back() == 0) limbs.pop_back();
  }
  if (chunks.empty()) return "0";
  std::string out = std::to_string(chunks.back());
  for (size_t k = chunks.size() - 1; k-- > 0;) {
    char buf[10];
    std::snprintf(buf, sizeof buf, "%09u", static_cast<unsigned>(chunks[k]));
    out.append(buf, 9);
  }
  return out;
}

}  // namespace vorund::platform::json
