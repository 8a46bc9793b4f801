#pragma once

// Reads lines from a descriptor with a bounded buffer.

#include <cstdint>
#include <string>

#include "platform/error/error.h"

namespace vorund::configpoll {

// Splits a stream into lines: a line ends at a line feed, a carriage return just before it is
// dropped, and the last line may lack a line end. The buffer holds at most `max_size` bytes, so
// a line that does not fit in it with its line end (or, for a last line without one, with one
// byte to spare) cannot be read: Scan then fails with "token too long". A size of zero or less
// makes every read fail that way. Once Scan has returned false it keeps doing so.
class LineScanner {
 public:
  // `name` is used in read errors ("read /dev/stdin: ...").
  LineScanner(int fd, int64_t max_size, std::string name = "/dev/stdin");
  LineScanner(const LineScanner&) = delete;
  LineScanner& operator=(const LineScanner&) = delete;

  // The next line in *line. False at the end of the input (Err() gives no error) or after a
  // failure (Err() gives it).
  bool Scan(std::string* line);
  Error Err() const { return err_; }

  // The error of a line that does not fit in the buffer.
  static const Error& ErrTooLong();

 private:
  const int fd_;
  const int64_t max_;
  const std::string name_;
  std::string buf_;  // bytes [start_, end_) are read and not yet handed out
  size_t start_ = 0;
  size_t end_ = 0;
  bool eof_ = false;
  Error err_;
};

}  // namespace vorund::configpoll
