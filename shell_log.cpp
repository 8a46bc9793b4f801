/*
 * Sends each log entry to an installed sink or, when there is none, formats it as one line of
 * key=value text for standard error. The sink is process-wide state behind a mutex, which is held
 * only while the sink is copied or replaced. The level filter belongs to the built-in path, so a
 * sink also receives debug entries.
 */
#include "shell_log.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>

#include "platform/gotext/gotext.h"
#include "shell_io.h"

namespace vorund {
namespace {

std::mutex& SinkMutex() {
  static std::mutex mu;
  return mu;
}

// Built on first use, so logging also works during static initialization. Access it only with
// SinkMutex held.
LogSink& Sink() {
  static LogSink sink;
  return sink;
}

// Empty text counts as plain, so an empty value is written as nothing after the "=".
bool Plain(std::string_view text) {
  for (const char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '.' || c == '_' || c == '/' || c == '@' || c == '^' ||
                    c == '+';
    if (!ok) return false;
  }
  return true;
}

std::string Value(std::string_view text) {
  return Plain(text) ? std::string(text) : platform::Quote(text);
}

std::string NowText() {
  const time_t now = ::time(nullptr);
  struct tm tm;
  ::localtime_r(&now, &tm);
  char buf[64];
  const size_t n = ::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string text(buf, n);
  const long off = tm.tm_gmtoff;
  if (off == 0) return text + "Z";
  char zone[40];
  // The sign is printed separately and labs keeps the parts positive: an offset of -12600 seconds
  // gives 3 hours and 30 minutes, hence "-03:30".
  std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", off < 0 ? '-' : '+', labs(off) / 3600,
                labs(off) % 3600 / 60);
  return text + zone;
}

}  // namespace

std::string_view LogLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::kPanic:
      return "panic";
    case LogLevel::kFatal:
      return "fatal";
    case LogLevel::kError:
      return "error";
    case LogLevel::kWarning:
      return "warning";
    case LogLevel::kInfo:
      return "info";
    case LogLevel::kDebug:
      return "debug";
  }
  return "unknown";
}

std::string FormatShellLogLine(std::string_view time, LogLevel level, std::string_view message,
                               std::vector<LogField> fields) {
  // A stable sort keeps fields with equal keys in the order the caller gave them.
  std::stable_sort(fields.begin(), fields.end(),
                   [](const LogField& a, const LogField& b) { return a.key < b.key; });
  std::string line = "time=" + Value(time) + " level=" + std::string(LogLevelName(level)) +
                     " msg=" + Value(message);
  for (const LogField& f : fields) line += " " + f.key + "=" + Value(f.value);
  line += "\n";
  return line;
}

void SetShellLogSink(LogSink sink) {
  std::lock_guard<std::mutex> lock(SinkMutex());
  Sink() = std::move(sink);
}

void ShellLog(LogLevel level, std::string_view message, std::vector<LogField> fields) {
  // The call runs on a copy outside the lock, so a sink may itself log or replace the sink without
  // deadlocking on this non-recursive mutex.
  LogSink sink;
  {
    std::lock_guard<std::mutex> lock(SinkMutex());
    sink = Sink();
  }
  if (sink) {
    sink(level, message, std::move(fields));
    return;
  }
  // Levels grow as severity falls, so this drops only kDebug.
  if (level > LogLevel::kInfo) return;
  // One write per entry, so lines from several threads never interleave.
  WriteFully(STDERR_FILENO, FormatShellLogLine(NowText(), level, message, std::move(fields)));
}

}  // namespace vorund
