#include "vorundtls/url_ref.h"

#include <gtest/gtest.h>

namespace vorund::vorundtls {
namespace {

// RFC 3986, section 5.4: the normal and abnormal examples against its base URI.
TEST(ResolveReference, MatchesTheExamplesOfRFC3986) {
  const std::string base = "http://a/b/c/d;p?q";
  const std::pair<const char*, const char*> cases[] = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"g;x", "http://a/b/c/g;x"},
      {"g;x?y#s", "http://a/b/c/g;x?y#s"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../", "http://a/"},
      {"../../g", "http://a/g"},
      {"../../../g", "http://a/g"},
      {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"g?y/../x", "http://a/b/c/g?y/../x"},
      {"g#s/./x", "http://a/b/c/g#s/./x"},
      {"g#s/../x", "http://a/b/c/g#s/../x"},
      {"http:g", "http:g"},
  };
  for (const auto& [ref, want] : cases) {
    Result<std::string> got = ResolveReference(base, ref);
    ASSERT_TRUE(got.ok()) << ref << ": " << got.error().Message();
    EXPECT_EQ(*got, want) << ref;
  }
}

TEST(ResolveReference, KeepsPortsAndEscapesAndRefusesBadReferences) {
  EXPECT_EQ(*ResolveReference("http://127.0.0.1:8080/a/b?x=1", "/final"),
            "http://127.0.0.1:8080/final");
  EXPECT_EQ(*ResolveReference("https://h:8443/a/", "c%20d?e=%2F"), "https://h:8443/a/c%20d?e=%2F");
  EXPECT_EQ(*ResolveReference("http://[::1]:81/a", "b"), "http://[::1]:81/b");
  EXPECT_EQ(*ResolveReference("http://h", "x"), "http://h/x");
  EXPECT_FALSE(ResolveReference("http://h/", "http://[::1").ok());
  EXPECT_FALSE(ResolveReference("http://h/", "/a\nb").ok());
}

TEST(RefererFor, DropsUserInformationAndFragment) {
  EXPECT_EQ(RefererFor("https://user:pw@h:1/p?q=1#frag"), "https://h:1/p?q=1");
  EXPECT_EQ(RefererFor("http://h/p"), "http://h/p");
  EXPECT_EQ(RefererFor("http://[::1"), "");
}

}  // namespace
}  // namespace vorund::vorundtls
