#include "platform/urlquery/urlquery.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

namespace vorund::platform {
namespace {

using ::testing::ElementsAre;
using Map = URLValues::Map;

// Each case compares both the pairs that were kept and the error text, because a bad pair must not
// cost its neighbours. The last case holds three bad pairs in different ways and expects only the
// first error; its first pair has both a bad escape and a ";", and the ";" wins because it is
// tested before decoding.
TEST(ParseURLQuery, Pairs) {
  struct Case {
    std::string raw;
    Map values;
    std::string error;  // "" for none
  };
  const Case cases[] = {
      {"", {}, ""},
      {"a=1&b=x+y&a=%32", {{"a", {"1", "2"}}, {"b", {"x y"}}}, ""},
      {"&&a&=x&", {{"", {"x"}}, {"a", {""}}}, ""},
      {"a=b=c", {{"a", {"b=c"}}}, ""},
      {"%41%42=%e2%82%ac+%2B", {{"AB", {"\xE2\x82\xAC +"}}}, ""},
      {"query=%7Ba%7D&debug=1&variables=%7B%7D",
       {{"debug", {"1"}}, {"query", {"{a}"}}, {"variables", {"{}"}}},
       ""},
      // ";" is no separator: the pair holding it is left out.
      {"a=1;b=2&c=3", {{"c", {"3"}}}, "invalid semicolon separator in query"},
      {"c=3&;", {{"c", {"3"}}}, "invalid semicolon separator in query"},
      // Malformed escapes leave their pair out; the first problem is reported.
      {"a=%zz&b=1", {{"b", {"1"}}}, "invalid URL escape \"%zz\""},
      {"a=%4", {}, "invalid URL escape \"%4\""},
      {"b=1&%=1", {{"b", {"1"}}}, "invalid URL escape \"%\""},
      {"a=%\x01x", {}, "invalid URL escape \"%\\x01x\""},
      {"a=%zz;&b=%x&c=1", {{"c", {"1"}}}, "invalid semicolon separator in query"},
  };
  for (const Case& c : cases) {
    URLQuery q = ParseURLQuery(c.raw);
    EXPECT_EQ(q.values.map(), c.values) << c.raw;
    EXPECT_EQ(q.error.Message(), c.error) << c.raw;
  }
}

TEST(URLValues, Operations) {
  URLValues v;
  EXPECT_EQ(v.Get("a"), "");
  EXPECT_FALSE(v.Has("a"));
  v.Add("a", "1");
  v.Add("a", "2");
  v.Add("b", "3");
  EXPECT_EQ(v.Get("a"), "1");
  EXPECT_THAT(v.Values("a"), ElementsAre("1", "2"));
  v.Set("a", "9");
  EXPECT_THAT(v.Values("a"), ElementsAre("9"));
  v.Del("b");
  EXPECT_FALSE(v.Has("b"));
  // size counts names, not values, so only "a" is left.
  EXPECT_EQ(v.size(), 1u);
}

TEST(URLValues, Encode) {
  URLValues v;
  v.Add("b", "2");
  // Keys compare as unsigned bytes, so this name, which starts with 0xC3, sorts after "a" and "b"
  // in the encoded text.
  v.Add("\xC3\xA9", "~");
  v.Add("a", "1");
  v.Add("a", "x y&=+/?#%");
  EXPECT_EQ(v.Encode(), "a=1&a=x+y%26%3D%2B%2F%3F%23%25&b=2&%C3%A9=~");
  EXPECT_EQ(URLValues().Encode(), "");
  EXPECT_EQ(QueryEscape("AZaz09-_.~ !*'()"), "AZaz09-_.~+%21%2A%27%28%29");
}

// Whatever bytes names and values hold, encoding and parsing give them back.
TEST(URLValues, EncodeParseRoundTrip) {
  // The fixed seed repeats the same draws on each run, so a failure can be reproduced.
  std::mt19937 rng(3);
  // The full byte range includes "&", "=", ";", "%", "+" and NUL, which must survive only through
  // escaping. A length of 0 also gives rounds without pairs and empty names or values.
  std::uniform_int_distribution<int> byte(0, 255), len(0, 6);
  for (int round = 0; round < 500; ++round) {
    URLValues v;
    for (int k = len(rng); k > 0; --k) {
      std::string name, value;
      for (int i = len(rng); i > 0; --i) name += static_cast<char>(byte(rng));
      for (int i = len(rng); i > 0; --i) value += static_cast<char>(byte(rng));
      if (name.empty() && value.empty()) continue;  // an empty pair is skipped on reading
      v.Add(name, value);
    }
    URLQuery q = ParseURLQuery(v.Encode());
    ASSERT_FALSE(q.error) << q.error.Message();
    ASSERT_EQ(q.values, v) << v.Encode();
  }
}

TEST(QueryUnescape, PlusAndEscapes) {
  EXPECT_EQ(*QueryUnescape("a+b%20c%2b"), "a b c+");
  // The "%" is the last byte, so the message quotes it alone.
  EXPECT_EQ(QueryUnescape("100%").error().Message(), "invalid URL escape \"%\"");
  EXPECT_EQ(QueryUnescape("%G0").error().Message(), "invalid URL escape \"%G0\"");
}

TEST(PercentDecodeTest, PathsKeepPlusAndBothFormsEscape) {
  EXPECT_EQ(*PercentDecode("a+b%2Fc%e9", false), "a+b/c\xe9");
  EXPECT_EQ(*PercentDecode("a+b", true), "a b");
  for (bool plus : {false, true}) {
    Result<std::string> bad = PercentDecode("x%\n1", plus);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().Message(), "invalid URL escape \"%\\n1\"");
  }
  // Origin URLs escape the sub-delimiters; request paths keep them as written.
  EXPECT_EQ(EscapePath("/a b/!'()*$&+,:;=@?%~", false), "/a%20b/%21%27%28%29%2A$&+,:;=@%3F%25~");
  EXPECT_EQ(EscapePath("/a b/!'()*$&+,:;=@?%~", true), "/a%20b/!'()*$&+,:;=@%3F%25~");
}

}  // namespace
}  // namespace vorund::platform
