/*
 * Turns a double into text by taking the shortest scientific digits from std::to_chars, splitting
 * them into a digit string and an exponent, and laying them out again in plain or exponent form.
 * NaN and the infinities return early, as they have no digits to split.
 */
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "platform/gotext/gotext.h"

namespace vorund::platform {

std::string FormatFloat(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "+Inf" : "-Inf";

  // The shortest round-trip digits, from the scientific form "d.ddde±X".
  char sci[64];
  auto res = std::to_chars(sci, sci + sizeof sci, x, std::chars_format::scientific);
  std::string_view text(sci, res.ptr - sci);
  std::string out;
  if (!text.empty() && text[0] == '-') {
    out.push_back('-');
    text.remove_prefix(1);
  }
  const size_t e = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e)) {
    if (c != '.') digits.push_back(c);
  }
  // atoi takes the sign and leading zero of exponents such as "+05".
  const int exp = std::atoi(std::string(text.substr(e + 1)).c_str());
  const int nd = static_cast<int>(digits.size());

  if (exp < -4 || exp >= 6) {
    out.push_back(digits[0]);
    if (nd > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    out.push_back('e');
    out.push_back(exp < 0 ? '-' : '+');
    const int ae = std::abs(exp);
    if (ae < 10) out.push_back('0');
    out.append(std::to_string(ae));
    return out;
  }
  // Plain form: dp digits before the point.
  const int dp = exp + 1;
  // 0.0001 has digits "1" and dp -3, so three zeros follow "0."; 100000 has dp 6 and one digit, so
  // five zeros are appended; 123456.7 has dp 6 of seven digits, so the point goes before the last.
  if (dp <= 0) {
    out.append("0.");
    out.append(static_cast<size_t>(-dp), '0');
    out.append(digits);
  } else if (dp >= nd) {
    out.append(digits);
    out.append(static_cast<size_t>(dp - nd), '0');
  } else {
    out.append(digits, 0, static_cast<size_t>(dp));
    out.push_back('.');
    out.append(digits, static_cast<size_t>(dp));
  }
  return out;
}

}  // namespace vorund::platform
