#include "origin/url.h"

#include <algorithm>

#include "platform/ascii/ascii.h"
#include "platform/gotext/gotext.h"
#include "platform/urlquery/urlquery.h"
#include "platform/urltext/urltext.h"

namespace vorund::origin {
namespace {

enum class Mode { kPath, kHost, kZone, kUserPassword, kFragment };

bool IsAlnum(unsigned char c) { return platform::ascii::IsAlnum(static_cast<char>(c)); }

// Whether the byte must be escaped in that part of a URL.
bool ShouldEscape(unsigned char c, Mode mode) {
  if (mode == Mode::kPath) return platform::ShouldEscapePathByte(static_cast<char>(c), false);
  if (IsAlnum(c)) return false;
  if (mode == Mode::kHost || mode == Mode::kZone) {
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
        return false;
      default:
        break;
    }
  }
  switch (c) {
    case '-':
    case '_':
    case '.':
    case '~':
      return false;
    case '$':
    case '&':
    case '+':
    case ',':
    case '/':
    case ':':
    case ';':
    case '=':
    case '?':
    case '@':
      switch (mode) {
        case Mode::kUserPassword:
          return c == '@' || c == '/' || c == '?' || c == ':';
        case Mode::kFragment:
          return false;
        default:
          break;
      }
      break;
    default:
      break;
  }
  if (mode == Mode::kFragment && (c == '!' || c == '(' || c == ')' || c == '*')) return false;
  return true;
}

Error EscapeError(std::string_view s) {
  return Error::New("invalid URL escape " + platform::Quote(s));
}

Result<std::string> Unescape(std::string_view s, Mode mode) {
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '%') {
      if (i + 2 >= s.size() || !platform::ascii::IsHexDigit(s[i + 1]) ||
          !platform::ascii::IsHexDigit(s[i + 2])) {
        return EscapeError(s.substr(i, 3));
      }
      if (mode == Mode::kHost && platform::ascii::HexValue(s[i + 1]) < 8 &&
          s.substr(i, 3) != "%25") {
        return EscapeError(s.substr(i, 3));
      }
      if (mode == Mode::kZone) {
        const unsigned char v = static_cast<unsigned char>(
            platform::ascii::HexValue(s[i + 1]) << 4 | platform::ascii::HexValue(s[i + 2]));
        if (s.substr(i, 3) != "%25" && v != ' ' && ShouldEscape(v, Mode::kHost)) {
          return EscapeError(s.substr(i, 3));
        }
      }
      i += 3;
      continue;
    }
    if ((mode == Mode::kHost || mode == Mode::kZone) && c < 0x80 && ShouldEscape(c, mode)) {
      return Error::New("invalid character " + platform::Quote(s.substr(i, 1)) + " in host name");
    }
    ++i;
  }
  // Every escape is well formed by now.
  return platform::PercentDecode(s, false);
}

std::string Escape(std::string_view s, Mode mode) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (ShouldEscape(c, mode)) {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

// Whether s is a valid escaped form for the mode (reserved sub-delimiters may stay unescaped).
bool ValidEncoded(std::string_view s, Mode mode) {
  for (char ch : s) {
    switch (ch) {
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
      case '@':
      case '[':
      case ']':
      case '%':
        continue;
      default:
        if (ShouldEscape(static_cast<unsigned char>(ch), mode)) return false;
    }
  }
  return true;
}

bool ValidOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  for (char c : port.substr(1)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool ValidUserinfo(std::string_view s) {
  for (char ch : s) {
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

Result<std::string> ParseHost(std::string_view host) {
  if (!host.empty() && host[0] == '[') {
    const size_t close = host.rfind(']');
    if (close == std::string_view::npos) return Error::New("missing ']' in host");
    const std::string_view colon_port = host.substr(close + 1);
    if (!ValidOptionalPort(colon_port)) {
      return Error::New("invalid port " + platform::Quote(colon_port) + " after host");
    }
    const size_t zone = host.substr(0, close).find("%25");
    if (zone != std::string_view::npos) {
      Result<std::string> h1 = Unescape(host.substr(0, zone), Mode::kHost);
      if (!h1) return h1.error();
      Result<std::string> h2 = Unescape(host.substr(zone, close - zone), Mode::kZone);
      if (!h2) return h2.error();
      Result<std::string> h3 = Unescape(host.substr(close), Mode::kHost);
      if (!h3) return h3.error();
      return *h1 + *h2 + *h3;
    }
  } else if (const size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    const std::string_view colon_port = host.substr(colon);
    if (!ValidOptionalPort(colon_port)) {
      return Error::New("invalid port " + platform::Quote(colon_port) + " after host");
    }
  }
  return Unescape(host, Mode::kHost);
}

Error ParseAuthority(std::string_view authority, URL* url) {
  const size_t at = authority.rfind('@');
  Result<std::string> host =
      ParseHost(at == std::string_view::npos ? authority : authority.substr(at + 1));
  if (!host) return host.error();
  url->host = std::move(*host);
  if (at == std::string_view::npos) return Error();
  const std::string_view user_info = authority.substr(0, at);
  if (!ValidUserinfo(user_info)) return Error::New("net/url: invalid userinfo");
  const size_t colon = user_info.find(':');
  Result<std::string> name = Unescape(user_info.substr(0, colon), Mode::kUserPassword);
  if (!name) return name.error();
  // A bad escape in the password is not quoted: it is part of the secret.
  if (colon != std::string_view::npos &&
      !Unescape(user_info.substr(colon + 1), Mode::kUserPassword)) {
    return Error::New("invalid URL escape in password");
  }
  url->user_info = std::string(user_info);
  return Error();
}

Error SetPath(std::string_view escaped, URL* url) {
  Result<std::string> path = Unescape(escaped, Mode::kPath);
  if (!path) return path.error();
  url->path = std::move(*path);
  url->raw_path = platform::EscapePath(url->path, false) == escaped ? "" : std::string(escaped);
  return Error();
}

Result<URL> ParseWithoutFragment(std::string_view raw) {
  for (char c : raw) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      return Error::New("net/url: invalid control character in URL");
    }
  }
  URL url;
  if (raw == "*") {
    url.path = "*";
    return url;
  }
  std::string_view rest = raw;
  for (size_t i = 0; i < raw.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(raw[i]);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      if (i == 0) return Error::New("missing protocol scheme");
      url.scheme = platform::ascii::ToLower(raw.substr(0, i));
      rest = raw.substr(i + 1);
    }
    break;
  }
  const size_t question = rest.find('?');
  if (question != std::string_view::npos && question + 1 == rest.size()) {
    url.force_query = true;
    rest = rest.substr(0, question);
  } else if (question != std::string_view::npos) {
    url.raw_query = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }
  if (rest.empty() || rest[0] != '/') {
    if (!url.scheme.empty()) {
      url.opaque = std::string(rest);
      return url;
    }
    if (rest.substr(0, rest.find('/')).find(':') != std::string_view::npos) {
      return Error::New("first path segment in URL cannot contain colon");
    }
  }
  if ((!url.scheme.empty() || rest.substr(0, 3) != "///") && rest.substr(0, 2) == "//") {
    std::string_view authority = rest.substr(2);
    rest = {};
    if (const size_t slash = authority.find('/'); slash != std::string_view::npos) {
      rest = authority.substr(slash);
      authority = authority.substr(0, slash);
    }
    if (Error err = ParseAuthority(authority, &url)) return err;
  }
  if (Error err = SetPath(rest, &url)) return err;
  return url;
}

}  // namespace

std::string URL::EscapedPath() const {
  if (!raw_path.empty() && ValidEncoded(raw_path, Mode::kPath)) {
    Result<std::string> p = Unescape(raw_path, Mode::kPath);
    if (p && *p == path) return raw_path;
  }
  if (path == "*") return "*";
  return platform::EscapePath(path, false);
}

std::string URL::String() const {
  std::string out;
  if (!scheme.empty()) out += scheme + ":";
  if (!opaque.empty()) {
    out += opaque;
  } else {
    if (!scheme.empty() || !host.empty() || user_info) {
      if (!host.empty() || !path.empty() || user_info) out += "//";
      if (user_info) out += *user_info + "@";
      out += Escape(host, Mode::kHost);
    }
    const std::string escaped = EscapedPath();
    if (!escaped.empty() && escaped[0] != '/' && !host.empty()) out += "/";
    if (out.empty()) {
      // A first segment holding ":" would read as a scheme, and a leading "//" as a host.
      const size_t slash = escaped.find('/');
      if (escaped.substr(0, slash).find(':') != std::string::npos) out += "./";
      if (escaped.rfind("//", 0) == 0) out += "/.";
    }
    out += escaped;
  }
  if (force_query || !raw_query.empty()) out += "?" + raw_query;
  if (!fragment.empty()) out += "#" + fragment;
  return out;
}

std::string URL::Redacted() const { return platform::RedactedURL(String()); }

Result<URL> ParseURL(std::string_view text) {
  const size_t hash = text.find('#');
  const std::string_view without = text.substr(0, hash);
  Result<URL> url = ParseWithoutFragment(without);
  if (!url)
    return Error::Wrap("parse " + platform::Quote(platform::RedactedURL(without)), url.error());
  if (hash == std::string_view::npos) return url;
  const std::string_view fragment = text.substr(hash + 1);
  Result<std::string> decoded = Unescape(fragment, Mode::kFragment);
  if (!decoded) {
    return Error::Wrap("parse " + platform::Quote(platform::RedactedURL(text)), decoded.error());
  }
  url->fragment = std::string(fragment);
  return url;
}

}  // namespace vorund::origin
