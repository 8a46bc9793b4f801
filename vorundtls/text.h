#pragma once

// ASCII text helpers shared by the transport, the proxy chooser and the test peer; not part
// of the public API.

#include <cctype>
#include <string>
#include <string_view>

namespace vorund::vorundtls {

// Equal but for ASCII letter case (header names, schemes).
inline bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// The text with ASCII letters in lower case.
inline std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace vorund::vorundtls
