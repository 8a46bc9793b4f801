#pragma once

// Command-line options in the style of Go's flag package: options are written with one or two
// leading minus signs, a value follows after "=" or as the next argument, a boolean option
// stands alone or takes a value after "=", and parsing stops at the first argument that is not
// an option or after a lone "--". Messages and the option list match Go's texts byte for byte,
// because wrapper programs and operators read them.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error/error.h"

namespace vorund::platform {

// The value behind one option.
class FlagValue {
 public:
  virtual ~FlagValue() = default;
  // Sets the value from its text; an error's message follows "invalid value ... : " in the
  // parser's message.
  virtual Error Set(std::string_view text) = 0;
  // The value as text (the default is shown this way in the option list).
  virtual std::string String() const = 0;
  // What String gives for the type's zero value; a default equal to it is not shown.
  virtual std::string ZeroString() const = 0;
  // The word shown after the option's name when the help text names none in back quotes
  // ("string", "int", "duration"...); empty for booleans.
  virtual std::string_view TypeName() const = 0;
  // Boolean options need no argument.
  virtual bool IsBool() const { return false; }
  // Text options show their default in double quotes.
  virtual bool IsText() const { return false; }
};

// Parses a duration text; any error makes the option's value invalid.
using DurationParser = std::function<Result<std::chrono::nanoseconds>(std::string_view)>;
// Writes a duration as text (used for the default shown in the option list).
using DurationFormatter = std::function<std::string(std::chrono::nanoseconds)>;

class FlagSet {
 public:
  enum class Outcome {
    kOk,     // options parsed; Args() holds what follows them
    kHelp,   // -h or -help was given; the option list has been printed
    kError,  // a bad option; its message and the option list have been printed
  };

  // program is the name shown in "Usage of <program>:".
  explicit FlagSet(std::string program);

  // Registration; each pointer stays owned by the caller and is set to the default at once.
  // A name registered twice is a programming error and aborts.
  void Bool(bool* target, std::string name, bool def, std::string usage);
  void String(std::string* target, std::string name, std::string def, std::string usage);
  void Int(int64_t* target, std::string name, int64_t def, std::string usage);
  void Duration(std::chrono::nanoseconds* target, std::string name, std::chrono::nanoseconds def,
                std::string usage, DurationParser parse, DurationFormatter format);
  void Var(std::unique_ptr<FlagValue> value, std::string name, std::string usage);

  // Where messages and the option list go; standard error unless set.
  void SetOutput(std::function<void(std::string_view)> out) { out_ = std::move(out); }

  // Parses the arguments after the program name.
  Outcome Parse(const std::vector<std::string>& args);
  // The arguments that follow the options (after Parse).
  const std::vector<std::string>& Args() const { return rest_; }
  // The message of the error that ended parsing (after Parse gave kError).
  const std::string& ErrorMessage() const { return error_; }
  // Whether the option was given on the command line.
  bool IsSet(const std::string& name) const { return actual_.count(name) != 0; }

  // "Usage of <program>:" and the option list, as printed on -h and on errors.
  std::string Usage() const;
  // The option list alone: options in name order, each as "  -name type" followed by a line
  // with a tab-indented help text and " (default ...)" unless the default is the zero value.
  std::string Defaults() const;

 private:
  struct Flag {
    std::string name;
    std::string usage;
    std::unique_ptr<FlagValue> value;
    std::string def_value;
  };
  // Handles args_[pos_]; false when parsing ends there (no option, or an error/help).
  bool ParseOne(Outcome* outcome);
  Outcome Fail(std::string message);

  std::string program_;
  std::map<std::string, Flag> formal_;  // ordered by name, as the option list is
  std::map<std::string, bool> actual_;
  std::function<void(std::string_view)> out_;
  std::vector<std::string> args_;
  size_t pos_ = 0;
  std::vector<std::string> rest_;
  std::string error_;
};

// Go's strconv.ParseBool: "1", "t", "T", "TRUE", "true", "True" and the same for false.
Result<bool> ParseGoBool(std::string_view text);

// Go's strconv.ParseInt(text, 0, 64): optional sign, "0x"/"0o"/"0b" prefixes, a leading "0" for
// octal, "_" between digits. Errors are "parse error" and "value out of range".
Result<int64_t> ParseGoInt(std::string_view text);

}  // namespace vorund::platform
