/*
 * Tests that applying a logging section through Logs changes a Logger as expected, and that
 * AccessLogger writes its JSON lines where its section says. Each test gets a fresh directory and
 * its own Logger, and checks results by reading the files back or by comparing Output pointers,
 * which works for the standard streams because each has a single shared Output. Several tests
 * depend on the order of steps within one SetConfig: the format is set before the destination, the
 * destination before the level, and the request log before the query log. A failing step ends the
 * call, and what ran before it stays in force.
 */
#include "logging/logs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "logging/test_util.h"
#include "platform/json/writer.h"

namespace vorund::logging {
namespace {

using platform::json::Map;
using platform::json::Value;

bool Contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

// Any stat failure counts as absent, including a path whose directory is missing.
bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// The members stand in order of dependence: logs_ keeps a reference to logger_, so it has to be
// built after it and destroyed before it. dir_ comes first so that the directory is removed last,
// when the log files are no longer in use.
class LogsTest : public ::testing::Test {
 protected:
  // An empty level asks for info, and the format stays at the message's default unless a test sets
  // it.
  LoggingConfig Section(const std::string& dest, const std::string& level = "") {
    LoggingConfig s;
    s.set_destination(dest);
    s.set_level(level);
    return s;
  }
  std::string Path(const char* name) { return dir_.path() + "/" + name; }

  TempDir dir_;
  Logger logger_;
  Logs logs_{logger_};
};

TEST_F(LogsTest, NothingSetBeforeFirstApply) {
  EXPECT_EQ(logs_.LogDestination(), "");
  EXPECT_EQ(logs_.RequestLogger(), nullptr);
  EXPECT_EQ(logs_.QueryLogger(), nullptr);
  EXPECT_EQ(logger_.GetOutput(), Output::Stderr());
}

// The destination is switched before the level line is written, so that line lands in file a and
// not on standard error.
TEST_F(LogsTest, LevelChangeIsLoggedAfterItTakesEffect) {
  LoggingConfig s = Section(Path("a"), "debug");
  ASSERT_FALSE(logs_.SetConfig(&s));
  EXPECT_EQ(logger_.GetLevel(), Level::kDebug);
  EXPECT_TRUE(Contains(ReadFile(Path("a")), R"(level=info msg="Set log level." logLevel=debug)"))
      << ReadFile(Path("a"));

  // WARN in capitals is warning; the info-level line about it is not written.
  s.set_level("WARN");
  ASSERT_FALSE(logs_.SetConfig(&s));
  EXPECT_EQ(logger_.GetLevel(), Level::kWarning);
  EXPECT_FALSE(Contains(ReadFile(Path("a")), "logLevel=warning"));

  // The same level again logs nothing; an empty section brings back info.
  ASSERT_FALSE(logs_.SetConfig(&s));
  LoggingConfig empty = Section(Path("a"));
  ASSERT_FALSE(logs_.SetConfig(&empty));
  EXPECT_EQ(logger_.GetLevel(), Level::kInfo);
  // Going from warning back to info is logged, because the new level is in force by then and lets
  // an info line through.
  EXPECT_TRUE(Contains(ReadFile(Path("a")), "logLevel=info"));
}

// An Error converts to true when it holds a failure, so EXPECT_FALSE on a result means that the
// section was accepted.
TEST_F(LogsTest, CheckRefusesUnknownLevels) {
  EXPECT_FALSE(CheckLoggingConfig(nullptr));
  LoggingConfig s;
  EXPECT_FALSE(CheckLoggingConfig(&s));
  s.set_level("WARN");
  EXPECT_FALSE(CheckLoggingConfig(&s));
  s.set_level("verbose");
  EXPECT_EQ(CheckLoggingConfig(&s).Message(),
            R"(logging: invalid level: not a valid logrus Level: "verbose")");
  // The format, destinations and access logs are not checked.
  s.set_level("");
  s.set_destination("/no/such/dir/x");
  s.set_format(static_cast<LoggingConfig::LogFormat>(7));
  EXPECT_FALSE(CheckLoggingConfig(&s));
}

TEST_F(LogsTest, FormatFollowsSectionAndUnknownNumberKeepsIt) {
  LoggingConfig s = Section(Path("f"));
  s.set_format(LoggingConfig::JSON);
  ASSERT_FALSE(logs_.SetConfig(&s));
  EXPECT_EQ(logger_.GetFormat(), Format::kJSON);
  // A number that matches no known format leaves the format alone instead of falling back to text,
  // so JSON from the step before remains.
  s.set_format(static_cast<LoggingConfig::LogFormat>(7));
  ASSERT_FALSE(logs_.SetConfig(&s));
  EXPECT_EQ(logger_.GetFormat(), Format::kJSON);
  s.set_format(LoggingConfig::TEXT);
  ASSERT_FALSE(logs_.SetConfig(&s));
  EXPECT_EQ(logger_.GetFormat(), Format::kText);
}

// The stream names are recognised in any case, but a change is detected on the text as written:
// going from STDOUT to stdout updates LogDestination while the Output stays the same object. An
// empty destination is recorded as "stderr".
TEST_F(LogsTest, StandardStreamNamesInAnyCaseButComparedExactly) {
  LoggingConfig s = Section("STDOUT");
  ASSERT_FALSE(logs_.SetConfig(&s));
  EXPECT_EQ(logger_.GetOutput(), Output::Stdout());
  EXPECT_EQ(logs_.LogDestination(), "STDOUT");
  s.set_destination("stdout");
  ASSERT_FALSE(logs_.SetConfig(&s));
  EXPECT_EQ(logs_.LogDestination(), "stdout");
  EXPECT_EQ(logger_.GetOutput(), Output::Stdout());
  s.set_destination("");
  ASSERT_FALSE(logs_.SetConfig(&s));
  EXPECT_EQ(logs_.LogDestination(), "stderr");
  EXPECT_EQ(logger_.GetOutput(), Output::Stderr());
}

TEST_F(LogsTest, FileToFileAndFailedOpenKeepsWhatWasInForce) {
  LoggingConfig a = Section(Path("a"), "debug");
  ASSERT_FALSE(logs_.SetConfig(&a));
  // Holding the old Output keeps the object alive after the switch, so the test can tell a closed
  // file from one that merely lost its last owner.
  std::shared_ptr<Output> first = logger_.GetOutput();
  ASSERT_EQ(first->name(), Path("a"));

  LoggingConfig b = Section(Path("b"), "debug");
  ASSERT_FALSE(logs_.SetConfig(&b));
  EXPECT_EQ(logger_.GetOutput()->name(), Path("b"));
  EXPECT_EQ(first->Write("x").Message(), "write " + Path("a") + ": file already closed")
      << "the previous file is closed once the new one is in place";
  logger_.Info("to b");
  EXPECT_TRUE(Contains(ReadFile(Path("b")), "msg=\"to b\""));

  LoggingConfig bad = Section(dir_.path() + "/missing/x", "error");
  bad.set_format(LoggingConfig::JSON);
  Error err = logs_.SetConfig(&bad);
  EXPECT_EQ(err.Message(), "open " + dir_.path() + "/missing/x: no such file or directory");
  EXPECT_EQ(logs_.LogDestination(), Path("b"));
  EXPECT_EQ(logger_.GetOutput()->name(), Path("b"));
  EXPECT_EQ(logger_.GetLevel(), Level::kDebug) << "the level step did not run";
  EXPECT_EQ(logger_.GetFormat(), Format::kJSON) << "the format step had already run";

  // The same text is not reopened, even after the file went away.
  ASSERT_EQ(::unlink(Path("b").c_str()), 0);
  // The destination text equals the one in force, so the file is not opened again. Lines would
  // still go to the descriptor of the unlinked file, and the path is not recreated.
  ASSERT_FALSE(logs_.SetConfig(&b));
  EXPECT_FALSE(Exists(Path("b")));
}

// A null section differs from an empty one in the level: an empty section brings back info, while
// null leaves debug in place.
TEST_F(LogsTest, AbsentSectionResetsAllButTheLevel) {
  LoggingConfig s = Section(Path("a"), "debug");
  s.set_format(LoggingConfig::JSON);
  s.mutable_request()->set_destination(Path("req"));
  s.mutable_query()->set_destination(Path("q"));
  ASSERT_FALSE(logs_.SetConfig(&s));
  std::shared_ptr<Output> file = logger_.GetOutput();
  ASSERT_NE(logs_.RequestLogger(), nullptr);
  ASSERT_NE(logs_.QueryLogger(), nullptr);

  ASSERT_FALSE(logs_.SetConfig(nullptr));
  EXPECT_EQ(logs_.RequestLogger(), nullptr);
  EXPECT_EQ(logs_.QueryLogger(), nullptr);
  EXPECT_EQ(logger_.GetOutput(), Output::Stderr());
  EXPECT_EQ(logger_.GetFormat(), Format::kText);
  EXPECT_EQ(logs_.LogDestination(), "stderr");
  EXPECT_EQ(logger_.GetLevel(), Level::kDebug);
  EXPECT_TRUE(file->Write("x")) << "the log file was closed";
}

TEST_F(LogsTest, AccessLoggersLiveWhileTheirSectionStays) {
  LoggingConfig s = Section(Path("a"));
  s.mutable_request()->set_destination(Path("req"));
  ASSERT_FALSE(logs_.SetConfig(&s));
  std::shared_ptr<RequestLogger> req = logs_.RequestLogger();
  ASSERT_NE(req, nullptr);
  EXPECT_EQ(logs_.QueryLogger(), nullptr);
  ASSERT_FALSE(logs_.SetConfig(&s));
  EXPECT_EQ(logs_.RequestLogger(), req) << "kept across applies";

  // RequestLogger() hands out the interface; the cast reaches the AccessLogger behind it, whose
  // write takes a map directly.
  auto* access = dynamic_cast<AccessLogger*>(req.get());
  ASSERT_NE(access, nullptr);
  access->write(Map{{"a", Value(1)}});
  EXPECT_EQ(ReadFile(Path("req")), "{\"a\":1}\n");

  s.clear_request();
  // req still owns the dropped logger, so the object outlives this call, but its file is closed.
  ASSERT_FALSE(logs_.SetConfig(&s));
  EXPECT_EQ(logs_.RequestLogger(), nullptr);
  // A component that still holds the dropped logger gets a warning per line.
  access->write(Map{{"a", Value(2)}});
  EXPECT_EQ(ReadFile(Path("req")), "{\"a\":1}\n");
  EXPECT_TRUE(Contains(ReadFile(Path("a")), R"(msg="Error writing to access log." error="write )" +
                                                Path("req") +
                                                R"(: file already closed" logger=request)"));

  s.mutable_request()->set_destination(Path("req"));
  ASSERT_FALSE(logs_.SetConfig(&s));
  EXPECT_NE(logs_.RequestLogger(), req) << "a section that comes back makes a new logger";
}

// The query section is valid by itself, so its file not being created shows that SetConfig
// returned at the request log's error.
TEST_F(LogsTest, FailingRequestLogStopsBeforeQueryLog) {
  LoggingConfig s = Section(Path("a"));
  s.mutable_request()->set_destination(dir_.path() + "/missing/r");
  s.mutable_query()->set_destination(Path("q"));
  EXPECT_TRUE(logs_.SetConfig(&s));
  EXPECT_EQ(logs_.QueryLogger(), nullptr);
  EXPECT_FALSE(Exists(Path("q")));
}

// The logger for diagnostics writes to the file diag, so a test can also check that nothing was
// reported.
class AccessLoggerTest : public ::testing::Test {
 protected:
  // The file is opened here and not in a constructor because a failing ASSERT returns from the
  // function, which a constructor does not allow.
  void SetUp() override {
    auto out = Output::OpenFile(dir_.path() + "/diag");
    ASSERT_TRUE(out.ok());
    diag_.SetOutput(*out);
  }
  AccessLoggingConfig Section(const std::string& dest) {
    AccessLoggingConfig s;
    s.set_destination(dest);
    return s;
  }
  TempDir dir_;
  Logger diag_;
};

TEST_F(AccessLoggerTest, NoDestinationWritesNothingUntilOneIsSet) {
  AccessLogger log("query", diag_);
  AccessLoggingConfig s;
  s.add_requestheaders("user-agent");
  ASSERT_FALSE(log.setConfig(s));
  // A line without a destination is discarded, not kept for later: the file read below holds just
  // the second one.
  log.write(Map{{"lost", Value(true)}});
  EXPECT_EQ(log.requestHeaders(), std::vector<std::string>{"user-agent"});

  s.set_destination(dir_.path() + "/q");
  ASSERT_FALSE(log.setConfig(s));
  log.write(Map{{"b", Value("<x>")}, {"a", Value(1)}});
  // Keys come out sorted although b was given first, and angle brackets are escaped.
  EXPECT_EQ(ReadFile(dir_.path() + "/q"), "{\"a\":1,\"b\":\"\\u003cx\\u003e\"}\n");
}

TEST_F(AccessLoggerTest, FileToStdoutClosesOnceAndFailedOpenKeepsOutput) {
  AccessLogger log("request", diag_);
  ASSERT_FALSE(log.setConfig(Section(dir_.path() + "/r")));
  log.write(Map{{"n", Value(1)}});
  // Moving to stdout closes r. The next move must not close r a second time, which would leave a
  // close error in diag.
  ASSERT_FALSE(log.setConfig(Section("stdout")));
  ASSERT_FALSE(log.setConfig(Section(dir_.path() + "/r2")));
  log.write(Map{{"n", Value(2)}});
  EXPECT_EQ(ReadFile(dir_.path() + "/r"), "{\"n\":1}\n");
  EXPECT_EQ(ReadFile(dir_.path() + "/r2"), "{\"n\":2}\n");
  EXPECT_EQ(ReadFile(dir_.path() + "/diag"), "") << "no close error on the way";

  // An empty destination after a non-empty one is a path, and fails to open;
  // the header lists are taken all the same and the output stays.
  AccessLoggingConfig empty = Section("");
  empty.add_responseheaders("age");
  EXPECT_EQ(log.setConfig(empty).Message(), "open : no such file or directory");
  EXPECT_EQ(log.responseHeaders(), std::vector<std::string>{"age"});
  log.write(Map{{"n", Value(3)}});
  EXPECT_EQ(ReadFile(dir_.path() + "/r2"), "{\"n\":2}\n{\"n\":3}\n");
}

// The first of several values is taken, and the key is spelled as in the configured list, not as
// in the request. A missing header and an empty one are both left out.
TEST_F(AccessLoggerTest, AddHeadersTakesConfiguredNamesInAnyCase) {
  platform::Header h;
  h.Add("User-Agent", "curl/8");
  h.Add("User-Agent", "second");
  h.Add("X-Empty", "");
  Map target;
  AccessLogger::addHeaders(h, {"user-agent", "x-missing", "X-EMPTY"}, &target);
  Result<std::string> json = platform::json::ToJSON(Value(target));
  ASSERT_TRUE(json.ok());
  EXPECT_EQ(*json, R"({"headers":{"user-agent":"curl/8"}})");
  Map none;
  AccessLogger::addHeaders(h, {"x-missing"}, &none);
  // Without a match the target gets no "headers" entry at all, not an empty object.
  EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace vorund::logging
