#pragma once

// Ports for test servers on 127.0.0.1.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <random>

namespace vorund::testing {

// A port of 127.0.0.1 that was free a moment ago. It lies below the kernel's ephemeral range
// (32768 and up by default), so that neither the connections that tests running meanwhile make
// (their source ports) nor their own servers on port 0 can take it between the moment it is
// chosen and the moment a server listens on it, or while a test has closed its server and
// listens at the same address again. With `keep`, the port stays taken: *keep is a socket
// listening on it, to be closed by the caller. 0 when no port was free.
inline int FreePort(int* keep = nullptr) {
  constexpr int kFirst = 20000;
  constexpr int kCount = 12000;
  std::mt19937 random(
      static_cast<unsigned>(getpid()) ^
      static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
  const int start = static_cast<int>(random() % kCount);
  for (int i = 0; i < kCount; ++i) {
    const int port = kFirst + (start + i) % kCount;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(fd);
      continue;
    }
    if (keep == nullptr) {
      ::close(fd);
      return port;
    }
    if (::listen(fd, 1) == 0) {
      *keep = fd;
      return port;
    }
    ::close(fd);
  }
  return 0;
}

}  // namespace vorund::testing
