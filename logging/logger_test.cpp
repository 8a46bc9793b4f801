/*
 * Pins down the exact lines the formatters produce, the behaviour of file outputs and how a Logger
 * switches between them. The formatter tests build an Entry from the fixed time kT, and those that
 * print local time first set a zone, since FormatTime reads the process's own. The Logger tests
 * run the whole path instead: they log to files in a temporary directory, or to a pseudo-terminal,
 * and read back what arrived.
 */
#include "logging/logger.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <thread>

#include "logging/test_util.h"

namespace vorund::logging {
namespace {

using namespace std::chrono_literals;

// 2026-12-21 16:30:05.123456789 UTC
const Time kT = Time(std::chrono::seconds(1797870605)) + 123456789ns;

// Letter case is ignored and both spellings of warning give one level, whose name comes back in
// the long form.
TEST(LevelTest, ParseAndNames) {
  const struct {
    const char* text;
    Level level;
  } ok[] = {
      {"panic", Level::kPanic},  {"FATAL", Level::kFatal},  {"Error", Level::kError},
      {"warn", Level::kWarning}, {"WARN", Level::kWarning}, {"warning", Level::kWarning},
      {"info", Level::kInfo},    {"InFo", Level::kInfo},    {"debug", Level::kDebug},
  };
  for (const auto& c : ok) {
    Result<Level> l = ParseLevel(c.text);
    ASSERT_TRUE(l.ok()) << c.text;
    EXPECT_EQ(*l, c.level) << c.text;
  }
  const struct {
    const char* text;
    const char* message;
  } bad[] = {
      {"verbose", R"(not a valid logrus Level: "verbose")"},
      {"trace", R"(not a valid logrus Level: "trace")"},
      {"", R"(not a valid logrus Level: "")"},
      {"in\nfo", R"(not a valid logrus Level: "in\nfo")"},
  };
  for (const auto& c : bad) {
    Result<Level> l = ParseLevel(c.text);
    ASSERT_FALSE(l.ok()) << c.text;
    EXPECT_EQ(l.error().Message(), c.message);
  }
  EXPECT_EQ(LevelName(Level::kWarning), "warning");
  EXPECT_EQ(LevelName(Level::kPanic), "panic");
  EXPECT_EQ(LevelName(Level::kDebug), "debug");
}

TEST(FormatTimeTest, ZoneOffsetsAndFractions) {
  ScopedTimeZone utc("UTC0");
  EXPECT_EQ(FormatTime(kT, 0), "2026-12-21T16:30:05Z");
  // The fraction .123456789 is cut to three digits; 100 ms shortens to .1, and a whole second
  // loses the point as well.
  EXPECT_EQ(FormatTime(kT, 3), "2026-12-21T16:30:05.123Z");
  EXPECT_EQ(FormatTime(Time(std::chrono::seconds(1797870605)) + 100ms, 3),
            "2026-12-21T16:30:05.1Z");
  EXPECT_EQ(FormatTime(Time(std::chrono::seconds(1797870605)), 3), "2026-12-21T16:30:05Z");
  {
    // POSIX zone strings count hours west of Greenwich as positive: EST5 is five hours behind, so
    // 16:30:05 becomes 11:30:05.
    ScopedTimeZone est("EST5");
    EXPECT_EQ(FormatTime(kT, 0), "2026-12-21T11:30:05-05:00");
  }
  {
    // A minus means east: 16:30:05 plus 5:30 gives 22:00:05, and the half hour checks the minutes
    // of the offset.
    ScopedTimeZone india("IST-5:30");
    EXPECT_EQ(FormatTime(kT, 3), "2026-12-21T22:00:05.123+05:30");
  }
}

TEST(FormatTextTest, KeyValueLine) {
  ScopedTimeZone utc("UTC0");
  const Fields fields = {
      {"logLevel", "debug"},  {"error", Error::New("open /x: permission denied")},
      {"attempts", 3},        {"ratio", 0.25},
      {"big", 1e21},          {"ok", true},
      {"ttl", Duration(60s)}, {"short", Duration(1500ns)},
      {"empty", ""},          {"plain", "a-b.c_d/e@f^g+h"},
      {"spaced", "a b"},      {"escape", "\x1b[31mred\nnext"},
      {"utf8", "caf\u00e9"},  {"quote", "say \"hi\""},
  };
  // Keys come out sorted, whatever order they were given in. 1e+21 and 1m0s stay bare because
  // their characters are all plain, while 1.5µs and café are quoted for their non-ASCII bytes.
  EXPECT_EQ(FormatText({kT, Level::kInfo, "Set log level.", &fields}),
            R"(time="2026-12-21T16:30:05Z" level=info msg="Set log level." attempts=3 )"
            R"(big=1e+21 empty= error="open /x: permission denied" escape="\x1b[31mred\nnext" )"
            R"(logLevel=debug ok=true plain=a-b.c_d/e@f^g+h quote="say \"hi\"" ratio=0.25 )"
            "short=\"1.5\u00b5s\" spaced=\"a b\" ttl=1m0s utf8=\"caf\u00e9\"\n");
}

TEST(FormatTextTest, EmptyMessageAndClashingFieldNames) {
  ScopedTimeZone utc("UTC0");
  const Fields fields = {
      {"msg", "forged"}, {"level", "panic"}, {"time", "x"}, {"a", "1"}, {"a", "2"}};
  // The empty message leaves msg out, the second a wins, and the clashing names reappear with the
  // prefix, after the real level.
  EXPECT_EQ(FormatText({kT, Level::kWarning, "", &fields}),
            R"(time="2026-12-21T16:30:05Z" level=warning a=2 fields.level=panic )"
            "fields.msg=forged fields.time=x\n");
}

TEST(FormatTerminalTest, ColouredLine) {
  const Fields fields = {{"port", 8080}, {"addr", "[::]:80"}};
  // 75 seconds before the entry, hence [0075]; the line holds no clock time, so no zone is set.
  const Time start = kT - 75s;
  // The message has 10 characters, so 34 blanks fill it to 44; the two more are the fixed
  // separator and the one that opens a field.
  EXPECT_EQ(FormatTerminal({kT, Level::kInfo, "Listening.", &fields}, start),
            "\x1b[36mINFO\x1b[0m[0075] Listening." + std::string(34, ' ') +
                "  \x1b[36maddr\x1b[0m=\"[::]:80\" \x1b[36mport\x1b[0m=8080\n");
  const Fields none;
  EXPECT_EQ(FormatTerminal({kT, Level::kWarning, "x\n", &none}, kT),
            "\x1b[33mWARN\x1b[0m[0000] x" + std::string(43, ' ') + " \n");
  // Control characters turn the message into quoted text. 35 characters cover 20 of head and 15 of
  // message, stopping before the padding.
  EXPECT_EQ(FormatTerminal({kT, Level::kError, "bad\x1b]0;t\a", &none}, kT).substr(0, 35),
            "\x1b[31mERRO\x1b[0m[0000] \"bad\\x1b]0;t\\a\"");
  EXPECT_EQ(FormatTerminal({kT, Level::kDebug, "", &none}, kT).substr(0, 13),
            "\x1b[37mDEBU\x1b[0m");
  // Padding counts characters, not bytes.
  const std::string line = FormatTerminal({kT, Level::kInfo, "\u00e9", &none}, kT);
  EXPECT_EQ(line, "\x1b[36mINFO\x1b[0m[0000] \u00e9" + std::string(43, ' ') + " \n");
}

TEST(FormatJSONTest, SortedObjectLine) {
  ScopedTimeZone utc("UTC0");
  // 18446744073709551615 is the largest uint64_t and would not fit the signed branch; the empty
  // Error must become null.
  const Fields fields = {{"error", Error::New("<boom> & co")},
                         {"ttl", Duration(60s)},
                         {"n", uint64_t{18446744073709551615u}},
                         {"f", 1.5},
                         {"none", Error()},
                         {"msg", "forged"}};
  Result<std::string> line = FormatJSON({kT, Level::kWarning, "Error closing logger.", &fields});
  ASSERT_TRUE(line.ok()) << line.error().Message();
  EXPECT_EQ(*line, R"({"error":"\u003cboom\u003e \u0026 co","f":1.5,"fields.msg":"forged",)"
                   R"("level":"warning","msg":"Error closing logger.","n":18446744073709551615,)"
                   R"("none":null,"time":"2026-12-21T16:30:05Z","ttl":60000000000})"
                   "\n");
  const Fields none;
  EXPECT_EQ(*FormatJSON({kT, Level::kInfo, "", &none}),
            "{\"level\":\"info\",\"msg\":\"\",\"time\":\"2026-12-21T16:30:05Z\"}\n");
  const Fields nan = {{"x", std::nan("")}};
  Result<std::string> bad = FormatJSON({kT, Level::kInfo, "m", &nan});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().Message(),
            "failed to marshal fields to JSON, json: unsupported value: NaN");
}

TEST(OutputTest, FileIsCreatedPrivateAndAppended) {
  TempDir dir;
  const std::string path = dir.path() + "/log";
  { std::ofstream(path) << "before\n"; }
  ::chmod(path.c_str(), 0644);
  Result<std::shared_ptr<Output>> out = Output::OpenFile(path);
  ASSERT_TRUE(out.ok()) << out.error().Message();
  // An Error converts to true when it holds one, so EXPECT_FALSE means the write succeeded.
  EXPECT_FALSE((*out)->Write("line\n"));
  EXPECT_EQ(ReadFile(path), "before\nline\n");

  const std::string fresh = dir.path() + "/fresh";
  Result<std::shared_ptr<Output>> created = Output::OpenFile(fresh);
  ASSERT_TRUE(created.ok());
  struct stat st;
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE((*created)->IsTerminal());

  EXPECT_FALSE((*out)->Close());
  // A closed output reports an error instead of writing, and the file stays as it was.
  EXPECT_EQ((*out)->Write("late\n").Message(), "write " + path + ": file already closed");
  EXPECT_EQ(ReadFile(path), "before\nline\n");

  Result<std::shared_ptr<Output>> missing = Output::OpenFile(dir.path() + "/no/such");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().Message(),
            "open " + dir.path() + "/no/such: no such file or directory");
  EXPECT_FALSE(Output::Stderr()->Close()) << "standard streams are never closed";
  EXPECT_TRUE(Output::Stderr()->IsStandardStream());
}

TEST(LoggerTest, LevelFormatAndOutputApplyToLaterEntries) {
  TempDir dir;
  Logger logger;
  EXPECT_EQ(logger.GetLevel(), Level::kInfo);
  EXPECT_EQ(logger.GetFormat(), Format::kText);
  EXPECT_EQ(logger.GetOutput(), Output::Stderr());
  auto out = Output::OpenFile(dir.path() + "/a");
  ASSERT_TRUE(out.ok());
  logger.SetOutput(*out);
  // Debug is 5 and the default level info is 4, so this one is dropped.
  logger.Debug("hidden");
  logger.Info("shown", {{"k", "v"}});
  logger.SetLevel(Level::kDebug);
  logger.Debug("now shown");
  logger.SetFormat(Format::kJSON);
  logger.Warn("as json");
  logger.SetLevel(Level::kError);
  logger.Warn("hidden again");
  logger.Error("e");
  std::istringstream lines(ReadFile(dir.path() + "/a"));
  std::string l1, l2, l3, l4, rest;
  std::getline(lines, l1);
  std::getline(lines, l2);
  std::getline(lines, l3);
  std::getline(lines, l4);
  // Four lines are expected; a fifth read must find only the end of the file, which shows that the
  // hidden entries left nothing.
  std::getline(lines, rest);
  EXPECT_NE(l1.find(" level=info msg=shown k=v"), std::string::npos) << l1;
  EXPECT_NE(l2.find(" level=debug msg=\"now shown\""), std::string::npos) << l2;
  EXPECT_NE(l3.find(R"("level":"warning","msg":"as json")"), std::string::npos) << l3;
  EXPECT_NE(l4.find(R"("level":"error","msg":"e")"), std::string::npos) << l4;
  EXPECT_TRUE(rest.empty() && lines.eof());
}

TEST(LoggerTest, ConcurrentEntriesStayWholeLines) {
  TempDir dir;
  Logger logger;
  auto out = Output::OpenFile(dir.path() + "/c");
  ASSERT_TRUE(out.ok());
  logger.SetOutput(*out);
  constexpr int kThreads = 8, kPerThread = 500;
  const std::string payload(300, 'x');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is copied because the loop changes it while threads run; the captured references stay
    // valid until the join below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) logger.Info("entry", {{"t", t}, {"p", payload}});
    });
  }
  // Switching the output and format meanwhile must neither lose nor tear lines.
  auto second = Output::OpenFile(dir.path() + "/d");
  ASSERT_TRUE(second.ok());
  // Two separate calls, so an entry between them goes to the second file as text. The check below
  // therefore accepts either format in both files.
  logger.SetOutput(*second);
  logger.SetFormat(Format::kJSON);
  for (auto& t : threads) t.join();
  int count = 0;
  for (const char* name : {"/c", "/d"}) {
    std::istringstream lines(ReadFile(dir.path() + name));
    for (std::string line; std::getline(lines, line);) {
      ++count;
      // An unbroken run of 300 letters shows that no other entry cut into this line.
      ASSERT_NE(line.find(payload), std::string::npos) << line.substr(0, 80);
      ASSERT_TRUE(line.find("msg=entry") != std::string::npos ||
                  line.find(R"("msg":"entry")") != std::string::npos);
    }
  }
  EXPECT_EQ(count, kThreads * kPerThread);
}

TEST(LoggerTest, TerminalGetsColouredLinesAndFilesPlainOnes) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    GTEST_SKIP() << "no pseudo-terminals here";
  }
  auto tty = Output::OpenFile(::ptsname(master));
  ASSERT_TRUE(tty.ok()) << tty.error().Message();
  EXPECT_TRUE((*tty)->IsTerminal());
  Logger logger;
  logger.SetOutput(*tty);
  logger.SetStartTime(std::chrono::system_clock::now());
  logger.Warn("careful", {{"k", "v"}});
  char buf[256];
  const ssize_t n = ::read(master, buf, sizeof buf);
  ASSERT_GT(n, 0);
  // 20 characters of head plus the 7 of the message; the comparison stops before the padding and
  // the line end.
  EXPECT_EQ(std::string(buf, static_cast<size_t>(n)).substr(0, 27),
            "\x1b[33mWARN\x1b[0m[0000] careful");

  TempDir dir;
  auto file = Output::OpenFile(dir.path() + "/plain");
  ASSERT_TRUE(file.ok());
  // SetOutput clears the remembered terminal answer; otherwise the file would receive a line that
  // begins with a colour code instead of time=.
  logger.SetOutput(*file);
  logger.Warn("careful");
  EXPECT_EQ(ReadFile(dir.path() + "/plain").substr(0, 5), "time=");
  ::close(master);
}

}  // namespace
}  // namespace vorund::logging
