/*
 * Turns raw reads from a descriptor into lines through one buffer that doubles up to a fixed
 * limit. Scan first looks for a line in the bytes it holds and reads more only when there is none.
 * The end of input and the first error are kept in members, which makes a false result final.
 */
#include "configpoll/line_scanner.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "logging/output.h"

namespace vorund::configpoll {
namespace {

constexpr size_t kStartSize = 4096;

std::string DropCR(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return std::string(line);
}

}  // namespace

const Error& LineScanner::ErrTooLong() {
  static const Error err = Error::New("token too long");
  return err;
}

LineScanner::LineScanner(int fd, int64_t max_size, std::string name)
    : fd_(fd), max_(max_size), name_(std::move(name)) {}

bool LineScanner::Scan(std::string* line) {
  for (;;) {
    if (err_) return false;
    // A whole line in the buffer, or the rest of the input at its end.
    if (end_ > start_) {
      const char* data = buf_.data() + start_;
      const void* nl = std::memchr(data, '\n', end_ - start_);
      if (nl != nullptr) {
        const size_t len = static_cast<size_t>(static_cast<const char*>(nl) - data);
        *line = DropCR(std::string_view(data, len));
        start_ += len + 1;
        return true;
      }
      if (eof_) {
        *line = DropCR(std::string_view(data, end_ - start_));
        start_ = end_;
        return true;
      }
    }
    if (eof_) return false;

    // Room for more: move what is left to the front, then grow up to the limit.
    if (start_ > 0 && (end_ == buf_.size() || start_ > buf_.size() / 2)) {
      std::memmove(buf_.data(), buf_.data() + start_, end_ - start_);
      end_ -= start_;
      start_ = 0;
    }
    if (end_ == buf_.size()) {
      if (max_ <= 0 || static_cast<uint64_t>(buf_.size()) >= static_cast<uint64_t>(max_)) {
        err_ = ErrTooLong();
        return false;
      }
      const uint64_t grown = std::max<uint64_t>(kStartSize, uint64_t{buf_.size()} * 2);
      // With a limit of 5000 the sizes are 4096, then 5000.
      buf_.resize(static_cast<size_t>(std::min<uint64_t>(grown, static_cast<uint64_t>(max_))));
    }
    // At least one byte is free here, so a result of 0 means the end of input.
    const ssize_t n = ::read(fd_, buf_.data() + end_, buf_.size() - end_);
    if (n > 0) {
      end_ += static_cast<size_t>(n);
    } else if (n == 0) {
      eof_ = true;
    } else if (errno != EINTR) {
      err_ = Error::New("read " + name_ + ": " + platform::ErrnoText(errno));
    }
  }
}

}  // namespace vorund::configpoll
