#pragma once

// A memcached client over the text protocol (get, get of many keys, set with flags and an
// expiration), asynchronous on the workers' event loops.
//
// Servers: the addresses are resolved when the client is made; an address that holds "/" is
// a Unix-domain socket path, any other a TCP "host:port". When one of them cannot be resolved
// the client has no servers and every operation fails with ErrNoServers(). A key's server is
// the one at the position CRC-32 (IEEE) of the key modulo the number of servers, in the order
// the addresses were given; every client that shares the servers must choose alike.
//
// Connections: each worker keeps at most one connection per server, opened by the first
// operation that needs it and kept open while it stays healthy. The operations of a worker
// are written to it back to back without waiting for earlier answers (memcached answers in
// order), so a connection serves any number of concurrent operations; an idle connection
// waits in the event loop and costs no thread. A connection whose peer closes, fails, or
// answers outside the protocol (a bad length, a missing "END", garbage) is closed: the
// operations waiting on it fail, and the next operation opens a new one.
//
// Deadlines: each operation is bounded by the client's time-out, the connection's opening
// included. An operation that runs out of time fails with ErrTimeout() and closes the
// connection it waited on, since the answers still due on it can no longer be matched to
// their requests in time.
//
// Operations are tasks on a worker (Workers of platform/io); the client may be shared by all
// workers and outlive none of the tasks that use it.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error/error.h"
#include "platform/io/io.h"

namespace vorund::platform::memcache {

// Identities of the client's errors (compare with Error::Is).
const Error& ErrCacheMiss();     // "memcache: cache miss"
const Error& ErrNoServers();     // "memcache: no servers configured or available"
const Error& ErrMalformedKey();  // "malformed: key is too long or contains invalid characters"
const Error& ErrTimeout();       // "memcache: operation timed out"
const Error& ErrNotStored();     // "memcache: item not stored"
// A broken answer fails with "memcache: protocol error: " and what was wrong.

// A key memcached accepts: at most 250 bytes, none of them a control byte, a blank or 0x7F.
bool LegalKey(std::string_view key);

// The position of `key`'s server among `servers` (> 0) servers.
size_t ServerIndex(std::string_view key, size_t servers);

// A time to live in whole seconds as memcached's expiration field takes it: 0 (never) and
// values up to 30 days stay relative; longer ones become the Unix time at which the entry
// expires, since memcached reads any number above 30 days as a point in time.
int64_t ExpirationFor(int64_t ttl_seconds, int64_t now_unix_seconds);

class Client {
 public:
  // Resolves the addresses; may block on name resolution, so not on a worker.
  static std::shared_ptr<Client> New(const std::vector<std::string>& servers,
                                     std::chrono::nanoseconds timeout);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  size_t ServerCount() const;

  // The value stored under `key`, or ErrCacheMiss().
  io::Task<Result<std::string>> Get(std::string_view key);
  // One get of all the keys together, sent to their servers in parallel (one request per
  // server): the values found, by key. Any failure fails the whole call.
  io::Task<Result<std::map<std::string, std::string>>> GetMulti(
      const std::vector<std::string>& keys);
  // Stores the value with the flags and a time to live in whole seconds (0: never expires;
  // see ExpirationFor).
  io::Task<Error> Set(std::string_view key, std::string_view value, uint32_t flags,
                      int64_t ttl_seconds);

  struct Impl;

 private:
  explicit Client(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<Impl> impl_;
};

}  // namespace vorund::platform::memcache
