#pragma once

// How the front ends tell the process where they listen (the listening report).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorund::frontend {

// A TCP address as the front ends report it: the IP as 4 or 16 bytes (empty when the address
// has none) and the port.
struct TCPAddr {
  std::vector<uint8_t> ip;
  int port = 0;
  std::string zone;  // IPv6 zone; not part of the IP's text
};

// Called once per listener started: from a front end's serving task, or from the configuring
// task for a redirect port.
class ListeningReporter {
 public:
  virtual ~ListeningReporter() = default;
  virtual void ReportListeningNamedPipe(std::string_view pipe_path) = 0;
  virtual void ReportListeningTCP(const TCPAddr& address, bool is_redirect_port) = 0;
};

// The TCPAddr of a bound address in the listeners' text form ("127.0.0.1:80", "[::1]:80");
// no IP when the host part is not an IP address.
TCPAddr TCPAddrFromText(std::string_view address);

}  // namespace vorund::frontend
