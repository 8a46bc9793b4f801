#include "configpoll/poller.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "logging/log_capture_for_test.h"
#include "logging/test_util.h"
#include "pb/config/defaults.h"

namespace vorund::configpoll {
namespace {

using namespace std::chrono_literals;

// Short enough that a wait of kInterval * 5, 100 ms, spans several ticks of the file poller.
constexpr auto kInterval = 20ms;

// A private directory for a test's files.
class TempDir : public logging::TempDir {
 public:
  std::string File(const std::string& name) const { return path() + "/" + name; }
};

// Replaces the file's content in one step, so that a poll never sees it half written.
void WriteFile(const std::string& path, const std::string& text) {
  // The temporary file lies beside the target, hence on the same file system, where a rename can
  // replace the target in one step.
  const std::string tmp = path + ".tmp";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the rename publishes it.
  std::ofstream(tmp) << text;
  std::filesystem::rename(tmp, path);
}

// Defaults with a default origin, so that documents without origins pass the origin check.
Defaults TestDefaults() {
  Defaults d = pb::config::BuiltInDefaults();
  // For the origin check validateConfig asks only whether this URL is empty.
  d.set_originurl("http://127.0.0.1:9/graphql");
  return d;
}

// A poller with its two queues; the test takes accepted documents from `configs`.
struct Rig {
  // The stream default of -1 suits the file and environment sources, which do not read it; a stdin
  // test passes the read end of its Pipe.
  explicit Rig(Source src, std::string filename = "", int stream = -1,
               std::string env = "VORUND_CONFIG", int64_t max = 1048576,
               std::chrono::nanoseconds interval = kInterval)
      : configs(std::make_shared<ConfigQueue>(1)),
        raw(std::make_shared<ConfigQueue>(1)),
        poller(src, std::move(filename), stream, std::move(env), interval, max, TestDefaults(),
               configs, raw) {}

  // The level of the next accepted document's logging section, or "none" when nothing comes.
  std::string NextLevel(std::chrono::milliseconds wait = 2s) {
    // The default wait of 2s is an upper bound for documents that should come and returns as soon
    // as one does. Tests that expect nothing pass a shorter wait, because they sit through all of
    // it.
    platform::Received<ConfigPtr> got = configs->ReceiveFor(wait);
    if (got.status != platform::RecvStatus::kReceived) return "none";
    return (*got.value)->logging().level();
  }

  // The order of these members matters: both queues must be built before the poller, whose
  // initializer takes them, and they are destroyed after it. Each is made with size 1, which the
  // back-pressure test counts on.
  std::shared_ptr<ConfigQueue> configs;
  std::shared_ptr<ConfigQueue> raw;
  Poller poller;
};

// Doc("info") gives {"logging": {"level": "info"}}, 30 bytes. The level is pasted in without
// escaping, so it must not contain quotes or backslashes.
std::string Doc(const std::string& level) { return R"({"logging": {"level": ")" + level + "\"}}"; }

TEST(ConfigFrom, StrictReadingAndFileErrors) {
  TempDir dir;
  EXPECT_EQ(configFromJSONFile(dir.File("missing.json")).error().Message(),
            "open " + dir.File("missing.json") + ": no such file or directory");
  // A directory can be opened but not read, which reaches the "read" error instead of the "open"
  // one.
  std::filesystem::create_directory(dir.File("sub"));
  EXPECT_EQ(configFromJSONFile(dir.File("sub")).error().Message(),
            "read " + dir.File("sub") + ": is a directory");
  EXPECT_EQ(configFromJSONString("").error().Message(), "EOF");
  // The unknown key sits two levels down, so strictness is shown to reach nested messages; the
  // error names the innermost message type.
  EXPECT_EQ(configFromJSONString(R"({"frontends": [{"tls": {"x": 1}}]})").error().Message(),
            "unknown field \"x\" in zuv_vorund_config_proto.Config_Frontend_TLS");
  // A bare null counts as a document, unlike the empty text above.
  EXPECT_TRUE(configFromJSONString("null").ok());
}

// Each poller lives in its own block or loop pass, so it is gone before the next one starts. Read
// failures carry a prefix naming the source, while check failures come back with only the
// component's own text.
TEST(PollerStart, FirstDocumentErrorsAreReturnedUnchanged) {
  LogCapture log;
  TempDir dir;
  const std::string path = dir.File("vorund.json");
  {
    Rig rig(Source::kFile, path);
    EXPECT_EQ(rig.poller.Start().Message(),
              "read config from file failed: open " + path + ": no such file or directory");
  }
  WriteFile(path, R"({"apiKey": "k", "bogus": true})");
  {
    Rig rig(Source::kFile, path);
    EXPECT_EQ(rig.poller.Start().Message(),
              "read config from file failed: unknown field \"bogus\" in "
              "zuv_vorund_config_proto.Config");
  }
  WriteFile(path, Doc("verbose"));
  {
    Rig rig(Source::kFile, path);
    EXPECT_EQ(rig.poller.Start().Message(),
              "logging: invalid level: not a valid log level: \"verbose\"");
    // The level fails the check after a successful read, and the rejected document must not have
    // been queued.
    EXPECT_EQ(rig.configs->Len(), 0u);
  }
  // An unset variable and an empty one give the same error. The cast is needed because a braced
  // list of a plain nullptr and a string literal has no common element type to deduce.
  for (const char* value : {static_cast<const char*>(nullptr), ""}) {
    const std::string name = "VORUND_TEST_CONFIG_" + std::to_string(getpid());
    if (value == nullptr) {
      unsetenv(name.c_str());
    } else {
      setenv(name.c_str(), value, 1);
    }
    Rig rig(Source::kEnv, "", -1, name);
    EXPECT_EQ(rig.poller.Start().Message(), "environment variable '" + name + "' not set");
  }
  {
    const std::string name = "VORUND_TEST_CONFIG_" + std::to_string(getpid());
    setenv(name.c_str(), "{", 1);
    Rig rig(Source::kEnv, "", -1, name);
    // rfind with position 0 tests for a prefix, which leaves the parser's own wording after it
    // open.
    EXPECT_EQ(
        rig.poller.Start().Message().rfind("parse config from environment variable failed: ", 0),
        0u);
    unsetenv(name.c_str());
  }
  // Six reads, six debug lines: the line is written before the outcome is known, so failed reads
  // have one too. The exact comparison also shows that Start returns its errors without logging
  // them.
  EXPECT_EQ(log.Lines(),
            (std::vector<std::string>{
                "debug Reading config from file. filename=" + path,
                "debug Reading config from file. filename=" + path,
                "debug Reading config from file. filename=" + path,
                "debug Reading config from environment variable. variable=VORUND_TEST_CONFIG_" +
                    std::to_string(getpid()),
                "debug Reading config from environment variable. variable=VORUND_TEST_CONFIG_" +
                    std::to_string(getpid()),
                "debug Reading config from environment variable. variable=VORUND_TEST_CONFIG_" +
                    std::to_string(getpid()),
            }));
}

// Walks one file through unchanged, changed, unreadable, rejected and mended content while the
// periodic reader runs.
TEST(FilePoller, AppliesAChangeOnceAndDropsUnchangedAndInvalidDocuments) {
  LogCapture log;
  TempDir dir;
  const std::string path = dir.File("vorund.json");
  WriteFile(path, Doc("info"));
  Rig rig(Source::kFile, path);
  ASSERT_FALSE(rig.poller.Start());
  EXPECT_EQ(rig.NextLevel(), "info");
  // Unchanged: re-read at every tick, dropped without a line.
  EXPECT_EQ(rig.NextLevel(kInterval * 5), "none");

  WriteFile(path, Doc("debug"));
  EXPECT_EQ(rig.NextLevel(), "debug");
  EXPECT_EQ(rig.NextLevel(kInterval * 5), "none");

  // An empty list equals an absent one; an empty logging section differs from none.
  WriteFile(path, R"({"logging": {"level": "debug"}, "frontends": []})");
  EXPECT_EQ(rig.NextLevel(kInterval * 5), "none");

  WriteFile(path, "{");
  // Two lines are the debug line of Start and at least one read error, so the broken file has been
  // seen before it is replaced.
  ASSERT_TRUE(log.Wait(2).size() >= 2);
  WriteFile(path, Doc("verbose"));
  // Waits up to 200 * 5 ms, one second, until the latest line is the rejection. Going on sooner
  // could replace the document before any tick has read it.
  for (int i = 0; i < 200; ++i) {
    const std::vector<std::string> lines = log.Lines();
    if (!lines.empty() && lines.back().rfind("warning Invalid config.", 0) == 0) break;
    std::this_thread::sleep_for(5ms);
  }
  // Mended: the document differs from the last accepted one and goes through.
  WriteFile(path, Doc("warn"));
  EXPECT_EQ(rig.NextLevel(), "warn");
  rig.poller.Stop();

  const std::vector<std::string> lines = log.Lines();
  ASSERT_GE(lines.size(), 3u);
  // Only the first read has a debug line; polled reads have none.
  EXPECT_EQ(lines[0], "debug Reading config from file. filename=" + path);
  // Counted rather than compared as a whole list, since the number of ticks that meet each bad
  // file depends on timing.
  size_t read_errors = 0, invalid = 0;
  for (size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].rfind("error Error reading config file. error=", 0) == 0) {
      EXPECT_NE(lines[i].find(" filename=" + path), std::string::npos) << lines[i];
      // A polled read logs the bare cause; the prefix belongs to the errors that Start and Poll
      // return.
      EXPECT_EQ(lines[i].find("read config from file failed"), std::string::npos) << lines[i];
      ++read_errors;
    } else {
      EXPECT_EQ(lines[i],
                "warning Invalid config. error=logging: invalid level: not a valid log level: "
                "\"verbose\"");
      ++invalid;
    }
  }
  // At every tick while the file stays bad.
  EXPECT_GE(read_errors, 1u);
  EXPECT_GE(invalid, 1u);
}

TEST(FilePoller, HangUpReadsAtOnceAndTheFilterDropsAnUnchangedFile) {
  LogCapture log;
  TempDir dir;
  const std::string path = dir.File("vorund.json");
  WriteFile(path, Doc("info"));
  // An interval long enough that only Poll reads.
  Rig rig(Source::kFile, path, -1, "VORUND_CONFIG", 1048576, std::chrono::hours(1));
  ASSERT_FALSE(rig.poller.Start());
  EXPECT_EQ(rig.NextLevel(), "info");
  // Poll succeeds although nothing new comes out: the comparison with the last accepted document
  // happens later, in the filter.
  EXPECT_FALSE(rig.poller.Poll());
  EXPECT_EQ(rig.NextLevel(100ms), "none");
  WriteFile(path, Doc("error"));
  EXPECT_FALSE(rig.poller.Poll());
  EXPECT_EQ(rig.NextLevel(), "error");
  std::filesystem::remove(path);
  EXPECT_EQ(rig.poller.Poll().Message(),
            "read config from file failed: open " + path + ": no such file or directory");
  // One read by Start and three by Poll, the failed one included. Unlike the periodic reads, those
  // of Poll have a debug line.
  EXPECT_EQ(log.Lines(),
            std::vector<std::string>(4, "debug Reading config from file. filename=" + path));
}

TEST(FilePoller, ZeroIntervalTurnsPeriodicReadingOff) {
  TempDir dir;
  const std::string path = dir.File("vorund.json");
  WriteFile(path, Doc("info"));
  Rig rig(Source::kFile, path, -1, "VORUND_CONFIG", 1048576, std::chrono::nanoseconds(0));
  ASSERT_FALSE(rig.poller.Start());
  EXPECT_EQ(rig.NextLevel(), "info");
  WriteFile(path, Doc("debug"));
  // Five times the usual interval passes without the change being noticed; the Poll that follows
  // picks it up.
  EXPECT_EQ(rig.NextLevel(100ms), "none");
  EXPECT_FALSE(rig.poller.Poll());
  EXPECT_EQ(rig.NextLevel(), "debug");
}

// The largest int64_t count of nanoseconds is about 292 years. Added to the current time it would
// overflow, and a deadline wrapped into the past would make the poller read without pause.
TEST(FilePoller, LongestIntervalWaitsInsteadOfWrappingAround) {
  LogCapture log;
  TempDir dir;
  const std::string path = dir.File("vorund.json");
  WriteFile(path, Doc("info"));
  // The longest duration the option takes: the first tick lies beyond the clock's range.
  Rig rig(Source::kFile, path, -1, "VORUND_CONFIG", 1048576,
          std::chrono::nanoseconds(std::numeric_limits<int64_t>::max()));
  ASSERT_FALSE(rig.poller.Start());
  EXPECT_EQ(rig.NextLevel(), "info");
  // A file that does not read would be reported at every tick.
  WriteFile(path, "{");
  EXPECT_EQ(rig.NextLevel(200ms), "none");
  EXPECT_EQ(log.Lines(),
            std::vector<std::string>{"debug Reading config from file. filename=" + path});
}

// Stands in for standard input. The texts written are small enough for the pipe to hold them, so a
// test can write before anyone reads.
class Pipe {
 public:
  Pipe() { EXPECT_EQ(pipe(fds_), 0); }
  ~Pipe() {
    CloseWriter();
    close(fds_[0]);
  }
  int reader() const { return fds_[0]; }
  void Write(const std::string& text) {
    EXPECT_EQ(write(fds_[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  void CloseWriter() {
    // Marking the end as closed makes a second call harmless: the destructor calls this again, and
    // closing the same number twice could hit a descriptor opened since.
    if (fds_[1] >= 0) close(fds_[1]);
    fds_[1] = -1;
  }

 private:
  int fds_[2];
};

TEST(StdinPoller, OneDocumentPerLine) {
  LogCapture log;
  Pipe in;
  // The first read may take more than one line; the reader task goes on from there.
  in.Write(Doc("info") + "\n" + Doc("info") + "\r\n\n" + Doc("debug") + "\n{\"x\":1}\n");
  Rig rig(Source::kStdin, "", in.reader(), "VORUND_CONFIG", 64);
  // Start consumes the first line. The second repeats it, with a carriage return before the
  // newline, and is dropped as unchanged; the empty line and the unknown key are logged by the
  // reader, which carries on after both.
  ASSERT_FALSE(rig.poller.Start());
  EXPECT_EQ(rig.NextLevel(), "info");
  EXPECT_EQ(rig.NextLevel(), "debug");
  EXPECT_EQ(rig.poller.Poll().Message(),
            "reloading is not supported with STDIN, just write the new config to STDIN");
  in.Write(Doc("warn") + "\n");
  EXPECT_EQ(rig.NextLevel(), "warn");
  // A line that does not fit ends the reader for good.
  in.Write(std::string(64, ' ') + "\n" + Doc("error") + "\n");
  // The fourth line is the reader's last message, so waiting for it, at most two seconds, shows
  // that the reader has met the long line. The valid document behind that line must then not
  // arrive.
  for (int i = 0; i < 400 && log.Lines().size() < 4; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(rig.NextLevel(100ms), "none");
  in.CloseWriter();
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                             "debug Reading config from stdin.",
                             "error Error reading config from stdin. error=EOF",
                             "error Error reading config from stdin. error=unknown field \"x\" in "
                             "zuv_vorund_config_proto.Config",
                             "error Error reading stdin. error=token too long",
                         }));
}

TEST(StdinPoller, FirstLineErrors) {
  LogCapture log;
  struct Case {
    std::string input;
    int64_t max;
    std::string error;
  };
  // The newline counts towards the limit: "{}" with its newline is 3 bytes, so it passes with a
  // limit of 3 and fails with 2. An empty error text means that Start succeeds.
  const std::vector<Case> cases = {
      {"", 100, "read config from stdin failed"},
      {"\n", 100, "parse config from stdin failed: EOF"},
      {"{\"nope\":1}\n", 100,
       "parse config from stdin failed: unknown field \"nope\" in zuv_vorund_config_proto.Config"},
      {"{}\n", 2, "read config from stdin failed: token too long"},
      {"{}\n", 3, ""},
      {"{}\n", 0, "read config from stdin failed: token too long"},
  };
  for (const Case& c : cases) {
    Pipe in;
    in.Write(c.input);
    // Closing the writer first lets a read of the empty input end instead of blocking, and lets
    // the poller's destructor, which waits for the reader, return.
    in.CloseWriter();
    Rig rig(Source::kStdin, "", in.reader(), "VORUND_CONFIG", c.max);
    EXPECT_EQ(rig.poller.Start().Message(), c.error) << c.input;
  }
  // The end of input later ends only the reader, silently.
  Pipe in;
  in.Write("{}\n");
  in.CloseWriter();
  Rig rig(Source::kStdin, "", in.reader(), "VORUND_CONFIG", 100);
  EXPECT_FALSE(rig.poller.Start());
  std::this_thread::sleep_for(50ms);
  // Six cases and the last poller give one debug line each; reaching the end of input adds none.
  EXPECT_EQ(log.Lines(), std::vector<std::string>(7, "debug Reading config from stdin."));
}

TEST(EnvSource, ReadOnceAndAHangUpAppliesNothing) {
  LogCapture log;
  const std::string name = "VORUND_TEST_ENV_" + std::to_string(getpid());
  setenv(name.c_str(), Doc("debug").c_str(), 1);
  Rig rig(Source::kEnv, "", -1, name);
  ASSERT_FALSE(rig.poller.Start());
  EXPECT_EQ(rig.NextLevel(), "debug");
  setenv(name.c_str(), Doc("error").c_str(), 1);
  // The variable now holds a different valid document, yet none of the three reads puts it on
  // either queue.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(rig.poller.Poll());
  EXPECT_EQ(rig.NextLevel(100ms), "none");
  EXPECT_EQ(rig.raw->Len(), 0u);
  setenv(name.c_str(), "{", 1);
  EXPECT_EQ(rig.poller.Poll().Message().rfind("parse config from environment variable failed", 0),
            0u);
  unsetenv(name.c_str());
  // One line from Start, three from the successful polls and one from the failing poll.
  EXPECT_EQ(log.Lines().size(), 5u);
}

// With two queues of size 1 there is room for four documents: "info" in Configs, "debug" held by
// the filter, "warn" in rawConfigs and "error" held by the blocked Poll. Each take moves the line
// up by one, so all four must come out in order.
TEST(ConfigFilter, BackPressureLosesNoCandidate) {
  TempDir dir;
  const std::string path = dir.File("vorund.json");
  WriteFile(path, Doc("info"));
  Rig rig(Source::kFile, path, -1, "VORUND_CONFIG", 1048576, std::chrono::hours(1));
  ASSERT_FALSE(rig.poller.Start());
  // Nobody takes from Configs yet: the first document is there, the filter waits with the
  // next one, and the poll after it waits on the candidate queue.
  WriteFile(path, Doc("debug"));
  ASSERT_FALSE(rig.poller.Poll());
  WriteFile(path, Doc("warn"));
  ASSERT_FALSE(rig.poller.Poll());
  WriteFile(path, Doc("error"));
  // This Poll blocks until the main thread takes a document, so it needs a thread of its own. From
  // here on only EXPECT is used: an ASSERT returning early would destroy a joinable thread and
  // terminate the process.
  std::thread late([&] { EXPECT_FALSE(rig.poller.Poll()); });
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(rig.NextLevel(), "info");
  EXPECT_EQ(rig.NextLevel(), "debug");
  EXPECT_EQ(rig.NextLevel(), "warn");
  EXPECT_EQ(rig.NextLevel(), "error");
  late.join();
}

}  // namespace
}  // namespace vorund::configpoll
