#include "platform/utf8/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace vorund::platform::utf8 {
namespace {

TEST(DecodeRuneTest, Table) {
  struct Case {
    std::string bytes;
    char32_t rune;
    size_t width;
  };
  const Case cases[] = {
      {"a", 'a', 1},
      {std::string(1, '\0'), 0, 1},
      {"\xc3\xa9x", 0xE9, 2},
      {"\xe2\x82\xac", 0x20AC, 3},
      {"\xf0\x9f\x98\x80", 0x1F600, 4},
      {"\xf4\x8f\xbf\xbf", 0x10FFFF, 4},
      {"\xed\x9f\xbf", 0xD7FF, 3},
      {"\xee\x80\x80", 0xE000, 3},
      // Each bad byte on its own.
      {"\x80", kRuneError, 1},          // stray continuation byte
      {"\xc0\x80", kRuneError, 1},      // overlong NUL
      {"\xc1\xbf", kRuneError, 1},      // overlong
      {"\xe0\x9f\xbf", kRuneError, 1},  // overlong three-byte form
      {"\xf0\x8f\xbf\xbf", kRuneError, 1},
      {"\xed\xa0\x80", kRuneError, 1},      // encoded surrogate U+D800
      {"\xed\xbf\xbf", kRuneError, 1},      // encoded surrogate U+DFFF
      {"\xf4\x90\x80\x80", kRuneError, 1},  // above U+10FFFF
      {"\xf5\x80\x80\x80", kRuneError, 1},
      {"\xff", kRuneError, 1},
      {"\xe2\x82", kRuneError, 1},  // truncated
      {"\xf0\x9f\x98", kRuneError, 1},
      {"\xc3x", kRuneError, 1},  // not followed by a continuation byte
  };
  for (const Case& c : cases) {
    const DecodedRune r = DecodeRune(c.bytes);
    EXPECT_EQ(r.rune, c.rune) << testing::PrintToString(c.bytes);
    EXPECT_EQ(r.width, c.width) << testing::PrintToString(c.bytes);
    if (static_cast<unsigned char>(c.bytes[0]) >= 0x80) {
      EXPECT_EQ(SequenceLength(c.bytes.data(), c.bytes.data() + c.bytes.size()),
                c.rune == kRuneError ? 0 : c.width);
    }
  }
}

// Every sequence of up to three bytes (and every four-byte lead with its boundary second
// bytes): accepted exactly when it is the shortest encoding of a code point that is no
// surrogate, and then it reads back as written.
TEST(DecodeRuneTest, AcceptsExactlyTheShortestForms) {
  auto check = [](const std::string& bytes) {
    const DecodedRune r = DecodeRune(bytes);
    ASSERT_GE(r.width, 1u);
    ASSERT_LE(r.width, bytes.size());
    std::string again;
    if (r.width > 1 || static_cast<unsigned char>(bytes[0]) < 0x80) {
      ASSERT_FALSE(r.rune >= 0xD800 && r.rune < 0xE000) << testing::PrintToString(bytes);
      ASSERT_LE(r.rune, 0x10FFFFu);
      AppendUtf8(&again, r.rune);
      ASSERT_EQ(again, bytes.substr(0, r.width)) << testing::PrintToString(bytes);
    } else {
      ASSERT_TRUE(r.rune == kRuneError) << testing::PrintToString(bytes);
    }
  };
  std::string s(3, '\0');
  for (int a = 0; a < 256; ++a) {
    check(std::string(1, static_cast<char>(a)));
    for (int b = 0; b < 256; ++b) {
      check(std::string{static_cast<char>(a), static_cast<char>(b)});
      for (int c = 0; c < 256; ++c) {
        s[0] = static_cast<char>(a);
        s[1] = static_cast<char>(b);
        s[2] = static_cast<char>(c);
        check(s);
        if (HasFatalFailure()) return;
      }
    }
  }
  for (int a = 0xF0; a < 0x100; ++a) {
    for (int b = 0x70; b < 0xD0; ++b) {
      check(std::string{static_cast<char>(a), static_cast<char>(b), '\x80', '\x80'});
      check(std::string{static_cast<char>(a), static_cast<char>(b), '\xbf', '\xbf'});
    }
  }
  // And every code point written and read back.
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp < 0xE000) continue;
    std::string bytes;
    AppendUtf8(&bytes, cp);
    const DecodedRune r = DecodeRune(bytes);
    ASSERT_EQ(r.rune, cp);
    ASSERT_EQ(r.width, bytes.size());
  }
}

TEST(IsSpaceTest, TheWhiteSpaceCodePoints) {
  size_t count = 0;
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) count += IsSpace(cp);
  EXPECT_EQ(count, 25u);  // 6 ASCII, U+0085, U+00A0 and the 17 others of White_Space
  for (char32_t cp : {0x09, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x200A, 0x2028, 0x2029, 0x202F,
                      0x205F, 0x3000}) {
    EXPECT_TRUE(IsSpace(cp)) << static_cast<unsigned>(cp);
  }
  for (char32_t cp : {0x00, 0x08, 0x0E, 0x1C, 0x1F, 0x200B, 0x180E, 0xFEFF, 0xFFFD}) {
    EXPECT_FALSE(IsSpace(cp)) << static_cast<unsigned>(cp);
  }
}

}  // namespace
}  // namespace vorund::platform::utf8
