/*
 * Checks three pieces of start-up work: turning the config option into a source, formatting log
 * entries to exact bytes, and merging the -defaults text over the built-in defaults. The first and
 * last run through tables of inputs and expected results. The formatting test pins the time zone
 * with ScopedUTC, and the merge test reads its messages from one LogCapture that all its cases
 * share, so there the order of the cases matters.
 */
#include "startup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "logging/log_capture_for_test.h"
#include "logging/logger.h"
#include "pb/config/defaults.h"

namespace vorund {
namespace {

// TZ belongs to the whole process, so the change reaches all threads for as long as an object of
// this type lives.
class ScopedUTC {
 public:
  ScopedUTC() {
    // The old value is copied before setenv, which may invalidate the pointer that getenv
    // returned.
    if (const char* tz = std::getenv("TZ")) old_ = tz;
    setenv("TZ", "UTC0", 1);
    // The C library keeps the zone it last read; tzset makes it take the new TZ.
    tzset();
  }
  ~ScopedUTC() {
    if (old_.empty()) {
      unsetenv("TZ");
    } else {
      setenv("TZ", old_.c_str(), 1);
    }
    tzset();
  }

 private:
  std::string old_;
};

TEST(ChooseConfigSource, ExactWordsSelectStdinAndEnvEverythingElseIsAFile) {
  struct Case {
    const char* option;
    SourceKind kind;
    const char* file;
  };
  const Case cases[] = {
      {"stdin", SourceKind::kStdin, ""},
      {"env", SourceKind::kEnv, ""},
      {"STDIN", SourceKind::kFile, "STDIN"},
      {"Env", SourceKind::kFile, "Env"},
      {"stdin ", SourceKind::kFile, "stdin "},
      {"vorund.json", SourceKind::kFile, "vorund.json"},
      {"", SourceKind::kFile, ""},
  };
  for (const Case& c : cases) {
    const ConfigSource got = ChooseConfigSource(c.option);
    EXPECT_EQ(got.kind, c.kind) << c.option;
    // The name is compared byte for byte: "stdin " keeps its trailing space, and the two word
    // sources leave it empty.
    EXPECT_EQ(got.file_name, c.file) << c.option;
  }
}

// The shell's own lines as the process logger writes them, with a fixed clock.
TEST(ShellLogLine, StartedLineInTextAndJSON) {
  ScopedUTC utc;
  const logging::Time t{std::chrono::seconds(1767323045)};  // 2026-01-02T03:04:05Z
  const logging::Fields started = {{"build", "git abc"}, {"version", "1.1.2-dev"}};
  const logging::Entry entry{t, logging::Level::kInfo, "Vorund proxy started.", &started};
  // Text starts with time, level and msg and then lists the fields. Values are quoted only where
  // needed: "git abc" has a space, while 1.1.2-dev stays bare.
  EXPECT_EQ(logging::FormatText(entry),
            "time=\"2026-01-02T03:04:05Z\" level=info msg=\"Vorund proxy started.\" "
            "build=\"git abc\" version=1.1.2-dev\n");
  // JSON sorts the fixed keys in among the fields, so build comes before level and version after
  // time.
  EXPECT_EQ(*logging::FormatJSON(entry),
            "{\"build\":\"git abc\",\"level\":\"info\",\"msg\":\"Vorund proxy started.\","
            "\"time\":\"2026-01-02T03:04:05Z\",\"version\":\"1.1.2-dev\"}\n");
  // A value cannot break the line or smuggle terminal escapes.
  const logging::Fields hostile = {{"error", Error::New("a\nlevel=info\x1b[2J")}};
  // The newline and the escape byte come out as the visible characters \n and \x1b, so the entry
  // stays one line and its "level=info" stays inside the quotes.
  EXPECT_EQ(logging::FormatText({t, logging::Level::kWarning, "m", &hostile}),
            "time=\"2026-01-02T03:04:05Z\" level=warning msg=m error=\"a\\nlevel=info\\x1b[2J\"\n");
  const logging::Fields signal = {{"signal", "terminated"}};
  EXPECT_EQ(*logging::FormatJSON({t, logging::Level::kDebug, "Shutting down...", &signal}),
            "{\"level\":\"debug\",\"msg\":\"Shutting down...\",\"signal\":\"terminated\","
            "\"time\":\"2026-01-02T03:04:05Z\"}\n");
}

TEST(MergeDefaults, PresentKeysReplaceAbsentAndNullKeep) {
  LogCapture log;
  struct Case {
    std::string text;
    bool ok;
    std::vector<std::string> paths;
    std::string origin_url;
    std::string logged;
  };
  const std::vector<Case> cases = {
      {"", true, {"/graphql"}, "", ""},
      {"{}", true, {"/graphql"}, "", ""},
      {R"({"graphqlPaths": null, "originUrl": "http://o:8080/x?y#z"})",
       true,
       {"/graphql"},
       "http://o:8080/x?y#z",
       ""},
      {R"({"graphqlPaths": ["/a", "/b"], "frontendPort": 3000})", true, {"/a", "/b"}, "", ""},
      {R"({"graphqlPaths": []})",
       false,
       {},
       "",
       "error graphqlPaths entry in -defaults must be a non-empty array"},
      {R"({"nope": 1})",
       false,
       {},
       "",
       "error Error parsing -defaults error=unknown field \"nope\" in "
       "zuv_vorund_config_proto.Defaults"},
      {R"({"originUrl": "http://a b/"})",
       false,
       {},
       "",
       "error Invalid originUrl provided by LorvanVorund error=parse \"http://a b/\": invalid "
       "character \" \" in host name originUrl=http://a b/"},
  };
  // Counts the messages expected so far. The four accepted cases leave it at 0; the three refused
  // ones add one each and end at 3.
  size_t lines = 0;
  for (const Case& c : cases) {
    // Each case starts from fresh built-in values, so the paths set by one cannot show up in the
    // next.
    Defaults d = pb::config::BuiltInDefaults();
    EXPECT_EQ(MergeDefaults(c.text, &d), c.ok) << c.text;
    const std::vector<std::string> got = log.Lines();
    if (c.ok) {
      EXPECT_EQ(std::vector<std::string>(d.graphqlpaths().begin(), d.graphqlpaths().end()), c.paths)
          << c.text;
      EXPECT_EQ(d.originurl(), c.origin_url);
      EXPECT_EQ(got.size(), lines) << c.text;
    } else {
      // Fatal on a mismatch, because back() below needs at least one line.
      ASSERT_EQ(got.size(), lines + 1) << c.text;
      EXPECT_EQ(got.back(), c.logged);
      ++lines;
    }
  }
}

}  // namespace
}  // namespace vorund
