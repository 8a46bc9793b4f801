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
