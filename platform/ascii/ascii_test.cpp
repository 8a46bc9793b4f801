/*
 * Pins the ASCII helpers down by comparing them with expected values that the tests work out or
 * list themselves. Single-character functions run over the whole byte range, while the string
 * functions and the integer parser run over tables of edge cases. The tests share no state, so
 * they can run in any order.
 */
#include "platform/ascii/ascii.h"

#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <cstdint>
#include <limits>
#include <optional>

namespace vorund::platform::ascii {
namespace {

TEST(AsciiTest, EveryByte) {
  // The counter is an int because a char could not reach 256 and the loop would not end. The ctype
  // functions below also need the value as 0 to 255, not as a possibly negative char.
  for (int i = 0; i < 256; ++i) {
    const char c = static_cast<char>(i);
    // Worked out independently of HexValue: 'b' is 98, so 98 - 97 + 10 gives 11, and 'g' falls
    // through to -1.
    const int want_hex = i >= '0' && i <= '9'   ? i - '0'
                         : i >= 'a' && i <= 'f' ? i - 'a' + 10
                         : i >= 'A' && i <= 'F' ? i - 'A' + 10
                                                : -1;
    EXPECT_EQ(HexValue(c), want_hex) << i;
    EXPECT_EQ(IsHexDigit(c), want_hex >= 0) << i;
    // Only A-Z change, whatever the locale; bytes above 0x7f stay as they are.
    EXPECT_EQ(ToLower(c), i >= 'A' && i <= 'Z' ? static_cast<char>(i + 32) : c) << i;
    EXPECT_EQ(ToUpper(c), i >= 'a' && i <= 'z' ? static_cast<char>(i - 32) : c) << i;
    // The classes are the C locale's, which a program has until it calls setlocale.
    EXPECT_EQ(IsDigit(c), std::isdigit(i) != 0) << i;
    EXPECT_EQ(IsAlpha(c), std::isalpha(i) != 0) << i;
    EXPECT_EQ(IsAlnum(c), std::isalnum(i) != 0) << i;
    EXPECT_EQ(IsSpace(c), std::isspace(i) != 0) << i;
    EXPECT_EQ(IsBlank(c), std::isblank(i) != 0) << i;
  }
}

TEST(AsciiTest, TextsAndFolding) {
  EXPECT_EQ(ToLower("Content-TYPE: \xC3\x89t\xC3\xA9"), "content-type: \xC3\x89t\xC3\xA9");
  EXPECT_TRUE(EqualFold("Transfer-Encoding", "transfer-ENCODING"));
  EXPECT_TRUE(EqualFold("", ""));
  EXPECT_FALSE(EqualFold("Host", "Hos"));
  EXPECT_FALSE(EqualFold("\xC3\x89", "\xC3\xA9"));  // no folding outside ASCII
  EXPECT_FALSE(EqualFold("[", "{"));                // 0x5B and 0x7B differ by case bit only
}

TEST(AsciiTest, Trimming) {
  struct Case {
    std::string_view in, space, blanks, right_blanks;
  };
  // In the second row TrimBlanks stops at the carriage return, since it strips only spaces and
  // tabs, and TrimRightBlanks strips nothing because the text ends in a form feed.
  const Case cases[] = {
      {"", "", "", ""},
      {" \t\r\n\v\f", "", "\r\n\v\f", " \t\r\n\v\f"},
      {"\t a b \t", "a b", "a b", "\t a b"},
      {"\na\r", "a", "\na\r", "\na\r"},
      {"\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TrimSpace(c.in), c.space);
    EXPECT_EQ(TrimBlanks(c.in), c.blanks);
    EXPECT_EQ(TrimRightBlanks(c.in), c.right_blanks);
  }
}

TEST(AsciiTest, ParseInt64TakesSignedDecimalsThatFit) {
  struct Case {
    const char* in;
    std::optional<int64_t> want;
  };
  // The negative range reaches one further than the positive one, so 9223372036854775808 fits only
  // with a minus sign. A parser that built the positive value first and then negated it would fail
  // that row.
  const Case cases[] = {
      {"0", 0},
      {"42", 42},
      {"+7", 7},
      {"-3", -3},
      {"007", 7},
      {"9223372036854775807", std::numeric_limits<int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"--1", std::nullopt},
      {"+-1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1.0", std::nullopt},
      {"x", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseInt64(c.in), c.want) << c.in;
  }
}

}  // namespace
}  // namespace vorund::platform::ascii
