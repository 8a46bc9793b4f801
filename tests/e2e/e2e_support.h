#pragma once

// Support for the whole-process tests: child processes (the built program and its peers) with
// nothing in their environment that would send traffic off this machine, the shell and curl,
// free loopback ports, private directories and files that fill in while a test waits.

#include <poll.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "platform/io/free_port_for_test.h"

namespace vorund::e2e {

inline std::string SourceDir() { return VORUND_SOURCE_DIR; }
inline std::string BinaryDir() { return VORUND_BINARY_DIR; }

// A fresh private directory, removed with everything in it at the end.
struct TempDir {
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  // Writes `name` in the directory whole (through a rename, so no reader sees half of it).
  std::string Write(const std::string& name, const std::string& text) const;
  std::string path;
};

// The whole content of a file ("" when there is none).
std::string ReadFile(const std::string& path);

// The lines of a file once it has at least `n` of them, or whatever it has when the time is up.
std::vector<std::string> FileLines(const std::string& path, size_t n,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Runs a shell command; its standard output (and, when asked, its exit status).
std::string Shell(const std::string& command, int* status = nullptr);

// An answer read by curl -i.
struct Answer {
  int status = 0;    // 0: no answer
  std::string head;  // lower-cased header lines
  std::string body;
  // Whether the head has this header line (case-insensitive).
  bool Has(const std::string& header_line) const;
};

// curl -s -i with the given arguments, no proxy, no "Expect: 100-continue".
Answer Curl(const std::string& args);

// A loopback port free at the time of asking; with `keep`, the socket stays bound and listening
// (the port in use) and its descriptor goes there.
using vorund::testing::FreePort;

// The "port" of a JSON object (the origins' first line, the built program's listening report);
// 0 when there is none.
int PortOf(const std::string& json);

// Reads from fd until `done` says so about what has come, the stream ends or the time runs out.
template <typename Done>
std::string ReadUntil(int fd, Done done,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  std::string out;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done(out) && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    char buf[4096];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// How a child process starts. Its environment is this process's without the proxy variables
// and with "AWS_EC2_METADATA_DISABLED=true".
struct ChildOptions {
  // Descriptor 3 a pipe, for the built program's listening report (-listening-reporter-fd=3).
  ChildOptions& ReportPipe() {
    report_pipe = true;
    return *this;
  }
  // Standard output and error into this file; otherwise standard output is a pipe (read with
  // Line) and standard error this process's.
  ChildOptions& OutputFile(std::string path) {
    output_file = std::move(path);
    return *this;
  }
  // Leaves out of the environment the entries starting with `prefix`.
  ChildOptions& DropEnv(std::string prefix) {
    drop_env.push_back(std::move(prefix));
    return *this;
  }
  // Adds an entry ("NAME=value") to the environment.
  ChildOptions& AddEnv(std::string entry) {
    add_env.push_back(std::move(entry));
    return *this;
  }

  bool report_pipe = false;
  std::string output_file;
  std::vector<std::string> drop_env;
  std::vector<std::string> add_env;
};

// A child process, found on PATH. Standard input is a pipe that stays open until CloseStdin or
// the end (the Node origins run until it closes). Killed at the end if still running.
class Child {
 public:
  explicit Child(std::vector<std::string> argv, ChildOptions options = {});
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // The next line of standard output without its line end; "" when none came in time.
  std::string Line(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // The listening report on descriptor 3 (one JSON object); "" when none came in time.
  std::string Report(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  void CloseStdin();
  pid_t pid() const { return pid_; }
  void Signal(int sig) const;
  // The exit status; -1 when the process was killed by a signal or did not end in time.
  int Wait(std::chrono::milliseconds timeout = std::chrono::seconds(20));

 private:
  pid_t pid_ = -1;
  bool ended_ = false;
  int in_ = -1, out_ = -1, report_ = -1;
  std::string out_buf_, report_buf_;
};

}  // namespace vorund::e2e
