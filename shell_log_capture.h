#pragma once

// For tests: collects the shell's log entries as "level message key=value ..." lines.

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell_log.h"

namespace vorund {

class ShellLogCapture {
 public:
  ShellLogCapture() {
    SetShellLogSink([this](LogLevel level, std::string_view msg, std::vector<LogField> fields) {
      std::string line = std::string(LogLevelName(level)) + " " + std::string(msg);
      for (const auto& f : fields) line += " " + f.key + "=" + f.value;
      Add(std::move(line));
    });
  }
  ~ShellLogCapture() { SetShellLogSink(nullptr); }

  // Records an event of the test's own among the log lines.
  void Add(std::string line) {
    std::lock_guard<std::mutex> lock(mu_);
    lines_.push_back(std::move(line));
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(mu_);
    return lines_;
  }
  // Waits (a few seconds at most) until at least n lines are there.
  std::vector<std::string> Wait(size_t n) {
    for (int i = 0; i < 500; ++i) {
      {
        std::lock_guard<std::mutex> lock(mu_);
        if (lines_.size() >= n) return lines_;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return Lines();
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
};

}  // namespace vorund
