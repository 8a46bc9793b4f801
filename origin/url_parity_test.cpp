// The origin URL parser and the process shell's URL-reference check must agree on every text:
// the same verdict and the same error. Random texts from an alphabet of URL parts.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "origin/url.h"
#include "url_reference.h"

namespace vorund::origin {
namespace {

void ExpectSameVerdict(const std::string& text) {
  Result<URL> parsed = ParseURL(text);
  const Error checked = ParseURLReference(text);
  ASSERT_EQ(parsed.ok(), !checked) << text;
  if (!parsed.ok()) {
    ASSERT_EQ(parsed.error().Message(), checked.Message()) << text;
  }
}

TEST(URLParityTest, RandomTexts) {
  static const std::vector<std::string> pieces = {
      "http", "https", "://", ":",   "/",   "//",     "?", "#", "@",        "[",    "]",
      "%",    "%2",    "%25", "%41", "%zz", "%C3%A9", "a", "B", "1",        "80",   "-",
      ".",    "+",     "~",   " ",   "\n",  "\x7f",   "!", "{", "::1",      "user", "pw",
      "h",    "x",     "=",   "&",   ";",   ",",      "*", "'", "\xc3\xa9", "\\"};
  std::mt19937 rng(20261221);
  std::uniform_int_distribution<size_t> piece(0, pieces.size() - 1);
  std::uniform_int_distribution<int> length(0, 12);
  for (int i = 0; i < 200000; ++i) {
    std::string text;
    for (int n = length(rng); n > 0; --n) text += pieces[piece(rng)];
    ExpectSameVerdict(text);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace vorund::origin
