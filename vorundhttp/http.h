#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error/error.h"
#include "platform/header/header.h"
#include "platform/io/io.h"
#include "vorundhttp/conn.h"

namespace vorund::vorundhttp {

using platform::io::Task;

// Errors of the request/response API.
extern const Error ErrNotHijackable;  // "http: connection cannot be taken over"
extern const Error ErrHijacked;       // "http: connection has been hijacked"
extern const Error
    ErrBodyNotAllowed;  // "http: request method or response status code does not allow body"
extern const Error ErrContentLength;       // "http: wrote more than the declared Content-Length"
extern const Error ErrBodyReadAfterClose;  // "http: invalid Read on closed Body"
extern const Error ErrRequestGone;         // "http: the client went away"
extern const Error ErrNoCookie;            // "http: named cookie not present"

// The standard reason phrase of a status code ("Not Found"), "" when unknown.
std::string_view StatusText(int code);

// Query parameters: name to values in the order they appear.
using QueryValues = std::map<std::string, std::vector<std::string>, std::less<>>;

// Parses "a=1&b=x+y&a=2" into its parameters (names and values query-unescaped). Pairs that
// fail to decode, or that hold a ";", are left out and the first such failure is returned
// as the error beside the parameters that did decode.
QueryValues ParseQuery(std::string_view raw_query, Error* first_error = nullptr);

// The request target, split. `path` is decoded; `raw_path` is the escaped form as
// received ("" when it equals what `path` escapes to); `raw_query` has no "?".
struct URL {
  std::string scheme;  // only for an absolute-form target
  std::string host;    // only for an absolute-form target
  std::string path;
  std::string raw_path;
  std::string raw_query;
  std::string fragment;

  // The path escaped for the wire (`raw_path` when set, else `path` escaped).
  std::string EscapedPath() const;
  // scheme://host + escaped path + ?query (+ #fragment); relative when no scheme/host.
  std::string String() const;
  // `path` and `raw_path` from an escaped request path; fails on a malformed escape.
  Error SetEscapedPath(std::string_view escaped);

  // The parsed query; malformed pairs are left out.
  QueryValues Query() const { return ParseQuery(raw_query); }

  // Parses an origin-form ("/a?b"), absolute-form ("http://h/a?b") or "*" target.
  static Result<URL> ParseRequestURI(std::string_view target);
};

// Decodes %XX escapes ("+" stays "+"); fails on a malformed escape.
Result<std::string> PathUnescape(std::string_view s);
// Query-component decoding: also turns "+" into a blank.
Result<std::string> QueryUnescape(std::string_view s);

struct Cookie {
  std::string name;
  std::string value;
};

// Parses every "Cookie" header value into name/value pairs in order (invalid pairs skipped,
// values with surrounding double quotes unquoted).
std::vector<Cookie> ReadCookies(const platform::Header& header, std::string_view filter = "");

// The request body as a stream. Read gives 0 at the end of the body.
class Body : public platform::io::Reader {
 public:
  // Reads the rest of the body (at most `limit` bytes; more is an error).
  virtual Task<Result<std::string>> ReadAll(size_t limit = SIZE_MAX);
};

// A body held in memory (requests made in code, tests).
class StringBody final : public Body {
 public:
  explicit StringBody(std::string data) : data_(std::move(data)) {}
  Task<Result<size_t>> Read(char* buf, size_t n) override;
  Task<Result<std::string>> ReadAll(size_t limit = SIZE_MAX) override;

 private:
  std::string data_;
  size_t off_ = 0;
};

// A request as the server hands it to a handler.
class Request {
 public:
  Request();
  ~Request();

  std::string method;  // "GET", "POST", ...
  URL url;
  std::string request_uri;  // the target exactly as received ("" for HTTP/2: path pseudo-header)
  std::string proto;        // "HTTP/1.1", "HTTP/1.0", "HTTP/2.0"
  int proto_major = 1;
  int proto_minor = 1;
  platform::Header header;  // canonical names; "Host" is not among them (see `host`)
  std::string host;         // Host header, or the :authority / absolute-URL host
  std::string remote_addr;  // "ip:port" of the client
  bool tls = false;         // the request came over TLS
  // -1 when unknown (chunked / HTTP/2 without content-length), else the declared length.
  int64_t content_length = 0;
  // The client asked for the connection to end after this request (HTTP/1.x).
  bool close = false;

  bool ProtoAtLeast(int major, int minor) const {
    return proto_major > major || (proto_major == major && proto_minor >= minor);
  }
  std::vector<Cookie> Cookies() const { return ReadCookies(header); }
  // The first cookie of that name, or ErrNoCookie.
  Result<Cookie> GetCookie(std::string_view name) const;

  // The body stream (empty for requests without a body). Never null.
  Body& body() { return *body_; }
  void SetBody(std::unique_ptr<Body> body);

 private:
  std::unique_ptr<Body> body_;
};

// Fired (once) when the client goes away before the answer is complete: the connection
// closed or reset, or the HTTP/2 stream was cancelled. Over HTTP/1.x the connection is watched
// for the client going away only once CloseNotify was asked for. When it fires while the
// handler runs, the handler's task is also cancelled (terminal cancellation through its
// cancellation slot), so that work done for the gone client stops.
class CloseNotifier {
 public:
  bool Fired() const;
  // Runs `fn` once on firing (at once, on this thread, when already fired). Callbacks run on
  // the connection's worker and must not block.
  void OnFire(std::function<void()> fn);
  // Waits until fired or the time is up; true when fired. On the connection's worker.
  Task<bool> WaitFor(platform::io::Clock::duration timeout);

  // Used by the server.
  void Fire();

 private:
  mutable std::mutex mu_;
  bool fired_ = false;
  std::vector<std::function<void()>> callbacks_;
};

// What a handler gets by taking over an HTTP/1.x connection.
struct Hijacked {
  std::unique_ptr<Conn> conn;
  // Bytes the server had already read from the client past the request head (the start of
  // the body when it was not read, or the next request of a pipelining client).
  std::string buffered;
};

// How a handler writes its answer. It belongs to the task running ServeHTTP and is valid
// only until ServeHTTP returns (the close notifier, a shared object, may be kept longer).
// Over HTTP/1.x the first 4 KiB of body are held back: an answer that ends within them gets
// a Content-Length, a longer one (or one flushed early) is sent chunked unless the handler
// set Content-Length itself. Over HTTP/2 the same holds with DATA frames; header names go
// out in lower case and connection-specific headers (Connection, Keep-Alive,
// Proxy-Connection, Transfer-Encoding, Upgrade) are dropped. HEAD answers carry the
// headers (and the length the body would have had) but no body.
//
// Writes wait while the client reads slower than the answer is made: a connection buffers at
// most a few hundred KiB of answer, whatever the answer's size.
class ResponseWriter {
 public:
  virtual ~ResponseWriter() = default;

  // The response header map; changes after WriteHeader (or the first Write) have no effect.
  virtual platform::Header& Header() = 0;
  // Sets the status line and headers. Only the first call counts; without a call, the
  // first Write sends 200. An informational status (1xx) goes out with the next write.
  virtual void WriteHeader(int status) = 0;
  // Writes body bytes. Gives the bytes taken, or an error (client gone, HEAD-free status,
  // more than the declared Content-Length, ...).
  virtual Task<Result<size_t>> Write(std::string_view data) = 0;
  // Sends whatever is buffered to the client now.
  virtual Task<Error> Flush() = 0;
  // Whether Hijack can work for this writer (HTTP/1.x yes, HTTP/2 no).
  virtual bool CanHijack() const = 0;
  // Takes the connection over: the server writes nothing more and forgets the connection.
  // ErrNotHijackable when the writer cannot, ErrHijacked when already taken, other errors
  // when the answer was already started.
  virtual Task<Result<Hijacked>> Hijack() = 0;
  // The close notification of this request. Never null.
  virtual std::shared_ptr<CloseNotifier> CloseNotify() = 0;

  // Trailer fields, sent after the body; null when this writer sends none. Over HTTP/1.1 an
  // answer whose header announces "Trailer" goes out chunked so that they can follow it.
  virtual platform::Header* Trailer() { return nullptr; }
  // Ends the answer as broken rather than complete: the connection is closed (HTTP/1.x) or
  // the stream reset (HTTP/2) once the handler returns, whatever was written. For a transfer
  // that failed midway, so that the client does not take a cut body for the whole one.
  virtual void Abort() {}
};

// The server's entry for each request, run as a task on the connection's worker (one task per
// HTTP/2 stream). Many calls run at once.
class Handler {
 public:
  virtual ~Handler() = default;
  virtual Task<void> ServeHTTP(ResponseWriter& w, Request& r) = 0;
};

// A handler from a function.
class HandlerFunc : public Handler {
 public:
  using Fn = std::function<Task<void>(ResponseWriter&, Request&)>;
  explicit HandlerFunc(Fn fn) : fn_(std::move(fn)) {}
  Task<void> ServeHTTP(ResponseWriter& w, Request& r) override { return fn_(w, r); }

 private:
  Fn fn_;
};

inline std::shared_ptr<Handler> MakeHandler(HandlerFunc::Fn fn) {
  return std::make_shared<HandlerFunc>(std::move(fn));
}

// A function that wraps a handler into another one (the compression middleware, ...).
using Middleware = std::function<std::shared_ptr<Handler>(std::shared_ptr<Handler>)>;

// Writes an error answer as a plain-text body with a line end
// ("Content-Type: text/plain; charset=utf-8", "X-Content-Type-Options: nosniff").
Task<void> WriteError(ResponseWriter& w, std::string_view text, int status);

// Current time as an HTTP date ("Mon, 02 Jan 2006 15:04:05 GMT").
std::string HTTPDateNow();

}  // namespace vorund::vorundhttp
