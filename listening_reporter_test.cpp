#include "listening_reporter.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <barrier>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/json/writer.h"
#include "logging/log_capture_for_test.h"

namespace vorund {
namespace {

std::string Encode(const platform::json::Value& v) {
  Result<std::string> json = platform::json::ToJSON(v);
  EXPECT_TRUE(json.ok());
  return json.ok() ? *json : "";
}

TCPAddr V4(const char* text, int port) {
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_port = htons(static_cast<uint16_t>(port));
  EXPECT_EQ(inet_pton(AF_INET, text, &in.sin_addr), 1);
  return TCPAddrFromSockaddr(reinterpret_cast<sockaddr*>(&in), sizeof in);
}

TCPAddr V6(const char* text, int port) {
  sockaddr_in6 in6{};
  in6.sin6_family = AF_INET6;
  in6.sin6_port = htons(static_cast<uint16_t>(port));
  EXPECT_EQ(inet_pton(AF_INET6, text, &in6.sin6_addr), 1);
  return TCPAddrFromSockaddr(reinterpret_cast<sockaddr*>(&in6), sizeof in6);
}

// Reads the pipe until its writing end is closed; fails the test after a few seconds.
std::string ReadUntilClosed(int fd) {
  std::string out;
  char buf[256];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return out;
    out.append(buf, static_cast<size_t>(n));
  }
  ADD_FAILURE() << "the pipe was not closed";
  return out;
}

TEST(ListeningReport, Messages) {
  using R = pipeWriterListeningReporter;
  EXPECT_EQ(Encode(R::TCPReportMessage(V4("127.0.0.1", 3000))),
            R"({"ip":"127.0.0.1","port":3000})");
  // IPv4-mapped addresses in dotted form.
  EXPECT_EQ(Encode(R::TCPReportMessage(V6("::ffff:10.1.2.3", 80))),
            R"({"ip":"10.1.2.3","port":80})");
  EXPECT_EQ(Encode(R::TCPReportMessage(V6("::1", 65535))), R"({"ip":"::1","port":65535})");
  EXPECT_EQ(Encode(R::TCPReportMessage(TCPAddr{{}, 8080, ""})), R"({"ip":"","port":8080})");
  EXPECT_EQ(Encode(R::NamedPipeReportMessage(R"(\\.\pipe\a"b<c>)")),
            R"({"pipe":"\\\\.\\pipe\\a\"b\u003cc\u003e"})");
}

TEST(ListeningReport, IPText) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"::", "::"},
      {"2001:db8::1", "2001:db8::1"},
      {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},     // first longest run
      {"2001:db8:0:1:1:1:1:1", "2001:db8:0:1:1:1:1:1"},  // one zero group stays
      {"fe80::abcd:ef01", "fe80::abcd:ef01"},
      {"::1.2.3.4", "::102:304"},  // IPv4-compatible is not IPv4-mapped
      {"1:2:3:4:5:6:7::", "1:2:3:4:5:6:7:0"},
  };
  for (const Case& c : cases) EXPECT_EQ(IPText(V6(c.in, 1).ip), c.want) << c.in;
  EXPECT_EQ(IPText(V4("0.0.0.0", 1).ip), "0.0.0.0");
  EXPECT_EQ(IPText({1, 2, 3}), "");
}

TEST(ListeningReport, InvalidDescriptors) {
  Result<std::shared_ptr<ListeningReporter>> none = makeListeningReporter(-1);
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(*none, nullptr);

  int p[2];
  ASSERT_EQ(pipe(p), 0);
  close(p[0]);
  close(p[1]);  // p[1] is now a number that names no open file
  for (int64_t fd : {int64_t{p[1]}, int64_t{1} << 40}) {
    Result<std::shared_ptr<ListeningReporter>> r = makeListeningReporter(fd);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().Message(),
              "-listening-reporter-fd (" + std::to_string(fd) + ") is not a valid file descriptor");
  }
}

TEST(ListeningReport, OnlyTheFirstNonRedirectReportIsWrittenThenThePipeCloses) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  Result<std::shared_ptr<ListeningReporter>> r = makeListeningReporter(p[1]);
  ASSERT_TRUE(r.ok());
  std::shared_ptr<ListeningReporter> reporter = *r;
  reporter->ReportListeningTCP(V4("127.0.0.1", 4443), /*is_redirect_port=*/true);
  // Several front ends report at once: exactly one object gets through.
  std::vector<std::thread> threads;
  std::barrier go(8);
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      go.arrive_and_wait();
      if (i % 2 == 0) {
        reporter->ReportListeningTCP(V4("127.0.0.1", 3000 + i), false);
      } else {
        reporter->ReportListeningNamedPipe("/tmp/pipe" + std::to_string(i));
      }
    });
  }
  for (auto& t : threads) t.join();
  const std::string got = ReadUntilClosed(p[0]);
  close(p[0]);
  std::vector<std::string> possible;
  for (int i = 0; i < 8; ++i) {
    possible.push_back(i % 2 == 0 ? R"({"ip":"127.0.0.1","port":)" + std::to_string(3000 + i) + "}"
                                  : R"({"pipe":"/tmp/pipe)" + std::to_string(i) + "\"}");
  }
  EXPECT_NE(std::find(possible.begin(), possible.end(), got), possible.end()) << got;
  // The writing end really was closed, not just left behind.
  EXPECT_EQ(fcntl(p[1], F_GETFD), -1);
}

TEST(ListeningReport, WriteFailureIsAWarningAndLeavesThePipeOpen) {
  LogCapture log;
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  close(p[0]);  // nobody reads: the write fails with EPIPE (SIGPIPE is ignored here)
  signal(SIGPIPE, SIG_IGN);
  std::shared_ptr<ListeningReporter> reporter = *makeListeningReporter(p[1]);
  reporter->ReportListeningTCP(V4("127.0.0.1", 1), false);
  std::vector<std::string> lines = log.Wait(1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0],
            "warning Error reporting to wrapper that frontend is listening "
            "error=write LISTENING_REPORTER: broken pipe");
  EXPECT_NE(fcntl(p[1], F_GETFD), -1);
  close(p[1]);
}

TEST(ListeningReport, StandardDescriptorsArePointedAtDevNullNotClosed) {
  // Stand in for descriptor 0..2 with a fresh process-wide number we can check: dup the pipe
  // onto standard input for the test, then restore it.
  const int saved_stdin = dup(STDIN_FILENO);
  ASSERT_GE(saved_stdin, 0);
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  ASSERT_EQ(dup2(p[1], STDIN_FILENO), STDIN_FILENO);
  close(p[1]);
  ASSERT_FALSE(WriteListeningReport(STDIN_FILENO, "{}"));
  ASSERT_FALSE(CloseListeningReport(STDIN_FILENO));
  // The reader sees the end of the pipe, and descriptor 0 is still open, on /dev/null.
  EXPECT_EQ(ReadUntilClosed(p[0]), "{}");
  close(p[0]);
  struct stat got, null_stat;
  ASSERT_EQ(fstat(STDIN_FILENO, &got), 0);
  ASSERT_EQ(stat("/dev/null", &null_stat), 0);
  EXPECT_EQ(got.st_rdev, null_stat.st_rdev);
  EXPECT_TRUE(S_ISCHR(got.st_mode));
  dup2(saved_stdin, STDIN_FILENO);
  close(saved_stdin);
}

}  // namespace
}  // namespace vorund
