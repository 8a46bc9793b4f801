/*
 * Starts programs for the end-to-end tests and collects what they write, through pipes, files or
 * curl's output. A Child is spawned by its constructor, read piece by piece with Line and Report,
 * and reaped by Wait or, failing that, killed by its destructor. Waiting is bounded by deadlines,
 * and running out of time shows as an empty or short result or -1, not as an exception.
 */
#include "tests/e2e/e2e_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <thread>

#include "platform/ascii/ascii.h"
#include "platform/json/reader.h"
#include "platform/json/value.h"

extern char** environ;

namespace vorund::e2e {

using namespace std::chrono_literals;

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "vorund-e2e-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so tmpl holds the real name afterwards.
  if (mkdtemp(tmpl.data()) == nullptr) ADD_FAILURE() << "mkdtemp";
  path = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path, ec);
}

std::string TempDir::Write(const std::string& name, const std::string& text) const {
  const std::string file = path + "/" + name;
  // The temporary stream is closed at the end of this statement, so the text is complete before
  // the rename. The rename swaps the file in one step, and a program that rereads it sees the old
  // text or the new, not half of it.
  std::ofstream(file + ".tmp") << text;
  std::filesystem::rename(file + ".tmp", file);
  return file;
}

// A file that cannot be opened reads as "".
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Rereads the whole file each round until it has at least n lines. It looks at least once even
// with a zero timeout, and on timeout returns the lines found so far.
std::vector<std::string> FileLines(const std::string& path, size_t n,
                                   std::chrono::milliseconds timeout) {
  std::vector<std::string> out;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  do {
    out.clear();
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    if (out.size() >= n) break;
    std::this_thread::sleep_for(20ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return out;
}

// Returns standard output only; a caller that wants the error output adds 2>&1. The status is -1
// when the shell did not exit normally.
std::string Shell(const std::string& command, int* status) {
  std::string out;
  FILE* f = popen(command.c_str(), "r");
  if (f == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  const int rc = pclose(f);
  if (status != nullptr) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

// Curl stores the head in lower case, so the wanted line is folded too and case is ignored in
// values as well as names.
bool Answer::Has(const std::string& header_line) const {
  std::string want;
  for (char c : header_line) want.push_back(platform::ascii::ToLower(c));
  return head.find("\n" + want + "\r") != std::string::npos;
}

// The arguments go to the shell as they are, so callers do their own quoting. The empty Expect
// header stops curl from asking for an interim 100 answer, whose head would otherwise be taken for
// the real one. With no answer at all, a default Answer is returned.
Answer Curl(const std::string& args) {
  const std::string out = Shell("curl -s -i --noproxy '*' --max-time 20 -H 'Expect:' " + args);
  Answer a;
  const size_t end = out.find("\r\n\r\n");
  if (end == std::string::npos) return a;
  const std::string head = out.substr(0, end);
  a.body = out.substr(end + 4);
  for (char c : head) a.head.push_back(platform::ascii::ToLower(c));
  const size_t sp = head.find(' ');
  // For "HTTP/1.1 200 OK" the number after the first space gives 200.
  if (sp != std::string::npos) a.status = std::atoi(head.c_str() + sp + 1);
  return a;
}

// Gives 0 for text that does not parse, is not an object or has no numeric port.
int PortOf(const std::string& json) {
  auto v = platform::json::Parse(json);
  if (!v.ok() || !v->IsMap()) return 0;
  const platform::json::Value* p = v->AsMap().Find("port");
  return p != nullptr && p->IsNumber() ? static_cast<int>(p->AsNumber()) : 0;
}

namespace {

// The next piece of `fd` up to `end` (the line end left out), kept over in `buf` what came
// after it; "" when it did not come in time.
std::string ReadTo(int fd, std::string* buf, char end, bool keep_end,
                   std::chrono::milliseconds timeout) {
  if (fd < 0) return "";
  // Reads only when no full piece is waiting. With "a\nb" in the buffer and '\n' as the end, "a"
  // is returned and "b" stays for the next call. After a timeout the partial piece stays as well.
  if (buf->find(end) == std::string::npos) {
    *buf += ReadUntil(
        fd, [end](const std::string& s) { return s.find(end) != std::string::npos; }, timeout);
  }
  const size_t at = buf->find(end);
  if (at == std::string::npos) return "";
  std::string piece = buf->substr(0, keep_end ? at + 1 : at);
  buf->erase(0, at + 1);
  return piece;
}

}  // namespace

// The pipes are close-on-exec, so the child keeps only the copies made by dup2. If it also
// inherited the write end of its own standard input, it would not see end of file after
// CloseStdin.
Child::Child(std::vector<std::string> argv, ChildOptions options) {
  int in[2], out[2] = {-1, -1}, rep[2] = {-1, -1};
  EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  int output = -1;
  if (options.output_file.empty()) {
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  } else {
    // Standard output and error share one open file and so one write position, which keeps them
    // from overwriting each other.
    output = open(options.output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_GE(output, 0) << options.output_file;
    posix_spawn_file_actions_adddup2(&actions, output, 1);
    posix_spawn_file_actions_adddup2(&actions, output, 2);
  }
  if (options.report_pipe) {
    EXPECT_EQ(pipe2(rep, O_CLOEXEC), 0);
    posix_spawn_file_actions_adddup2(&actions, rep[1], 3);
  }
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  // No proxy between the test's peers, and no cloud metadata service asked.
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view v(*e);
    bool drop =
        v.find("_proxy=") != std::string_view::npos || v.find("_PROXY=") != std::string_view::npos;
    // Entries are matched as prefixes of NAME=value, so "TZ=" drops one variable and "AWS_" a
    // whole group. Only inherited variables are dropped; a name that is both inherited and in
    // add_env appears twice unless it is dropped here.
    for (const std::string& prefix : options.drop_env) drop = drop || v.rfind(prefix, 0) == 0;
    if (!drop) env.emplace_back(v);
  }
  env.emplace_back("AWS_EC2_METADATA_DISABLED=true");
  for (std::string& e : options.add_env) env.push_back(std::move(e));
  std::vector<char*> envp;
  // The pointers are taken once env is complete, because a growing vector moves its strings and
  // would leave them dangling.
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  EXPECT_EQ(posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data()), 0)
      << argv[0];
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  in_ = in[1];
  // While the parent held this write end, reading out_ would not reach end of file when the child
  // exits.
  if (out[1] >= 0) close(out[1]);
  out_ = out[0];
  if (output >= 0) close(output);
  if (rep[1] >= 0) close(rep[1]);
  report_ = rep[0];
}

Child::~Child() {
  if (pid_ > 0 && !ended_) {
    // Skipped once Wait has reaped the child, as the system may have given its pid to another
    // process.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  CloseStdin();
  if (out_ >= 0) close(out_);
  if (report_ >= 0) close(report_);
}

std::string Child::Line(std::chrono::milliseconds timeout) {
  return ReadTo(out_, &out_buf_, '\n', false, timeout);
}

// A report ends at its first closing brace, which is kept so that the piece is still whole JSON.
std::string Child::Report(std::chrono::milliseconds timeout) {
  return ReadTo(report_, &report_buf_, '}', true, timeout);
}

void Child::CloseStdin() {
  if (in_ >= 0) close(in_);
  // Resetting to -1 makes a second call, such as the destructor's, do nothing.
  in_ = -1;
}

void Child::Signal(int sig) const {
  if (pid_ > 0 && !ended_) kill(pid_, sig);
}

// Polls without blocking so that the deadline holds. The exit status is handed out once: later
// calls give -1, as do a timeout and a death by signal. After a timeout the child is still running
// and can be waited for again.
int Child::Wait(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (pid_ > 0 && !ended_) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      ended_ = true;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(20ms);
  }
  return -1;
}

}  // namespace vorund::e2e
