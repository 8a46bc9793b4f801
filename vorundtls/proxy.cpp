/*
 * Turns proxy environment settings into a per-request choice between a proxy URL and a direct
 * connection. The selector's constructor does the parsing once: it normalises the proxy URLs and
 * sorts NO_PROXY entries into exact addresses, address ranges and domains. ProxyFor then picks the
 * proxy by scheme, fills in a default port and asks UseProxy whether an exemption applies.
 * Addresses share one 16-byte form throughout, so IPv4 and IPv6 go through the same comparisons.
 */
#include "vorundtls/proxy.h"

#include <arpa/inet.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "origin/url.h"
#include "platform/ascii/ascii.h"
#include "platform/header/header.h"

namespace vorund::vorundtls {

namespace {

// An empty variable counts as unset, so an empty HTTP_PROXY still lets http_proxy supply the
// value.
std::string GetEnvAny(const char* upper, const char* lower) {
  const char* v = std::getenv(upper);
  if (v != nullptr && *v != '\0') return v;
  v = std::getenv(lower);
  if (v != nullptr && *v != '\0') return v;
  return "";
}

using platform::ascii::TrimSpace;

// The 16-byte form of an IP address (IPv4 as IPv4-mapped IPv6), or nullopt.
std::optional<std::string> ParseIP(std::string_view text) {
  std::string s(text);
  unsigned char buf[16];
  in_addr v4;
  if (inet_pton(AF_INET, s.c_str(), &v4) == 1) {
    std::memset(buf, 0, 10);
    buf[10] = buf[11] = 0xff;
    std::memcpy(buf + 12, &v4, 4);
    return std::string(reinterpret_cast<char*>(buf), 16);
  }
  if (inet_pton(AF_INET6, s.c_str(), buf) == 1) {
    return std::string(reinterpret_cast<char*>(buf), 16);
  }
  return std::nullopt;
}

bool IsV4(const std::string& ip) {
  static const char kPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, '\xff', '\xff'};
  return std::memcmp(ip.data(), kPrefix, 12) == 0;
}

bool IsLoopback(const std::string& ip) {
  if (IsV4(ip)) return static_cast<unsigned char>(ip[12]) == 127;
  static const char kLoop[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return std::memcmp(ip.data(), kLoop, 16) == 0;
}

// Compares whole bytes first, then the leading bits of the next one: 100 bits means 12 bytes plus
// 4 bits under mask 0xf0. Both strings must hold 16 bytes.
bool PrefixEqual(const std::string& a, const std::string& b, int bits) {
  int full = bits / 8;
  if (std::memcmp(a.data(), b.data(), full) != 0) return false;
  int rem = bits % 8;
  // With 128 bits, full is 16, so returning here keeps the code below from indexing past the
  // address.
  if (rem == 0) return true;
  unsigned char mask = static_cast<unsigned char>(0xff << (8 - rem));
  return (static_cast<unsigned char>(a[full]) & mask) ==
         (static_cast<unsigned char>(b[full]) & mask);
}

// Splits "host:port" or "[v6]:port". Fails when there is no port part or the
// text is not of that shape (as for a bare IPv6 address).
bool SplitHostPort(std::string_view s, std::string_view* host, std::string_view* port) {
  if (!s.empty() && s.front() == '[') {
    size_t close = s.find(']');
    if (close == std::string_view::npos || close + 1 >= s.size() || s[close + 1] != ':') {
      return false;
    }
    *host = s.substr(1, close - 1);
    *port = s.substr(close + 2);
    return port->find(':') == std::string_view::npos;
  }
  size_t colon = s.rfind(':');
  if (colon == std::string_view::npos) return false;
  // A bare "::1" ends here, and the constructor then takes the whole entry as the host.
  if (s.substr(0, colon).find(':') != std::string_view::npos) return false;  // too many colons
  *host = s.substr(0, colon);
  *port = s.substr(colon + 1);
  return true;
}

// Whether the text parses as a URL with a host name.
bool ValidURL(const std::string& url) {
  Result<origin::URL> u = origin::ParseURL(url);
  if (!u.ok()) return false;
  std::string_view host = u->host;
  // "[]" has its bracket at index 1 and is refused; at least one character must stand between the
  // brackets.
  if (!host.empty() && host.front() == '[') return host.find(']') > 1;
  // Without a colon rfind gives npos and the whole host is kept; ":80" leaves nothing and is
  // refused.
  return !host.substr(0, host.rfind(':')).empty();
}

}  // namespace

ProxyConfig ProxyConfig::FromEnvironment() {
  ProxyConfig c;
  c.http_proxy = GetEnvAny("HTTP_PROXY", "http_proxy");
  c.https_proxy = GetEnvAny("HTTPS_PROXY", "https_proxy");
  c.no_proxy = GetEnvAny("NO_PROXY", "no_proxy");
  const char* rm = std::getenv("REQUEST_METHOD");
  c.cgi = rm != nullptr && *rm != '\0';
  return c;
}

std::optional<std::string> ParseProxyURL(std::string_view value) {
  if (value.empty()) return std::nullopt;
  // A URL scheme: a letter, then letters, digits, "+", "-", "."; then ":".
  std::string scheme;
  size_t i = 0;
  if (platform::ascii::IsAlpha(value[0])) {
    while (i < value.size() && (platform::ascii::IsAlnum(value[i]) || value[i] == '+' ||
                                value[i] == '-' || value[i] == '.')) {
      ++i;
    }
    if (i < value.size() && value[i] == ':') scheme = platform::ascii::ToLower(value.substr(0, i));
  }
  std::string url;
  if (scheme == "http" || scheme == "https" || scheme == "socks5" || scheme == "socks5h") {
    url = scheme + std::string(value.substr(i));
    if (ValidURL(url)) return url;
    return std::nullopt;
  }
  url = "http://" + std::string(value);
  if (ValidURL(url)) return url;
  return std::nullopt;
}

ProxySelector::ProxySelector(const ProxyConfig& config) : cgi_(config.cgi) {
  // A value that does not parse leaves the member empty, which ProxyFor treats as no proxy.
  if (auto p = ParseProxyURL(config.http_proxy)) http_proxy_ = *p;
  if (auto p = ParseProxyURL(config.https_proxy)) https_proxy_ = *p;

  platform::ForEachListItem(config.no_proxy, [&](std::string_view item) {
    std::string entry = platform::ascii::ToLower(TrimSpace(item));
    if (entry.empty()) return true;
    if (entry == "*") {
      // UseProxy tests this flag before it looks at the lists, so later entries could not change
      // the outcome.
      match_all_ = true;
      return false;
    }
    // An IPv4 or IPv6 range.
    if (size_t slash = entry.find('/'); slash != std::string::npos) {
      std::string addr = entry.substr(0, slash);
      std::string bits_text = entry.substr(slash + 1);
      auto ip = ParseIP(addr);
      // The limit of three digits keeps the number small enough for atoi.
      bool digits = !bits_text.empty() && bits_text.size() <= 3 &&
                    bits_text.find_first_not_of("0123456789") == std::string::npos;
      if (ip && digits) {
        int bits = std::atoi(bits_text.c_str());
        bool v4 = addr.find(':') == std::string::npos;
        if (bits <= (v4 ? 32 : 128)) {
          cidrs_.push_back({*ip, v4 ? bits + 96 : bits});
          return true;
        }
      }
    }
    std::string_view host;
    std::string_view port;
    std::string_view e = entry;
    if (SplitHostPort(e, &host, &port)) {
      if (host.empty()) return true;
    } else {
      host = e;
      port = {};
    }
    if (auto ip = ParseIP(host)) {
      ips_.push_back({*ip, std::string(port)});
      return true;
    }
    if (host.empty()) return true;
    std::string phost(host);
    // Dropping the star turns "*.example.com" into ".example.com", which matches subdomains only.
    // A plain "example.com" gets the dot added below and match_host set, so the host itself
    // matches too.
    if (phost.size() >= 2 && phost[0] == '*' && phost[1] == '.') phost.erase(0, 1);
    bool match_host = false;
    if (phost[0] != '.') {
      match_host = true;
      phost = "." + phost;
    }
    domains_.push_back({phost, std::string(port), match_host});
    return true;
  });
}

// False means a direct connection. The address and domain lists are alternatives, and one match in
// either is enough.
bool ProxySelector::UseProxy(std::string_view host_in, std::string_view port) const {
  std::string_view trimmed = TrimSpace(host_in);
  std::optional<std::string> ip = ParseIP(trimmed);
  if (!proxy_loopback_) {
    if (host_in == "localhost") return false;
    if (ip && IsLoopback(*ip)) return false;
  }
  if (match_all_) return false;
  std::string host = platform::ascii::ToLower(trimmed);
  if (ip) {
    for (const IpMatch& m : ips_) {
      // An entry without a port covers every port.
      if (m.ip == *ip && (m.port.empty() || m.port == port)) return false;
    }
    for (const CidrMatch& m : cidrs_) {
      // A v4 range never holds a v6 address and the reverse.
      bool range_v4 = m.bits >= 96 && IsV4(m.net);
      if (range_v4 != IsV4(*ip)) continue;
      if (PrefixEqual(m.net, *ip, m.bits)) return false;
    }
  }
  for (const DomainMatch& m : domains_) {
    // The stored leading dot makes the suffix end at a label boundary: ".example.com" matches
    // "a.example.com" but not "badexample.com".
    bool suffix = host.size() >= m.host.size() &&
                  host.compare(host.size() - m.host.size(), m.host.size(), m.host) == 0;
    if (suffix || (m.match_host && host == std::string_view(m.host).substr(1))) {
      if (m.port.empty() || m.port == port) return false;
    }
  }
  return true;
}

Result<std::string> ProxySelector::ProxyFor(std::string_view scheme, std::string_view host,
                                            std::string_view port) const {
  const std::string* proxy = nullptr;
  if (scheme == "https") {
    proxy = &https_proxy_;
  } else if (scheme == "http") {
    proxy = &http_proxy_;
    // This comes before UseProxy, so in a CGI environment even a host exempted by NO_PROXY gets
    // the error.
    if (!proxy->empty() && cgi_) {
      return Error::New("refusing to use HTTP_PROXY value in CGI environment");
    }
  }
  // Schemes other than http and https leave the pointer null and go direct.
  if (proxy == nullptr || proxy->empty()) return std::string();
  std::string p(port);
  // Filling in the default lets a NO_PROXY entry such as "example.com:443" match an https URL that
  // names no port.
  if (p.empty()) p = scheme == "https" ? "443" : "80";
  if (!UseProxy(host, p)) return std::string();
  return *proxy;
}

}  // namespace vorund::vorundtls
