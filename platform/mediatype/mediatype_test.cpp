/*
 * Runs ParseMediaType over two tables of literal inputs. Accepted rows are compared with the
 * lower-cased type and the whole parameter map, rejected rows with the exact error text. Params
 * repeats the map type of MediaType::params, comparator included, so the two compare directly.
 * Rows share no state, so a new rule needs only a new row.
 */
#include "platform/mediatype/mediatype.h"

#include <gtest/gtest.h>

namespace vorund::platform {
namespace {

using Params = std::map<std::string, std::string, std::less<>>;

// The title row covers three kinds of piece: title*0* names the charset and goes through
// Decode2231, title*1* only has its %XX undone, and title*2 is appended as it stands. In "a=1;
// A=1" both names become "a", and the equal values let the repeat pass.
TEST(ParseMediaType, Accepts) {
  struct Case {
    std::string text;
    std::string type;
    Params params;
  };
  const Case cases[] = {
      {"application/json", "application/json", {}},
      {"Application/JSON", "application/json", {}},
      {"application/json; charset=utf-8", "application/json", {{"charset", "utf-8"}}},
      {" text/html ; Charset=\"UTF-8\" ", "text/html", {{"charset", "UTF-8"}}},
      {"text/plain;", "text/plain", {}},
      {"text/plain; ", "text/plain", {}},
      {"text/plain;a=1;b=2", "text/plain", {{"a", "1"}, {"b", "2"}}},
      {"text/plain; a = 1", "text/plain", {{"a", "1"}}},
      {"text/plain; a=\"\"", "text/plain", {{"a", ""}}},
      {"text/plain; a=1; A=1", "text/plain", {{"a", "1"}}},
      {"form-data; name=\"foo\"", "form-data", {{"name", "foo"}}},
      {"\xC2\xA0text/plain\xE3\x80\x80", "text/plain", {}},
      // Quoted values: escaped specials, and a backslash before anything else kept.
      {"attachment; filename=\"C:\\dev\\go\\robots.txt\"",
       "attachment",
       {{"filename", "C:\\dev\\go\\robots.txt"}}},
      {"attachment; filename=\"\\\"quoted\\\"\"", "attachment", {{"filename", "\"quoted\""}}},
      {"text/plain; a=\"x;y=z\"", "text/plain", {{"a", "x;y=z"}}},
      // RFC 2231: encoded values and continuations.
      {"attachment; filename*=UTF-8''%F0%9F%98%81.txt",
       "attachment",
       {{"filename", "\xF0\x9F\x98\x81.txt"}}},
      {"message/external-body; access-type=URL; URL*0=\"ftp://\";URL*1=\"cs.utk.edu/pub\"",
       "message/external-body",
       {{"access-type", "URL"}, {"url", "ftp://cs.utk.edu/pub"}}},
      {"application/x-stuff; title*0*=us-ascii'en'This%20is%20even%20more%20; "
       "title*1*=%2A%2A%2Afun%2A%2A%2A%20; title*2=\"isn't it!\"",
       "application/x-stuff",
       {{"title", "This is even more ***fun*** isn't it!"}}},
      // An unknown charset or a bad escape drops the encoded parameter.
      {"attachment; filename*=koi8-r''abc", "attachment", {}},
      {"attachment; filename*=utf-8''%zz", "attachment", {}},
  };
  for (const Case& c : cases) {
    Result<MediaType> mt = ParseMediaType(c.text);
    // ASSERT leaves the test at the first row that fails to parse, so mt-> below is reached only
    // on success, and later rows are not run.
    ASSERT_TRUE(mt.ok()) << c.text << ": " << mt.error().Message();
    EXPECT_EQ(mt->type, c.type) << c.text;
    // Comparing whole maps also catches a parameter that should have been dropped, as in the
    // koi8-r row.
    EXPECT_EQ(mt->params, c.params) << c.text;
  }
}

// The type is checked before the parameters, so ";charset=utf-8" reports the missing type. "a=b
// c=d" yields a=b first and fails on the next pass, where " c=d" does not start with ";". In ";;"
// no name follows the first ";", and the remainder is not the lone ";" that may end the input.
TEST(ParseMediaType, Rejects) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "mime: no media type"},
      {"  ", "mime: no media type"},
      {";charset=utf-8", "mime: no media type"},
      {"/json", "mime: no media type"},
      {"text plain", "mime: expected slash after first token"},
      {"t\xC3\xA9xt/plain", "mime: expected slash after first token"},
      {"text/", "mime: expected token after slash"},
      {"text/plain/x", "mime: unexpected content after media subtype"},
      {"text/plain x", "mime: unexpected content after media subtype"},
      {"text/plain; charset", "mime: invalid media parameter"},
      {"text/plain; =x", "mime: invalid media parameter"},
      {"text/plain; a=", "mime: invalid media parameter"},
      {"text/plain; a=\"unclosed", "mime: invalid media parameter"},
      {"text/plain; a=\"x\ny\"", "mime: invalid media parameter"},
      {"text/plain;;", "mime: invalid media parameter"},
      {"text/plain; a=b c=d", "mime: invalid media parameter"},
      {"text/plain; a=1; a=2", "mime: duplicate parameter name"},
      {"text/plain; a*0=1; a*0=2", "mime: duplicate parameter name"},
  };
  for (const auto& [text, message] : cases) {
    Result<MediaType> mt = ParseMediaType(text);
    ASSERT_FALSE(mt.ok()) << text;
    EXPECT_EQ(mt.error().Message(), message) << text;
  }
}

}  // namespace
}  // namespace vorund::platform
