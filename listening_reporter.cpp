/*
 * Turns a listening address or pipe path into one small JSON object and sends it through an
 * inherited descriptor. Both report methods build their object and pass it to reportMessageJSON,
 * where an atomic flag admits the first caller; a detached thread then serializes, writes and
 * closes, in that order. makeListeningReporter checks the descriptor before a reporter exists.
 * Failures in the thread are logged as warnings, since no caller waits for them.
 */
#include "listening_reporter.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "logging/logger.h"
#include "platform/fdio/fdio.h"
#include "platform/json/value.h"
#include "platform/json/writer.h"

namespace vorund {
namespace {

constexpr char kFileName[] = "LISTENING_REPORTER";

Error FileError(const char* op, int err) {
  return Error::New(std::string(op) + " " + kFileName + ": " + platform::ErrnoText(err));
}

}  // namespace

TCPAddr TCPAddrFromSockaddr(const sockaddr* addr, socklen_t len) {
  TCPAddr out;
  if (addr == nullptr) return out;
  // The length is checked before the cast, so a truncated address yields a record without an IP
  // instead of a read past its end. The address bytes are in network order already and are copied
  // as they stand; only the port needs converting.
  if (addr->sa_family == AF_INET && len >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(addr);
    const auto* b = reinterpret_cast<const uint8_t*>(&in->sin_addr);
    out.ip.assign(b, b + 4);
    out.port = ntohs(in->sin_port);
  } else if (addr->sa_family == AF_INET6 && len >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(addr);
    const auto* b = reinterpret_cast<const uint8_t*>(&in6->sin6_addr);
    out.ip.assign(b, b + 16);
    out.port = ntohs(in6->sin6_port);
    if (in6->sin6_scope_id != 0) out.zone = std::to_string(in6->sin6_scope_id);
  }
  return out;
}

std::string IPText(const std::vector<uint8_t>& ip) {
  char buf[64];
  const uint8_t* v4 = nullptr;
  if (ip.size() == 4) {
    v4 = ip.data();
  } else if (ip.size() == 16) {
    static constexpr uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::memcmp(ip.data(), kMapped, 12) == 0) v4 = ip.data() + 12;
  } else {
    return "";
  }
  if (v4 != nullptr) {
    std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", v4[0], v4[1], v4[2], v4[3]);
    return buf;
  }
  // Eight groups; the first longest run of two or more zero groups becomes "::".
  uint16_t g[8];
  // Each group joins two bytes, high byte first: 0x0d and 0xb8 give 0x0db8, printed below as "db8"
  // without the leading zero.
  for (int i = 0; i < 8; ++i) g[i] = static_cast<uint16_t>(ip[2 * i] << 8 | ip[2 * i + 1]);
  int best = -1, best_len = 0;
  for (int i = 0; i < 8;) {
    if (g[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && g[j] == 0) ++j;
    // The strict comparison keeps the earlier of two equal runs. In 2001:db8:0:0:1:0:0:1 the runs
    // at groups 2 and 5 both have length 2, so best stays 2 and the text is 2001:db8::1:0:0:1.
    if (j - i > best_len && j - i >= 2) {
      best = i;
      best_len = j - i;
    }
    i = j;
  }
  std::string out;
  for (int i = 0; i < 8; ++i) {
    if (i == best) {
      out += "::";
      i += best_len - 1;
      continue;
    }
    // The "::" already separates its neighbours, so no further colon follows it.
    if (!out.empty() && out.back() != ':') out += ":";
    std::snprintf(buf, sizeof buf, "%x", g[i]);
    out += buf;
  }
  return out;
}

platform::json::Value pipeWriterListeningReporter::TCPReportMessage(const TCPAddr& address) {
  return platform::json::Map{{"ip", IPText(address.ip)},
                             {"port", static_cast<double>(address.port)}};
}

platform::json::Value pipeWriterListeningReporter::NamedPipeReportMessage(
    std::string_view pipe_path) {
  return platform::json::Map{{"pipe", pipe_path}};
}

void pipeWriterListeningReporter::ReportListeningTCP(const TCPAddr& address,
                                                     bool is_redirect_port) {
  // TLS redirect ports are never reported and do not use up the one report.
  if (is_redirect_port) return;
  reportMessageJSON(TCPReportMessage(address));
}

void pipeWriterListeningReporter::ReportListeningNamedPipe(std::string_view pipe_path) {
  reportMessageJSON(NamedPipeReportMessage(pipe_path));
}

void pipeWriterListeningReporter::reportMessageJSON(platform::json::Value message) {
  // The exchange is atomic, so of several front ends reporting at once exactly one sees false. The
  // thread below captures the descriptor and message by value because it is detached and may
  // outlive the reporter.
  if (once_.exchange(true)) return;
  // A thread of its own, so that a slow reader of the pipe holds up no front end.
  std::thread([fd = pipe_, message = std::move(message)] {
    // Compact, keys in sorted order, no line end after the object.
    Result<std::string> json = platform::json::ToJSON(message);
    if (!json) {
      logging::ProcessLogger().Log(logging::Level::kWarning,
                                   "Error marshaling JSON for frontend-listening report",
                                   {{"error", json.error()}});
      return;
    }
    // A failed write returns before the close, so the descriptor stays open in that case.
    if (Error err = WriteListeningReport(fd, *json)) {
      logging::ProcessLogger().Log(logging::Level::kWarning,
                                   "Error reporting to wrapper that frontend is listening",
                                   {{"error", err}});
      return;
    }
    if (Error err = CloseListeningReport(fd)) {
      logging::ProcessLogger().Log(logging::Level::kWarning, "Error closing listening-report pipe",
                                   {{"error", err}});
    }
  }).detach();
}

Error WriteListeningReport(int fd, std::string_view data) {
  if (const int err = platform::WriteFully(fd, data)) return FileError("write", err);
  return Error();
}

Error CloseListeningReport(int fd) {
  if (fd <= STDERR_FILENO) {
    const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null_fd < 0) return FileError("close", errno);
    int rc;
    do {
      // dup2 closes the old pipe end as it replaces it, so the reader still sees the end of the
      // data while the number stays occupied.
      rc = ::dup2(null_fd, fd);
    } while (rc < 0 && errno == EINTR);
    // Saved first, because the close that follows may overwrite errno.
    const int err = errno;
    ::close(null_fd);
    if (rc < 0) return FileError("close", err);
    return Error();
  }
  // close() is not retried on EINTR on Linux: the descriptor is gone either way.
  if (::close(fd) != 0 && errno != EINTR) return FileError("close", errno);
  return Error();
}

Result<std::shared_ptr<ListeningReporter>> makeListeningReporter(int64_t fd) {
  if (fd < 0) return std::shared_ptr<ListeningReporter>();
  // The range test must precede the cast: 1 << 40 would be cut to 0 and pass as standard input.
  // F_GETFD only probes whether the descriptor is open.
  if (fd > INT32_MAX || ::fcntl(static_cast<int>(fd), F_GETFD) == -1) {
    return Error::New("-listening-reporter-fd (" + std::to_string(fd) +
                      ") is not a valid file descriptor");
  }
  return std::shared_ptr<ListeningReporter>(
      std::make_shared<pipeWriterListeningReporter>(static_cast<int>(fd)));
}

}  // namespace vorund
