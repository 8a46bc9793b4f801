#pragma once

// The listening report: a wrapper program that starts the proxy passes the descriptor of an
// inherited pipe in -listening-reporter-fd, and the proxy writes one small JSON object to it when
// its first front end listens, then closes it.

#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/listening_reporter.h"
#include "platform/error/error.h"
#include "platform/json/value.h"

namespace vorund {

// The address record and the reporter interface belong to the front-end set, which calls it.
using frontend::ListeningReporter;
using frontend::TCPAddr;

// Builds a TCPAddr from a socket address (AF_INET or AF_INET6; anything else gives no IP).
TCPAddr TCPAddrFromSockaddr(const sockaddr* addr, socklen_t len);

// The IP as text: dotted form for IPv4 and for IPv4-mapped IPv6 addresses, the usual
// compressed form for other IPv6 addresses, empty for no IP.
std::string IPText(const std::vector<uint8_t>& ip);

// Writes the first report only, then closes the pipe.
class pipeWriterListeningReporter : public ListeningReporter {
 public:
  // Takes over the descriptor.
  explicit pipeWriterListeningReporter(int fd) : pipe_(fd) {}

  void ReportListeningNamedPipe(std::string_view pipe_path) override;
  void ReportListeningTCP(const TCPAddr& address, bool is_redirect_port) override;

  // The report objects: {"ip":"127.0.0.1","port":3000} and {"pipe":"..."}.
  static platform::json::Value TCPReportMessage(const TCPAddr& address);
  static platform::json::Value NamedPipeReportMessage(std::string_view pipe_path);

 private:
  // Only the first call in the life of the reporter acts: it starts a thread that writes the
  // message and closes the pipe, and returns without waiting for it.
  void reportMessageJSON(platform::json::Value message);

  const int pipe_;
  std::atomic<bool> once_{false};
};

// No reporter (and no error) for a negative descriptor; an error for a descriptor that is not
// open ("-listening-reporter-fd (5) is not a valid file descriptor").
Result<std::shared_ptr<ListeningReporter>> makeListeningReporter(int64_t fd);

// Writes all of data to the descriptor; errors name the file "LISTENING_REPORTER" as in
// "write LISTENING_REPORTER: broken pipe".
Error WriteListeningReport(int fd, std::string_view data);

// Closes the descriptor ("close LISTENING_REPORTER: ..." on failure). Standard input, output and
// error are never closed, since another file could take their number and silently receive the
// process's output; they are pointed at /dev/null instead.
Error CloseListeningReport(int fd);

}  // namespace vorund
