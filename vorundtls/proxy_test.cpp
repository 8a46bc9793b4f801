/*
 * Pins down which proxy a request gets, from the environment variables to the URL returned. The
 * selector tests fill a ProxyConfig by hand, build a ProxySelector from it and compare what
 * ProxyFor returns, where an empty string means a direct connection. Parsing a single setting and
 * reading the environment have tests of their own. The environment is shared by the whole process,
 * so its fixture clears the variables around each test.
 */
#include "vorundtls/proxy.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vorund::vorundtls {
namespace {

TEST(ParseProxyURL, SchemesAndBareAddresses) {
  struct Case {
    std::string in;
    std::optional<std::string> out;
  };
  std::vector<Case> cases = {
      {"http://proxy:3128", "http://proxy:3128"},
      {"HTTP://proxy:3128", "http://proxy:3128"},
      {"https://proxy", "https://proxy"},
      {"socks5://127.0.0.1:1080", "socks5://127.0.0.1:1080"},
      {"socks5h://127.0.0.1:1080", "socks5h://127.0.0.1:1080"},
      {"proxy:3128", "http://proxy:3128"},  // "proxy" is no proxy scheme
      {"127.0.0.1:3128", "http://127.0.0.1:3128"},
      {"user:pw@proxy:8080", "http://user:pw@proxy:8080"},
      {"", std::nullopt},
      {"http://", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(ParseProxyURL(c.in), c.out);
  }
}

TEST(ProxySelector, Rules) {
  struct Case {
    std::string no_proxy;
    std::string scheme;
    std::string host;
    // Empty stands for the scheme's default, 80 or 443, and that number is what a port in no_proxy
    // is compared with.
    std::string port;
    bool proxied;
  };
  std::vector<Case> cases = {
      {"", "http", "example.com", "", true},
      {"", "https", "example.com", "", true},
      {"", "http", "localhost", "", false},
      {"", "http", "127.0.0.1", "8080", false},
      {"", "http", "127.3.4.5", "", false},
      {"", "http", "::1", "", false},
      {"", "http", "::ffff:127.0.0.1", "", false},
      {"", "http", "LOCALHOST", "", true},  // only the exact name counts
      {"*", "http", "example.com", "", false},
      {"example.com", "http", "example.com", "", false},
      {"example.com", "http", "www.example.com", "", false},
      {"example.com", "http", "badexample.com", "", true},
      {".example.com", "http", "example.com", "", true},
      {".example.com", "http", "a.example.com", "", false},
      {"*.example.com", "http", "example.com", "", true},
      {"*.example.com", "http", "a.b.example.com", "", false},
      {"EXAMPLE.com", "http", "Example.COM", "", false},
      {"example.com:8080", "http", "example.com", "8080", false},
      {"example.com:8080", "http", "example.com", "", true},  // port 80
      {"example.com:80", "http", "example.com", "", false},   // default port
      {"example.com:443", "https", "example.com", "", false},
      {" a.com , example.com ", "http", "example.com", "", false},
      {"10.0.0.1", "http", "10.0.0.1", "", false},
      {"10.0.0.1", "http", "10.0.0.2", "", true},
      {"10.0.0.1:81", "http", "10.0.0.1", "", true},
      {"10.0.0.1:81", "http", "10.0.0.1", "81", false},
      {"10.0.0.0/8", "http", "10.200.3.4", "", false},
      {"10.0.0.0/8", "http", "11.0.0.1", "", true},
      {"192.168.1.0/24", "https", "192.168.1.77", "9443", false},
      {"2001:db8::/32", "http", "2001:db8::5", "", false},
      {"2001:db8::/32", "http", "2001:db9::5", "", true},
      {"[2001:db8::1]:8080", "http", "2001:db8::1", "8080", false},
      {"2001:db8::1", "http", "2001:db8::1", "", false},
      {"10.0.0.0/8", "http", "::ffff:10.1.1.1", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.no_proxy + " | " + c.scheme + "://" + c.host + ":" + c.port);
    ProxyConfig config;
    // The two proxies differ so that picking the wrong one for a scheme fails the comparison
    // below.
    config.http_proxy = "http://hp:1";
    config.https_proxy = "http://sp:2";
    config.no_proxy = c.no_proxy;
    ProxySelector selector(config);
    Result<std::string> proxy = selector.ProxyFor(c.scheme, c.host, c.port);
    // Leaves the whole test on an error, before the result is dereferenced; the remaining rows are
    // then not run.
    ASSERT_TRUE(proxy.ok());
    std::string expected = c.proxied ? (c.scheme == "https" ? "http://sp:2" : "http://hp:1") : "";
    EXPECT_EQ(*proxy, expected);
  }
}

// With http_proxy left empty, an http request goes direct and does not fall back to the HTTPS
// proxy.
TEST(ProxySelector, EachSchemeUsesItsOwnVariable) {
  ProxyConfig config;
  config.https_proxy = "socks5://127.0.0.1:1080";
  ProxySelector selector(config);
  EXPECT_EQ(*selector.ProxyFor("http", "example.com", ""), "");
  EXPECT_EQ(*selector.ProxyFor("https", "example.com", ""), "socks5://127.0.0.1:1080");
}

TEST(ProxySelector, LoopbackHookForTests) {
  ProxyConfig config;
  config.http_proxy = "http://hp:1";
  ProxySelector selector(config);
  EXPECT_EQ(*selector.ProxyFor("http", "127.0.0.1", "80"), "");
  // The hook acts on a selector already built, and covers both the address and the name
  // "localhost".
  selector.SetProxyLoopbackForTesting(true);
  EXPECT_EQ(*selector.ProxyFor("http", "127.0.0.1", "80"), "http://hp:1");
  EXPECT_EQ(*selector.ProxyFor("http", "localhost", "80"), "http://hp:1");
}

TEST(ProxySelector, RefusesHttpProxyUnderCGI) {
  ProxyConfig config;
  config.http_proxy = "http://hp:1";
  config.https_proxy = "http://sp:2";
  // The flag is set by hand here, so no environment variable is needed. It blocks http requests
  // only; https still gets its proxy.
  config.cgi = true;
  ProxySelector selector(config);
  Result<std::string> http = selector.ProxyFor("http", "example.com", "");
  ASSERT_FALSE(http.ok());
  EXPECT_EQ(http.error().Message(), "refusing to use HTTP_PROXY value in CGI environment");
  EXPECT_EQ(*selector.ProxyFor("https", "example.com", ""), "http://sp:2");
}

class EnvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : kVars) unsetenv(v);
  }
  void TearDown() override { SetUp(); }
  // REQUEST_METHOD is in the list because a leftover value would turn on cgi in the next
  // configuration read.
  static constexpr const char* kVars[] = {"HTTP_PROXY",    "http_proxy", "HTTPS_PROXY",
                                          "https_proxy",   "NO_PROXY",   "no_proxy",
                                          "REQUEST_METHOD"};
};

TEST_F(EnvTest, UpperCaseWinsLowerCaseFillsIn) {
  setenv("HTTP_PROXY", "http://upper:1", 1);
  setenv("http_proxy", "http://lower:1", 1);
  setenv("https_proxy", "http://lower:2", 1);
  setenv("no_proxy", "example.com", 1);
  ProxyConfig c = ProxyConfig::FromEnvironment();
  EXPECT_EQ(c.http_proxy, "http://upper:1");
  EXPECT_EQ(c.https_proxy, "http://lower:2");
  EXPECT_EQ(c.no_proxy, "example.com");
  EXPECT_FALSE(c.cgi);

  // http_proxy is still set from above, so it now takes over from the empty upper-case variable.
  setenv("HTTP_PROXY", "", 1);  // empty counts as unset
  setenv("REQUEST_METHOD", "GET", 1);
  c = ProxyConfig::FromEnvironment();
  EXPECT_EQ(c.http_proxy, "http://lower:1");
  EXPECT_TRUE(c.cgi);
}

TEST_F(EnvTest, NothingSetMeansDirect) {
  ProxySelector selector(ProxyConfig::FromEnvironment());
  EXPECT_EQ(*selector.ProxyFor("http", "example.com", ""), "");
  EXPECT_EQ(*selector.ProxyFor("https", "example.com", ""), "");
}

}  // namespace
}  // namespace vorund::vorundtls
