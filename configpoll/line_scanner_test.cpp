#include "configpoll/line_scanner.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace vorund::configpoll {
namespace {

struct Scanned {
  std::vector<std::string> lines;
  std::string error;
};

// Feeds `input` through a pipe, in pieces of `chunk` bytes, and scans it.
Scanned ScanAll(const std::string& input, int64_t max, size_t chunk = 65536) {
  int p[2];
  EXPECT_EQ(pipe(p), 0);
  std::thread writer([&] {
    for (size_t at = 0; at < input.size(); at += chunk) {
      const std::string piece = input.substr(at, chunk);
      EXPECT_EQ(write(p[1], piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
    }
    close(p[1]);
  });
  LineScanner scanner(p[0], max);
  Scanned out;
  std::string line;
  while (scanner.Scan(&line)) out.lines.push_back(line);
  EXPECT_FALSE(scanner.Scan(&line));  // stays at the end
  if (Error err = scanner.Err()) out.error = err.Message();
  // After an early failure the writer may still be blocked on a full pipe.
  std::string rest(65536, '\0');
  while (read(p[0], rest.data(), rest.size()) > 0) {
  }
  writer.join();
  close(p[0]);
  return out;
}

TEST(LineScanner, LinesCarriageReturnsAndTheLimit) {
  struct Case {
    std::string input;
    int64_t max;
    std::vector<std::string> lines;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"a\nb\r\nc", 100, {"a", "b", "c"}, ""},
      {"", 100, {}, ""},
      {"\n", 100, {""}, ""},
      {"\n\n", 100, {"", ""}, ""},
      {"a\r\r\n", 100, {"a\r"}, ""},
      {"a\rb\n", 100, {"a\rb"}, ""},
      {"a\r", 100, {"a"}, ""},
      // With its line end a line must fit in the buffer; a last line needs one byte to spare.
      {"abcd\nx", 5, {"abcd", "x"}, ""},
      {"abc\r\n", 5, {"abc"}, ""},
      {"abcde\n", 5, {}, "token too long"},
      {"abcd\r\n", 5, {}, "token too long"},
      {"abcd", 5, {"abcd"}, ""},
      {"abcde", 5, {}, "token too long"},
      {"ok\nabcdef\nlater\n", 5, {"ok"}, "token too long"},
      {"", 0, {}, "token too long"},
      {"a\n", -1, {}, "token too long"},
      // Lines that straddle what was read before move to the front of the buffer.
      {"1234567\n12345678\n1\n123456789\n", 10, {"1234567", "12345678", "1", "123456789"}, ""},
  };
  for (const Case& c : cases) {
    for (size_t chunk : {size_t{1}, size_t{3}, size_t{65536}}) {
      const Scanned got = ScanAll(c.input, c.max, chunk);
      EXPECT_EQ(got.lines, c.lines) << c.input << " max " << c.max << " chunk " << chunk;
      EXPECT_EQ(got.error, c.error) << c.input << " max " << c.max << " chunk " << chunk;
    }
  }
}

TEST(LineScanner, GrowsToTheLimitForLongLines) {
  const std::string long_line(300000, 'x');
  const Scanned got = ScanAll(long_line + "\n" + "tail\n", 1 << 20);
  ASSERT_EQ(got.lines.size(), 2u);
  EXPECT_EQ(got.lines[0], long_line);
  EXPECT_EQ(got.lines[1], "tail");
  EXPECT_EQ(got.error, "");
  EXPECT_EQ(ScanAll(long_line + "\n", 300000).error, "token too long");
  EXPECT_EQ(ScanAll(long_line + "\n", 300001).lines.size(), 1u);
}

TEST(LineScanner, ReadErrorsNameTheStream) {
  LineScanner scanner(-1, 100);
  std::string line;
  EXPECT_FALSE(scanner.Scan(&line));
  EXPECT_EQ(scanner.Err().Message(), "read /dev/stdin: bad file descriptor");
}

}  // namespace
}  // namespace vorund::configpoll
