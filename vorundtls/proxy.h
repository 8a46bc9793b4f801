#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error/error.h"

namespace vorund::vorundtls {

// The standard proxy settings of a process environment.
struct ProxyConfig {
  std::string http_proxy;   // HTTP_PROXY, else http_proxy
  std::string https_proxy;  // HTTPS_PROXY, else https_proxy
  std::string no_proxy;     // NO_PROXY, else no_proxy
  // Running as a CGI program (REQUEST_METHOD is set): there HTTP_PROXY may come
  // from a client's "Proxy" request header, so it is refused.
  bool cgi = false;

  // Reads the variables; for each one the upper-case name wins when it is not empty.
  static ProxyConfig FromEnvironment();
};

// Chooses the outbound proxy of a request from a ProxyConfig:
// - https URLs use the HTTPS proxy, http URLs the HTTP proxy;
// - a proxy value without a scheme (or with one other than http, https, socks5,
//   socks5h) is read as http://value; a value that still does not parse is ignored;
// - requests to "localhost" and to loopback addresses always go direct;
// - NO_PROXY is a comma-separated list: "*" (everything direct), an IP address
//   or CIDR range, or a domain, each optionally with ":port". "example.com"
//   matches that host and its subdomains, ".example.com" and "*.example.com"
//   only its subdomains.
class ProxySelector {
 public:
  ProxySelector() = default;
  explicit ProxySelector(const ProxyConfig& config);

  // The proxy URL for a request ("" for a direct connection), or an error
  // (HTTP proxy refused in a CGI environment). scheme is lower case; port is
  // the URL's port, empty for the scheme's default.
  Result<std::string> ProxyFor(std::string_view scheme, std::string_view host,
                               std::string_view port) const;

  // Whether a host:port would go through a configured proxy at all (NO_PROXY and
  // the loopback rule). host is without brackets.
  bool UseProxy(std::string_view host, std::string_view port) const;

  // Test hook: treat loopback hosts like any other so that a proxy on 127.0.0.1
  // can carry requests to a server on 127.0.0.1. Never used by the program.
  void SetProxyLoopbackForTesting(bool on) { proxy_loopback_ = on; }

 private:
  struct IpMatch {
    std::string ip;  // 16-byte network form (IPv4 mapped)
    std::string port;
  };
  struct CidrMatch {
    std::string net;  // 16-byte network form (IPv4 mapped)
    int bits = 0;     // prefix length within the 128 bits
  };
  struct DomainMatch {
    std::string host;  // always starts with "."
    std::string port;
    bool match_host = false;
  };

  std::string http_proxy_;
  std::string https_proxy_;
  bool cgi_ = false;
  bool match_all_ = false;
  bool proxy_loopback_ = false;
  std::vector<IpMatch> ips_;
  std::vector<CidrMatch> cidrs_;
  std::vector<DomainMatch> domains_;
};

// Parses a proxy setting as described above; nullopt when it cannot be used.
std::optional<std::string> ParseProxyURL(std::string_view value);

}  // namespace vorund::vorundtls
