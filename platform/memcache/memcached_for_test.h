#pragma once

// For tests and benchmarks: real memcached processes on 127.0.0.1 (a free TCP port) or on a
// Unix socket in a private directory, started and stopped by the test itself, and a small
// blocking client that asks one server directly.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/io/free_port_for_test.h"

extern char** environ;

namespace vorund::platform::memcache::testing {

using vorund::testing::FreePort;

// A connected blocking socket to "127.0.0.1:port" or a Unix socket path; -1 on failure.
inline int Dial(const std::string& address) {
  if (address.find('/') != std::string::npos) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, address.c_str(), sizeof a.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
    ::close(fd);
    return -1;
  }
  const size_t colon = address.rfind(':');
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(std::stoi(address.substr(colon + 1))));
  ::inet_pton(AF_INET, address.substr(0, colon).c_str(), &a.sin_addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
  ::close(fd);
  return -1;
}

// Sends `command` to the server and reads until the answer ends with `until` (or the server
// closes); gives the answer.
inline std::string Ask(const std::string& address, const std::string& command,
                       const std::string& until = "END\r\n") {
  int fd = Dial(address);
  if (fd < 0) return "";
  (void)!::write(fd, command.data(), command.size());
  std::string answer;
  char buf[65536];
  while (answer.size() < until.size() ||
         answer.compare(answer.size() - until.size(), until.size(), until) != 0) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    answer.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return answer;
}

class Memcached {
 public:
  // On a free TCP port of 127.0.0.1, or on a Unix socket when `unix_socket` is set.
  explicit Memcached(bool unix_socket = false, int threads = 2) : threads_(threads) {
    if (unix_socket) {
      std::string tmpl =
          (std::filesystem::temp_directory_path() / "vorund-memcached-XXXXXX").string();
      dir_ = ::mkdtemp(tmpl.data());
      address_ = dir_ + "/mc.sock";
    }
    for (int attempt = 0; attempt < 5 && pid_ <= 0; ++attempt) {
      if (!unix_socket) address_ = "127.0.0.1:" + std::to_string(FreePort());
      Start();
    }
  }
  ~Memcached() {
    Kill();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  const std::string& address() const { return address_; }
  bool running() const { return pid_ > 0; }

  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  // Starts the server again at the same address (after Kill).
  void Start() {
    std::vector<std::string> args = {"memcached", "-U", "0", "-t", std::to_string(threads_),
                                     "-m", "64"};
    if (address_.find('/') != std::string::npos) {
      std::filesystem::remove(address_);
      args.insert(args.end(), {"-s", address_});
    } else {
      const size_t colon = address_.rfind(':');
      args.insert(args.end(), {"-l", address_.substr(0, colon), "-p", address_.substr(colon + 1)});
    }
    if (::geteuid() == 0) args.insert(args.end(), {"-u", "root"});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "memcached", nullptr, nullptr, argv.data(), environ) != 0) return;
    pid_ = pid;
    // Ready once it answers.
    for (int i = 0; i < 200; ++i) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;  // it ended (the port was taken)
        return;
      }
      int fd = Dial(address_);
      if (fd >= 0) {
        ::close(fd);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

 private:
  int threads_;
  std::string dir_;
  std::string address_;
  pid_t pid_ = -1;
};

}  // namespace vorund::platform::memcache::testing
