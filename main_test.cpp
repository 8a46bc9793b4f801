// Runs the built program (and the listening-report probe) as a child process, the way an
// operator or a wrapper program starts it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "build_info.h"
#include "licenses/license.h"

// No standard header has to declare environ, so it is declared here; Child copies it for the
// process it starts.
extern char** environ;

namespace vorund {
namespace {

using namespace std::chrono_literals;

// The environment variable wins over the directory compiled in, so one test binary can run
// programs from another build directory. A variable that is set but empty is used as it is.
std::string BinaryDir() {
  const char* dir = std::getenv("VORUND_BINARY_DIR");
  return dir != nullptr ? dir : VORUND_BINARY_DIR;
}

// A file that cannot be opened reads as an empty string. LogsToTheConfiguredFileInJSON relies on
// this while it polls for a log that does not exist yet.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A missing golden file reads as "" and so shows up as a mismatch in the comparison.
std::string Golden(const std::string& name) {
  return ReadFile(std::string(VORUND_SOURCE_DIR) + "/testdata/" + name);
}

// A child process with its standard output and error read through pipes, and optionally one
// more descriptor (the wrapper's pipe) handed over as descriptor 3.
class Child {
 public:
  Child(const std::string& program, std::vector<std::string> args, int extra_fd = -1) {
    int out[2], err[2];
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    if (extra_fd >= 0) posix_spawn_file_actions_adddup2(&actions, extra_fd, 3);
    // argv[0] as a shell would give it for a program found on the path.
    std::vector<char*> argv;
    args.insert(args.begin(), program.substr(program.rfind('/') + 1));
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string path = BinaryDir() + "/" + program;
    EXPECT_EQ(posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), environ), 0) << path;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    out_fd_ = out[0];
    err_fd_ = err[0];
  }
  ~Child() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(out_fd_);
    close(err_fd_);
  }

  // Reads what is there until `done` holds or the time is up.
  bool ReadUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    // done is asked before the first read, so output collected earlier counts. A predicate that
    // stays false turns the call into reading for the given time, ended early when both pipes are
    // at their end.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      pollfd p[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
      // Waiting in pieces of 50 ms lets the deadline be checked while the child is silent. An
      // interrupted poll goes round again as well.
      if (poll(p, 2, 50) <= 0) continue;
      char buf[4096];
      bool any = false;
      for (int i = 0; i < 2; ++i) {
        // A hang-up can be reported without POLLIN, and also while data is still buffered, so it
        // is answered with a read like any other event.
        if (!(p[i].revents & (POLLIN | POLLHUP))) continue;
        const ssize_t n = read(p[i].fd, buf, sizeof buf);
        if (n > 0) {
          (i == 0 ? out_ : err_).append(buf, static_cast<size_t>(n));
          any = true;
        }
      }
      // Both pipes have hung up and this round brought nothing, so no more output can come and
      // done decides the result. Without the test of any, the loop could stop with output still in
      // a pipe.
      if (!any && (p[0].revents & POLLHUP) && (p[1].revents & POLLHUP)) return done();
    }
    return true;
  }
  // The whole output since the start is searched, so a line that came earlier satisfies the wait
  // at once. To wait for a repetition, tests compare Count with a number.
  bool WaitForStderr(const std::string& text) {
    return ReadUntil([&] { return err_.find(text) != std::string::npos; });
  }
  // Collects all output and the exit status; -1 if it did not end in time.
  int Wait(std::chrono::milliseconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
      // Output is drained between the checks, because a child blocked on a full pipe would not
      // exit.
      ReadUntil([] { return false; }, 20ms);
      const pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) break;
      // status_ stays empty on a timeout, so the destructor still kills the child.
      if (std::chrono::steady_clock::now() > deadline) return -1;
    }
    // What the child wrote just before it ended can still be in the pipes after it was reaped.
    ReadUntil([] { return false; }, 50ms);
    status_ = status;
    // A death by signal is reported the way a shell does it: SIGKILL has number 9 and gives 137.
    // This tells a process that catches a signal and exits from one that the signal killed.
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
  }
  // Not to be used after Wait has returned a status, since the number may then belong to another
  // process.
  void Signal(int sig) { kill(pid_, sig); }

  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1, err_fd_ = -1;
  std::string out_, err_;
  // Set by Wait once the child was reaped; while it is empty, the destructor treats the child as
  // its own to end.
  std::optional<int> status_;
};

const std::string kVersionLine = std::string("vorund-proxy 1.1.2-dev (from ") + kBuild + ")\n";

TEST(Vorund, VersionAndLicense) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const std::string license = std::string(licenses::Text()) + "\n";
  // The last case repeats -config-reload-file, which is allowed, and spells the micro sign as its
  // UTF-8 bytes C2 B5. The unknown -x behind the plain word "ignored" is not taken as an option,
  // or the run would end with status 2.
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
  // An empty license text would pass the comparisons above, so a word of its content is checked as
  // well.
  EXPECT_NE(license.find("Mozilla"), std::string::npos);
}

TEST(Vorund, HelpPrintsTheOptionListAndEndsWithStatus2) {
  for (const char* arg : {"-h", "-help", "--help", "--h"}) {
    // Help takes effect where it stands: the -version behind it is not reached, and the
    // -version=false before it changes nothing.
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
  // Messages name an option with one dash however many were typed, and leave out a value given to
  // an unknown one: --no-such=1 is reported as -no-such. 9223372036854775808 is one more than the
  // largest signed 64-bit number and so is out of range, while 1e6 is not an integer form at all.
  // A duration needs a unit, and d is not one of them.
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
    // The comparison is exact: the message, then the usage text, and nothing before, between or
    // after.
    EXPECT_EQ(child.err(), c.message + "\n" + Golden("usage.golden"));
    EXPECT_EQ(child.out(), "");
  }
}

// Relies on 987 not being an open descriptor in the child.
TEST(Vorund, InvalidListeningReporterDescriptorEndsWithStatus78) {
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
  Child child("vorund", {"-listening-reporter-fd=3"}, p[1]);
  close(p[1]);
  ASSERT_TRUE(child.WaitForStderr("Vorund proxy started.")) << child.err();
  EXPECT_NE(child.err().find("level=info msg=\"Vorund proxy started.\" build=\"" +
                             std::string(kBuild) + "\" version=1.1.2-dev\n"),
            std::string::npos)
      << child.err();
  child.Signal(SIGTERM);
  EXPECT_EQ(child.Wait(), 1);
  // Nothing listened, so nothing was reported; the pipe ends with the process.
  char buf[16];
  EXPECT_EQ(read(p[0], buf, sizeof buf), 0);
  close(p[0]);
}

TEST(Vorund, HangUpAndQuitKeepItRunningInterruptEndsIt) {
  Child child("vorund", {});
  ASSERT_TRUE(child.WaitForStderr("Vorund proxy started.")) << child.err();
  child.Signal(SIGHUP);
  child.Signal(SIGQUIT);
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
  ASSERT_TRUE(child.ReadUntil([&] { return child.out().size() > first + 100; }));
  child.Signal(SIGINT);
  EXPECT_EQ(child.Wait(), 1);
}

TEST(ListeningReport, WrapperPipeGetsExactlyOneObjectThenEndOfFile) {
  struct Case {
    std::vector<std::string> args;
    std::string report;
  };
  // An IPv6 address that wraps an IPv4 one is reported in the IPv4 form, while ::1 stays as it is.
  // Backslashes and quotes in a pipe name are escaped for JSON.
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
    // The first argument tells the probe which descriptor to report on: 3, where Child places
    // p[1].
    args.insert(args.begin(), "3");
    Child child("listening_report_probe", args, p[1]);
    close(p[1]);
    std::string got;
    char buf[256];
    for (;;) {
      pollfd pf{p[0], POLLIN, 0};
      // The time limit turns a pipe that the probe leaves open into a failure instead of a hang.
      // Reading up to the end of file also catches anything written after the object.
      ASSERT_GT(poll(&pf, 1, 10000), 0) << "no end of file";
      const ssize_t n = read(p[0], buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    close(p[0]);
    EXPECT_EQ(got, c.report);
    EXPECT_EQ(child.Wait(), 0) << child.err();
  }
}

TEST(ListeningReport, StandardOutputIsNeverClosedUnderTheProcess) {
  // A wrapper that hands over standard output itself gets the report there; afterwards
  // descriptor 1 points at /dev/null, so the next file opened cannot take its number.
  Child child("listening_report_probe", {"1", "tcp", "127.0.0.1", "3000"});
  EXPECT_EQ(child.Wait(), 0) << child.err();
  EXPECT_EQ(child.out(), R"({"ip":"127.0.0.1","port":3000})");
  ASSERT_EQ(child.err().rfind("next fd ", 0), 0u) << child.err();
  // "next fd " has 8 characters, so the number starts at index 8. A value above 2 means that the
  // next file opened did not take the place of a standard stream.
  EXPECT_GT(std::stoi(child.err().substr(8)), 2) << child.err();
}

TEST(ListeningReport, ProbeRejectsAClosedDescriptor) {
  // Child sets up descriptors 0, 1 and 2 here, and the test relies on 5 not being open in the
  // probe.
  Child child("listening_report_probe", {"5", "tcp", "127.0.0.1", "1"});
  EXPECT_EQ(child.Wait(), 78);
  EXPECT_EQ(child.err(), "-listening-reporter-fd (5) is not a valid file descriptor\n");
}

}  // namespace
}  // namespace vorund
