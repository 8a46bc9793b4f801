#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error/error.h"

namespace vorund::platform {

// URL query parameters: name to its values in the order they appeared. Names
// iterate in ascending byte order.
class URLValues {
 public:
  using Map = std::map<std::string, std::vector<std::string>, std::less<>>;

  // First value for the name, or "" when there is none.
  std::string Get(std::string_view name) const;
  // All values for the name (empty when absent).
  const std::vector<std::string>& Values(std::string_view name) const;
  bool Has(std::string_view name) const;
  // Replaces every value of the name with this one.
  void Set(std::string_view name, std::string value);
  void Add(std::string_view name, std::string value);
  void Del(std::string_view name);

  // Form encoding: "name=value" pairs joined by "&", names in ascending order,
  // each name's values in their order, both escaped with QueryEscape. A name
  // without values writes nothing.
  std::string Encode() const;

  bool empty() const { return map_.empty(); }
  size_t size() const { return map_.size(); }
  const Map& map() const { return map_; }
  Map::const_iterator begin() const { return map_.begin(); }
  Map::const_iterator end() const { return map_.end(); }

  bool operator==(const URLValues& other) const = default;

 private:
  Map map_;
};

// The pairs of a query and the first problem met while reading them.
struct URLQuery {
  URLValues values;
  // No error when every pair was read.
  Error error;
};

// Parses a raw URL query ("a=1&b=x+y&a=%32"). Pairs are separated by "&"; a pair
// without "=" has the empty value; empty pairs are skipped. Names and values are
// decoded with QueryUnescape. A pair that holds ";" is left out with the error
// "invalid semicolon separator in query" (";" is not a separator), and a pair with
// a malformed escape is left out with that escape's error; the other pairs are
// kept, so callers that want what could be read use `values` whatever `error` says.
URLQuery ParseURLQuery(std::string_view raw_query);

// Decodes "%XX" escapes (either letter case); with plus_is_space, "+" becomes a blank. Fails
// with `invalid URL escape "%zz"` (the escape quoted as Quote does) when a "%" is not followed by
// two hexadecimal digits. The one percent-decoding of paths, queries and URL parts.
Result<std::string> PercentDecode(std::string_view s, bool plus_is_space);

// Decodes "%XX" escapes and turns "+" into a blank (PercentDecode).
inline Result<std::string> QueryUnescape(std::string_view s) { return PercentDecode(s, true); }

// Whether a path byte is written as "%XX": everything but letters, digits, "-", "_", ".", "~"
// and the reserved characters that a path holds as they are ("$&+,/:;=@"). With
// keep_sub_delims the sub-delimiters "!'()*" stay as written too: the form in which the HTTP
// server keeps a request's path as the client sent it; origin URLs escape them.
constexpr bool ShouldEscapePathByte(char ch, bool keep_sub_delims) {
  const unsigned char c = static_cast<unsigned char>(ch);
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return false;
  switch (c) {
    case '-':
    case '_':
    case '.':
    case '~':
    case '$':
    case '&':
    case '+':
    case ',':
    case '/':
    case ':':
    case ';':
    case '=':
    case '@':
      return false;
    case '!':
    case '\'':
    case '(':
    case ')':
    case '*':
      return !keep_sub_delims;
    default:
      return true;
  }
}

// The path with every byte that ShouldEscapePathByte names written as "%XX" (upper-case hex).
std::string EscapePath(std::string_view path, bool keep_sub_delims);

// Escapes for a query component: letters, digits, "-", "_", "." and "~" stay, a
// blank becomes "+", every other byte becomes "%XX" (upper-case hexadecimal).
std::string QueryEscape(std::string_view s);

}  // namespace vorund::platform
