/*
 * Pins down name canonicalisation, the header map, and the list and token helpers with exact
 * expected values. The map tests write under one spelling and read under another, so they also
 * cover the shared name lookup. Each test builds its own maps, and no order between tests matters.
 */
#include "platform/header/header.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorund::platform {
namespace {

TEST(HeaderTest, CanonicalKey) {
  // Only a hyphen starts a new word: in "x_y-z" the y after the underscore stays lower case, while
  // z is raised.
  const std::pair<const char*, const char*> cases[] = {
      {"content-type", "Content-Type"},
      {"CONTENT-TYPE", "Content-Type"},
      {"x-lorvan-vorund", "X-Lorvan-Vorund"},
      {"etag", "Etag"},
      {"-x", "-X"},
      {"a--b", "A--B"},
      {"", ""},
      {"bad key", "bad key"},          // blank: unchanged
      {"bad\xc3\xa9", "bad\xc3\xa9"},  // non-token bytes: unchanged
      {"x_y-z", "X_y-Z"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(CanonicalHeaderKey(in), want) << in;
}

TEST(HeaderTest, SetAddGetDel) {
  Header h;
  // Two spellings must land in one entry, with the values in the order they were added.
  h.Add("vary", "Accept");
  h.Add("VARY", "Cookie");
  EXPECT_EQ(h.Get("Vary"), "Accept");
  EXPECT_EQ(h.Values("vary"), (std::vector<std::string>{"Accept", "Cookie"}));
  h.Set("Vary", "X");
  EXPECT_EQ(h.Values("Vary"), std::vector<std::string>{"X"});
  EXPECT_TRUE(h.Has("vary"));
  h.Del("vary");
  EXPECT_FALSE(h.Has("Vary"));
  // An absent name reads as an empty string and an empty list, not as an error.
  EXPECT_EQ(h.Get("Vary"), "");
  EXPECT_TRUE(h.Values("Vary").empty());
}

// AddAll is Add of every value: names canonical (a raw stored spelling included), values
// after those already there, in order; empty value lists add nothing.
TEST(HeaderTest, AddAllAppendsEveryValueAsAddWould) {
  Header into;
  into.Add("Vary", "Accept");
  into.Set("Server", "vorund");
  Header from;
  from.Add("vary", "Cookie");
  from.Add("Vary", "Origin");
  // Stored as "x-raw"; AddAll must file its values under "X-Raw".
  from.SetRaw("x-raw", {"1", "2"});
  from.SetRaw("Empty", {});
  from.Set("Age", "3");
  into.AddAll(from);

  // Built with single Add calls as the reference. "Empty" has no values and so leads to no Add
  // here.
  Header want;
  want.Add("Vary", "Accept");
  want.Set("Server", "vorund");
  for (const auto& [name, values] : from) {
    for (const std::string& v : values) want.Add(name, v);
  }
  // Compares whole maps, so a leftover entry with an empty list would fail even though it holds no
  // value.
  EXPECT_EQ(into, want);
  EXPECT_EQ(into.Values("Vary"), (std::vector<std::string>{"Accept", "Cookie", "Origin"}));
  EXPECT_EQ(into.Values("X-Raw"), (std::vector<std::string>{"1", "2"}));
  EXPECT_FALSE(into.Has("Empty"));
}

TEST(HeaderTest, IteratesInByteOrder) {
  Header h;
  h.Set("b", "1");
  h.Set("a", "2");
  h.Set("B-c", "3");
  std::vector<std::string> names;
  for (const auto& [k, v] : h) names.push_back(k);
  // Order follows the stored names, not the given ones: "b" becomes "B", which sorts before "B-C"
  // as its prefix.
  EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "B-C"}));
}

TEST(HeaderListsTest, ItemsTokensAndTokenLists) {
  auto items = [](std::string_view list) {
    std::vector<std::string> out;
    // Returns true for each item so that the walk covers the whole list.
    ForEachListItem(list, [&](std::string_view item) {
      out.emplace_back(item);
      return true;
    });
    return out;
  };
  EXPECT_EQ(items(""), (std::vector<std::string>{""}));
  EXPECT_EQ(items("a, b,,c "), (std::vector<std::string>{"a", " b", "", "c "}));
  // One comma separates two items, both empty.
  EXPECT_EQ(items(","), (std::vector<std::string>{"", ""}));
  int seen = 0;
  // The first call returns 1 < 2, true; the second returns 2 < 2, false, so "c" is not visited.
  ForEachListItem("a,b,c", [&](std::string_view) { return ++seen < 2; });
  EXPECT_EQ(seen, 2);  // stops when told

  for (const char* t : {"GET", "X-Custom_1", "!#$%&'*+-.^_`|~"}) EXPECT_TRUE(IsToken(t)) << t;
  // "a\x80" covers a byte that is negative where char is signed; the lookup must still index
  // within the table.
  for (const char* t : {"", "a b", "a:b", "\"x\"", "a\x80", "(c)", "{}"}) {
    EXPECT_FALSE(IsToken(t)) << t;
  }

  EXPECT_TRUE(ListHasToken("keep-alive, Upgrade", "upgrade"));
  EXPECT_TRUE(ListHasToken("\tclose\t", "close"));
  // Whole items are compared, so "close" inside a longer word does not count.
  EXPECT_FALSE(ListHasToken("unclosed, closer", "close"));
  EXPECT_FALSE(ListHasToken("", "close"));
}

}  // namespace
}  // namespace vorund::platform
