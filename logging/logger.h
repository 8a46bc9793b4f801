#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "logging/output.h"
#include "platform/error/error.h"

namespace vorund::logging {

// Levels from the highest; a level lets through its own entries and those of
// higher levels (smaller numbers).
enum class Level : int {
  kPanic = 0,
  kFatal = 1,
  kError = 2,
  kWarning = 3,
  kInfo = 4,
  kDebug = 5,
};

// "panic", "fatal", "error", "warning", "info", "debug".
std::string_view LevelName(Level level);
// Reads a level name in any letter case ("warn" and "warning" are the same).
// An unknown name fails with: not a valid logrus Level: "<name>" (Go quoting).
Result<Level> ParseLevel(std::string_view name);

enum class Format { kText, kJSON };

using Time = std::chrono::system_clock::time_point;
using Duration = std::chrono::nanoseconds;

// The value of a named field of an entry. Text is written as it is (quoted in
// TEXT when not plain), numbers and booleans as Go prints them, a duration as
// Go's duration text in TEXT and as integer nanoseconds in JSON, an error as
// its message ("<nil>" / null for no error).
class FieldValue {
 public:
  using Variant =
      std::variant<std::monostate, std::string, int64_t, uint64_t, double, bool, Duration>;

  FieldValue(std::string s) : v_(std::move(s)) {}         // NOLINT(runtime/explicit)
  FieldValue(std::string_view s) : v_(std::string(s)) {}  // NOLINT(runtime/explicit)
  FieldValue(const char* s) : v_(std::string(s)) {}       // NOLINT(runtime/explicit)
  FieldValue(double d) : v_(d) {}                         // NOLINT(runtime/explicit)
  FieldValue(Duration d) : v_(d) {}                       // NOLINT(runtime/explicit)
  FieldValue(const Error& e) {                            // NOLINT(runtime/explicit)
    if (e) v_ = e.Message();
  }
  template <typename B, std::enable_if_t<std::is_same_v<B, bool>, int> = 0>
  FieldValue(B b) : v_(b) {}  // NOLINT(runtime/explicit)
  template <typename I,
            std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>, int> = 0>
  FieldValue(I i) {  // NOLINT(runtime/explicit)
    if constexpr (std::is_signed_v<I>) {
      v_ = static_cast<int64_t>(i);
    } else {
      v_ = static_cast<uint64_t>(i);
    }
  }

  const Variant& get() const { return v_; }
  // The text form used by the TEXT format (Go's fmt.Sprint of the value).
  std::string Text() const;

 private:
  Variant v_;
};

struct Field {
  std::string key;
  FieldValue value;
};
using Fields = std::vector<Field>;

struct Entry {
  Time time;
  Level level;
  std::string_view message;
  const Fields* fields;
};

// The TEXT format for a destination that is not a terminal: time, level, msg
// (left out when empty), then the fields sorted by name, each as key=value,
// separated by one blank and ended by a line feed.
std::string FormatText(const Entry& entry);
// The TEXT format for a terminal: coloured abbreviated level, whole seconds
// since `start`, the message padded to 44 characters, then the fields.
std::string FormatTerminal(const Entry& entry, Time start);
// The JSON format: one object with "time", "level", "msg" and the fields, keys
// in sorted order, ended by a line feed. Fails for a value JSON cannot hold (NaN).
Result<std::string> FormatJSON(const Entry& entry);

// Local time in RFC 3339 form with `frac_digits` (0 to 9) digits of the second
// at most, trailing zeros dropped with the point: "2006-01-02T15:04:05.5+01:00",
// "Z" for a zero offset.
std::string FormatTime(Time t, int frac_digits);

// A leveled, structured logger. Entries are formatted and written under one
// lock, with one write per entry; a change of level, format or output applies
// to the entries that follow it.
class Logger {
 public:
  // Text format to standard error at level info.
  Logger();

  void SetLevel(Level level) { level_.store(static_cast<int>(level), std::memory_order_relaxed); }
  Level GetLevel() const { return static_cast<Level>(level_.load(std::memory_order_relaxed)); }
  bool Enabled(Level level) const {
    return static_cast<int>(level) <= level_.load(std::memory_order_relaxed);
  }

  // Sets a fresh formatter: whether the output is a terminal is looked at again
  // by the next entry.
  void SetFormat(Format format);
  Format GetFormat();
  // Sets the output; whether it is a terminal is looked at by the next entry.
  void SetOutput(std::shared_ptr<Output> output);
  std::shared_ptr<Output> GetOutput();

  void Log(Level level, std::string_view message, const Fields& fields = {});
  void Debug(std::string_view message, const Fields& fields = {}) {
    Log(Level::kDebug, message, fields);
  }
  void Info(std::string_view message, const Fields& fields = {}) {
    Log(Level::kInfo, message, fields);
  }
  void Warn(std::string_view message, const Fields& fields = {}) {
    Log(Level::kWarning, message, fields);
  }
  void Error(std::string_view message, const Fields& fields = {}) {
    Log(Level::kError, message, fields);
  }

  // The time that the terminal format counts seconds from (the process start
  // for the process logger).
  void SetStartTime(Time start);

 private:
  std::atomic<int> level_;
  std::mutex mu_;
  Format format_ = Format::kText;
  std::shared_ptr<Output> output_;
  std::optional<bool> terminal_;  // looked up by the first entry after a formatter change
  Time start_;
};

// The process-wide logger.
Logger& ProcessLogger();

}  // namespace vorund::logging
