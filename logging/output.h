#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/error/error.h"
#include "platform/sync/rwmutex.h"

namespace vorund::logging {

// A destination of log lines: standard error, standard output or a file that
// was opened for appending. Each Write is handed to the kernel in one write()
// call (continued only after a short write), so that lines written at the same
// time by several threads never interleave within a line. Close waits for
// writes in progress and makes later writes fail, so a file is never closed
// under a writer nor its descriptor reused by accident.
class Output {
 public:
  // The process's standard streams; they are never closed.
  static std::shared_ptr<Output> Stderr();
  static std::shared_ptr<Output> Stdout();
  // Opens a file write-only for appending, created with permissions 0600 when
  // missing. Errors read "open <path>: <reason>".
  static Result<std::shared_ptr<Output>> OpenFile(const std::string& path);

  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Errors read "write <name>: <reason>".
  Error Write(std::string_view bytes);
  // Closes a file (a standard stream is left open). Errors read "close <name>: <reason>".
  Error Close();
  // Whether the destination is a terminal now.
  bool IsTerminal();
  // "/dev/stderr", "/dev/stdout" or the file's path.
  const std::string& name() const { return name_; }
  bool IsStandardStream() const { return !owned_; }

 private:
  Output(int fd, std::string name, bool owned) : fd_(fd), name_(std::move(name)), owned_(owned) {}

  platform::RWMutex mu_;  // shared by writers, exclusive for Close
  int fd_;
  const std::string name_;
  const bool owned_;
};

}  // namespace vorund::logging
