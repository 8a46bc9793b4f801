#include "logging/output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <shared_mutex>

namespace vorund::logging {

std::shared_ptr<Output> Output::Stderr() {
  static const std::shared_ptr<Output> out(new Output(STDERR_FILENO, "/dev/stderr", false));
  return out;
}

std::shared_ptr<Output> Output::Stdout() {
  static const std::shared_ptr<Output> out(new Output(STDOUT_FILENO, "/dev/stdout", false));
  return out;
}

Result<std::shared_ptr<Output>> Output::OpenFile(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Error::New("open " + path + ": " + platform::ErrnoText(errno));
  return std::shared_ptr<Output>(new Output(fd, path, true));
}

Output::~Output() {
  if (owned_ && fd_ >= 0) ::close(fd_);
}

Error Output::Write(std::string_view bytes) {
  std::shared_lock<platform::RWMutex> lock(mu_);
  if (fd_ < 0) return Error::New("write " + name_ + ": file already closed");
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::New("write " + name_ + ": " + platform::ErrnoText(errno));
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return Error();
}

Error Output::Close() {
  if (!owned_) return Error();
  std::unique_lock<platform::RWMutex> lock(mu_);
  if (fd_ < 0) return Error::New("close " + name_ + ": file already closed");
  const int fd = fd_;
  fd_ = -1;
  // The descriptor is released even when close reports an error, so no retry.
  if (::close(fd) != 0) return Error::New("close " + name_ + ": " + platform::ErrnoText(errno));
  return Error();
}

bool Output::IsTerminal() {
  std::shared_lock<platform::RWMutex> lock(mu_);
  return fd_ >= 0 && ::isatty(fd_) == 1;
}

}  // namespace vorund::logging
