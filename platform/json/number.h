#pragma once

// Helpers over number literals: texts that follow the JSON number grammar (an
// optional "-", integer digits without leading zeros, an optional fraction and an
// optional exponent). The reader keeps a literal beside its float when the float
// would change the number, and the writers and comparisons look at it here.

#include <cstddef>
#include <string>
#include <string_view>

namespace vorund::platform::json {

// True when the literal has neither a fraction nor an exponent.
bool IsIntegerLiteral(std::string_view literal);

// The float nearest to the literal: +-infinity beyond the range of floats, +-0
// below it.
double NearestDouble(std::string_view literal);

// True when the shortest text of `d`, the float nearest to the literal, denotes
// exactly the literal's value: writing the float then changes at most how the
// number is spelt ("1.0" as "1", "1E+2" as "100"), never the number itself.
bool FloatKeepsValue(std::string_view literal, double d);

// True when two literals denote the same value (zero equals negative zero).
bool SameValue(std::string_view a, std::string_view b);
// True when the literal denotes exactly the value of the float `d`.
bool SameValue(std::string_view literal, double d);

// Conversions between the decimal digits of an integer (no sign, no leading
// zeros needed) and the big-endian bytes of its binary value without leading zero
// bytes (no bytes for zero), as CBOR bignums hold it. Both take time quadratic in
// the length; callers bound it.
std::string DigitsToBigEndian(std::string_view digits);
std::string BigEndianToDigits(std::string_view bytes);

}  // namespace vorund::platform::json
