#pragma once

// Small text helpers of the process shell.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vorund {

// Decodes one UTF-8 sequence at the start of text (not empty). Returns the code point and sets
// *size to its length; an invalid or cut-off sequence gives -1 with *size 1, so that callers
// step over one byte at a time as Go's decoder does.
int32_t DecodeUtf8(std::string_view text, size_t* size);

// Whether Go's unicode.IsPrint holds (letters, marks, numbers, punctuation, symbols and the
// ASCII space). Outside ASCII this knows the control, format, separator and private-use ranges.
bool IsGoPrint(int32_t rune);

// Go's %q of a string: double quotes, backslash escapes for quotes, backslashes, control and
// non-printing characters, \x escapes for bytes that are not UTF-8.
// TODO: use the Go-style quoting of platform/gotext once it is there.
std::string GoQuote(std::string_view text);

// The lower-case text of an errno value, as Go's syscall errors read ("broken pipe").
std::string ErrnoText(int err);

}  // namespace vorund
