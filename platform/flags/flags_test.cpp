#include "platform/flags/flags.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorund::platform {
namespace {

using std::chrono::nanoseconds;

// Durations in whole seconds only ("5s"), enough to exercise the flag layer.
Result<nanoseconds> ParseSeconds(std::string_view s) {
  if (s.size() < 2 || s.back() != 's') return Error::New("bad");
  Result<int64_t> n = ParseGoInt(s.substr(0, s.size() - 1));
  if (!n) return n.error();
  return nanoseconds(*n * 1000000000);
}
std::string FormatSeconds(nanoseconds d) { return std::to_string(d.count() / 1000000000) + "s"; }

struct Options {
  bool b = false;
  bool verbose = false;
  std::string name;
  int64_t count = 0;
  nanoseconds every{};
};

class FlagSetTest : public ::testing::Test {
 protected:
  FlagSetTest() : flags_("prog") {
    flags_.SetOutput([this](std::string_view text) { output_ += text; });
    flags_.Bool(&o_.b, "b", false, "a one-letter boolean");
    flags_.Bool(&o_.verbose, "verbose", false, "talk more");
    flags_.String(&o_.name, "name", "anon", "the `who` to greet");
    flags_.Int(&o_.count, "count", 3, "how many\ntimes");
    flags_.Duration(&o_.every, "every", std::chrono::seconds(0), "interval", ParseSeconds,
                    FormatSeconds);
  }
  FlagSet::Outcome Parse(std::vector<std::string> args) { return flags_.Parse(args); }

  Options o_;
  FlagSet flags_;
  std::string output_;
};

TEST_F(FlagSetTest, OptionListLayout) {
  EXPECT_EQ(flags_.Usage(),
            "Usage of prog:\n"
            "  -b\ta one-letter boolean\n"
            "  -count int\n"
            "    \thow many\n"
            "    \ttimes (default 3)\n"
            "  -every duration\n"
            "    \tinterval\n"
            "  -name who\n"
            "    \tthe who to greet (default \"anon\")\n"
            "  -verbose\n"
            "    \ttalk more\n");
}

TEST_F(FlagSetTest, AcceptedForms) {
  ASSERT_EQ(Parse({"-b", "--verbose=true", "-name", "x y", "--count=0x10", "-every=7s", "rest",
                   "-count", "9"}),
            FlagSet::Outcome::kOk);
  EXPECT_TRUE(o_.b);
  EXPECT_TRUE(o_.verbose);
  EXPECT_EQ(o_.name, "x y");
  EXPECT_EQ(o_.count, 16);
  EXPECT_EQ(o_.every, std::chrono::seconds(7));
  // Parsing stops at the first argument that is not an option.
  EXPECT_EQ(flags_.Args(), (std::vector<std::string>{"rest", "-count", "9"}));
  EXPECT_TRUE(flags_.IsSet("name"));
  EXPECT_EQ(output_, "");
}

TEST_F(FlagSetTest, StopsAtDoubleMinusAndAtLoneMinus) {
  ASSERT_EQ(Parse({"-b", "--", "-verbose"}), FlagSet::Outcome::kOk);
  EXPECT_FALSE(o_.verbose);
  EXPECT_EQ(flags_.Args(), (std::vector<std::string>{"-verbose"}));
  ASSERT_EQ(Parse({"-", "-verbose"}), FlagSet::Outcome::kOk);
  EXPECT_EQ(flags_.Args(), (std::vector<std::string>{"-", "-verbose"}));
}

TEST_F(FlagSetTest, ValueMayLookLikeAnOptionAndMayBeEmpty) {
  ASSERT_EQ(Parse({"-name", "-verbose", "-count=-5"}), FlagSet::Outcome::kOk);
  EXPECT_EQ(o_.name, "-verbose");
  EXPECT_FALSE(o_.verbose);
  EXPECT_EQ(o_.count, -5);
  ASSERT_EQ(Parse({"-name="}), FlagSet::Outcome::kOk);
  EXPECT_EQ(o_.name, "");
}

TEST_F(FlagSetTest, BooleanTakesNoSeparateValue) {
  ASSERT_EQ(Parse({"-verbose", "false"}), FlagSet::Outcome::kOk);
  EXPECT_TRUE(o_.verbose);
  EXPECT_EQ(flags_.Args(), (std::vector<std::string>{"false"}));
  ASSERT_EQ(Parse({"-verbose=F"}), FlagSet::Outcome::kOk);
  EXPECT_FALSE(o_.verbose);
}

TEST_F(FlagSetTest, Errors) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"-x"}, "flag provided but not defined: -x"},
      {{"--nope=1"}, "flag provided but not defined: -nope"},
      {{"-count", "abc"}, "invalid value \"abc\" for flag -count: parse error"},
      {{"-count=99999999999999999999"},
       "invalid value \"99999999999999999999\" for flag -count: value out of range"},
      {{"-every", "5"}, "invalid value \"5\" for flag -every: parse error"},
      {{"-count"}, "flag needs an argument: -count"},
      {{"-verbose=yes"}, "invalid boolean value \"yes\" for -verbose: parse error"},
      {{"-verbose="}, "invalid boolean value \"\" for -verbose: parse error"},
      {{"---b"}, "bad flag syntax: ---b"},
      {{"-=b"}, "bad flag syntax: -=b"},
      {{"-name", "ok", "-count=\n"}, "invalid value \"\\n\" for flag -count: parse error"},
  };
  for (const Case& c : cases) {
    output_.clear();
    EXPECT_EQ(Parse(c.args), FlagSet::Outcome::kError) << c.message;
    EXPECT_EQ(flags_.ErrorMessage(), c.message);
    // The message, then the option list.
    EXPECT_EQ(output_, c.message + "\n" + flags_.Usage());
  }
}

TEST_F(FlagSetTest, HelpPrintsTheListOnly) {
  for (const char* arg : {"-h", "-help", "--help", "-h=1"}) {
    output_.clear();
    EXPECT_EQ(Parse({"-b", arg, "-x"}), FlagSet::Outcome::kHelp) << arg;
    EXPECT_EQ(output_, flags_.Usage());
  }
}

TEST(ParseGoInt, Forms) {
  struct Case {
    const char* text;
    int64_t value;
    const char* error;
  };
  const Case cases[] = {
      {"0", 0, nullptr},
      {"-1", -1, nullptr},
      {"+42", 42, nullptr},
      {"0x1F", 31, nullptr},
      {"0X1f", 31, nullptr},
      {"0o17", 15, nullptr},
      {"017", 15, nullptr},
      {"0b101", 5, nullptr},
      {"1_000_000", 1000000, nullptr},
      {"0x_1f", 31, nullptr},
      {"9223372036854775807", INT64_MAX, nullptr},
      {"-9223372036854775808", INT64_MIN, nullptr},
      {"9223372036854775808", 0, "value out of range"},
      {"-9223372036854775809", 0, "value out of range"},
      {"99999999999999999999x", 0, "value out of range"},
      {"", 0, "parse error"},
      {"-", 0, "parse error"},
      {"08", 0, "parse error"},
      {"0x", 0, "parse error"},
      {"1__0", 0, "parse error"},
      {"_1", 0, "parse error"},
      {"1_", 0, "parse error"},
      {" 1", 0, "parse error"},
      {"1.0", 0, "parse error"},
  };
  for (const Case& c : cases) {
    Result<int64_t> r = ParseGoInt(c.text);
    if (c.error == nullptr) {
      ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().Message();
      EXPECT_EQ(*r, c.value) << c.text;
    } else {
      ASSERT_FALSE(r.ok()) << c.text;
      EXPECT_EQ(r.error().Message(), c.error) << c.text;
    }
  }
}

TEST(ParseGoBool, AcceptsGoSpellingsOnly) {
  for (const char* t : {"1", "t", "T", "TRUE", "true", "True"}) EXPECT_TRUE(*ParseGoBool(t)) << t;
  for (const char* f : {"0", "f", "F", "FALSE", "false", "False"}) {
    EXPECT_FALSE(*ParseGoBool(f)) << f;
  }
  for (const char* bad : {"", "yes", "tRUE", "2", " true"}) EXPECT_FALSE(ParseGoBool(bad).ok());
}

}  // namespace
}  // namespace vorund::platform
