/*
 * Turns leveled entries into text, coloured or JSON lines and writes each finished line to the
 * logger's output. Log drops a disabled level first, then under the mutex picks a formatter from
 * the format and, for text, from a remembered answer to whether the output is a terminal. Changing
 * the format or the output clears that answer. The formatters take their fields from one sorted
 * map whose pointers lead into the caller's Fields, so those must stay alive until the line is
 * built.
 */
#include "logging/logger.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "platform/ascii/ascii.h"
#include "platform/gotext/gotext.h"
#include "platform/json/writer.h"

namespace vorund::logging {
namespace {

// The moment the program started, which the terminal format counts from.
const Time kProcessStart = std::chrono::system_clock::now();

// Indexed by the number of a Level, so the order must follow the enum, and the bound in LevelName
// must follow the length.
constexpr std::string_view kLevelNames[] = {"panic", "fatal", "error", "warning", "info", "debug"};

// Go's %v of a value, with a type switch rather than reflection.
struct TextVisitor {
  std::string operator()(std::monostate) const { return "<nil>"; }
  std::string operator()(const std::string& s) const { return s; }
  std::string operator()(int64_t i) const { return std::to_string(i); }
  std::string operator()(uint64_t u) const { return std::to_string(u); }
  std::string operator()(double d) const { return platform::FormatFloat(d); }
  std::string operator()(bool b) const { return b ? "true" : "false"; }
  std::string operator()(Duration d) const { return platform::FormatDuration(d); }
};

// Plain values are written bare; anything else is quoted so that no value can
// break the line or carry terminal escapes.
bool NeedsQuoting(std::string_view text) {
  for (char c : text) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '/' || c == '@' || c == '^' ||
                       c == '+';
    // One byte outside the list is enough: the colons in a time, a blank, or a byte of a UTF-8
    // character such as é.
    if (!plain) return true;
  }
  // Empty text counts as plain, so an empty value is written as key= with nothing after it.
  return false;
}

void AppendValue(std::string* out, std::string_view text) {
  if (NeedsQuoting(text)) {
    platform::AppendQuoted(out, text);
  } else {
    out->append(text);
  }
}

void AppendKeyValue(std::string* out, std::string_view key, std::string_view value) {
  if (!out->empty()) out->push_back(' ');
  out->append(key);
  out->push_back('=');
  AppendValue(out, value);
}

// The entry's fields by name (the last of a repeated name wins); fields named
// like the fixed keys are moved aside to "fields.<name>" so they cannot pose
// as the entry's own time, level or message.
std::map<std::string, const FieldValue*> SortedFields(const Fields& fields) {
  std::map<std::string, const FieldValue*> sorted;
  for (const Field& f : fields) sorted[f.key] = &f.value;
  for (const char* fixed : {"time", "msg", "level"}) {
    auto it = sorted.find(fixed);
    if (it == sorted.end()) continue;
    // Read before the erase, which invalidates the iterator.
    const FieldValue* v = it->second;
    sorted.erase(it);
    sorted[std::string("fields.") + fixed] = v;
  }
  return sorted;
}

int LevelColor(Level level) {
  switch (level) {
    case Level::kDebug:
      return 37;  // grey
    case Level::kWarning:
      return 33;  // yellow
    case Level::kError:
    case Level::kFatal:
    case Level::kPanic:
      return 31;  // red
    default:
      return 36;  // blue
  }
}

size_t RuneCount(std::string_view s) {
  size_t n = 0;
  for (char c : s) {
    // UTF-8 continuation bytes look like 10xxxxxx; skipping them counts characters, so é (C3 A9)
    // is 1.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  }
  return n;
}

bool HasControl(std::string_view s) {
  for (char c : s) {
    // Where char is signed, bytes from 0x80 up are negative and would pass as below 0x20, so é
    // would count as a control.
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return true;
  }
  return false;
}

}  // namespace

std::string_view LevelName(Level level) {
  const int i = static_cast<int>(level);
  // The enum's int type can hold other numbers after a cast; they must not index the table.
  if (i < 0 || i > 5) return "unknown";
  return kLevelNames[i];
}

Result<Level> ParseLevel(std::string_view name) {
  const std::string lower = platform::ascii::ToLower(name);
  if (lower == "panic") return Level::kPanic;
  if (lower == "fatal") return Level::kFatal;
  if (lower == "error") return Level::kError;
  if (lower == "warn" || lower == "warning") return Level::kWarning;
  if (lower == "info") return Level::kInfo;
  if (lower == "debug") return Level::kDebug;
  return Error::New("not a valid log level: " + platform::Quote(name));
}

std::string FieldValue::Text() const { return std::visit(TextVisitor{}, v_); }

std::string FormatTime(Time t, int frac_digits) {
  const auto since = t.time_since_epoch();
  // Floor, not truncation, keeps the nanoseconds in 0 to 999999999 before 1970 too: -0.5 s becomes
  // second -1 plus 500000000 ns.
  auto secs = std::chrono::floor<std::chrono::seconds>(since);
  int64_t nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs).count();
  const time_t tt = static_cast<time_t>(secs.count());
  struct tm tm;
  localtime_r(&tt, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::string out = buf;
  if (frac_digits > 0) {
    char frac[16];
    // Nine padded digits, then cut, not rounded: 100 ms gives 100000000, three digits leave 100,
    // and dropping zeros leaves .1.
    std::snprintf(frac, sizeof frac, "%09lld", static_cast<long long>(nanos));
    std::string_view digits(frac, static_cast<size_t>(std::min(frac_digits, 9)));
    while (!digits.empty() && digits.back() == '0') digits.remove_suffix(1);
    if (!digits.empty()) {
      out.push_back('.');
      out.append(digits);
    }
  }
  const long off = tm.tm_gmtoff;
  if (off == 0) {
    out.push_back('Z');
  } else {
    // The sign is written apart, so the divisions work on a positive number: 19800 gives 5 and 30,
    // hence +05:30.
    const long a = off < 0 ? -off : off;
    std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", off < 0 ? '-' : '+', a / 3600, (a / 60) % 60);
    out.append(buf);
  }
  return out;
}

std::string FormatText(const Entry& entry) {
  std::string out;
  AppendKeyValue(&out, "time", FormatTime(entry.time, 0));
  AppendKeyValue(&out, "level", LevelName(entry.level));
  if (!entry.message.empty()) AppendKeyValue(&out, "msg", entry.message);
  for (const auto& [key, value] : SortedFields(*entry.fields)) {
    AppendKeyValue(&out, key, value->Text());
  }
  out.push_back('\n');
  return out;
}

std::string FormatTerminal(const Entry& entry, Time start) {
  const int color = LevelColor(entry.level);
  std::string level(LevelName(entry.level).substr(0, 4));
  for (char& c : level) c = static_cast<char>(c - 'a' + 'A');
  std::string_view message = entry.message;
  // The line gets its own line feed, so one at the end of the message is dropped before it could
  // count as a control character.
  if (!message.empty() && message.back() == '\n') message.remove_suffix(1);
  // A message with control characters would break the line: show it quoted.
  std::string shown = HasControl(message) ? platform::Quote(message) : std::string(message);
  const long long seconds =
      std::chrono::duration_cast<std::chrono::seconds>(entry.time - start).count();

  char head[64];
  std::snprintf(head, sizeof head, "\x1b[%dm%s\x1b[0m[%04lld] ", color, level.c_str(), seconds);
  std::string out = head;
  out.append(shown);
  const size_t runes = RuneCount(shown);
  // The test comes before the subtraction, which would wrap around in size_t for longer text. A
  // 10-character message gets 34 blanks.
  if (runes < 44) out.append(44 - runes, ' ');
  out.push_back(' ');
  for (const auto& [key, value] : SortedFields(*entry.fields)) {
    std::snprintf(head, sizeof head, " \x1b[%dm", color);
    out.append(head);
    out.append(key);
    out.append("\x1b[0m=");
    AppendValue(&out, value->Text());
  }
  out.push_back('\n');
  return out;
}

Result<std::string> FormatJSON(const Entry& entry) {
  std::map<std::string, const FieldValue*> sorted = SortedFields(*entry.fields);
  const FieldValue time = FormatTime(entry.time, 0);
  const FieldValue level = LevelName(entry.level);
  const FieldValue msg = entry.message;
  // SortedFields has moved these names aside, so nothing of the caller's is overwritten. The map
  // holds addresses of the three locals above, which must live until the loop ends.
  sorted["time"] = &time;
  sorted["level"] = &level;
  sorted["msg"] = &msg;

  std::string out;
  platform::json::Writer w(&out, platform::json::kDefaultMaxDepth);
  w.BeginMap(sorted.size());
  for (const auto& [key, value] : sorted) {
    w.Key(key);
    const auto& v = value->get();
    // JSON has no NaN or infinity, so the half-built line is dropped and the caller gets the
    // reason.
    if (const double* d = std::get_if<double>(&v); d && !std::isfinite(*d)) {
      return Error::New("failed to marshal fields to JSON, json: unsupported value: " +
                        platform::FormatFloat(*d));
    }
    std::visit(
        [&](const auto& x) {
          using T = std::decay_t<decltype(x)>;
          if constexpr (std::is_same_v<T, std::monostate>) {
            w.Null();
          } else if constexpr (std::is_same_v<T, std::string>) {
            w.String(x);
          } else if constexpr (std::is_same_v<T, int64_t>) {
            w.Int(x);
          } else if constexpr (std::is_same_v<T, uint64_t>) {
            w.Uint(x);
          } else if constexpr (std::is_same_v<T, double>) {
            w.Number(x);
          } else if constexpr (std::is_same_v<T, bool>) {
            w.Bool(x);
          } else {
            // Only Duration is left here: 60 s is written as 60000000000. A type added to the
            // variant needs a branch of its own above.
            w.Int(x.count());
          }
        },
        v);
  }
  w.EndMap();
  if (w.error()) return Error::Wrap("failed to marshal fields to JSON", w.error());
  out.push_back('\n');
  return out;
}

Logger::Logger()
    : level_(static_cast<int>(Level::kInfo)), output_(Output::Stderr()), start_(kProcessStart) {}

void Logger::SetFormat(Format format) {
  std::lock_guard<std::mutex> lock(mu_);
  format_ = format;
  // Cleared even when the format stays the same, so the next text entry asks the output again.
  terminal_.reset();
}

Format Logger::GetFormat() {
  std::lock_guard<std::mutex> lock(mu_);
  return format_;
}

void Logger::SetOutput(std::shared_ptr<Output> output) {
  std::lock_guard<std::mutex> lock(mu_);
  output_ = std::move(output);
  // A file that follows a terminal must not receive colour codes.
  terminal_.reset();
}

std::shared_ptr<Output> Logger::GetOutput() {
  std::lock_guard<std::mutex> lock(mu_);
  return output_;
}

void Logger::SetStartTime(Time start) {
  std::lock_guard<std::mutex> lock(mu_);
  start_ = start;
}

void Logger::Log(Level level, std::string_view message, const Fields& fields) {
  // Reads only the atomic level, so hidden entries never wait for the lock.
  if (!Enabled(level)) return;
  // The time is taken before the lock, so lines of competing threads can stand slightly out of
  // time order.
  const Entry entry{std::chrono::system_clock::now(), level, message, &fields};
  std::lock_guard<std::mutex> lock(mu_);
  std::string line;
  if (format_ == Format::kJSON) {
    Result<std::string> json = FormatJSON(entry);
    if (!json.ok()) {
      // Goes straight to standard error: calling Log here would lock mu_ a second time. The entry
      // itself is dropped.
      std::string note = "Failed to obtain reader, " + json.error().Message() + "\n";
      (void)Output::Stderr()->Write(note);
      return;
    }
    line = std::move(*json);
  } else {
    // Asked once and kept until SetFormat or SetOutput clears it; JSON entries never ask.
    if (!terminal_) terminal_ = output_->IsTerminal();
    line = *terminal_ ? FormatTerminal(entry, start_) : FormatText(entry);
  }
  // Qualified because inside the class Error names the logging method.
  if (vorund::Error err = output_->Write(line)) {
    (void)Output::Stderr()->Write("Failed to write to log, " + err.Message() + "\n");
  }
}

Logger& ProcessLogger() {
  static Logger* logger = new Logger();  // never destroyed: threads may log during exit
  return *logger;
}

}  // namespace vorund::logging
