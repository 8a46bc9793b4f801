// Stands in for a front end: makes the listening reporter for a descriptor, reports one listener
// the way a front end would, waits for the report to be written and closed, then says on
// standard error which descriptor number the next opened file gets.
//
//   listening_report_probe FD tcp IP PORT     (a TLS redirect port on PORT+1 is reported first)
//   listening_report_probe FD pipe PATH

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "listening_reporter.h"
#include "platform/flags/flags.h"
#include "signals.h"

namespace {

bool Done(int fd) {
  if (fd > STDERR_FILENO) return fcntl(fd, F_GETFD) == -1;
  struct stat got, null_stat;
  return fstat(fd, &got) == 0 && stat("/dev/null", &null_stat) == 0 && S_ISCHR(got.st_mode) &&
         got.st_rdev == null_stat.st_rdev;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s FD tcp IP PORT | FD pipe PATH\n", argv[0]);
    return 2;
  }
  vorund::IgnoreSIGPIPE();
  vorund::Result<int64_t> fd = vorund::platform::ParseGoInt(argv[1]);
  if (!fd) return 2;
  auto reporter = vorund::makeListeningReporter(*fd);
  if (!reporter) {
    std::fprintf(stderr, "%s\n", reporter.error().Message().c_str());
    return 78;
  }
  const std::string kind = argv[2];
  if (kind == "tcp" && argc >= 5) {
    sockaddr_in6 in6{};
    sockaddr_in in{};
    const int port = std::atoi(argv[4]);
    vorund::TCPAddr redirect, main_addr;
    if (inet_pton(AF_INET, argv[3], &in.sin_addr) == 1) {
      in.sin_family = AF_INET;
      in.sin_port = htons(static_cast<uint16_t>(port + 1));
      redirect = vorund::TCPAddrFromSockaddr(reinterpret_cast<sockaddr*>(&in), sizeof in);
      in.sin_port = htons(static_cast<uint16_t>(port));
      main_addr = vorund::TCPAddrFromSockaddr(reinterpret_cast<sockaddr*>(&in), sizeof in);
    } else if (inet_pton(AF_INET6, argv[3], &in6.sin6_addr) == 1) {
      in6.sin6_family = AF_INET6;
      in6.sin6_port = htons(static_cast<uint16_t>(port + 1));
      redirect = vorund::TCPAddrFromSockaddr(reinterpret_cast<sockaddr*>(&in6), sizeof in6);
      in6.sin6_port = htons(static_cast<uint16_t>(port));
      main_addr = vorund::TCPAddrFromSockaddr(reinterpret_cast<sockaddr*>(&in6), sizeof in6);
    } else {
      return 2;
    }
    if (*reporter) {
      (*reporter)->ReportListeningTCP(redirect, true);
      (*reporter)->ReportListeningTCP(main_addr, false);
    }
  } else if (kind == "pipe") {
    if (*reporter) (*reporter)->ReportListeningNamedPipe(argv[3]);
  } else {
    return 2;
  }
  if (!*reporter) return 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!Done(static_cast<int>(*fd))) {
    if (std::chrono::steady_clock::now() > deadline) return 3;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const int next = open("/dev/zero", O_RDONLY);
  std::fprintf(stderr, "next fd %d\n", next);
  std::fflush(stderr);
  _exit(0);
}
