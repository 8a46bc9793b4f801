// URL references as the configuration gives them (absolute, or relative such as "/graphql").

#include <gtest/gtest.h>

#include <string>

#include "origin/url.h"

namespace vorund::origin {
namespace {

// The check the configuration makes of a URL reference.
Error ParseURLReference(std::string_view raw) {
  Result<URL> url = ParseURL(raw);
  return url.ok() ? Error() : url.error();
}

TEST(ParseURLReference, AcceptsAbsoluteAndRelativeReferences) {
  for (const char* ok :
       {"", "http://localhost:4000/graphql", "https://user:p%40ss@example.com:443/a%20b?q=%zz#f",
        "/graphql", "graphql", "//host/path", "*", "mailto:a@b", "http://[::1]:80/",
        "http://[fe80::1%25en0]/", "http://h:/", "http://%C3%A9.example/", "x?a:b",
        "http://h/?#"}) {
    EXPECT_FALSE(ParseURLReference(ok)) << ok << ": " << ParseURLReference(ok).Message();
  }
}

TEST(ParseURLReference, RefusesWithGoTexts) {
  struct Case {
    const char* url;
    const char* error;
  };
  const Case cases[] = {
      {":foo", R"(parse ":foo": missing protocol scheme)"},
      {"a:b/c", nullptr},  // a scheme "a" with an opaque part
      {"1a:b", R"(parse "1a:b": first path segment in URL cannot contain colon)"},
      {"http://a b/", R"(parse "http://a b/": invalid character " " in host name)"},
      {"http://h:80x/", R"(parse "http://h:80x/": invalid port ":80x" after host)"},
      {"http://[::1/", R"(parse "http://[::1/": missing ']' in host)"},
      {"http://[::1]x/", R"(parse "http://[::1]x/": invalid port "x" after host)"},
      {"http://h/%zz", R"(parse "http://h/%zz": invalid URL escape "%zz")"},
      {"http://h/%4", R"(parse "http://h/%4": invalid URL escape "%4")"},
      {"http://%41/", R"(parse "http://%41/": invalid URL escape "%41")"},
      {"http://u{@h/", R"(parse "http://u{@h/": net/url: invalid userinfo)"},
      {"http://u%zz:pw@h/", R"(parse "http://u%zz:xxxxx@h/": invalid URL escape "%zz")"},
      // Nothing of a password shows, not even the bad escape in it.
      {"http://u:s%Q7cret@h/", R"(parse "http://u:xxxxx@h/": invalid URL escape in password)"},
      {"http://u:secret%7@h/", R"(parse "http://u:xxxxx@h/": invalid URL escape in password)"},
      {"http://h/\n", "parse \"http://h/\\n\": net/url: invalid control character in URL"},
      {"http://h/#%zz", R"(parse "http://h/#%zz": invalid URL escape "%zz")"},
      {"http://h/%zz#f", R"(parse "http://h/%zz": invalid URL escape "%zz")"},
  };
  for (const Case& c : cases) {
    const Error err = ParseURLReference(c.url);
    if (c.error == nullptr) {
      EXPECT_FALSE(err) << c.url << ": " << err.Message();
    } else {
      EXPECT_EQ(err.Message(), c.error) << c.url;
    }
  }
}

TEST(ParseURLReference, ErrorsShowTheTextWithoutItsPassword) {
  EXPECT_EQ(ParseURLReference("http://u:p@h:x/").Message(),
            R"(parse "http://u:xxxxx@h:x/": invalid port ":x" after host)");
}

}  // namespace
}  // namespace vorund::origin
