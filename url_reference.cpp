#include "url_reference.h"

#include <algorithm>
#include <string>

#include "platform/gotext/gotext.h"

namespace vorund {
namespace {

enum class Mode { kPath, kHost, kZone, kUserPassword, kFragment };

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int Unhex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

bool IsAlnum(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Whether a byte must be escaped in a host or zone (the only modes that refuse bytes).
bool ShouldEscapeInHost(unsigned char c) {
  if (IsAlnum(c)) return false;
  switch (c) {
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
    case ':':
    case '[':
    case ']':
    case '<':
    case '>':
    case '"':
    case '-':
    case '_':
    case '.':
    case '~':
      return false;
    default:
      return true;
  }
}

Error EscapeError(std::string_view s) {
  return Error::New("invalid URL escape " + platform::Quote(s));
}

Error Unescape(std::string_view s, Mode mode) {
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '%') {
      if (i + 2 >= s.size() || !IsHex(s[i + 1]) || !IsHex(s[i + 2])) {
        return EscapeError(s.substr(i, 3));
      }
      const std::string_view esc = s.substr(i, 3);
      // In a host only non-ASCII bytes may be escaped, and %25 for the zone's percent sign.
      if (mode == Mode::kHost && Unhex(s[i + 1]) < 8 && esc != "%25") return EscapeError(esc);
      if (mode == Mode::kZone) {
        const unsigned char v = static_cast<unsigned char>(Unhex(s[i + 1]) << 4 | Unhex(s[i + 2]));
        if (esc != "%25" && v != ' ' && ShouldEscapeInHost(v)) return EscapeError(esc);
      }
      i += 3;
      continue;
    }
    if ((mode == Mode::kHost || mode == Mode::kZone) && c < 0x80 && ShouldEscapeInHost(c)) {
      return Error::New("invalid character " + platform::Quote(s.substr(i, 1)) + " in host name");
    }
    ++i;
  }
  return Error();
}

bool ValidOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  for (const char c : port.substr(1)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

Error ParseHost(std::string_view host) {
  if (!host.empty() && host[0] == '[') {
    const size_t close = host.rfind(']');
    if (close == std::string_view::npos) return Error::New("missing ']' in host");
    const std::string_view colon_port = host.substr(close + 1);
    if (!ValidOptionalPort(colon_port)) {
      return Error::New("invalid port " + platform::Quote(colon_port) + " after host");
    }
    const size_t zone = host.substr(0, close).find("%25");
    if (zone != std::string_view::npos) {
      if (Error err = Unescape(host.substr(0, zone), Mode::kHost)) return err;
      if (Error err = Unescape(host.substr(zone, close - zone), Mode::kZone)) return err;
      return Unescape(host.substr(close), Mode::kHost);
    }
  } else if (const size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    const std::string_view colon_port = host.substr(colon);
    if (!ValidOptionalPort(colon_port)) {
      return Error::New("invalid port " + platform::Quote(colon_port) + " after host");
    }
  }
  return Unescape(host, Mode::kHost);
}

bool ValidUserinfo(std::string_view s) {
  for (const char ch : s) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (IsAlnum(c)) continue;
    switch (c) {
      case '-':
      case '.':
      case '_':
      case ':':
      case '~':
      case '!':
      case '$':
      case '&':
      case '\'':
      case '(':
      case ')':
      case '*':
      case '+':
      case ',':
      case ';':
      case '=':
      case '%':
      case '@':
        continue;
      default:
        return false;
    }
  }
  return true;
}

Error ParseAuthority(std::string_view authority) {
  const size_t at = authority.rfind('@');
  if (Error err = ParseHost(at == std::string_view::npos ? authority : authority.substr(at + 1))) {
    return err;
  }
  if (at == std::string_view::npos) return Error();
  const std::string_view userinfo = authority.substr(0, at);
  if (!ValidUserinfo(userinfo)) return Error::New("net/url: invalid userinfo");
  const size_t colon = userinfo.find(':');
  if (colon == std::string_view::npos) return Unescape(userinfo, Mode::kUserPassword);
  if (Error err = Unescape(userinfo.substr(0, colon), Mode::kUserPassword)) return err;
  // The bad escape is not quoted here: it is part of the password.
  if (Unescape(userinfo.substr(colon + 1), Mode::kUserPassword)) {
    return Error::New("invalid URL escape in password");
  }
  return Error();
}

// The scheme's end: the text after "scheme:", or the whole text when there is no scheme.
Result<std::string_view> SplitScheme(std::string_view raw, bool* has_scheme) {
  *has_scheme = false;
  for (size_t i = 0; i < raw.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(raw[i]);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      if (i == 0) return raw;
      continue;
    }
    if (c == ':') {
      if (i == 0) return Error::New("missing protocol scheme");
      *has_scheme = true;
      return raw.substr(i + 1);
    }
    return raw;
  }
  return raw;
}

Error Parse(std::string_view raw) {
  for (const char c : raw) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      return Error::New("net/url: invalid control character in URL");
    }
  }
  if (raw == "*") return Error();
  bool has_scheme = false;
  Result<std::string_view> after = SplitScheme(raw, &has_scheme);
  if (!after.ok()) return after.error();
  std::string_view rest = *after;
  // The query is not checked; a lone "?" at the end is one too.
  if (const size_t q = rest.find('?'); q != std::string_view::npos) rest = rest.substr(0, q);
  if (rest.empty() || rest[0] != '/') {
    if (has_scheme) return Error();  // an opaque URL such as mailto:x
    const std::string_view segment = rest.substr(0, rest.find('/'));
    if (segment.find(':') != std::string_view::npos) {
      return Error::New("first path segment in URL cannot contain colon");
    }
  }
  if (rest.substr(0, 2) == "//" && (has_scheme || rest.substr(0, 3) != "///")) {
    std::string_view authority = rest.substr(2);
    rest = {};
    if (const size_t slash = authority.find('/'); slash != std::string_view::npos) {
      rest = authority.substr(slash);
      authority = authority.substr(0, slash);
    }
    if (Error err = ParseAuthority(authority)) return err;
  }
  return Unescape(rest, Mode::kPath);
}

}  // namespace

Error ParseURLReference(std::string_view raw) {
  const size_t hash = raw.find('#');
  const std::string_view url = raw.substr(0, hash);
  if (Error err = Parse(url)) {
    return Error::New("parse " + platform::Quote(RedactedURL(url)) + ": " + err.Message());
  }
  if (hash == std::string_view::npos) return Error();
  if (Error err = Unescape(raw.substr(hash + 1), Mode::kFragment)) {
    return Error::New("parse " + platform::Quote(RedactedURL(raw)) + ": " + err.Message());
  }
  return Error();
}

std::string RedactedURL(std::string_view raw) {
  const size_t scheme_end = raw.find("://");
  if (scheme_end == std::string_view::npos) return std::string(raw);
  const size_t start = scheme_end + 3;
  const size_t end = std::min(raw.find_first_of("/?#", start), raw.size());
  const std::string_view authority = raw.substr(start, end - start);
  const size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(raw);
  const size_t colon = authority.substr(0, at).find(':');
  if (colon == std::string_view::npos) return std::string(raw);
  std::string out(raw.substr(0, start + colon + 1));
  out += "xxxxx";
  out += raw.substr(start + at);
  return out;
}

}  // namespace vorund
