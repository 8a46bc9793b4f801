/*
 * Starts a Python server as a child process for as long as one object lives and lets a test read
 * back the requests it received. The constructor blocks until the child prints its port, so
 * Endpoint() can be used as soon as construction ends. Requests come back through a log file in a
 * private directory, which the destructor removes after it has killed the child.
 */
#pragma once

// For tests: the loopback Lambda Invoke stand-in (invoke_peer.py beside this file) as a child
// process, with the requests it logged.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/json/reader.h"

extern char** environ;

namespace vorund::testing {

class InvokePeer {
 public:
  static constexpr const char* kAccessKey = "AKIDLOOPBACK";
  static constexpr const char* kSecret = "loopback/secret/KEY";

  // `token`: the session token every request must carry (none when empty).
  explicit InvokePeer(std::string token = "") {
    // mkdtemp writes the final name over the X's, so it needs a buffer that can be changed.
    std::string tmpl = (std::filesystem::temp_directory_path() / "vorund-lambda-XXXXXX").string();
    dir_ = ::mkdtemp(tmpl.data());
    log_ = dir_ + "/requests.jsonl";
    std::vector<std::string> argv = {"python3", std::string(VORUND_SOURCE_DIR) +
                                                    "/tests/lambda/invoke_peer.py",
                                     "--log", log_, "--access-key", kAccessKey, "--secret",
                                     kSecret, "--token", token};
    int out[2];
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char*> args;
    // The pointers lead into the strings of argv, which must not grow or change before the spawn.
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    EXPECT_EQ(posix_spawnp(&pid_, "python3", &actions, nullptr, args.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's copy of the write end closed, a child that dies early gives end of file,
    // and the loop below breaks instead of waiting out its 20 seconds.
    close(out[1]);
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{out[0], POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char buf[256];
      ssize_t n = read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, static_cast<size_t>(n));
    }
    close(out[0]);
    // A line such as {"port": 40123} sets port_ to 40123. No line, broken JSON or a missing port
    // leaves it 0, which the check below reports together with what was read.
    Result<platform::json::Value> v = platform::json::Parse(line);
    if (v.ok() && v->IsMap() && v->AsMap().Find("port") != nullptr) {
      port_ = static_cast<int>(v->AsMap().Find("port")->AsNumber());
    }
    EXPECT_GT(port_, 0) << "the Invoke stand-in did not start (python3 with botocore?): " << line;
  }
  ~InvokePeer() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  InvokePeer(const InvokePeer&) = delete;
  InvokePeer& operator=(const InvokePeer&) = delete;

  int port() const { return port_; }
  std::string Endpoint() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // The requests logged so far, oldest first: path, query, function, qualifier, signed,
  // problem, invocationType, payload.
  std::vector<platform::json::Map> Requests() const {
    std::vector<platform::json::Map> out;
    // The file is opened afresh at each call, so later calls see later requests; a line still
    // being written does not parse yet and is left out.
    std::ifstream in(log_);
    std::string line;
    while (std::getline(in, line)) {
      Result<platform::json::Value> v = platform::json::Parse(line);
      if (v.ok() && v->IsMap()) out.push_back(v->AsMap());
    }
    return out;
  }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::string dir_;
  std::string log_;
};

// The text member of a logged request ("" when absent).
inline std::string Text(const platform::json::Map& m, std::string_view key) {
  const platform::json::Value* v = m.Find(key);
  return v != nullptr && v->IsString() ? v->AsString() : "";
}

}  // namespace vorund::testing
