#include "platform/ascii/ascii.h"

#include <gtest/gtest.h>

namespace vorund::platform::ascii {
namespace {

TEST(AsciiTest, EveryByte) {
  for (int i = 0; i < 256; ++i) {
    const char c = static_cast<char>(i);
    const int want_hex = i >= '0' && i <= '9'   ? i - '0'
                         : i >= 'a' && i <= 'f' ? i - 'a' + 10
                         : i >= 'A' && i <= 'F' ? i - 'A' + 10
                                                : -1;
    EXPECT_EQ(HexValue(c), want_hex) << i;
    EXPECT_EQ(IsHexDigit(c), want_hex >= 0) << i;
    // Only A-Z change, whatever the locale; bytes above 0x7f stay as they are.
    EXPECT_EQ(ToLower(c), i >= 'A' && i <= 'Z' ? static_cast<char>(i + 32) : c) << i;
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

}  // namespace
}  // namespace vorund::platform::ascii
