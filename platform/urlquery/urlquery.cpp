#include "platform/urlquery/urlquery.h"

#include "platform/ascii/ascii.h"
#include "platform/gotext/gotext.h"
namespace vorund::platform {
namespace {

using ascii::HexValue;

bool IsUnreserved(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == '~';
}

}  // namespace

std::string URLValues::Get(std::string_view name) const {
  const auto& values = Values(name);
  return values.empty() ? std::string() : values.front();
}

// An absent name yields one shared empty vector, so the reference is valid either way. A reference
// to stored values dies when Del removes the name.
const std::vector<std::string>& URLValues::Values(std::string_view name) const {
  static const std::vector<std::string> none;
  auto it = map_.find(name);
  return it == map_.end() ? none : it->second;
}

bool URLValues::Has(std::string_view name) const { return map_.find(name) != map_.end(); }

void URLValues::Set(std::string_view name, std::string value) {
  auto& values = map_[std::string(name)];
  values.clear();
  values.push_back(std::move(value));
}

void URLValues::Add(std::string_view name, std::string value) {
  // The map's transparent comparator lets find take the view directly; a std::string key is built
  // only for a new name.
  auto it = map_.find(name);
  if (it == map_.end()) it = map_.emplace(std::string(name), std::vector<std::string>()).first;
  it->second.push_back(std::move(value));
}

void URLValues::Del(std::string_view name) {
  auto it = map_.find(name);
  if (it != map_.end()) map_.erase(it);
}

std::string URLValues::Encode() const {
  std::string out;
  for (const auto& [name, values] : map_) {
    const std::string escaped = QueryEscape(name);
    for (const std::string& v : values) {
      // Every pair writes at least "=", so an empty output reliably means that no pair came
      // before.
      if (!out.empty()) out += '&';
      out += escaped;
      out += '=';
      out += QueryEscape(v);
    }
  }
  return out;
}

URLQuery ParseURLQuery(std::string_view raw) {
  URLQuery q;
  while (!raw.empty()) {
    size_t amp = raw.find('&');
    std::string_view pair = raw.substr(0, amp);
    raw = amp == std::string_view::npos ? std::string_view() : raw.substr(amp + 1);
    // Tested on the raw text, before decoding, so an escaped "%3B" passes as data.
    if (pair.find(';') != std::string_view::npos) {
      // Not a separator: the pair cannot be read one way or the other safely.
      if (!q.error) q.error = Error::New("invalid semicolon separator in query");
      continue;
    }
    if (pair.empty()) continue;
    size_t eq = pair.find('=');
    std::string_view raw_name = pair.substr(0, eq);
    std::string_view raw_value = eq == std::string_view::npos ? "" : pair.substr(eq + 1);
    Result<std::string> name = QueryUnescape(raw_name);
    if (!name) {
      if (!q.error) q.error = name.error();
      continue;
    }
    Result<std::string> value = QueryUnescape(raw_value);
    if (!value) {
      if (!q.error) q.error = value.error();
      continue;
    }
    q.values.Add(*name, std::move(*value));
  }
  return q;
}

Result<std::string> PercentDecode(std::string_view s, bool plus_is_space) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '+' && plus_is_space) {
      out += ' ';
    } else if (c == '%') {
      if (i + 2 >= s.size() || HexValue(s[i + 1]) < 0 || HexValue(s[i + 2]) < 0) {
        return Error::New("invalid URL escape " + Quote(s.substr(i, 3)));
      }
      out += static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::string EscapePath(std::string_view path, bool keep_sub_delims) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (char ch : path) {
    if (ShouldEscapePathByte(ch, keep_sub_delims)) {
      const unsigned char c = static_cast<unsigned char>(ch);
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

std::string QueryEscape(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (IsUnreserved(ch)) {
      out += ch;
    } else if (ch == ' ') {
      out += '+';
    } else {
      out += '%';
      // The unsigned copy keeps the index within 0 to 15: byte 0xE2 gives 14 and 2, hence "%E2".
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace vorund::platform
