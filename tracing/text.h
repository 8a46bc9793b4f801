#pragma once

// Texts put into reports must be valid UTF-8: the wire format requires it of string fields, and
// the reporting service refuses a whole report that breaks the rule.

#include <string>
#include <string_view>

namespace vorund::tracing {

// The text with every byte that starts no well-formed UTF-8 sequence replaced by U+FFFD.
std::string ValidUTF8(std::string_view text);
// The text itself when it is valid (the usual case, without a copy), else its repaired form
// kept in *repaired.
const std::string& ValidUTF8Ref(const std::string& text, std::string* repaired);
// The same in place; no copy when the text is already valid.
void MakeValidUTF8(std::string* text);

}  // namespace vorund::tracing
