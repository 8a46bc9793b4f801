#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/error/error.h"

// Text forms that must match Go's byte for byte: durations as configuration
// documents and logs write them, quoted strings as logs and error messages
// show them, and floating-point numbers as log fields print them.
namespace vorund::platform {

// A duration is a signed 64-bit count of nanoseconds.
using Duration = std::chrono::nanoseconds;

// Reads duration text: an optional sign, then one or more decimal numbers, each
// with an optional fraction and a unit ("ns", "us", "µs" with U+00B5 or U+03BC,
// "ms", "s", "m", "h"), as in "1h2m3.5s", "-1.5h" or "300ms"; "0" alone is zero.
// Errors, as Go words them:
//   time: invalid duration "<text>"          (bad syntax, or beyond the int64 range)
//   time: missing unit in duration "<text>"
//   time: unknown unit "<unit>" in duration "<text>"
// where the quoting escapes bytes outside printable ASCII as \xNN (QuoteASCIIBytes).
Result<Duration> ParseDuration(std::string_view text);

// Writes a duration the way Go's Duration.String does: "1h2m3.5s", "1m0s",
// "300ms", "1.5µs", "10ns", "0s", "-2s"; the smallest value is written exactly.
std::string FormatDuration(Duration d);

// Go's strconv.Quote (and fmt's %q for strings): double quotes around the text,
// with \a \b \f \n \r \t \v \\ \" escapes, \xNN for each byte that is not valid
// UTF-8 and for other control characters below U+0080, and \uNNNN or
// \UNNNNNNNN for runes that are not printable (see IsPrint). Printable runes are
// kept as they are.
std::string Quote(std::string_view text);
void AppendQuoted(std::string* out, std::string_view text);

// Which bytes QuoteBytes writes as \xNN besides the control bytes below 0x20, and where it
// stops.
struct ByteQuoting {
  bool escape_del = true;        // 0x7F
  bool escape_non_ascii = true;  // every byte from 0x80 (otherwise kept as it is)
  size_t max_bytes = SIZE_MAX;   // a longer text is cut there and "..." follows
};

// The quoting of bad bytes in error messages: double quotes, a backslash before '"' and '\\',
// \xNN (lower-case hex) for control bytes and, as `how` says, DEL and non-ASCII bytes.
std::string QuoteBytes(std::string_view text, ByteQuoting how = {});

// The quoting that Go's time package uses inside its error messages: double
// quotes, backslash before '"' and '\\', every byte of a non-ASCII rune or
// control character written as \xNN, DEL kept.
inline std::string QuoteASCIIBytes(std::string_view text) {
  return QuoteBytes(text, {.escape_del = false});
}

// Go's strconv.IsPrint: letters, marks, numbers, punctuation and symbols of the
// general categories L, M, N, P and S, plus the ASCII space. Above U+007F this
// follows the Unicode table generated into printable_table.inc (Unicode 14.0).
// Everything else is not printable: control and format characters (C0, U+007F,
// C1, U+00AD, U+200B-U+200F, U+2028, U+2029, U+202A-U+202E, U+FEFF, ...), all
// spaces other than U+0020, surrogates, private use and unassigned code points.
bool IsPrint(char32_t r);

// Go's strconv.FormatFloat(x, 'g', -1, 64), which is also fmt's %v of a
// float64: the shortest digits that read back as x, in exponent form ("1e+06",
// "1.5e-07") when the decimal exponent is below -4 or at least 6 and in plain
// form otherwise ("123456", "0.0001", "3.5"); "+Inf", "-Inf", "NaN", "-0".
std::string FormatFloat(double x);

}  // namespace vorund::platform
