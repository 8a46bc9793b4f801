#include "platform/urltext/urltext.h"

#include <gtest/gtest.h>

namespace vorund::platform {
namespace {

TEST(RedactedURL, HidesThePasswordOnly) {
  struct Case {
    const char* url;
    const char* redacted;
  };
  const Case cases[] = {
      {"https://user:secret@example.com/x", "https://user:xxxxx@example.com/x"},
      {"https://user:se@cr:et@h:1?q=a@b", "https://user:xxxxx@h:1?q=a@b"},
      {"http://:secret@h/", "http://:xxxxx@h/"},
      {"https://user@example.com/", "https://user@example.com/"},
      {"https://example.com/a:b@c", "https://example.com/a:b@c"},
      {"socks5://u:p@127.0.0.1:1080", "socks5://u:xxxxx@127.0.0.1:1080"},
      {"/graphql", "/graphql"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RedactedURL(c.url), c.redacted) << c.url;
    EXPECT_EQ(RedactedURL(RedactedURL(c.url)), c.redacted) << c.url;
  }
}

}  // namespace
}  // namespace vorund::platform
