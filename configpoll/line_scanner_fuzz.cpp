// libFuzzer target: the standard-input line reader against a plain model of its rules, with
// small buffer limits so that the limit, the shifting and the growth are all exercised.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "configpoll/line_scanner.h"

using vorund::configpoll::LineScanner;

namespace {

// Lines end at a line feed, a carriage return before it is dropped; a line with its line end
// must fit in `max` bytes, a last line without one must be shorter than `max`.
bool Model(std::string_view in, int64_t max, std::vector<std::string>* lines) {
  if (max <= 0) return false;
  while (!in.empty()) {
    const size_t nl = in.find('\n');
    const size_t len = nl == std::string_view::npos ? in.size() : nl;
    if (nl == std::string_view::npos ? len >= static_cast<uint64_t>(max)
                                     : len + 1 > static_cast<uint64_t>(max)) {
      return false;
    }
    std::string_view line = in.substr(0, len);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines->emplace_back(line);
    in.remove_prefix(nl == std::string_view::npos ? len : len + 1);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int64_t max = static_cast<int64_t>(data[0] % 80) - 2;
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  const int fd = memfd_create("scan", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (write(fd, input.data(), input.size()) != static_cast<ssize_t>(input.size())) abort();
  lseek(fd, 0, SEEK_SET);
  LineScanner scanner(fd, max);
  std::vector<std::string> got;
  std::string line;
  while (scanner.Scan(&line)) got.push_back(line);
  close(fd);
  std::vector<std::string> want;
  const bool ok = Model(input, max, &want);
  if (ok != !scanner.Err()) abort();
  // On failure the lines before the one that did not fit were all handed out.
  if (got != want) abort();
  return 0;
}
