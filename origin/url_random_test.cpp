// Random texts from an alphabet of URL parts: every refusal reads `parse "..."`, no error or
// redacted form shows a password, and a parsed URL writes a text that parses back to itself.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "origin/url.h"
#include "platform/urltext/urltext.h"

namespace vorund::origin {
namespace {

const std::vector<std::string>& Pieces() {
  static const std::vector<std::string> pieces = {
      "http", "https", "://", ":",   "/",   "//",     "?", "#", "@",        "[",    "]",
      "%",    "%2",    "%25", "%41", "%zz", "%C3%A9", "a", "B", "1",        "80",   "-",
      ".",    "+",     "~",   " ",   "\n",  "\x7f",   "!", "{", "::1",      "user", "pw",
      "h",    "x",     "=",   "&",   ";",   ",",      "*", "'", "\xc3\xa9", "\\"};
  return pieces;
}

std::string RandomText(std::mt19937& rng, int max_pieces) {
  std::uniform_int_distribution<size_t> piece(0, Pieces().size() - 1);
  std::uniform_int_distribution<int> length(0, max_pieces);
  std::string text;
  for (int n = length(rng); n > 0; --n) text += Pieces()[piece(rng)];
  return text;
}

TEST(URLRandomTest, RefusalsNameTheTextAndParsedURLsReadBack) {
  std::mt19937 rng(20261221);
  for (int i = 0; i < 200000; ++i) {
    const std::string text = RandomText(rng, 12);
    Result<URL> url = ParseURL(text);
    const std::string redacted = platform::RedactedURL(text);
    ASSERT_EQ(platform::RedactedURL(redacted), redacted) << text;
    if (!url.ok()) {
      ASSERT_EQ(url.error().Message().rfind("parse \"", 0), 0u) << text;
      continue;
    }
    // An IPv6 zone is written with the host's escaping, which the zone's own reading may
    // refuse (as with Go's net/url); every other URL reads back as written.
    if (url->host.find('%') != std::string::npos) continue;
    const std::string written = url->String();
    Result<URL> again = ParseURL(written);
    ASSERT_TRUE(again.ok()) << text << " -> " << written << ": " << again.error().Message();
    ASSERT_EQ(again->String(), written) << text;
  }
}

TEST(URLRandomTest, NoErrorOrRedactedFormShowsThePassword) {
  // Passwords with bad escapes and characters the user information refuses, between random
  // schemes and random hosts, paths, queries and fragments.
  static const std::vector<std::string> password_pieces = {"%", "%zz", "%2", "%41", ":",
                                                           "{", " ",   "!",  "pw"};
  std::mt19937 rng(7);
  std::uniform_int_distribution<size_t> piece(0, password_pieces.size() - 1);
  std::uniform_int_distribution<int> length(0, 3);
  std::uniform_int_distribution<int> scheme(0, 1);
  for (int i = 0; i < 50000; ++i) {
    std::string password = "s3cr3t";
    for (int n = length(rng); n > 0; --n) {
      password.insert(password.size() * scheme(rng), password_pieces[piece(rng)]);
    }
    std::string host_and_rest = RandomText(rng, 6);
    if (host_and_rest.find('@') != std::string::npos) continue;
    const std::string text =
        std::string(scheme(rng) ? "http" : "https") + "://u:" + password + "@" + host_and_rest;
    ASSERT_EQ(platform::RedactedURL(text).find("s3cr3t"), std::string::npos) << text;
    Result<URL> url = ParseURL(text);
    if (url.ok()) {
      ASSERT_EQ(url->Redacted().find("s3cr3t"), std::string::npos) << text;
    } else {
      ASSERT_EQ(url.error().Message().find("s3cr3t"), std::string::npos) << text;
    }
  }
}

}  // namespace
}  // namespace vorund::origin
