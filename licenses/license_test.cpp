/*
 * Compares the built-in licence text with the file in the source tree and looks for the name of
 * each listed component and licence.
 */
#include "licenses/license.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace vorund::licenses {
namespace {

TEST(LicenseText, IsTheCommittedFileWithoutItsFinalLineEnd) {
  std::ifstream in(std::string(VORUND_SOURCE_DIR) + "/licenses/LICENSE.txt", std::ios::binary);
  std::stringstream file;
  file << in.rdbuf();
  std::string want = file.str();
  while (!want.empty() && want.back() == '\n') want.pop_back();
  // A file that cannot be opened also reads as empty text, so this stops the test before a
  // meaningless comparison.
  ASSERT_FALSE(want.empty());
  EXPECT_EQ(Text(), want);
}

TEST(LicenseText, NamesEveryShippedComponent) {
  const std::string_view text = Text();
  for (const char* name :
       {"Boost", "nghttp2", "OpenSSL", "curl", "Protocol Buffers", "ANTLR", "RapidJSON", "Snappy",
        "zlib", "gperftools", "Mozilla", "MPL-2.0", "Apache-2.0", "MIT", "BSD-3-Clause"}) {
    EXPECT_NE(text.find(name), std::string_view::npos) << name;
  }
}

}  // namespace
}  // namespace vorund::licenses
