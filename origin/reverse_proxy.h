#pragma once

// The pass-through of requests that are not GraphQL: a single-host reverse proxy that sends the
// client's request to the origin server over the origin's transport and streams the answer
// back, copying bodies through a pool of reusable buffers.

#include <cstddef>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "origin/url.h"
#include "platform/header/header.h"
#include "vorundhttp/http.h"
#include "vorundtls/transport.h"

namespace vorund::origin {

// Copy buffers of `kBufferSize` bytes kept for reuse, at most `kMaxIdle` of them; a buffer
// given back to a full pool is freed. Safe for use from every worker.
class BufferPool {
 public:
  static constexpr size_t kBufferSize = 4096;
  static constexpr size_t kMaxIdle = 16384;

  // A buffer of kBufferSize bytes: an idle one, or a new one when none is idle.
  std::unique_ptr<char[]> Get();
  void Put(std::unique_ptr<char[]> buffer);
  size_t Idle() const;

 private:
  mutable std::mutex mu_;
  std::vector<std::unique_ptr<char[]>> idle_;
};

// The headers that describe one connection and never pass a proxy, in either direction; they
// are removed from every GraphQL request sent to an HTTP origin too.
inline constexpr std::string_view hopHeaders[] = {"Connection",
                                                  "Proxy-Connection",
                                                  "Keep-Alive",
                                                  "Proxy-Authenticate",
                                                  "Proxy-Authorization",
                                                  "Te",
                                                  "Trailer",
                                                  "Transfer-Encoding",
                                                  "Upgrade"};

// Removes the headers that the given "Connection" values name, then the hop-by-hop headers.
void removeHopHeaders(platform::Header& header, const std::vector<std::string>& connection);

// The request URL at the origin: the target's scheme and host, the client's own path and, as
// query, the target's and the client's joined by "&" (either alone when the other is empty).
std::string passThroughURL(const URL& target, const vorundhttp::URL& client);

// Sends each request to `target` (whose path plays no part) over `transport`, without an
// overall time limit, and writes the answer as it arrives. A request that cannot be sent or
// gets no answer is answered 502 with an empty body and logged; a client that goes away
// cancels the outgoing request. The request's headers are sent as they stand, less the
// hop-by-hop ones and those its "Connection" names; nothing is added to them.
class ReverseProxy {
 public:
  ReverseProxy(URL target, std::shared_ptr<vorundtls::Transport> transport,
               std::shared_ptr<BufferPool> pool);

  vorundhttp::Task<void> ServeHTTP(vorundhttp::ResponseWriter& w, vorundhttp::Request& r) const;

  const URL& target() const { return target_; }
  const std::shared_ptr<BufferPool>& pool() const { return pool_; }

 private:
  const URL target_;
  const std::shared_ptr<vorundtls::Transport> transport_;
  const std::shared_ptr<BufferPool> pool_;
};

}  // namespace vorund::origin
