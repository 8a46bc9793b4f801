#include "platform/mediatype/mediatype.h"

#include <optional>

#include "platform/ascii/ascii.h"
#include "platform/utf8/utf8.h"

namespace vorund::platform {
namespace {

bool IsTSpecial(char c) {
  switch (c) {
    case '(':
    case ')':
    case '<':
    case '>':
    case '@':
    case ',':
    case ';':
    case ':':
    case '\\':
    case '"':
    case '/':
    case '[':
    case ']':
    case '?':
    case '=':
      return true;
    default:
      return false;
  }
}

bool IsTokenChar(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return u > 0x20 && u < 0x7f && !IsTSpecial(c);
}

// Length of the white-space character (ASCII or Unicode White_Space, UTF-8
// encoded) that starts at s[i], or 0.
size_t SpaceAt(std::string_view s, size_t i) {
  if (i >= s.size()) return 0;
  const utf8::DecodedRune r = utf8::DecodeRune(s.substr(i));
  return utf8::IsSpace(r.rune) ? r.width : 0;
}

std::string_view TrimLeftSpace(std::string_view s) {
  size_t i = 0;
  while (size_t n = SpaceAt(s, i)) i += n;
  return s.substr(i);
}

std::string_view TrimSpace(std::string_view s) {
  s = TrimLeftSpace(s);
  bool again = true;
  while (again && !s.empty()) {
    again = false;
    for (size_t n = 1; n <= 3 && n <= s.size(); ++n) {
      if (SpaceAt(s, s.size() - n) == n) {
        s.remove_suffix(n);
        again = true;
        break;
      }
    }
  }
  return s;
}

// The leading run of token characters, and what follows it.
std::pair<std::string_view, std::string_view> ConsumeToken(std::string_view v) {
  size_t i = 0;
  while (i < v.size() && IsTokenChar(v[i])) ++i;
  return {v.substr(0, i), v.substr(i)};
}

Error CheckMediaType(std::string_view s) {
  auto [type, rest] = ConsumeToken(s);
  if (type.empty()) return Error::New("mime: no media type");
  if (rest.empty()) return Error();
  if (rest.front() != '/') return Error::New("mime: expected slash after first token");
  auto [subtype, rest2] = ConsumeToken(rest.substr(1));
  if (subtype.empty()) return Error::New("mime: expected token after slash");
  if (!rest2.empty()) return Error::New("mime: unexpected content after media subtype");
  return Error();
}

// A token or a quoted string. A backslash escapes only a special character; before
// anything else it stands for itself (some clients send unescaped Windows paths).
// No value (nullopt) for a quoted string that is not closed or holds a line break.
std::optional<std::string> ConsumeValue(std::string_view v, std::string_view& rest) {
  if (v.empty()) return std::nullopt;
  if (v.front() != '"') {
    auto [token, after] = ConsumeToken(v);
    if (token.empty()) return std::nullopt;
    rest = after;
    return std::string(token);
  }
  std::string out;
  for (size_t i = 1; i < v.size(); ++i) {
    char c = v[i];
    if (c == '"') {
      rest = v.substr(i + 1);
      return out;
    }
    if (c == '\\' && i + 1 < v.size() && IsTSpecial(v[i + 1])) {
      out += v[++i];
      continue;
    }
    if (c == '\r' || c == '\n') return std::nullopt;
    out += c;
  }
  return std::nullopt;
}

struct Param {
  std::string name;
  std::string value;
};

// "; name=value" with blanks around each part.
std::optional<Param> ConsumeParam(std::string_view v, std::string_view& rest) {
  std::string_view s = TrimLeftSpace(v);
  if (s.empty() || s.front() != ';') return std::nullopt;
  s = TrimLeftSpace(s.substr(1));
  auto [name, after] = ConsumeToken(s);
  if (name.empty()) return std::nullopt;
  s = TrimLeftSpace(after);
  if (s.empty() || s.front() != '=') return std::nullopt;
  s = TrimLeftSpace(s.substr(1));
  std::optional<std::string> value = ConsumeValue(s, s);
  if (!value) return std::nullopt;
  rest = s;
  return Param{ascii::ToLower(name), std::move(*value)};
}

// %XX decoding; nullopt when a % is not followed by two hexadecimal digits.
std::optional<std::string> PercentHexUnescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    if (i + 2 >= s.size() || ascii::HexValue(s[i + 1]) < 0 || ascii::HexValue(s[i + 2]) < 0) {
      return std::nullopt;
    }
    out += static_cast<char>(ascii::HexValue(s[i + 1]) * 16 + ascii::HexValue(s[i + 2]));
    i += 2;
  }
  return out;
}

// An RFC 2231 extended value: charset'language'percent-encoded-text. Only
// us-ascii and utf-8 are understood.
std::optional<std::string> Decode2231(std::string_view v) {
  size_t q1 = v.find('\'');
  if (q1 == std::string_view::npos) return std::nullopt;
  size_t q2 = v.find('\'', q1 + 1);
  if (q2 == std::string_view::npos) return std::nullopt;
  std::string charset = ascii::ToLower(v.substr(0, q1));
  if (charset != "us-ascii" && charset != "utf-8") return std::nullopt;
  return PercentHexUnescape(v.substr(q2 + 1));
}

}  // namespace

Result<MediaType> ParseMediaType(std::string_view value) {
  const std::string_view base = value.substr(0, value.find(';'));
  MediaType mt;
  mt.type = std::string(TrimSpace(ascii::ToLower(base)));
  if (Error err = CheckMediaType(mt.type)) return err;

  // Parameters with a "*" in their name, grouped by the name before it.
  std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>> continuations;

  std::string_view v = value.substr(base.size());
  while (!v.empty()) {
    v = TrimLeftSpace(v);
    if (v.empty()) break;
    std::string_view rest;
    std::optional<Param> p = ConsumeParam(v, rest);
    if (!p) {
      if (TrimSpace(v) == ";") break;  // a trailing semicolon is allowed
      return Error::New("mime: invalid media parameter");
    }
    // A name holding "*" is a piece of an RFC 2231 parameter, joined below.
    size_t star = p->name.find('*');
    auto& group = star == std::string::npos ? mt.params : continuations[p->name.substr(0, star)];
    auto [it, inserted] = group.try_emplace(p->name, p->value);
    // A repeated name is tolerated only with the same value.
    if (!inserted && it->second != p->value) return Error::New("mime: duplicate parameter name");
    v = rest;
  }

  for (const auto& [name, pieces] : continuations) {
    if (auto single = pieces.find(name + "*"); single != pieces.end()) {
      if (auto decoded = Decode2231(single->second)) mt.params[name] = std::move(*decoded);
      continue;
    }
    std::string joined;
    bool valid = false;
    for (int n = 0;; ++n) {
      std::string simple = name + "*" + std::to_string(n);
      if (auto it = pieces.find(simple); it != pieces.end()) {
        valid = true;
        joined += it->second;
        continue;
      }
      auto it = pieces.find(simple + "*");
      if (it == pieces.end()) break;
      valid = true;
      std::optional<std::string> decoded =
          n == 0 ? Decode2231(it->second) : PercentHexUnescape(it->second);
      if (decoded) joined += *decoded;
    }
    if (valid) mt.params[name] = std::move(joined);
  }
  return mt;
}

}  // namespace vorund::platform
