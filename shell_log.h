#pragma once

// The process shell's log entries. Until the process logger takes over (it installs itself with
// SetShellLogSink), entries go to standard error in the text format at level info.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vorund {

// Highest first, as the logger orders them.
enum class LogLevel { kPanic, kFatal, kError, kWarning, kInfo, kDebug };

struct LogField {
  std::string key;
  std::string value;
};

using LogSink =
    std::function<void(LogLevel level, std::string_view message, std::vector<LogField> fields)>;

// Replaces where entries go; an empty sink restores the built-in one. Not meant to race with
// entries being written (set it at start-up or in a test's set-up).
void SetShellLogSink(LogSink sink);
void ShellLog(LogLevel level, std::string_view message, std::vector<LogField> fields = {});

// "panic", "fatal", "error", "warning", "info", "debug".
std::string_view LogLevelName(LogLevel level);

// The built-in line for an entry: time="..." level=... msg=... and the fields in sorted order,
// values quoted unless they are plain words. time is written as given.
std::string FormatShellLogLine(std::string_view time, LogLevel level, std::string_view message,
                               std::vector<LogField> fields);

}  // namespace vorund
