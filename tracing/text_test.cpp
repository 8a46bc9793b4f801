/*
 * Checks the repair on short texts and on texts long enough to reach the block-wise scan, through
 * both the copying and the referencing function.
 */
#include "tracing/text.h"

#include <gtest/gtest.h>

namespace vorund::tracing {
namespace {

TEST(ValidUTF8, BadBytesBecomeReplacementCharactersAnywhereInLongTexts) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  };
  // 21 is no multiple of 8, so the byte after it lies inside a word.
  const std::string ascii(21, 'a');
  const std::string runs(70, 'b');  // more than two blocks of 32 bytes
  // After 31 'c', the two bytes of the accented letter straddle the first block's edge.
  const Case cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
      {"a\xFF" "b", "a" + r + "b"},
      {"\xED\xA0\x80", r + r + r},  // an encoded surrogate
      {"\xC3", r},                  // cut short
      {ascii + "\x80" + ascii, ascii + r + ascii},
      {ascii + ascii + "\xC3\xA9" + ascii + "\xF0\x9F\x98", ascii + ascii + "\xC3\xA9" + ascii + r + r + r},
      {runs + "\xFF" + runs, runs + r + runs},
      {std::string(31, 'c') + "\xC3\xA9" + runs, std::string(31, 'c') + "\xC3\xA9" + runs},
      {runs + runs + "\xC3", runs + runs + r},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ValidUTF8(c.in), c.out) << c.in;
    std::string repaired;
    EXPECT_EQ(ValidUTF8Ref(c.in, &repaired), c.out) << c.in;
  }
}

}  // namespace
}  // namespace vorund::tracing
