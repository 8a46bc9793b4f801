/*
 * Forwards a client's request to one origin and streams the answer back. ServeHTTP builds the
 * outgoing request with passThroughURL and removeHopHeaders, sends it over the shared transport,
 * and copies the body through a buffer borrowed from BufferPool. Status and headers go out before
 * the first body byte, so a failure before them becomes a 502 and a later one can only abort the
 * response. The pool's list of idle buffers is guarded by its mutex.
 */
#include "origin/reverse_proxy.h"

#include <string>
#include <utility>

#include "logging/logger.h"
#include "platform/ascii/ascii.h"

namespace vorund::origin {

std::unique_ptr<char[]> BufferPool::Get() {
  {
    std::lock_guard lock(mu_);
    if (!idle_.empty()) {
      // The buffer given back last is handed out first; its old contents are not cleared.
      std::unique_ptr<char[]> b = std::move(idle_.back());
      idle_.pop_back();
      return b;
    }
  }
  // Allocated outside the lock, so a slow allocation holds up no other user of the pool.
  return std::unique_ptr<char[]>(new char[kBufferSize]);
}

void BufferPool::Put(std::unique_ptr<char[]> buffer) {
  if (!buffer) return;
  std::lock_guard lock(mu_);
  if (idle_.size() < kMaxIdle) idle_.push_back(std::move(buffer));
}

size_t BufferPool::Idle() const {
  std::lock_guard lock(mu_);
  return idle_.size();
}

void removeHopHeaders(platform::Header& header, const std::vector<std::string>& connection) {
  for (const std::string& value : connection) {
    platform::ForEachListItem(value, [&](std::string_view item) {
      item = platform::ascii::TrimBlanks(item);
      if (!item.empty()) header.Del(item);
      return true;
    });
  }
  // Connection is itself in this list, so the names it carries must be dealt with first when they
  // come from the same header.
  for (std::string_view name : hopHeaders) header.Del(name);
}

std::string passThroughURL(const URL& target, const vorundhttp::URL& client) {
  std::string out = target.scheme;
  out += "://";
  out += target.host;
  const std::string path = client.EscapedPath();
  // An empty client path, or one without a leading slash, gets one, so that the host and the path
  // do not run together.
  if (path.empty() || path.front() != '/') out.push_back('/');
  out += path;
  if (!target.raw_query.empty() || !client.raw_query.empty()) {
    out.push_back('?');
    // With "a=1" at the target and "b=2" from the client the result is "?a=1&b=2"; if one is
    // empty, the "&" is left out.
    out += target.raw_query;
    if (!target.raw_query.empty() && !client.raw_query.empty()) out.push_back('&');
    out += client.raw_query;
  }
  return out;
}

ReverseProxy::ReverseProxy(URL target, std::shared_ptr<vorundtls::Transport> transport,
                           std::shared_ptr<BufferPool> pool)
    : target_(std::move(target)), transport_(std::move(transport)), pool_(std::move(pool)) {}

vorundhttp::Task<void> ReverseProxy::ServeHTTP(vorundhttp::ResponseWriter& w,
                                               vorundhttp::Request& r) const {
  logging::Logger& log = logging::ProcessLogger();

  vorundtls::Request out;
  out.method = r.method;
  out.url = passThroughURL(target_, r.url);
  out.header = r.header;
  // The names are read from the untouched request, not from the copy that is being stripped.
  removeHopHeaders(out.header, r.header.Values("Connection"));
  out.header.Del("Content-Length");  // the transport frames the body itself
  if (!r.host.empty()) out.header.Set("Host", r.host);
  if (r.content_length != 0) {
    out.body_stream = &r.body();
    out.body_length = r.content_length;
  }

  // Watching for the client going away: when it does, this task is cancelled, and with it the
  // outgoing request.
  const std::shared_ptr<vorundhttp::CloseNotifier> gone = w.CloseNotify();

  Result<std::unique_ptr<vorundtls::ResponseStream>> sent =
      co_await transport_->RoundTripStream(out);
  if (!sent.ok()) {
    log.Error("http: proxy error", {{"error", sent.error()}});
    w.WriteHeader(502);
    co_return;
  }
  vorundtls::ResponseStream& answer = **sent;

  platform::Header& header = w.Header();
  for (const auto& [name, values] : answer.head.header) {
    for (const std::string& v : values) header.Add(name, v);
  }
  removeHopHeaders(header, answer.head.connection);
  platform::Header* trailer = w.Trailer();
  // Trailer fields the origin announced are announced to the client again, so that they can
  // follow the body there too.
  if (trailer != nullptr) {
    std::string announced;
    // Read from the answer's own head, because removeHopHeaders has just deleted Trailer from the
    // client's copy.
    for (const std::string& v : answer.head.header.Values("Trailer")) {
      if (!announced.empty()) announced += ", ";
      announced += v;
    }
    if (!announced.empty()) header.Set("Trailer", announced);
  }
  if (answer.head.content_length >= 0) {
    header.Set("Content-Length", std::to_string(answer.head.content_length));
  }
  w.WriteHeader(answer.head.status);

  // A body of unknown length (an event stream, a long poll) reaches the client as it comes.
  const bool flushEach = answer.head.content_length < 0;
  std::unique_ptr<char[]> buf = pool_->Get();
  bool complete = false;
  for (;;) {
    Result<size_t> n = co_await answer.Read(buf.get(), BufferPool::kBufferSize);
    if (!n.ok()) {
      // A read that fails because the client has left is no fault of the origin and is not logged.
      if (!gone || !gone->Fired())
        log.Error("http: proxy error reading the answer body", {{"error", n.error()}});
      break;
    }
    // Zero bytes mark the regular end; only this path sets complete, so each other way out of the
    // loop leads to the abort below.
    if (*n == 0) {
      complete = true;
      break;
    }
    Result<size_t> put = co_await w.Write(std::string_view(buf.get(), *n));
    if (!put.ok()) break;  // the client went away; dropping the answer closes its connection
    if (flushEach) {
      Error flushed = co_await w.Flush();
      if (flushed) break;
    }
  }
  // Given back ahead of the completeness check, so both outcomes return the buffer.
  pool_->Put(std::move(buf));
  if (!complete) {
    // A cut answer must not look whole to the client.
    w.Abort();
    co_return;
  }
  if (trailer != nullptr) {
    // Copied only now, since trailer fields arrive after the body has been read to its end.
    for (const auto& [name, values] : answer.trailer) {
      for (const std::string& v : values) trailer->Add(name, v);
    }
  }
}

}  // namespace vorund::origin
