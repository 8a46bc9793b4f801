#include <gtest/gtest.h>

#include <string>

#include "platform/gotext/gotext.h"

namespace vorund::platform {
namespace {

struct QuoteCase {
  std::string in;
  const char* out;
};

TEST(QuoteTest, MatchesGoStrconvQuote) {
  const QuoteCase cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"\a\b\f\r\n\t\v", R"("\a\b\f\r\n\t\v")"},
      {"\\", R"("\\")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"'single'", R"("'single'")"},
      {"abc\xff"
       "def",
       R"("abc\xffdef")"},
      {"\u263a", "\"\u263a\""},
      {"\U0010ffff", R"("\U0010ffff")"},
      {"\x04", R"("\x04")"},
      {std::string(1, '\0'), R"("\x00")"},
      {"\x1b[31mred", R"("\x1b[31mred")"},
      {"\x7f", R"("\x7f")"},
      // Letters, marks and symbols beyond ASCII stay as they are.
      {"caf\u00e9 \u00b5s \u65e5\u672c \U0001F600 e\u0301",
       "\"caf\u00e9 \u00b5s \u65e5\u672c \U0001F600 e\u0301\""},
      // Spaces other than U+0020 are graphic but not printable.
      {"!\u00a0!\u2000!\u3000!", R"("!\u00a0!\u2000!\u3000!")"},
      // C1 controls, format characters, line and paragraph separators.
      {"\u0085", R"("\u0085")"},
      {"\u009f", R"("\u009f")"},
      {"soft\u00adhyphen", R"("soft\u00adhyphen")"},
      {"\u200b\u200e\u202e\u2060\ufeff", R"("\u200b\u200e\u202e\u2060\ufeff")"},
      {"a\u2028b\u2029c", R"("a\u2028b\u2029c")"},
      // Private use and unassigned code points.
      {"\ue000", R"("\ue000")"},
      {"\U000F0000", R"("\U000f0000")"},
      {"\u0378", R"("\u0378")"},
      {"\U000E0001", R"("\U000e0001")"},
      // U+FFFD itself is printable; bytes that are not UTF-8 are escaped one by one:
      // a lone continuation byte, a truncated sequence, an overlong form, an
      // encoded surrogate and a code point above U+10FFFF.
      {"\ufffd", "\"\ufffd\""},
      {"\x80", R"("\x80")"},
      {"\xe2\x98", R"("\xe2\x98")"},
      {"\xc0\xaf", R"("\xc0\xaf")"},
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},
      {"\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.out) << c.in;
}

TEST(QuoteTest, AppendQuotedAppends) {
  std::string out = "msg=";
  AppendQuoted(&out, "a b");
  EXPECT_EQ(out, R"(msg="a b")");
}

// The one quoting of bad bytes in errors, with the variants its callers use.
TEST(QuoteBytesTest, EscapesAsAsked) {
  struct Case {
    std::string_view in;
    ByteQuoting how;
    std::string_view want;
  };
  const Case cases[] = {
      {"", {}, R"("")"},
      {"a\"b\\c", {}, R"("a\"b\\c")"},
      {std::string_view("\0\t\x1f \x7f\x80\xff", 7), {}, R"("\x00\x09\x1f \x7f\x80\xff")"},
      // Go's time errors keep DEL; every byte of a rune is escaped, valid or not.
      {"\x7f\xc3\xa9\xc3", {.escape_del = false}, "\"\x7f\\xc3\\xa9\\xc3\""},
      // Header errors keep UTF-8 text as it is.
      {"\xc3\xa9\x7f\n", {.escape_non_ascii = false}, "\"\xc3\xa9\\x7f\\x0a\""},
      {"abcdef", {.max_bytes = 3}, R"("abc...")"},
      {"abc", {.max_bytes = 3}, R"("abc")"},
  };
  for (const Case& c : cases) EXPECT_EQ(QuoteBytes(c.in, c.how), c.want) << c.in;
  EXPECT_EQ(QuoteASCIIBytes("\x7f\xc3\xa9"), "\"\x7f\\xc3\\xa9\"");
}

TEST(IsPrintTest, Boundaries) {
  struct Case {
    char32_t r;
    bool printable;
  } cases[] = {
      {0x1F, false},   {0x20, true},    {0x7E, true},      {0x7F, false},     {0x9F, false},
      {0xA0, false},   {0xA1, true},    {0xAD, false},     {0xAE, true},      {0x377, true},
      {0x378, false},  {0x2027, true},  {0x2028, false},   {0x2029, false},   {0xD800, false},
      {0xDFFF, false}, {0xE000, false}, {0xF8FF, false},   {0xF900, true},    {0xFFFD, true},
      {0xFFFE, false}, {0x1F600, true}, {0x10FFFF, false}, {0x110000, false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsPrint(c.r), c.printable) << std::hex << uint32_t(c.r);
}

}  // namespace
}  // namespace vorund::platform
