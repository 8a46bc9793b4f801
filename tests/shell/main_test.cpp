// Runs the built program (and the listening-report probe) as a child process, the way an
// operator or a wrapper program starts it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "build_info.h"
#include "licenses/license.h"
#include "logging/test_util.h"

// Checks the program from outside: the tests start it as a child, wait for text on its output,
// send signals or edit its configuration, and compare output and exit status. ChildSetup says what
// the child is given, and Child spawns it, gathers both streams into strings and reaps it. Output
// is read only inside ReadUntil and the two waits built on it, so the strings hold what had
// arrived by the last such call. A typical test waits for the start line, acts, waits for the
// effect, sends a terminating signal and expects status 1 from Wait.
extern char** environ;

namespace vorund {
namespace {

// The smallest document these tests apply: reporting off, so that nothing is sent anywhere.
constexpr const char* kQuiet = R"({"reporting": {"disabled": true}})";

using namespace std::chrono_literals;

// VORUND_BINARY_DIR in the environment wins over the directory compiled in, so the same test
// binary can run programs that lie elsewhere.
std::string BinaryDir() {
  const char* dir = std::getenv("VORUND_BINARY_DIR");
  return dir != nullptr ? dir : VORUND_BINARY_DIR;
}

// Gives "" for a file that cannot be opened. The log file test relies on this while it polls for a
// file that may not be there yet; a missing golden file shows up as a failed comparison.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Golden(const std::string& name) {
  return ReadFile(std::string(VORUND_SOURCE_DIR) + "/testdata/" + name);
}

// How a child is started beyond its arguments.
struct ChildSetup {
  int extra_fd = -1;             // handed over as descriptor 3 (the wrapper's pipe)
  bool stdin_pipe = false;       // standard input from a pipe the test writes to (else /dev/null)
  int stderr_fd = -1;            // standard error on this descriptor instead of a pipe
  std::vector<std::string> env;  // NAME=value added to the environment (VORUND_CONFIG removed)
};

// Lets the constructor that takes a bare descriptor build its setup inside the initializer list.
ChildSetup WithExtraFd(int fd) {
  ChildSetup setup;
  setup.extra_fd = fd;
  return setup;
}

constexpr const char* kTestDefaults =
    R"({"graphqlPaths": ["/graphql"], "frontendHost": "127.0.0.1",)"
    R"( "originUrl": "http://127.0.0.1:9/graphql"})";

// A child process with its standard output and error read through pipes.
class Child {
 public:
  Child(const std::string& program, std::vector<std::string> args, int extra_fd = -1)
      : Child(program, std::move(args), WithExtraFd(extra_fd)) {}
  // Spawns BinaryDir()/program with the descriptors, arguments and environment that `setup` asks
  // for, and keeps only the parent's ends of the pipes. A failed spawn is recorded as a test
  // failure and leaves the object usable, with streams that end at once.
  Child(const std::string& program, std::vector<std::string> args, const ChildSetup& setup) {
    int out[2], err[2], in[2] = {-1, -1};
    // Close-on-exec keeps the pipe ends themselves out of the child. The copies that dup2 makes at
    // 0, 1, 2 and 3 do not carry the flag, so those are what the program inherits.
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
    if (setup.stdin_pipe) {
      EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (setup.stdin_pipe) {
      posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    } else {
      posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // With stderr_fd set, nobody writes to the err pipe, so err() stays empty and the test must
    // read the other end of its own descriptor.
    posix_spawn_file_actions_adddup2(&actions, setup.stderr_fd >= 0 ? setup.stderr_fd : err[1], 2);
    if (setup.extra_fd >= 0) posix_spawn_file_actions_adddup2(&actions, setup.extra_fd, 3);
    // A program that starts needs an origin and listens on a front end: unless the test gives
    // its own -defaults, a default origin that is never called and a loopback front end on a
    // port of the system's choosing.
    if (program == "vorund" && std::none_of(args.begin(), args.end(), [](const std::string& a) {
          return a.rfind("-defaults", 0) == 0 || a.rfind("--defaults", 0) == 0;
        })) {
      // The defaults go in front because options after the first plain argument are not parsed, as
      // the "ignored", "-x" case of the version test shows.
      args.insert(args.begin(), {"-defaults", kTestDefaults});
    }
    // argv[0] as a shell would give it for a program found on the path.
    std::vector<char*> argv;
    // For a name without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole name is
    // kept.
    args.insert(args.begin(), program.substr(program.rfind('/') + 1));
    // argv points into the strings of args, so args must not be changed from here until the spawn.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text;
    // A VORUND_CONFIG set in the shell that runs the tests would otherwise decide the -config=env
    // cases. The comparison includes the "=", so variables that merely begin with that name pass
    // through.
    for (char** e = environ; *e != nullptr; ++e) {
      if (std::string_view(*e).rfind("VORUND_CONFIG=", 0) != 0) env_text.emplace_back(*e);
    }
    for (const std::string& e : setup.env) env_text.push_back(e);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string path = BinaryDir() + "/" + program;
    EXPECT_EQ(posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), envp.data()), 0)
        << path;
    posix_spawn_file_actions_destroy(&actions);
    // The child must hold the last write ends: while the parent kept its own open, the pipes would
    // not report a hang-up when the child ends, and ReadUntil could not tell that the output is
    // complete.
    close(out[1]);
    close(err[1]);
    out_fd_ = out[0];
    err_fd_ = err[0];
    if (setup.stdin_pipe) {
      close(in[0]);
      in_fd_ = in[1];
    }
  }
  ~Child() {
    // Once Wait has reaped the child, its pid may belong to another process, so it must not be
    // signalled any more. A child that was not waited for, as after a failed ASSERT, is killed and
    // reaped here.
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(out_fd_);
    close(err_fd_);
    CloseStdin();
  }

  // Writes to the child's standard input (ChildSetup::stdin_pipe).
  void WriteStdin(const std::string& text) {
    // Needs ChildSetup::stdin_pipe; without it in_fd_ is -1, the write fails and the check reports
    // it.
    EXPECT_EQ(write(in_fd_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  void CloseStdin() {
    if (in_fd_ >= 0) close(in_fd_);
    // The reset makes a second call harmless, which matters because the destructor calls this
    // again after a test has.
    in_fd_ = -1;
  }

  // Reads what is there until `done` holds or the time is up.
  bool ReadUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    // The result is false when the time runs out, and also earlier if both streams end without
    // `done` holding. A predicate that never holds turns the call into a plain drain for the
    // length of `limit`, which several tests use to give an unwanted line time to appear.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      pollfd p[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
      // Waiting in slices of 50 ms brings the loop back to the deadline check even when the child
      // stays silent.
      if (poll(p, 2, 50) <= 0) continue;
      char buf[4096];
      bool any = false;
      for (int i = 0; i < 2; ++i) {
        // A hang-up can come with data still in the pipe, so it is read like ordinary input until
        // read returns 0.
        if (!(p[i].revents & (POLLIN | POLLHUP))) continue;
        const ssize_t n = read(p[i].fd, buf, sizeof buf);
        if (n > 0) {
          (i == 0 ? out_ : err_).append(buf, static_cast<size_t>(n));
          any = true;
        }
      }
      // Both writers are gone and nothing was left to read, so no later pass could change the
      // answer.
      if (!any && (p[0].revents & POLLHUP) && (p[1].revents & POLLHUP)) return done();
    }
    return true;
  }
  // Searches everything received since the start, so text that was already seen matches at once.
  // To wait for a further occurrence, use ReadUntil with Count.
  bool WaitForStderr(const std::string& text) {
    return ReadUntil([&] { return err_.find(text) != std::string::npos; });
  }
  // Collects all output and the exit status; -1 if it did not end in time.
  int Wait(std::chrono::milliseconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
      // Reading goes on between the looks at the process: a child blocked on a full pipe would not
      // end, and waitpid alone would then run into the limit.
      ReadUntil([] { return false; }, 20ms);
      const pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) break;
      // status_ stays empty on this path, so the destructor still kills and reaps the child.
      if (std::chrono::steady_clock::now() > deadline) return -1;
    }
    // Picks up what the child wrote between the last read and its end.
    ReadUntil([] { return false; }, 50ms);
    status_ = status;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // Follows the shell's convention: death by SIGTERM (15) gives 143. A test that expects 1 after
    // SIGTERM therefore also checks that the program caught the signal and exited by itself.
    return 128 + WTERMSIG(status);
  }
  void Signal(int sig) { kill(pid_, sig); }
  pid_t pid() const { return pid_; }

  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1, err_fd_ = -1, in_fd_ = -1;
  std::string out_, err_;
  // The raw waitpid status, set once the child has been reaped; until then pid_ is still ours to
  // signal.
  std::optional<int> status_;
};

// A private directory for a test's files, removed at the end.
class TempDir : public logging::TempDir {
 public:
  std::string Path(const std::string& name) const { return path() + "/" + name; }
  // Replaces the file's content in one step, so that a poll never reads it half written.
  std::string Write(const std::string& name, const std::string& text) const {
    const std::string file = Path(name);
    // The stream is a temporary, closed at the end of this statement, so the text is complete in
    // the file before the rename. Both names lie in the same directory, which lets the rename
    // replace the old file atomically.
    std::ofstream(file + ".tmp") << text;
    std::filesystem::rename(file + ".tmp", file);
    return file;
  }
};

// Moves on by one character after a match, so overlapping matches count: "\n\n" is found twice in
// "\n\n\n". `part` must not be empty.
size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

const std::string kVersionLine = std::string("vorund-proxy 1.1.2-dev (from ") + kBuild + ")\n";

// No case names a configuration, yet each must end with 0 and nothing on standard error: these
// options are answered without one.
TEST(Vorund, VersionAndLicense) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const std::string license = std::string(licenses::Text()) + "\n";
  // In the last case 1h2m3.5s is 3723.5 seconds and 0x400 is 1024. The option -config-reload-file
  // appears twice there, which is accepted, and "-x" after the plain word "ignored" is not
  // reported as an unknown option.
  const std::vector<Case> cases = {
      {{"-version"}, kVersionLine},
      {{"--version=true"}, kVersionLine},
      {{"-license"}, license},
      // -version wins over -license wherever they stand.
      {{"-license", "-version"}, kVersionLine},
      {{"-version", "-license"}, kVersionLine},
      {{"-version=false", "-license"}, license},
      // Durations and integers of every accepted form, and arguments after the options.
      {{"-config-reload-file=1h2m3.5s", "-finalize-interval", "250ms", "-config-stdin-max-size",
        "0x400", "-config-reload-file=-1.5\xC2\xB5s", "-version", "ignored", "-x"},
       kVersionLine},
  };
  for (const Case& c : cases) {
    Child child("vorund", c.args);
    EXPECT_EQ(child.Wait(), 0) << c.args[0];
    EXPECT_EQ(child.out(), c.out) << c.args[0];
    EXPECT_EQ(child.err(), "");
  }
  // The comparisons above would also hold for an empty licence text, so its content is checked
  // once.
  EXPECT_NE(license.find("Mozilla"), std::string::npos);
}

TEST(Vorund, HelpPrintsTheOptionListAndEndsWithStatus2) {
  for (const char* arg : {"-h", "-help", "--help", "--h"}) {
    // Help ends the parsing where it stands. If the trailing -version were still read, its line
    // would appear on standard output, which must stay empty.
    Child child("vorund", {"-version=false", arg, "-version"});
    EXPECT_EQ(child.Wait(), 2) << arg;
    EXPECT_EQ(child.err(), Golden("usage.golden")) << arg;
    EXPECT_EQ(child.out(), "");
  }
}

TEST(Vorund, BadCommandLinesEndWithStatus2) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The messages tell syntax from range: "1e6" is no integer form and "5" has no unit, so both are
  // parse errors, while 9223372036854775808 is well formed but one more than a signed 64-bit
  // integer holds. An unknown --no-such=1 is reported with a single dash and without its value.
  const std::vector<Case> cases = {
      {{"-x"}, "flag provided but not defined: -x"},
      {{"--no-such=1"}, "flag provided but not defined: -no-such"},
      {{"-listening-reporter-fd=abc"},
       "invalid value \"abc\" for flag -listening-reporter-fd: parse error"},
      {{"-config-stdin-max-size", "1e6"},
       "invalid value \"1e6\" for flag -config-stdin-max-size: parse error"},
      {{"-listening-reporter-fd=9223372036854775808"},
       "invalid value \"9223372036854775808\" for flag -listening-reporter-fd: value out of "
       "range"},
      {{"-config-reload-file", "5"},
       "invalid value \"5\" for flag -config-reload-file: parse error"},
      {{"-finalize-interval=1d"}, "invalid value \"1d\" for flag -finalize-interval: parse error"},
      {{"-config"}, "flag needs an argument: -config"},
      {{"-version=maybe"}, "invalid boolean value \"maybe\" for -version: parse error"},
      {{"-license="}, "invalid boolean value \"\" for -license: parse error"},
      {{"---version"}, "bad flag syntax: ---version"},
  };
  for (const Case& c : cases) {
    Child child("vorund", c.args);
    EXPECT_EQ(child.Wait(), 2) << c.message;
    EXPECT_EQ(child.err(), c.message + "\n" + Golden("usage.golden"));
    EXPECT_EQ(child.out(), "");
  }
  // The finalize interval must be positive.
  for (const char* interval : {"0s", "-1s"}) {
    Child child("vorund", {std::string("-finalize-interval=") + interval});
    EXPECT_EQ(child.Wait(), 2) << interval;
    // Both values parse as durations and are refused by a separate check, so the message comes
    // alone, without the option list that follows a parsing error.
    EXPECT_EQ(child.err(), "invalid value \"" + std::string(interval) +
                               "\" for flag -finalize-interval: must be positive\n");
  }
}

TEST(Vorund, InvalidListeningReporterDescriptorEndsWithStatus78) {
  // Nothing is handed over at 987, so the number parses but names no open descriptor; the program
  // has to notice this before it logs that it started.
  Child child("vorund", {"-listening-reporter-fd", "987"});
  EXPECT_EQ(child.Wait(), 78);
  EXPECT_NE(child.err().find("level=error msg=\"Error loading configuration.\" "
                             "error=\"-listening-reporter-fd (987) is not a valid file "
                             "descriptor\"\n"),
            std::string::npos)
      << child.err();
  EXPECT_EQ(child.err().find("Vorund proxy started."), std::string::npos);
}

TEST(Vorund, StartsWithAnInheritedPipeAndEndsWithStatus1OnTerminate) {
  int p[2];
  ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
  TempDir dir;
  const std::string config = dir.Write("vorund.json", kQuiet);
  Child child("vorund", {"-config", config, "-listening-reporter-fd=3"}, p[1]);
  // The child now holds the only write end. With this copy left open, the read loop at the end of
  // the test would never see end of file.
  close(p[1]);
  ASSERT_TRUE(child.WaitForStderr("Vorund proxy started.")) << child.err();
  EXPECT_NE(child.err().find("level=info msg=\"Vorund proxy started.\" build=\"" +
                             std::string(kBuild) + "\" version=1.1.2-dev\n"),
            std::string::npos)
      << child.err();
  // The report is written by a thread of its own: wait for it before ending the process.
  std::string report;
  char buf[256];
  pollfd readable{p[0], POLLIN, 0};
  // Fails after 10 seconds without a report instead of blocking in read. The poll only looks; the
  // bytes stay in the pipe for the loop below.
  ASSERT_EQ(poll(&readable, 1, 10000), 1);
  child.Signal(SIGTERM);
  EXPECT_EQ(child.Wait(), 1);
  // The default front end reported where it listens; the pipe ends with the process.
  for (ssize_t n; (n = read(p[0], buf, sizeof buf)) > 0;) report.append(buf, n);
  // Only the front of the object is compared because the system picks the port.
  EXPECT_EQ(report.rfind(R"({"ip":"127.0.0.1","port":)", 0), 0u) << report;
  close(p[0]);
}

// The line of /proc/<pid>/<file> that starts with `key`, or "".
std::string ProcLine(pid_t pid, const std::string& file, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
  std::string line;
  while (std::getline(in, line)) {
    // rfind with position 0 can match only at the start of the line, which makes it a prefix test.
    if (line.rfind(key, 0) == 0) return line;
  }
  return "";
}

TEST(Vorund, RaisesItsOpenFileLimitAndRunsWorkersAndAFixedFewThreads) {
  TempDir dir;
  const std::string config = dir.Write("vorund.json", kQuiet);
  ChildSetup setup;
  setup.env = {"VORUND_THREADS=3"};
  // The child starts with a soft limit below the hard one (limits are inherited).
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  // The hard limit must lie above the 256 set below, or the child would have nothing to raise.
  ASSERT_GT(saved.rlim_max, 256u);
  struct rlimit low = saved;
  low.rlim_cur = 256;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  Child child("vorund", {"-config", config}, setup);
  // Limits are copied when the child is spawned, so the test process gets its own back at once and
  // the child keeps the low one.
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  ASSERT_TRUE(child.WaitForStderr("Vorund proxy started.")) << child.err();
  // "Max open files            1048576              1048576              files"
  std::istringstream limits(ProcLine(child.pid(), "limits", "Max open files"));
  std::string max, open, files, soft, hard;
  // Extraction splits at blanks: "Max", "open" and "files" take the label, and the next two words
  // are the soft and hard limits.
  limits >> max >> open >> files >> soft >> hard;
  EXPECT_EQ(soft, hard);
  EXPECT_EQ(soft, std::to_string(saved.rlim_max));
  std::string threads = ProcLine(child.pid(), "status", "Threads:");
  // An empty line here means the file or its entry was not found; substr(8) would then throw.
  // "Threads:" is 8 characters long, and stoi skips the tab before the number.
  ASSERT_FALSE(threads.empty());
  // Three workers, the main, signal, configuration and apply threads, and a few of the
  // libraries' own: never a thread per connection or per request.
  EXPECT_LE(std::stoi(threads.substr(8)), 12) << threads;
  child.Signal(SIGTERM);
  EXPECT_EQ(child.Wait(), 1);
}

TEST(Vorund, HangUpAndQuitKeepItRunningInterruptEndsIt) {
  TempDir dir;
  Child child("vorund", {"-config=" + dir.Write("vorund.json", kQuiet)});
  ASSERT_TRUE(child.WaitForStderr("Vorund proxy started.")) << child.err();
  child.Signal(SIGHUP);
  child.Signal(SIGQUIT);
  // The dump arrives in pieces, so finding the signal task's heading is not enough: the text must
  // also contain two blank lines in a row and end in a newline before the checks below look at it.
  ASSERT_TRUE(child.ReadUntil([&] {
    return child.out().find("\"vorund-signals\":\n") != std::string::npos &&
           child.out().size() > 1 && child.out().back() == '\n' &&
           child.out().find("\n\n\n") != std::string::npos;
  })) << child.out();
  // Every thread is there, the signal task with its demangled frames.
  EXPECT_EQ(child.out().rfind("thread ", 0), 0u) << child.out();
  EXPECT_NE(child.out().find("\"vorund-sigfwd\":"), std::string::npos) << child.out();
#ifndef __SANITIZE_THREAD__
  // (ThreadSanitizer holds signals back from threads blocked in a system call.)
  EXPECT_NE(child.out().find("\"vorund-sigfwd\":\n    "), std::string::npos) << child.out();
#endif
  EXPECT_NE(child.out().find("vorund::RunSignalTask"), std::string::npos) << child.out();
  // Still running: a second quit prints again.
  const size_t first = child.out().size();
  child.Signal(SIGQUIT);
  // Growth by more than 100 bytes shows that another dump is being written, not just the tail of
  // the first one.
  ASSERT_TRUE(child.ReadUntil([&] { return child.out().size() > first + 100; }));
  child.Signal(SIGINT);
  // Status 1 and not 130 (128 + 2), so the interrupt was handled and did not kill the process.
  EXPECT_EQ(child.Wait(), 1);
}

// Short enough that a test sees several polls within a fraction of a second.
constexpr const char* kFastPolls = "-config-reload-file=50ms";

// Documents made here differ in the level alone, so each change of level that is applied can be
// followed by its "Set log level." line. The level goes in unescaped.
std::string Level(const std::string& level) {
  return R"({"reporting": {"disabled": true}, "logging": {"level": ")" + level + "\"}}";
}

TEST(Vorund, FirstDocumentFailuresEndWithStatus78BeforeAnythingStarts) {
  TempDir dir;
  struct Case {
    std::vector<std::string> args;
    ChildSetup setup;
    std::string error;  // as the text format writes the error field
  };
  const std::string missing = dir.Path("missing.json");
  // Some cases turn on small differences. VORUND_CONFIG set to nothing counts as not set. Standard
  // input is /dev/null, so -config=stdin meets end of file at once and its error names no cause,
  // while a maximum size of 0 is "token too long" even for that empty input. A log file that
  // cannot be opened fails the start just like a document that does not parse.
  const std::vector<Case> cases = {
      {{"-config", dir.Write("unknown.json", R"({"frontends": [], "bogus": 1})")},
       {},
       R"(error="read config from file failed: unknown field \"bogus\" in )"
       R"(zuv_vorund_config_proto.Config")"},
      {{"-config", missing},
       {},
       "error=\"read config from file failed: open " + missing + ": no such file or directory\""},
      {{"-config", dir.Write("level.json", Level("verbose"))},
       {},
       R"(error="logging: invalid level: not a valid log level: \"verbose\"")"},
      {{"-config", dir.Write("log.json", R"({"reporting": {"disabled": true}, "logging": {"destination": "/nonexistent/x.log"}})")},
       {},
       R"(error="open /nonexistent/x.log: no such file or directory")"},
      {{"-config=env"}, {}, R"(error="environment variable 'VORUND_CONFIG' not set")"},
      {{"-config=env"},
       {.extra_fd = -1, .stdin_pipe = false, .stderr_fd = -1, .env = {"VORUND_CONFIG="}},
       R"(error="environment variable 'VORUND_CONFIG' not set")"},
      {{"-config=env"},
       {.extra_fd = -1, .stdin_pipe = false, .stderr_fd = -1, .env = {"VORUND_CONFIG={\"x\":1}"}},
       R"(error="parse config from environment variable failed: unknown field \"x\" in )"
       R"(zuv_vorund_config_proto.Config")"},
      {{"-config=stdin"}, {}, R"(error="read config from stdin failed")"},
      {{"-config=stdin", "-config-stdin-max-size=0"},
       {},
       R"(error="read config from stdin failed: token too long")"},
      // In capitals it is a file name.
      {{"-config=STDIN"},
       {},
       R"(error="read config from file failed: open STDIN: no such file or directory")"},
  };
  for (const Case& c : cases) {
    int p[2];
    ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
    // The case is const, so the write end of this round's pipe goes into a copy.
    ChildSetup setup = c.setup;
    setup.extra_fd = p[1];
    std::vector<std::string> args = c.args;
    args.push_back("-listening-reporter-fd=3");
    Child child("vorund", args, setup);
    close(p[1]);
    EXPECT_EQ(child.Wait(), 78) << c.error;
    EXPECT_NE(
        child.err().find("level=error msg=\"Error loading configuration.\" " + c.error + "\n"),
        std::string::npos)
        << child.err();
    EXPECT_EQ(child.err().find("Vorund proxy started."), std::string::npos);
    // Nothing was reported to the wrapper.
    char buf[16];
    // A result of 0 is end of file with nothing before it. It needs both write ends gone: the
    // parent's is closed above and the child's went when it ended.
    EXPECT_EQ(read(p[0], buf, sizeof buf), 0);
    close(p[0]);
  }
}

TEST(Vorund, DefaultsAreMergedAndChecked) {
  TempDir dir;
  const std::string config = dir.Write("vorund.json", kQuiet);
  struct Case {
    std::string defaults;
    int status;  // 1: it started and was terminated
    std::string line;
  };
  // Each case brings its own -defaults, so Child adds none. A null graphqlPaths is accepted like a
  // missing one, while an empty array is refused.
  const std::vector<Case> cases = {
      {R"({"frontendHost": "127.0.0.1", "originUrl": "http://127.0.0.1:9/graphql"})", 1,
       "msg=\"Vorund proxy started.\""},
      {R"({"graphqlPaths": null, "frontendHost": "127.0.0.1",)"
       R"( "originUrl": "http://localhost:4000/graphql"})",
       1, "msg=\"Vorund proxy started.\""},
      {R"({"graphqlPaths": []})", 78,
       "level=error msg=\"graphqlPaths entry in -defaults must be a non-empty array\"\n"},
      {R"({"frontendPort": 3000, "nope": true})", 78,
       R"(level=error msg="Error parsing -defaults" error="unknown field \"nope\" in )"
       R"(zuv_vorund_config_proto.Defaults")"
       "\n"},
      {"{", 78, "level=error msg=\"Error parsing -defaults\" error="},
      // The password of a URL is not logged.
      {R"({"originUrl": "http://me:pw@h:port/"})", 78,
       R"(level=error msg="Invalid originUrl provided by LorvanVorund" )"
       R"(error="parse \"http://me:xxxxx@h:port/\": invalid port \":port\" after host" )"
       R"(originUrl="http://me:xxxxx@h:port/")"
       "\n"},
  };
  for (const Case& c : cases) {
    Child child("vorund", {"-config", config, "-defaults", c.defaults});
    if (c.status == 1) {
      ASSERT_TRUE(child.WaitForStderr("Vorund proxy started.")) << child.err();
      child.Signal(SIGTERM);
    }
    EXPECT_EQ(child.Wait(), c.status) << c.defaults << "\n" << child.err();
    EXPECT_NE(child.err().find(c.line), std::string::npos) << child.err();
    // Failures in -defaults have messages of their own, so the general configuration error must
    // not follow: exactly one line is written.
    if (c.status == 78) {
      EXPECT_EQ(child.err().find("Error loading configuration."), std::string::npos);
      EXPECT_EQ(Count(child.err(), "\n"), 1u) << child.err();
    }
  }
}

TEST(Vorund, AnEditedFileIsAppliedOnceAndAnUnchangedOneNotAgain) {
  TempDir dir;
  const std::string config = dir.Write("vorund.json", Level("info"));
  Child child("vorund", {"-config", config, kFastPolls});
  ASSERT_TRUE(child.WaitForStderr("Vorund proxy started.")) << child.err();
  dir.Write("vorund.json", Level("debug"));
  ASSERT_TRUE(child.WaitForStderr("msg=\"Set log level.\" logLevel=debug\n")) << child.err();
  // A document whose apply fails is logged once; the unchanged file is not tried again.
  dir.Write("vorund.json",
            R"({"reporting": {"disabled": true}, "logging": {"level": "debug", "destination": "/nonexistent/vorund.log"}})");
  // The level is debug as before and only the destination is bad, so this document gets past the
  // checks and fails when it is applied.
  ASSERT_TRUE(child.WaitForStderr("msg=\"Error reloading config\"")) << child.err();
  // At one poll every 50 ms this leaves room for about eight more, in which a repeated attempt
  // would show up in the counts below.
  child.ReadUntil([] { return false; }, 400ms);
  EXPECT_EQ(Count(child.err(), "msg=\"Set log level.\""), 1u) << child.err();
  EXPECT_EQ(Count(child.err(),
                  "level=error msg=\"Error reloading config\" error=\"open "
                  "/nonexistent/vorund.log: no such file or directory\"\n"),
            1u)
      << child.err();
  // Polled reads write no debug line; a document that fails a check is refused at every tick.
  EXPECT_EQ(child.err().find("Reading config from file."), std::string::npos) << child.err();
  dir.Write("vorund.json", Level("verbose"));
  // Two occurrences need two ticks, which proves the repetition; the failed apply above had to
  // stay at one.
  ASSERT_TRUE(child.ReadUntil([&] { return Count(child.err(), "msg=\"Invalid config.\"") >= 2; }))
      << child.err();
  EXPECT_NE(child.err().find("level=warning msg=\"Invalid config.\" error=\"logging: invalid "
                             "level: not a valid log level: \\\"verbose\\\"\"\n"),
            std::string::npos)
      << child.err();
  // A file that does not read is reported at every tick too, without the read prefix.
  dir.Write("vorund.json", "{");
  ASSERT_TRUE(child.ReadUntil([&] {
    return Count(child.err(), "Error reading config file.") >= 2;
  })) << child.err();
  EXPECT_NE(child.err().find("level=error msg=\"Error reading config file.\" error="),
            std::string::npos);
  EXPECT_NE(child.err().find(" filename=" + config + "\n"), std::string::npos) << child.err();
  EXPECT_EQ(child.err().find("read config from file failed"), std::string::npos) << child.err();
  // Mended, the file goes through.
  dir.Write("vorund.json", Level("info"));
  // The level was still debug, since neither refused document took effect, so going back to info
  // is a change and is logged.
  ASSERT_TRUE(child.WaitForStderr("level=info msg=\"Set log level.\" logLevel=info\n"))
      << child.err();
  child.Signal(SIGTERM);
  EXPECT_EQ(child.Wait(), 1);
  // At level info the shutdown lines do not appear.
  EXPECT_EQ(child.err().find("Shutting down..."), std::string::npos) << child.err();
}

TEST(Vorund, HangUpWithAFileReadsItAndDropsItUnchanged) {
  TempDir dir;
  const std::string config = dir.Write("vorund.json", Level("debug"));
  // Polling slower than the test, so only the hang-up reads.
  Child child("vorund", {"-config", config, "-config-reload-file=1h"});
  ASSERT_TRUE(child.WaitForStderr("Vorund proxy started.")) << child.err();
  child.Signal(SIGHUP);
  // Each signal is sent only after the effect of the one before has been seen, because pending
  // hang-ups merge into one. The line is a debug message; the read at the start does not show up
  // in it, so the count reaches 2 with the second hang-up.
  ASSERT_TRUE(child.WaitForStderr("msg=\"Reading config from file.\"")) << child.err();
  child.Signal(SIGHUP);
  ASSERT_TRUE(child.ReadUntil([&] { return Count(child.err(), "Reading config from file.") == 2; }))
      << child.err();
  // With the file gone the third hang-up fails to read, which is only a warning: the program is
  // still there to be terminated below.
  std::filesystem::remove(config);
  child.Signal(SIGHUP);
  ASSERT_TRUE(child.WaitForStderr("Error polling configuration after SIGHUP.")) << child.err();
  EXPECT_NE(child.err().find("level=warning msg=\"Error polling configuration after SIGHUP.\" "
                             "error=\"read config from file failed: open " +
                             config + ": no such file or directory\"\n"),
            std::string::npos)
      << child.err();
  child.Signal(SIGTERM);
  EXPECT_EQ(child.Wait(), 1);
  // Shut down in order, at debug level.
  const size_t down = child.err().find("level=debug msg=\"Shutting down...\" signal=terminated\n");
  const size_t complete = child.err().find("level=debug msg=\"Shutdown complete.\"\n");
  ASSERT_NE(down, std::string::npos) << child.err();
  ASSERT_NE(complete, std::string::npos) << child.err();
  EXPECT_LT(down, complete);
  // One line, from the first document. The two hang-ups that read the unchanged file applied
  // nothing.
  EXPECT_EQ(Count(child.err(), "Set log level."), 1u) << child.err();
}

TEST(Vorund, StandardInputGivesOneDocumentPerLine) {
  ChildSetup setup;
  setup.stdin_pipe = true;
  Child child("vorund", {"-config=stdin", "-config-stdin-max-size=200"}, setup);
  // The line ends in "\r\n", so the carriage return must not disturb the document.
  child.WriteStdin(Level("debug") + "\r\n");
  ASSERT_TRUE(child.WaitForStderr("Vorund proxy started.")) << child.err();
  EXPECT_NE(child.err().find("msg=\"Set log level.\" logLevel=debug\n"), std::string::npos);
  // The same document again is dropped; a line that does not parse is reported and skipped.
  child.WriteStdin(Level("debug") + "\n\n");
  // The write above holds two lines: the repeated document, dropped without a word, and an empty
  // one, which is reported with error=EOF.
  ASSERT_TRUE(
      child.WaitForStderr("level=error msg=\"Error reading config from stdin.\" error=EOF\n"))
      << child.err();
  child.Signal(SIGHUP);
  ASSERT_TRUE(child.WaitForStderr("Error polling configuration after SIGHUP.")) << child.err();
  EXPECT_NE(child.err().find("level=warning msg=\"Error polling configuration after SIGHUP.\" "
                             "error=\"reloading is not supported with STDIN, just write the new "
                             "config to STDIN\"\n"),
            std::string::npos)
      << child.err();
  // The next documents switch to JSON lines.
  child.WriteStdin(R"({"reporting": {"disabled": true}, "logging": {"level": "info", "format": "JSON"}})"
                   "\n");
  // The fields of a JSON line come in alphabetical order with the time last, so everything before
  // the time can be matched as fixed text.
  ASSERT_TRUE(child.WaitForStderr(R"({"level":"info","logLevel":"info","msg":"Set log level.",)"))
      << child.err();
  child.WriteStdin(R"({"reporting": {"disabled": true}, "logging": {"level": "debug", "format": "JSON"}})"
                   "\n");
  ASSERT_TRUE(child.WaitForStderr(R"({"level":"info","logLevel":"debug","msg":"Set log level.",)"))
      << child.err();
  // A line that does not fit ends the reading for good; the proxy keeps running.
  child.WriteStdin(std::string(200, ' ') + "\n" + Level("error") + "\n");
  // 200 blanks and their newline do not fit into the maximum of 200. The valid document in the
  // same write comes after that line and so is not read.
  ASSERT_TRUE(child.WaitForStderr(
      R"({"error":"token too long","level":"error","msg":"Error reading stdin.",)"))
      << child.err();
  child.ReadUntil([] { return false; }, 100ms);
  EXPECT_EQ(child.err().find("logLevel\":\"error"), std::string::npos) << child.err();
  // One for the first document and one for each of the two switches after it; the repeated
  // document and the one asking for level error add none.
  EXPECT_EQ(Count(child.err(), "Set log level."), 3u) << child.err();
  child.Signal(SIGTERM);
  EXPECT_EQ(child.Wait(), 1);
  const size_t down = child.err().find(
      R"({"level":"debug","msg":"Shutting down...","signal":"terminated","time":")");
  const size_t complete = child.err().find(R"({"level":"debug","msg":"Shutdown complete.",)");
  ASSERT_NE(down, std::string::npos) << child.err();
  ASSERT_NE(complete, std::string::npos) << child.err();
  EXPECT_LT(down, complete);
}

TEST(Vorund, EnvironmentVariableIsReadOnceAndAHangUpAppliesNothing) {
  ChildSetup setup;
  setup.env = {"VORUND_CONFIG=" + Level("debug")};
  Child child("vorund", {"-config=env"}, setup);
  ASSERT_TRUE(child.WaitForStderr("Vorund proxy started.")) << child.err();
  EXPECT_NE(child.err().find("msg=\"Set log level.\" logLevel=debug\n"), std::string::npos);
  // (One at a time: a hang-up that arrives while another is pending merges with it.)
  child.Signal(SIGHUP);
  ASSERT_TRUE(child.WaitForStderr("Reading config from environment variable.")) << child.err();
  child.Signal(SIGHUP);
  // Two reads for two hang-ups: the one at the start is not logged, since the debug level comes
  // from the very document it reads.
  ASSERT_TRUE(child.ReadUntil([&] {
    return Count(child.err(),
                 "level=debug msg=\"Reading config from environment variable.\" "
                 "variable=VORUND_CONFIG\n") == 2;
  })) << child.err();
  // Both hang-ups found the same text as at the start, so the document was applied just once.
  EXPECT_EQ(Count(child.err(), "Set log level."), 1u) << child.err();
  child.Signal(SIGINT);
  EXPECT_EQ(child.Wait(), 1);
  EXPECT_NE(child.err().find("msg=\"Shutting down...\" signal=interrupt\n"), std::string::npos)
      << child.err();
}

TEST(Vorund, LogsToTheConfiguredFileInJSON) {
  TempDir dir;
  const std::string log = dir.Path("vorund.log");
  const std::string config =
      dir.Write("vorund.json", R"({"reporting": {"disabled": true}, "logging": {"format": "JSON", "destination": ")" + log + "\"}}");
  Child child("vorund", {"-config", config});
  std::string text;
  // Looks up to 500 times with 10 ms between, about five seconds. The start line goes to the file
  // here, so WaitForStderr would not see it.
  for (int i = 0; i < 500 && text.find("Vorund proxy started.") == std::string::npos; ++i) {
    std::this_thread::sleep_for(10ms);
    text = ReadFile(log);
  }
  // After the front end's "Started HTTP server." line.
  EXPECT_NE(
      text.find("\n"
                R"({"build":")" +
                std::string(kBuild) + R"(","level":"info","msg":"Vorund proxy started.","time":")"),
      std::string::npos)
      << text;
  EXPECT_EQ(text.back(), '\n');
  // Only the owner may read and write the log, mode 0600. The mask drops bits outside the nine
  // permission bits before comparing.
  EXPECT_EQ(std::filesystem::status(log).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  child.Signal(SIGTERM);
  EXPECT_EQ(child.Wait(), 1);
  // Nothing went to standard error: the first document was applied before the first line.
  EXPECT_EQ(child.err(), "");
}

TEST(Vorund, TerminalGetsColouredLines) {
  // O_NOCTTY, here and for the other end, keeps the terminal from becoming the controlling
  // terminal of the test process.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    GTEST_SKIP() << "no pseudo-terminals here";
  }
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  TempDir dir;
  ChildSetup setup;
  setup.stderr_fd = slave;
  Child child("vorund", {"-config", dir.Write("vorund.json", kQuiet)}, setup);
  // Leaves the child as the only holder of this end. Once it exits, reading from the master fails
  // and the loop below breaks instead of waiting for the deadline.
  close(slave);
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  // "version" is the name of the last field of the start line, so the fields before it have
  // arrived by then.
  while (text.find("version") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    char buf[512];
    const ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  // Position 0 means that the colour code comes first, with nothing before it.
  EXPECT_EQ(text.rfind("\x1b[36mINFO\x1b[0m[000", 0), 0u) << text;
  // The message is padded to 44 columns: "Vorund proxy started." has 21 characters and 23 blanks
  // follow, then two more before the first field.
  EXPECT_NE(text.find("] Vorund proxy started." + std::string(23, ' ') + "  \x1b[36mbuild\x1b[0m="),
            std::string::npos)
      << text;
  child.Signal(SIGTERM);
  EXPECT_EQ(child.Wait(), 1);
  // Kept open until the child has ended, because closing the master hangs up the terminal the
  // child is still writing to.
  close(master);
}

TEST(ListeningReport, WrapperPipeGetsExactlyOneObjectThenEndOfFile) {
  struct Case {
    std::vector<std::string> args;
    std::string report;
  };
  // The probe reports a redirect listener on the next port first, 3001 in the first case, and only
  // the main one may appear. An IPv4 address in its mapped IPv6 form is written as plain IPv4, and
  // backslashes and quotes in a pipe name are escaped.
  const std::vector<Case> cases = {
      {{"tcp", "127.0.0.1", "3000"}, R"({"ip":"127.0.0.1","port":3000})"},
      {{"tcp", "::ffff:192.168.0.7", "80"}, R"({"ip":"192.168.0.7","port":80})"},
      {{"tcp", "::1", "8443"}, R"({"ip":"::1","port":8443})"},
      {{"pipe", R"(\\.\pipe\vorund "one")"}, R"({"pipe":"\\\\.\\pipe\\vorund \"one\""})"},
  };
  for (const Case& c : cases) {
    int p[2];
    ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "3");
    Child child("listening_report_probe", args, p[1]);
    close(p[1]);
    std::string got;
    char buf[256];
    for (;;) {
      pollfd pf{p[0], POLLIN, 0};
      // Bounds each wait to 10 seconds, so a descriptor that the reporter failed to close ends as
      // a test failure and not as a hang.
      ASSERT_GT(poll(&pf, 1, 10000), 0) << "no end of file";
      const ssize_t n = read(p[0], buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    close(p[0]);
    // Compared after end of file, so a second object or a trailing newline would fail here.
    EXPECT_EQ(got, c.report);
    EXPECT_EQ(child.Wait(), 0) << child.err();
  }
}

TEST(ListeningReport, StandardOutputIsNeverClosedUnderTheProcess) {
  // A wrapper that hands over standard output itself gets the report there; afterwards
  // descriptor 1 points at /dev/null, so the next file opened cannot take its number.
  Child child("listening_report_probe", {"1", "tcp", "127.0.0.1", "3000"});
  // Status 0 also says that the probe saw descriptor 1 turn into /dev/null; it returns 3 if that
  // does not happen within 10 seconds.
  EXPECT_EQ(child.Wait(), 0) << child.err();
  EXPECT_EQ(child.out(), R"({"ip":"127.0.0.1","port":3000})");
  ASSERT_EQ(child.err().rfind("next fd ", 0), 0u) << child.err();
  // open gives the lowest free number, so a result above 2 shows that 0, 1 and 2 were all still
  // taken.
  EXPECT_GT(std::stoi(child.err().substr(8)), 2) << child.err();
}

TEST(ListeningReport, ProbeRejectsAClosedDescriptor) {
  // No extra descriptor is passed, so 5 is not open in the child. The probe prints the reporter's
  // error as it is, without the log format around it.
  Child child("listening_report_probe", {"5", "tcp", "127.0.0.1", "1"});
  EXPECT_EQ(child.Wait(), 78);
  EXPECT_EQ(child.err(), "-listening-reporter-fd (5) is not a valid file descriptor\n");
}

}  // namespace
}  // namespace vorund
