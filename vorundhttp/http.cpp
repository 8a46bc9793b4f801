/*
 * Implements the protocol-neutral parts of the request and response API: status texts, header and
 * target parsing, cookies, in-memory bodies, the close notification and plain-text error answers.
 * Parsing is strict about whole targets and lengths but lenient about cookies and query pairs,
 * where a bad item is skipped and the rest kept. A request target flows through ParseRequestURI
 * into SetEscapedPath, which keeps the escaped form only when decoding would lose it. Bodies share
 * one convention, a Read of 0 bytes at the end, and ReadAll relies on it. CloseNotifier holds the
 * state that may be touched from several threads, behind its mutex.
 */
#include "vorundhttp/http.h"

#include <array>
#include <charconv>
#include <cstring>
#include <ctime>

#include "platform/ascii/ascii.h"
#include "platform/urlquery/urlquery.h"
#include "vorundhttp/internal.h"

namespace vorund::vorundhttp {

const Error ErrNotHijackable = Error::New("http: connection cannot be taken over");
const Error ErrHijacked = Error::New("http: connection has been hijacked");
const Error ErrBodyNotAllowed =
    Error::New("http: request method or response status code does not allow body");
const Error ErrContentLength = Error::New("http: wrote more than the declared Content-Length");
const Error ErrBodyReadAfterClose = Error::New("http: invalid Read on closed Body");
const Error ErrRequestGone = Error::New("http: the client went away");
const Error ErrNoCookie = Error::New("http: named cookie not present");

// The views point at string literals, so they stay valid for the whole run. The HTTP/1.x status
// line writer relies on the empty result for an unknown code: for 299 it writes "status code 299"
// instead.
std::string_view StatusText(int code) {
  switch (code) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 102:
      return "Processing";
    case 103:
      return "Early Hints";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non-Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 207:
      return "Multi-Status";
    case 208:
      return "Already Reported";
    case 226:
      return "IM Used";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 305:
      return "Use Proxy";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Request Entity Too Large";
    case 414:
      return "Request URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Requested Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Entity";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 425:
      return "Too Early";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 506:
      return "Variant Also Negotiates";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 510:
      return "Not Extended";
    case 511:
      return "Network Authentication Required";
    default:
      return "";
  }
}

namespace {

// Refuses control bytes, the blank and DEL; bytes from 0x80 up pass. The parameter must be
// unsigned, or those high bytes could turn negative and fail the first comparison.
bool ValidTargetByte(unsigned char c) { return c > 0x20 && c != 0x7f; }

}  // namespace

std::string AsciiLower(std::string_view s) { return platform::ascii::ToLower(s); }

bool AsciiIEquals(std::string_view a, std::string_view b) {
  return platform::ascii::EqualFold(a, b);
}

// Each CR or LF becomes one blank, so a header value cannot end its own line and start another
// field: "a\r\nb" goes out as "a", two blanks, "b".
void AppendSanitized(std::string& out, std::string_view v) {
  for (char c : v) out.push_back(c == '\r' || c == '\n' ? ' ' : c);
}

bool ValidHeaderName(std::string_view name) { return platform::IsToken(name); }

// The whole text must be a number that fits: "12" gives 12, while "", "12a", "+5", "-3" and an
// overflowing value all give -1, which the HTTP/1.x writer takes as no declared length.
int64_t ParseContentLength(std::string_view v) {
  int64_t n = -1;
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (v.empty() || ec != std::errc() || p != v.data() + v.size() || n < 0) return -1;
  return n;
}

Result<std::string> PathUnescape(std::string_view s) { return platform::PercentDecode(s, false); }
Result<std::string> QueryUnescape(std::string_view s) { return platform::QueryUnescape(s); }

std::string URL::EscapedPath() const {
  return raw_path.empty() ? platform::EscapePath(path, true) : raw_path;
}

// Nothing is changed when decoding fails.
Error URL::SetEscapedPath(std::string_view escaped) {
  auto p = PathUnescape(escaped);
  if (!p.ok()) return p.error();
  path = std::move(*p);
  // raw_path is kept only when re-escaping would not give back what came in. "/a%2Fb" decodes to
  // "/a/b", whose escape cannot tell the two slashes apart, so the received form is stored;
  // dropping it would make EscapedPath name another resource.
  if (platform::EscapePath(path, true) == escaped)
    raw_path.clear();
  else
    raw_path = std::string(escaped);
  return Error();
}

std::string URL::String() const {
  std::string out;
  if (!scheme.empty()) out += scheme + ":";
  if (!scheme.empty() || !host.empty()) out += "//" + host;
  std::string p = EscapedPath();
  // A relative path needs a separating slash here, or host "h" and path "a" would run together as
  // "//ha".
  if (!p.empty() && p[0] != '/' && !host.empty()) out += "/";
  out += p;
  if (!raw_query.empty()) out += "?" + raw_query;
  if (!fragment.empty()) out += "#" + fragment;
  return out;
}

Result<URL> URL::ParseRequestURI(std::string_view target) {
  URL u;
  if (target.empty()) return Error::New("empty url");
  for (unsigned char c : target)
    if (!ValidTargetByte(c)) return Error::New("invalid character in request target");
  if (target == "*") {
    u.path = "*";
    return u;
  }
  std::string_view rest = target;
  // The fragment is cut before the query, so a "?" after the "#" stays in the fragment. Both go
  // before the search for "://", so a URL inside a query value is not taken for the scheme.
  if (size_t hash = rest.find('#'); hash != std::string_view::npos) {
    u.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (size_t q = rest.find('?'); q != std::string_view::npos) {
    u.raw_query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  if (!rest.empty() && rest[0] != '/') {
    size_t sep = rest.find("://");
    if (sep == std::string_view::npos || sep == 0) return Error::New("invalid URI for request");
    u.scheme = platform::ascii::ToLower(rest.substr(0, sep));
    rest = rest.substr(sep + 3);
    size_t slash = rest.find('/');
    u.host = std::string(rest.substr(0, slash));
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }
  if (Error e = u.SetEscapedPath(rest)) return e;
  return u;
}

QueryValues ParseQuery(std::string_view q, Error* first_error) {
  platform::URLQuery parsed = platform::ParseURLQuery(q);
  // Written on success too, so a caller's old error does not survive the call.
  if (first_error != nullptr) *first_error = parsed.error;
  return parsed.values.map();
}

// A pair without "=" counts as a name with an empty value, and repeated names are all kept, in
// order. A non-empty filter is compared exactly, case included.
std::vector<Cookie> ReadCookies(const platform::Header& header, std::string_view filter) {
  std::vector<Cookie> out;
  auto valid_name = [](std::string_view n) {
    if (n.empty()) return false;
    for (unsigned char c : n) {
      if (c <= 0x20 || c >= 0x7f) return false;
      if (std::string_view("()<>@,;:\\\"/[]?={}").find(static_cast<char>(c)) !=
          std::string_view::npos)
        return false;
    }
    return true;
  };
  for (const std::string& line : header.Values("Cookie")) {
    std::string_view rest(line);
    while (!rest.empty()) {
      size_t semi = rest.find(';');
      std::string_view part = TrimBlanks(rest.substr(0, semi));
      rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
      if (part.empty()) continue;
      size_t eq = part.find('=');
      std::string_view name = TrimBlanks(part.substr(0, eq));
      std::string_view value =
          eq == std::string_view::npos ? std::string_view() : part.substr(eq + 1);
      if (!valid_name(name)) continue;
      if (!filter.empty() && name != filter) continue;
      // The size check keeps a lone quote, which is both first and last character, from making
      // size() - 2 wrap around.
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
      bool ok = true;
      // Runs after the unquoting, so only quotes left inside the value reject it. Blanks are
      // allowed.
      for (unsigned char c : value)
        if (c < 0x20 || c >= 0x7f || c == '"' || c == ';' || c == '\\') ok = false;
      if (!ok) continue;
      out.push_back(Cookie{std::string(name), std::string(value)});
    }
  }
  return out;
}

Task<Result<std::string>> Body::ReadAll(size_t limit) {
  std::string out;
  for (;;) {
    // Reads straight into the string's spare room: no copy through a side buffer.
    if (out.capacity() - out.size() < 4096) out.reserve(std::max<size_t>(16384, out.size() * 2));
    const size_t old = out.size();
    // The string is grown to its capacity so Read can fill the tail, then cut back to what really
    // arrived.
    out.resize(out.capacity());
    Result<size_t> r = co_await Read(out.data() + old, out.size() - old);
    if (!r.ok()) co_return r.error();
    out.resize(old + *r);
    if (*r == 0) co_return out;
    // Checked after the bytes are in, so memory can pass the limit by one read. A body of exactly
    // `limit` bytes passes: the next Read gives 0 and ends the loop.
    if (out.size() > limit) co_return Error::New("http: request body too large");
  }
}

Task<Result<size_t>> StringBody::Read(char* buf, size_t n) {
  size_t k = std::min(n, data_.size() - off_);
  std::memcpy(buf, data_.data() + off_, k);
  off_ += k;
  co_return k;
}

Task<Result<std::string>> StringBody::ReadAll(size_t limit) {
  // Only the unread rest counts against the limit, and a refusal leaves the body as it was.
  if (data_.size() - off_ > limit) co_return Error::New("http: request body too large");
  // An untouched body is moved out without a copy. The clearing below makes later reads report the
  // end instead of using the moved-from string.
  std::string out = off_ == 0 ? std::move(data_) : data_.substr(off_);
  data_.clear();
  off_ = 0;
  co_return out;
}

namespace {
class EmptyBody : public Body {
 public:
  Task<Result<size_t>> Read(char*, size_t) override { co_return size_t{0}; }
};
}  // namespace

Request::Request() : body_(std::make_unique<EmptyBody>()) {}
Request::~Request() = default;

void Request::SetBody(std::unique_ptr<Body> body) {
  // A null body is replaced by an empty one, which keeps the promise that body() always has
  // something to refer to.
  body_ = body ? std::move(body) : std::make_unique<EmptyBody>();
}

Result<Cookie> Request::GetCookie(std::string_view name) const {
  auto all = ReadCookies(header, name);
  if (all.empty()) return ErrNoCookie;
  return all.front();
}

bool CloseNotifier::Fired() const {
  std::lock_guard<std::mutex> lock(mu_);
  return fired_;
}

Task<bool> CloseNotifier::WaitFor(platform::io::Clock::duration timeout) {
  if (Fired()) co_return true;
  platform::io::Executor ex = co_await boost::asio::this_coro::executor;
  // Shared with the callback, which stays registered after a time-out and may run long after this
  // task has ended.
  auto timer = std::make_shared<platform::io::Timer>(ex, timeout);
  // The cancel is posted, not called directly: if the notifier fired since the check above, OnFire
  // runs this at once, and cancelling before async_wait has started would do nothing, leaving the
  // wait to run its full time.
  OnFire([timer, ex] { boost::asio::post(ex, [timer] { timer->cancel(); }); });
  platform::io::error_code ec;
  co_await timer->async_wait(platform::io::use_task_ec(ec));
  // Asks the flag rather than `ec`, so the answer is right whichever of timer and notifier came
  // first.
  co_return Fired();
}

// The flag is tested and the callback queued under one lock, so a concurrent Fire either sees the
// callback or has already set the flag; it cannot be lost between the two.
void CloseNotifier::OnFire(std::function<void()> fn) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!fired_) {
      callbacks_.push_back(std::move(fn));
      return;
    }
  }
  fn();
}

void CloseNotifier::Fire() {
  std::vector<std::function<void()>> cbs;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (fired_) return;
    fired_ = true;
    // Callbacks are taken out under the lock but run after its release, so they may call Fired or
    // OnFire without deadlocking on this non-recursive mutex.
    cbs.swap(callbacks_);
  }
  for (auto& cb : cbs) cb();
}

Task<void> WriteError(ResponseWriter& w, std::string_view text, int status) {
  // A length the handler had set for its intended answer would not match this text, and a too
  // small one would make Write fail with ErrContentLength. Headers must be settled before
  // WriteHeader, since later changes have no effect.
  w.Header().Del("Content-Length");
  w.Header().Set("Content-Type", "text/plain; charset=utf-8");
  w.Header().Set("X-Content-Type-Options", "nosniff");
  w.WriteHeader(status);
  std::string body(text);
  body.push_back('\n');
  (void)co_await w.Write(body);
}

std::string HTTPDateNow() {
  // Each thread keeps its own cached text and formats it again only when the second changes, so no
  // lock is needed.
  thread_local time_t last = 0;
  thread_local std::string text;
  time_t now = time(nullptr);
  if (now != last) {
    struct tm tm;
    gmtime_r(&now, &tm);
    char buf[64];
    strftime(buf, sizeof(buf), "%a, %d %b %Y %H:%M:%S GMT", &tm);
    text = buf;
    last = now;
  }
  return text;
}

}  // namespace vorund::vorundhttp
