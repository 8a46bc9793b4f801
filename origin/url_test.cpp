#include "origin/url.h"

#include <gtest/gtest.h>

namespace vorund::origin {
namespace {

TEST(ParseURLTest, RefusesWithTheParsersWords) {
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"http://[::1", R"(parse "http://[::1": missing ']' in host)"},
      {"http://a b.com/", R"(parse "http://a b.com/": invalid character " " in host name)"},
      {"http://host:port/", R"(parse "http://host:port/": invalid port ":port" after host)"},
      {"http://[::1]x/", R"(parse "http://[::1]x/": invalid port "x" after host)"},
      {":foo", R"(parse ":foo": missing protocol scheme)"},
      {"1a:b", R"(parse "1a:b": first path segment in URL cannot contain colon)"},
      {"http://x/%zz", R"(parse "http://x/%zz": invalid URL escape "%zz")"},
      {"http://x/a%2", R"(parse "http://x/a%2": invalid URL escape "%2")"},
      {"http://%41/", R"(parse "http://%41/": invalid URL escape "%41")"},
      {"http://x\n/", R"(parse "http://x\n/": net/url: invalid control character in URL)"},
      {"http://a b@host/", R"(parse "http://a b@host/": net/url: invalid userinfo)"},
      {"http://u:%zz@host/", R"(parse "http://u:xxxxx@host/": invalid URL escape in password)"},
      {"http://u%zz:pw@h/", R"(parse "http://u%zz:xxxxx@h/": invalid URL escape "%zz")"},
      {"http://u:secret%7@h/", R"(parse "http://u:xxxxx@h/": invalid URL escape in password)"},
      {"http://x/#%zz", R"(parse "http://x/#%zz": invalid URL escape "%zz")"},
      {"http://x/%zz#f", R"(parse "http://x/%zz": invalid URL escape "%zz")"},
      {"http://u:p@h:x/", R"(parse "http://u:xxxxx@h:x/": invalid port ":x" after host)"},
      {"http://u{@h/", R"(parse "http://u{@h/": net/url: invalid userinfo)"},
  };
  for (const Case& c : cases) {
    Result<URL> url = ParseURL(c.text);
    ASSERT_FALSE(url.ok()) << c.text;
    EXPECT_EQ(url.error().Message(), c.error) << c.text;
  }
}

TEST(ParseURLTest, AcceptsAbsoluteAndRelativeReferences) {
  for (const char* ok :
       {"", "http://localhost:4000/graphql", "https://user:p%40ss@example.com:443/a%20b?q=%zz#f",
        "/graphql", "graphql", "//host/path", "*", "mailto:a@b", "a:b/c", "http://[::1]:80/",
        "http://[fe80::1%25en0]/", "http://h:/", "http://%C3%A9.example/", "x?a:b",
        "http://h/?#"}) {
    Result<URL> url = ParseURL(ok);
    EXPECT_TRUE(url.ok()) << ok << ": " << url.error().Message();
  }
}

TEST(ParseURLTest, ReadsPartsAndWritesThemBack) {
  struct Case {
    std::string text;
    std::string scheme, host, path, raw_query;
    std::string written;  // empty: the text itself
  };
  const Case cases[] = {
      {"http://127.0.0.1:8080/api/?key=a", "http", "127.0.0.1:8080", "/api/", "key=a", ""},
      {"HTTPS://Host/a%20b", "https", "Host", "/a b", "", "https://Host/a%20b"},
      {"http://h", "http", "h", "", "", ""},
      {"http://h?", "http", "h", "", "", ""},
      {"http://u:p%40@h/p", "http", "h", "/p", "", ""},
      {"http://[::1]:80/x", "http", "[::1]:80", "/x", "", ""},
      {"http://h/a%2Fb", "http", "h", "/a/b", "", ""},
      {"/relative?x=1", "", "", "/relative", "x=1", ""},
      {"http://h/p#frag", "http", "h", "/p", "", ""},
      {"mailto:someone", "mailto", "", "", "", ""},
  };
  for (const Case& c : cases) {
    Result<URL> url = ParseURL(c.text);
    ASSERT_TRUE(url.ok()) << c.text << ": " << url.error().Message();
    EXPECT_EQ(url->scheme, c.scheme) << c.text;
    EXPECT_EQ(url->host, c.host) << c.text;
    EXPECT_EQ(url->path, c.path) << c.text;
    EXPECT_EQ(url->raw_query, c.raw_query) << c.text;
    EXPECT_EQ(url->String(), c.written.empty() ? c.text : c.written) << c.text;
  }
}

TEST(ParseURLTest, RedactsOnlyThePassword) {
  EXPECT_EQ(ParseURL("http://u:secret@h/p?q=1")->Redacted(), "http://u:xxxxx@h/p?q=1");
  EXPECT_EQ(ParseURL("http://u@h/p")->Redacted(), "http://u@h/p");
  EXPECT_EQ(ParseURL("http://h/p")->Redacted(), "http://h/p");
}

TEST(ParseURLTest, AChangedPathIsEscapedAnew) {
  Result<URL> url = ParseURL("http://h/a%2Fb/");
  ASSERT_TRUE(url.ok());
  url->path = "/api/graph ql?";
  EXPECT_EQ(url->String(), "http://h/api/graph%20ql%3F");
  // Without a host, a path that starts with "//" must not read back as one.
  Result<URL> relative = ParseURL("/x");
  ASSERT_TRUE(relative.ok());
  relative->path = "//h/p";
  EXPECT_EQ(relative->String(), "/.//h/p");
  EXPECT_EQ(ParseURL(relative->String())->host, "");
}

}  // namespace
}  // namespace vorund::origin
