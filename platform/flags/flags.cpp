#include "platform/flags/flags.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <utility>

#include "platform/fdio/fdio.h"
#include "platform/gotext/gotext.h"

namespace vorund::platform {
namespace {

// The two errors Go's flag package reports for numbers and booleans.
constexpr char kParseError[] = "parse error";
constexpr char kRangeError[] = "value out of range";

class BoolValue : public FlagValue {
 public:
  explicit BoolValue(bool* target) : target_(target) {}
  Error Set(std::string_view text) override {
    Result<bool> v = ParseGoBool(text);
    if (!v) return v.error();
    *target_ = *v;
    return Error();
  }
  std::string String() const override { return *target_ ? "true" : "false"; }
  std::string ZeroString() const override { return "false"; }
  std::string_view TypeName() const override { return ""; }
  bool IsBool() const override { return true; }

 private:
  bool* target_;
};

class StringValue : public FlagValue {
 public:
  explicit StringValue(std::string* target) : target_(target) {}
  Error Set(std::string_view text) override {
    target_->assign(text);
    return Error();
  }
  std::string String() const override { return *target_; }
  std::string ZeroString() const override { return ""; }
  std::string_view TypeName() const override { return "string"; }
  bool IsText() const override { return true; }

 private:
  std::string* target_;
};

class IntValue : public FlagValue {
 public:
  explicit IntValue(int64_t* target) : target_(target) {}
  Error Set(std::string_view text) override {
    Result<int64_t> v = ParseGoInt(text);
    if (!v) return v.error();
    *target_ = *v;
    return Error();
  }
  std::string String() const override { return std::to_string(*target_); }
  std::string ZeroString() const override { return "0"; }
  std::string_view TypeName() const override { return "int"; }

 private:
  int64_t* target_;
};

class DurationValue : public FlagValue {
 public:
  DurationValue(std::chrono::nanoseconds* target, DurationParser parse, DurationFormatter format)
      : target_(target), parse_(std::move(parse)), format_(std::move(format)) {}
  Error Set(std::string_view text) override {
    Result<std::chrono::nanoseconds> v = parse_(text);
    // Whatever the parser says, the option's message is Go's plain "parse error".
    if (!v) return Error::New(kParseError);
    *target_ = *v;
    return Error();
  }
  std::string String() const override { return format_(*target_); }
  std::string ZeroString() const override { return format_(std::chrono::nanoseconds(0)); }
  std::string_view TypeName() const override { return "duration"; }

 private:
  std::chrono::nanoseconds* target_;
  DurationParser parse_;
  DurationFormatter format_;
};

// A back-quoted word in the help text names the value ("-f `file`" shows "-f file"); the quotes
// are dropped from the help text. Otherwise the value's type name is shown.
std::pair<std::string, std::string> UnquoteUsage(const std::string& usage, const FlagValue& value) {
  const size_t open = usage.find('`');
  if (open != std::string::npos) {
    const size_t close = usage.find('`', open + 1);
    if (close != std::string::npos) {
      std::string name = usage.substr(open + 1, close - open - 1);
      return {name, usage.substr(0, open) + name + usage.substr(close + 1)};
    }
  }
  return {std::string(value.TypeName()), usage};
}

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  const char lower = static_cast<char>(c | 0x20);
  if (lower >= 'a' && lower <= 'z') return lower - 'a' + 10;
  return 99;
}

// Go's rule for "_" in numbers with a base prefix or base 0: only between digits (a base prefix
// counts as a digit).
bool UnderscoreOK(std::string_view s) {
  char saw = '^';
  size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0') {
    const char l = static_cast<char>(s[1] | 0x20);
    if (l == 'b' || l == 'o' || l == 'x') {
      i = 2;
      saw = '0';
      hex = l == 'x';
    }
  }
  for (; i < s.size(); ++i) {
    const char c = s[i];
    const char l = static_cast<char>(c | 0x20);
    if ((c >= '0' && c <= '9') || (hex && l >= 'a' && l <= 'f')) {
      saw = '0';
      continue;
    }
    if (c == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    if (saw == '_') return false;
    saw = '!';
  }
  return saw != '_';
}

}  // namespace

Result<bool> ParseGoBool(std::string_view text) {
  if (text == "1" || text == "t" || text == "T" || text == "TRUE" || text == "true" ||
      text == "True") {
    return true;
  }
  if (text == "0" || text == "f" || text == "F" || text == "FALSE" || text == "false" ||
      text == "False") {
    return false;
  }
  return Error::New(kParseError);
}

Result<int64_t> ParseGoInt(std::string_view text) {
  const std::string_view whole = text;
  if (text.empty()) return Error::New(kParseError);
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return Error::New(kParseError);
  unsigned base = 10;
  if (text[0] == '0') {
    const char l = text.size() >= 3 ? static_cast<char>(text[1] | 0x20) : 0;
    if (l == 'b') {
      base = 2;
      text.remove_prefix(2);
    } else if (l == 'o') {
      base = 8;
      text.remove_prefix(2);
    } else if (l == 'x') {
      base = 16;
      text.remove_prefix(2);
    } else {
      base = 8;
      text.remove_prefix(1);
    }
  }
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  const uint64_t cutoff = kMax / base + 1;
  uint64_t n = 0;
  bool underscores = false;
  for (const char c : text) {
    if (c == '_') {
      underscores = true;
      continue;
    }
    const int d = DigitValue(c);
    if (d >= static_cast<int>(base)) return Error::New(kParseError);
    // Overflow is reported at once, as Go does, even when a later character is not a digit.
    if (n >= cutoff) return Error::New(kRangeError);
    n *= base;
    const uint64_t n1 = n + static_cast<uint64_t>(d);
    if (n1 < n) return Error::New(kRangeError);
    n = n1;
  }
  if (underscores && !UnderscoreOK(whole)) return Error::New(kParseError);
  constexpr uint64_t kLimit = uint64_t{1} << 63;
  if (!negative && n >= kLimit) return Error::New(kRangeError);
  if (negative && n > kLimit) return Error::New(kRangeError);
  if (negative) return static_cast<int64_t>(0 - n);
  return static_cast<int64_t>(n);
}

FlagSet::FlagSet(std::string program) : program_(std::move(program)) {
  out_ = [](std::string_view text) { WriteFully(STDERR_FILENO, text); };
}

void FlagSet::Var(std::unique_ptr<FlagValue> value, std::string name, std::string usage) {
  if (formal_.count(name) != 0) {
    std::fprintf(stderr, "%s flag redefined: %s\n", program_.c_str(), name.c_str());
    std::abort();
  }
  Flag flag;
  flag.name = name;
  flag.usage = std::move(usage);
  flag.def_value = value->String();
  flag.value = std::move(value);
  formal_.emplace(std::move(name), std::move(flag));
}

void FlagSet::Bool(bool* target, std::string name, bool def, std::string usage) {
  *target = def;
  Var(std::make_unique<BoolValue>(target), std::move(name), std::move(usage));
}

void FlagSet::String(std::string* target, std::string name, std::string def, std::string usage) {
  *target = std::move(def);
  Var(std::make_unique<StringValue>(target), std::move(name), std::move(usage));
}

void FlagSet::Int(int64_t* target, std::string name, int64_t def, std::string usage) {
  *target = def;
  Var(std::make_unique<IntValue>(target), std::move(name), std::move(usage));
}

void FlagSet::Duration(std::chrono::nanoseconds* target, std::string name,
                       std::chrono::nanoseconds def, std::string usage, DurationParser parse,
                       DurationFormatter format) {
  *target = def;
  Var(std::make_unique<DurationValue>(target, std::move(parse), std::move(format)), std::move(name),
      std::move(usage));
}

std::string FlagSet::Usage() const { return "Usage of " + program_ + ":\n" + Defaults(); }

std::string FlagSet::Defaults() const {
  std::string out;
  for (const auto& [name, flag] : formal_) {
    std::string line = "  -" + name;
    auto [value_name, usage] = UnquoteUsage(flag.usage, *flag.value);
    if (!value_name.empty()) line += " " + value_name;
    // One-letter booleans keep their help on the same line.
    if (line.size() <= 4) {
      line += "\t";
    } else {
      line += "\n    \t";
    }
    for (const char c : usage) {
      if (c == '\n') {
        line += "\n    \t";
      } else {
        line.push_back(c);
      }
    }
    if (flag.def_value != flag.value->ZeroString()) {
      if (flag.value->IsText()) {
        line += " (default " + platform::Quote(flag.def_value) + ")";
      } else {
        line += " (default " + flag.def_value + ")";
      }
    }
    out += line;
    out += "\n";
  }
  return out;
}

FlagSet::Outcome FlagSet::Fail(std::string message) {
  error_ = std::move(message);
  out_(error_ + "\n");
  out_(Usage());
  return Outcome::kError;
}

FlagSet::Outcome FlagSet::Parse(const std::vector<std::string>& args) {
  args_ = args;
  pos_ = 0;
  error_.clear();
  Outcome outcome = Outcome::kOk;
  while (ParseOne(&outcome)) {
  }
  rest_.assign(args_.begin() + static_cast<std::ptrdiff_t>(pos_), args_.end());
  return outcome;
}

bool FlagSet::ParseOne(Outcome* outcome) {
  if (pos_ >= args_.size()) return false;
  const std::string& s = args_[pos_];
  if (s.size() < 2 || s[0] != '-') return false;
  size_t minuses = 1;
  if (s[1] == '-') {
    minuses = 2;
    if (s.size() == 2) {  // "--" ends the options and is dropped
      ++pos_;
      return false;
    }
  }
  std::string name = s.substr(minuses);
  if (name.empty() || name[0] == '-' || name[0] == '=') {
    *outcome = Fail("bad flag syntax: " + s);
    return false;
  }
  ++pos_;
  bool has_value = false;
  std::string value;
  const size_t eq = name.find('=', 1);
  if (eq != std::string::npos) {
    value = name.substr(eq + 1);
    has_value = true;
    name.resize(eq);
  }
  auto it = formal_.find(name);
  if (it == formal_.end()) {
    if (name == "help" || name == "h") {
      out_(Usage());
      *outcome = Outcome::kHelp;
      return false;
    }
    *outcome = Fail("flag provided but not defined: -" + name);
    return false;
  }
  FlagValue& fv = *it->second.value;
  if (fv.IsBool()) {
    if (has_value) {
      if (Error err = fv.Set(value)) {
        *outcome = Fail("invalid boolean value " + platform::Quote(value) + " for -" + name + ": " +
                        err.Message());
        return false;
      }
    } else if (Error err = fv.Set("true")) {
      *outcome = Fail("invalid boolean flag " + name + ": " + err.Message());
      return false;
    }
  } else {
    if (!has_value && pos_ < args_.size()) {
      value = args_[pos_++];
      has_value = true;
    }
    if (!has_value) {
      *outcome = Fail("flag needs an argument: -" + name);
      return false;
    }
    if (Error err = fv.Set(value)) {
      *outcome = Fail("invalid value " + platform::Quote(value) + " for flag -" + name + ": " +
                      err.Message());
      return false;
    }
  }
  actual_[name] = true;
  return true;
}

}  // namespace vorund::platform
