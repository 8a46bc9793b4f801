#include "vorundtls/transport.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>
#include <csignal>
#include <cstring>
#include <future>
#include <limits>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "origin/url.h"
#include "platform/ascii/ascii.h"
#include "platform/gotext/gotext.h"
#include "platform/urltext/urltext.h"
#include "vorundtls/url_ref.h"

namespace vorund::vorundtls {

const Error ErrTimeout = Error::New("timeout");
const Error ErrCanceled = Error::New("canceled");
const Error ErrNotSent = Error::New("request not sent");

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using platform::io::Clock;
using platform::io::error_code;
using platform::io::Executor;
using platform::io::TcpResolver;
using platform::io::TcpSocket;
using platform::io::use_task_ec;
using platform::io::Workers;

// Read buffers start with this much room: Beast would otherwise read 512 bytes at a time.
constexpr size_t kReadReserve = 4096;
// Read buffers up to this size are kept for the next request on the worker; larger ones (a long
// answer head) are freed when their connection goes idle.
constexpr size_t kKeepReadBuffer = 8192;
// Request head buffers up to this size are kept for the next request on the worker.
constexpr size_t kKeepWriteBuffer = 64 * 1024;
// Spare buffers of each kind kept per worker thread.
constexpr size_t kSpareBuffers = 32;
// Whole bodies up to this size are copied after the head, so that head and body leave in one
// buffer (TLS writes each buffer of a sequence on its own); larger ones go as a second buffer.
constexpr size_t kGatherBody = 16 * 1024;
// The longest answer head read.
constexpr uint32_t kHeaderLimit = 1u << 20;
// The piece of a streamed request body read and sent at a time.
constexpr size_t kStreamChunk = 64 * 1024;
// The most one receive of a streamed answer body takes.
constexpr size_t kStreamReadBytes = 32 * 1024;
// How often a connection's watchdog wakes at most to re-arm itself.
constexpr auto kWatchdogTick = std::chrono::seconds(1);
constexpr Clock::time_point kNever = Clock::time_point::max();

// ---- Text helpers ----

using platform::IsToken;

bool ValidHeaderValue(std::string_view v) {
  for (unsigned char c : v) {
    if (c == '\r' || c == '\n' || c == '\0') return false;
  }
  return true;
}

// "Post", "Get": the method as it prefixes request errors.
std::string ErrorOp(std::string_view method) {
  std::string op(method);
  for (size_t i = 1; i < op.size(); ++i) op[i] = platform::ascii::ToLower(op[i]);
  return op;
}

std::string Quote(std::string_view s) {
  return platform::QuoteBytes(s, {.escape_non_ascii = false});
}

// An error code as error messages put it: errno texts in lower case, as ErrnoText gives them.
std::string ErrText(const error_code& ec) {
  if (ec.category() == boost::system::system_category()) return platform::ErrnoText(ec.value());
  return ec.message();
}

bool IsEof(const error_code& ec) {
  return ec == asio::error::eof || ec == ssl::error::stream_truncated;
}

bool IsReset(const error_code& ec) {
  return ec == asio::error::connection_reset || ec == asio::error::broken_pipe ||
         ec == asio::error::connection_aborted;
}

std::string Base64(std::string_view in) {
  std::string out(4 * ((in.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(in.data()),
                          static_cast<int>(in.size()));
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

// Percent-decoding of user information (the URL parser has checked the escapes).
std::string Unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && platform::ascii::IsHexDigit(s[i + 1]) &&
        platform::ascii::IsHexDigit(s[i + 2])) {
      out += static_cast<char>(platform::ascii::HexValue(s[i + 1]) * 16 +
                               platform::ascii::HexValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// user:password of URL user information, decoded.
std::pair<std::string, std::string> SplitUserInfo(std::string_view info) {
  size_t colon = info.find(':');
  if (colon == std::string_view::npos) return {Unescape(info), ""};
  return {Unescape(info.substr(0, colon)), Unescape(info.substr(colon + 1))};
}

std::string JoinHostPort(std::string_view host, std::string_view port) {
  std::string out;
  if (host.find(':') != std::string_view::npos) {
    out = "[" + std::string(host) + "]";
  } else {
    out = std::string(host);
  }
  out += ':';
  out += port;
  return out;
}

// ---- gzip ----

// Streaming gzip decoder (one member after another, as gzip allows).
class Inflater {
 public:
  Inflater() = default;
  ~Inflater() {
    if (live_) inflateEnd(&zs_);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  bool started() const { return live_; }
  // Whether the input so far ended where a member ended.
  bool at_member_end() const { return member_end_; }

  // Decodes from `in` into out[0, cap): how much input it took and output it made. Decoded
  // bytes zlib holds back (when `cap` ran out) come out of the next call, also with no input.
  Error Run(std::string_view in, char* out, size_t cap, size_t* used, size_t* made) {
    if (!live_) {
      if (inflateInit2(&zs_, 16 + MAX_WBITS) != Z_OK) return Error::New("gzip: cannot initialise");
      live_ = true;
    }
    in = in.substr(0, std::numeric_limits<uInt>::max());
    cap = std::min<size_t>(cap, std::numeric_limits<uInt>::max());
    zs_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs_.avail_in = static_cast<uInt>(in.size());
    zs_.next_out = reinterpret_cast<Bytef*>(out);
    zs_.avail_out = static_cast<uInt>(cap);
    Error err;
    while (zs_.avail_out > 0) {
      if (member_end_) {
        if (zs_.avail_in == 0) break;
        inflateReset(&zs_);  // another member follows
        member_end_ = false;
      }
      int rc = inflate(&zs_, Z_NO_FLUSH);
      if (rc == Z_STREAM_END) {
        member_end_ = true;
        continue;
      }
      if (rc == Z_OK) {
        if (zs_.avail_in == 0) break;
        continue;
      }
      if (rc == Z_BUF_ERROR) break;  // no progress possible: more input needed
      err = Error::New(std::string("gzip: ") + (zs_.msg != nullptr ? zs_.msg : "invalid data"));
      break;
    }
    *used = in.size() - zs_.avail_in;
    *made = cap - zs_.avail_out;
    return err;
  }

 private:
  z_stream zs_{};
  bool live_ = false;
  bool member_end_ = false;
};

Error TooLarge() {
  return Error::New("response body too large (more than " + std::to_string(kMaxWholeBodyBytes) +
                    " bytes)");
}

// ---- Answer parsing ----

// Reads one answer (status line, fields, body, trailer) into a Response, through Beast's
// parser. Fields go straight into the Response's Header (no basic_fields, whose values are
// limited to 64 KiB). A whole body is collected (gzip decoded on the way) up to
// kMaxWholeBodyBytes; a streamed body goes into the buffer of the current Read.
class AnswerParser final : public http::basic_parser<false> {
 public:
  enum class Mode : uint8_t { kWhole, kStream };

  AnswerParser(Mode mode, bool want_gzip, bool no_body, Response* resp, platform::Header* trailer)
      : mode_(mode), want_gzip_(want_gzip), resp_(resp), trailer_(trailer) {
    header_limit(kHeaderLimit);
    body_limit(boost::none);
    if (no_body) skip(true);
  }

  // Whether the body is gzip that is being decoded.
  bool decoding() const { return gzip_; }
  bool decoded_any() const { return inflater_.started(); }
  // The cause of a body error (limit, bad gzip) that ended put().
  const Error& body_error() const { return body_error_; }

  // Stream mode: where the next body bytes go.
  void SetSink(char* p, size_t n) {
    sink_ = p;
    sink_cap_ = n;
    sink_len_ = 0;
  }
  size_t sink_len() const { return sink_len_; }

  // Stream mode: decoded bytes that zlib holds from earlier input go to the sink.
  Error Drain() {
    if (!gzip_ || !inflater_.started() || sink_len_ == sink_cap_) return Error();
    size_t used = 0, made = 0;
    Error err = inflater_.Run({}, sink_ + sink_len_, sink_cap_ - sink_len_, &used, &made);
    sink_len_ += made;
    return err;
  }

  // Whole mode, after the last byte: the rest of the decoded body and its final size.
  Error FinishWhole() {
    if (!gzip_) return Error();
    if (inflater_.started()) {
      error_code ec;
      WholeGzip({}, ec);
      if (ec) return body_error_;
      if (!inflater_.at_member_end()) return Error::New("gzip: unexpected EOF");
    }
    resp_->body.resize(body_len_);
    if (resp_->body.capacity() - body_len_ > 64 * 1024) resp_->body.shrink_to_fit();
    return Error();
  }

  // Stream mode, after the last byte.
  Error FinishStream() const {
    if (gzip_ && inflater_.started() && !inflater_.at_member_end()) {
      return Error::New("gzip: unexpected EOF");
    }
    return Error();
  }

 private:
  void on_request_impl(http::verb, beast::string_view, beast::string_view, int,
                       error_code&) override {}

  void on_response_impl(int code, beast::string_view reason, int, error_code&) override {
    resp_->status = code;
    resp_->status_text = std::to_string(code);
    if (!reason.empty()) {
      resp_->status_text += ' ';
      resp_->status_text.append(reason.data(), reason.size());
    }
  }

  void on_field_impl(http::field, beast::string_view name, beast::string_view value,
                     error_code&) override {
    std::string_view n(name.data(), name.size());
    if (!in_trailer_) {
      resp_->header.Add(n, std::string(value.data(), value.size()));
    } else if (trailer_ != nullptr) {
      trailer_->Add(n, std::string(value.data(), value.size()));
    }
  }

  void on_header_impl(error_code&) override {
    in_trailer_ = true;  // fields from here on are the trailer's
    gzip_ = want_gzip_ && platform::ascii::EqualFold(resp_->header.Get("Content-Encoding"), "gzip");
  }

  void on_body_init_impl(const boost::optional<std::uint64_t>& length, error_code& ec) override {
    if (mode_ != Mode::kWhole) return;
    if (length && *length > kMaxWholeBodyBytes) {
      Fail(TooLarge(), ec);
      return;
    }
    if (!gzip_) {
      if (length) resp_->body.reserve(static_cast<size_t>(*length));
      return;
    }
    // Room for a guess at the decoded size; it doubles when that is not enough.
    const uint64_t guess = length ? std::max<uint64_t>(*length * 4, 1024) : 16 * 1024;
    resp_->body.resize(static_cast<size_t>(std::min<uint64_t>(kMaxWholeBodyBytes + 1, guess)));
  }

  size_t on_body_impl(beast::string_view body, error_code& ec) override {
    std::string_view in(body.data(), body.size());
    if (mode_ == Mode::kWhole) {
      if (gzip_) return WholeGzip(in, ec);
      if (resp_->body.size() + in.size() > kMaxWholeBodyBytes) {
        Fail(TooLarge(), ec);
        return 0;
      }
      resp_->body.append(in);
      return in.size();
    }
    if (sink_len_ == sink_cap_) {
      ec = http::error::need_buffer;
      return 0;
    }
    if (!gzip_) {
      size_t n = std::min(in.size(), sink_cap_ - sink_len_);
      std::memcpy(sink_ + sink_len_, in.data(), n);
      sink_len_ += n;
      if (n < in.size()) ec = http::error::need_buffer;
      return n;
    }
    size_t used = 0, made = 0;
    if (Error err = inflater_.Run(in, sink_ + sink_len_, sink_cap_ - sink_len_, &used, &made)) {
      Fail(std::move(err), ec);
      return 0;
    }
    sink_len_ += made;
    if (used < in.size()) {
      if (sink_len_ < sink_cap_) {
        Fail(Error::New("gzip: invalid data"), ec);
        return 0;
      }
      ec = http::error::need_buffer;
    }
    return used;
  }

  void on_chunk_header_impl(std::uint64_t, beast::string_view, error_code&) override {}

  size_t on_chunk_body_impl(std::uint64_t, beast::string_view body, error_code& ec) override {
    return on_body_impl(body, ec);
  }

  void on_finish_impl(error_code&) override {}

  // Decodes into the body's spare room, growing it up to one byte past the limit.
  size_t WholeGzip(std::string_view in, error_code& ec) {
    raw_len_ += in.size();
    if (raw_len_ > kMaxWholeBodyBytes) {
      Fail(TooLarge(), ec);
      return 0;
    }
    std::string& out = resp_->body;
    size_t off = 0;
    for (;;) {
      if (body_len_ == out.size()) {
        if (out.size() > kMaxWholeBodyBytes) {
          Fail(TooLarge(), ec);
          return 0;
        }
        out.resize(std::min<size_t>(kMaxWholeBodyBytes + 1,
                                    std::max<size_t>(out.size() * 2, out.size() + 16 * 1024)));
      }
      size_t used = 0, made = 0;
      if (Error err = inflater_.Run(in.substr(off), out.data() + body_len_, out.size() - body_len_,
                                    &used, &made)) {
        Fail(std::move(err), ec);
        return 0;
      }
      off += used;
      body_len_ += made;
      if (body_len_ > kMaxWholeBodyBytes) {
        Fail(TooLarge(), ec);
        return 0;
      }
      if (body_len_ < out.size()) break;  // room left over: zlib took all it could
    }
    if (off < in.size()) {
      Fail(Error::New("gzip: invalid data"), ec);
      return 0;
    }
    return in.size();
  }

  void Fail(Error err, error_code& ec) {
    body_error_ = std::move(err);
    ec = http::error::body_limit;
  }

  Mode mode_;
  bool want_gzip_;
  bool gzip_ = false;
  bool in_trailer_ = false;
  Response* resp_;
  platform::Header* trailer_;
  Inflater inflater_;
  size_t body_len_ = 0;  // whole gzip: the decoded bytes at the front of resp_->body
  uint64_t raw_len_ = 0;
  char* sink_ = nullptr;
  size_t sink_cap_ = 0;
  size_t sink_len_ = 0;
  Error body_error_;
};

// The answer of a proxy to CONNECT: only its status matters.
class ConnectAnswer final : public http::basic_parser<false> {
 public:
  ConnectAnswer() {
    header_limit(64 * 1024);
    skip(true);
  }
  int status = 0;
  std::string status_text;

 private:
  void on_request_impl(http::verb, beast::string_view, beast::string_view, int,
                       error_code&) override {}
  void on_response_impl(int code, beast::string_view reason, int, error_code&) override {
    status = code;
    status_text = std::to_string(code);
    if (!reason.empty()) status_text += " " + std::string(reason.data(), reason.size());
  }
  void on_field_impl(http::field, beast::string_view, beast::string_view, error_code&) override {}
  void on_header_impl(error_code&) override {}
  void on_body_init_impl(const boost::optional<std::uint64_t>&, error_code&) override {}
  size_t on_body_impl(beast::string_view b, error_code&) override { return b.size(); }
  void on_chunk_header_impl(std::uint64_t, beast::string_view, error_code&) override {}
  size_t on_chunk_body_impl(std::uint64_t, beast::string_view b, error_code&) override {
    return b.size();
  }
  void on_finish_impl(error_code&) override {}
};

// An answer header line that Beast refuses (a name that is not a token, a line without a
// colon, a control byte in a value) is dropped with its folded continuation lines: passed on,
// it could forge or split header lines wherever the answer goes next. The line is at the front
// of the buffer (Beast has taken the lines before it). Gives the bytes dropped, or 0 when the
// buffer does not yet hold the whole line.
size_t DropFirstHeaderLine(beast::flat_buffer& buf) {
  std::string_view data(static_cast<const char*>(buf.data().data()), buf.size());
  size_t end = data.find("\r\n");
  for (;;) {
    if (end == std::string_view::npos || end + 2 >= data.size()) return 0;
    if (data[end + 2] != ' ' && data[end + 2] != '\t') break;
    end = data.find("\r\n", end + 2);  // a folded continuation goes too
  }
  buf.consume(end + 2);
  return end + 2;
}

// ---- Settings snapshots ----

struct TlsState {
  TLSConfig config;
  uint64_t generation = 0;
  // One context per generation, shared by every worker's connections (SSL_CTX is safe to share
  // for making SSL objects). Null when it could not be made; `error` says why.
  std::shared_ptr<ssl::context> context;
  Error error;
};

std::unique_ptr<TlsState> MakeTlsState(TLSConfig config) {
  auto state = std::make_unique<TlsState>();
  try {
    auto ctx = std::make_shared<ssl::context>(ssl::context::tls_client);
    SSL_CTX* raw = ctx->native_handle();
    const CertPoolPtr& pool = config.root_cas ? config.root_cas : RootCAs();
    // Our roots only: the default paths (the operating system's store) are never loaded.
    SSL_CTX_set1_cert_store(raw, pool->store());
    SSL_CTX_set_verify(raw, config.insecure_skip_verify ? SSL_VERIFY_NONE : SSL_VERIFY_PEER,
                       nullptr);
    SSL_CTX_set_min_proto_version(raw, TLS1_2_VERSION);
    static const unsigned char kAlpn[] = "\x08http/1.1";
    SSL_CTX_set_alpn_protos(raw, kAlpn, sizeof kAlpn - 1);
    state->context = std::move(ctx);
  } catch (const std::exception& e) {
    state->error = Error::New(std::string("tls: cannot set up: ") + e.what());
  }
  state->config = std::move(config);
  return state;
}

struct Config {
  TransportSettings settings;
  std::shared_ptr<const TlsState> tls;
  std::shared_ptr<const ProxySelector> proxy;
};

// ---- Targets ----

struct Endpoint {
  std::string host;  // without brackets
  std::string port;  // decimal
  bool literal = false;
  asio::ip::address address;  // when literal
};

// What a request URL (with the proxy chosen for it) comes to; cached per worker.
struct Target {
  bool https = false;
  Endpoint server;
  std::string authority;      // host[:port] as in the URL: the Host header unless overridden
  std::string origin_form;    // path and query
  std::string absolute_form;  // the request target through a plain HTTP proxy
  std::string authorization;  // Basic credentials from the URL's user information
  enum class Via : uint8_t { kDirect, kHTTPProxy, kSOCKS5 } via = Via::kDirect;
  Endpoint proxy;
  std::string proxy_authorization;  // Basic credentials for an HTTP proxy
  bool socks_auth = false;
  std::string socks_user;
  std::string socks_password;
  std::string key;  // of the connection pool
};

// Splits "host", "host:port", "[v6]" or "[v6]:port".
void SplitHost(std::string_view in, std::string* host, std::string* port) {
  if (!in.empty() && in.front() == '[') {
    size_t close = in.find(']');
    *host = std::string(in.substr(1, close - 1));
    std::string_view rest = in.substr(close + 1);
    *port = rest.empty() ? "" : std::string(rest.substr(1));
    return;
  }
  size_t colon = in.rfind(':');
  if (colon == std::string_view::npos) {
    *host = std::string(in);
    port->clear();
  } else {
    *host = std::string(in.substr(0, colon));
    *port = std::string(in.substr(colon + 1));
  }
}

Error MakeEndpoint(std::string_view hostport, std::string_view default_port, Endpoint* out) {
  std::string port;
  SplitHost(hostport, &out->host, &port);
  if (port.empty()) port = std::string(default_port);
  int value = 0;
  for (char c : port) {
    if (c < '0' || c > '9' || value > 65535) return Error::New("invalid port " + Quote(port));
    value = value * 10 + (c - '0');
  }
  if (value <= 0 || value > 65535) return Error::New("invalid port " + Quote(port));
  out->port = std::to_string(value);
  error_code ec;
  out->address = asio::ip::make_address(out->host, ec);
  out->literal = !ec;
  return Error();
}

// The query as it goes on the request line: bytes that would end the request target (blanks)
// or are not ASCII are percent-encoded, the rest is sent as written.
std::string RequestQuery(std::string_view raw) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(raw.size());
  for (unsigned char c : raw) {
    if (c <= 0x20 || c >= 0x7f) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

Result<std::shared_ptr<const Target>> MakeTarget(const std::string& url, const Config& cfg) {
  Result<origin::URL> u = origin::ParseURL(url);
  if (!u.ok()) return u.error();
  auto t = std::make_shared<Target>();
  if (u->scheme != "http" && u->scheme != "https") {
    return Error::New("unsupported protocol scheme " + Quote(u->scheme));
  }
  t->https = u->scheme == "https";
  std::string url_host, url_port;
  SplitHost(u->host, &url_host, &url_port);
  if (url_host.empty()) return Error::New("no Host in request URL");
  if (Error err = MakeEndpoint(u->host, t->https ? "443" : "80", &t->server)) return err;
  for (unsigned char c : u->host) {
    if (c <= 0x20 || c == 0x7f) return Error::New("invalid host " + Quote(u->host));
  }
  t->authority = u->host;
  t->origin_form = u->EscapedPath();
  if (t->origin_form.empty()) t->origin_form = "/";
  if (u->force_query || !u->raw_query.empty()) t->origin_form += "?" + RequestQuery(u->raw_query);
  t->absolute_form = u->scheme + "://" + u->host + t->origin_form;
  if (u->user_info) {
    auto [user, password] = SplitUserInfo(*u->user_info);
    t->authorization = "Basic " + Base64(user + ":" + password);
  }

  Result<std::string> proxy = cfg.proxy->ProxyFor(u->scheme, t->server.host, url_port);
  if (!proxy.ok()) return proxy.error();
  if (!proxy->empty()) {
    Result<origin::URL> p = origin::ParseURL(*proxy);
    if (!p.ok()) return Error::Wrap("proxy", p.error());
    std::string_view default_port;
    if (p->scheme == "http") {
      t->via = Target::Via::kHTTPProxy;
      default_port = "80";
    } else if (p->scheme == "socks5" || p->scheme == "socks5h") {
      t->via = Target::Via::kSOCKS5;
      default_port = "1080";
    } else {
      return Error::New("unsupported proxy scheme " + Quote(p->scheme));
    }
    if (Error err = MakeEndpoint(p->host, default_port, &t->proxy))
      return Error::Wrap("proxy", err);
    if (p->user_info) {
      auto [user, password] = SplitUserInfo(*p->user_info);
      if (t->via == Target::Via::kHTTPProxy) {
        t->proxy_authorization = "Basic " + Base64(user + ":" + password);
      } else {
        t->socks_auth = true;
        t->socks_user = std::move(user);
        t->socks_password = std::move(password);
      }
    }
  }
  t->key = u->scheme + "://" + JoinHostPort(t->server.host, t->server.port) + " " + *proxy + " " +
           std::to_string(cfg.tls->generation);
  return std::shared_ptr<const Target>(std::move(t));
}

// ---- Per-worker spare buffers ----

struct Spares {
  std::vector<beast::flat_buffer> reads;
  std::vector<std::string> writes;
};

Spares& LocalSpares() {
  thread_local Spares spares;
  return spares;
}

beast::flat_buffer TakeReadBuffer() {
  Spares& s = LocalSpares();
  if (!s.reads.empty()) {
    beast::flat_buffer b = std::move(s.reads.back());
    s.reads.pop_back();
    return b;
  }
  beast::flat_buffer b;
  b.reserve(kReadReserve);
  return b;
}

void GiveBackReadBuffer(beast::flat_buffer& b) {
  Spares& s = LocalSpares();
  if (b.capacity() > 0 && b.capacity() <= kKeepReadBuffer && s.reads.size() < kSpareBuffers) {
    b.clear();
    s.reads.push_back(std::move(b));
  }
  b = beast::flat_buffer();
}

// A request head buffer from the worker's spares, given back at the end of the request.
class WriteBuffer {
 public:
  WriteBuffer() {
    Spares& s = LocalSpares();
    if (!s.writes.empty()) {
      text_ = std::move(s.writes.back());
      s.writes.pop_back();
    } else {
      text_.reserve(1024);
    }
  }
  ~WriteBuffer() {
    Spares& s = LocalSpares();
    if (text_.capacity() <= kKeepWriteBuffer && s.writes.size() < kSpareBuffers) {
      text_.clear();
      s.writes.push_back(std::move(text_));
    }
  }
  WriteBuffer(const WriteBuffer&) = delete;
  WriteBuffer& operator=(const WriteBuffer&) = delete;
  std::string& text() { return text_; }

 private:
  std::string text_;
};

// ---- Connections ----

struct WorkerState;

// A pending name lookup. The resolver runs on asio's own lookup thread; its answer, the
// connection's watchdog or the caller's cancellation wakes the waiting task through `done`.
struct Lookup {
  explicit Lookup(Executor ex) : resolver(ex), done(ex) {}
  TcpResolver resolver;
  platform::io::Event done;
  error_code ec;
  TcpResolver::results_type results;
  bool finished = false;
};

// One connection to a server or proxy. Lives on one worker; only that worker touches it.
struct Conn : std::enable_shared_from_this<Conn> {
  enum class Phase : uint8_t { kConnect, kSetup, kContinue, kExchange };

  explicit Conn(Executor ex) : sock(ex), dog(ex, kWatchdogTick) {}
  ~Conn() {
    if (Workers::OnWorker()) GiveBackReadBuffer(rbuf);
  }

  // Stamps the watchdog with the step's own limit or the request's deadline, the earlier.
  void StampStep(std::chrono::milliseconds limit) {
    Clock::time_point step = limit.count() > 0 ? Clock::now() + limit : kNever;
    dog.Stamp(std::min(step, request_deadline));
  }

  void Shut() {
    error_code ignored;
    sock.close(ignored);
    dog.Stop();
  }

  static void Fire(void* self);

  TcpSocket sock;
  std::optional<ssl::stream<TcpSocket&>> tls;
  beast::flat_buffer rbuf;  // a spare of the worker while the connection is in use
  platform::io::Watchdog dog;
  std::string key;
  uint64_t generation = 0;
  int worker = -1;
  Clock::time_point request_deadline = kNever;
  std::shared_ptr<Lookup> lookup;
  WorkerState* pool = nullptr;  // while idle
  uint32_t idle_seq = 0;
  Phase phase = Phase::kConnect;
  Phase expired_phase = Phase::kConnect;
  bool idle = false;
  bool timed_out = false;        // the watchdog closed it
  bool expired_request = false;  // ...because the request's own deadline passed
  bool continue_expired = false;
  // The last read filled all the room it had: more bytes may wait in the kernel, for which the
  // edge-triggered idle watch would get no new event.
  bool read_filled = false;
  char idle_byte = 0;
};

// The idle connections and cached snapshots of one transport on one worker.
struct WorkerState {
  WorkerState(std::shared_ptr<Transport::State> s, int i) : state(std::move(s)), index(i) {}
  ~WorkerState() { CloseAll(); }

  std::shared_ptr<const Config> Snapshot();
  Result<std::shared_ptr<const Target>> TargetFor(const std::string& url, const Config& cfg);
  std::shared_ptr<Conn> Take(const std::string& key);
  void DropIdle(Conn* c);
  void CloseAll();

  // The transport's state: kept while this lives (requests in flight hold this).
  std::shared_ptr<Transport::State> state;
  int index;
  bool closed = false;
  uint64_t version = 0;
  std::shared_ptr<const Config> config;
  std::string cached_url;
  uint64_t cached_version = 0;
  std::shared_ptr<const Target> cached_target;
  std::unordered_map<std::string, std::vector<std::shared_ptr<Conn>>> idle;
};

}  // namespace

struct Transport::State {
  struct Slot {
    std::shared_ptr<WorkerState> ws;
  };
  State() : slots([](size_t) { return std::make_unique<Slot>(); }) {}

  std::mutex mu;
  std::shared_ptr<const Config> config;  // guarded by mu
  std::atomic<uint64_t> version{1};      // of config
  uint64_t tls_counter = 0;              // guarded by mu
  std::atomic<uint64_t> tls_generation{0};
  std::atomic<size_t> idle{0};
  platform::io::PerWorker<Slot> slots;
};

namespace {

std::shared_ptr<const Config> WorkerState::Snapshot() {
  if (!config || version != state->version.load(std::memory_order_acquire)) {
    std::lock_guard lock(state->mu);
    // A copy of the worker's own, so that requests share no reference count across workers.
    config = std::make_shared<const Config>(*state->config);
    version = state->version.load(std::memory_order_relaxed);
  }
  return config;
}

Result<std::shared_ptr<const Target>> WorkerState::TargetFor(const std::string& url,
                                                             const Config& cfg) {
  if (cached_target && cached_version == version && cached_url == url) return cached_target;
  Result<std::shared_ptr<const Target>> t = MakeTarget(url, cfg);
  if (t.ok()) {
    cached_url = url;
    cached_version = version;
    cached_target = *t;
  }
  return t;
}

std::shared_ptr<Conn> WorkerState::Take(const std::string& key) {
  auto it = idle.find(key);
  if (it == idle.end() || it->second.empty()) return nullptr;
  std::shared_ptr<Conn> c = std::move(it->second.back());
  it->second.pop_back();
  state->idle.fetch_sub(1, std::memory_order_relaxed);
  c->idle = false;
  c->pool = nullptr;
  // Ends the idle watch: the reactor drops the pending wait without a system call.
  error_code ignored;
  c->sock.cancel(ignored);
  c->rbuf = TakeReadBuffer();
  return c;
}

void WorkerState::DropIdle(Conn* c) {
  auto it = idle.find(c->key);
  if (it == idle.end()) return;
  auto& list = it->second;
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].get() != c) continue;
    std::shared_ptr<Conn> keep = std::move(list[i]);
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
    state->idle.fetch_sub(1, std::memory_order_relaxed);
    keep->idle = false;
    keep->pool = nullptr;
    keep->Shut();
    return;
  }
}

void WorkerState::CloseAll() {
  size_t n = 0;
  for (auto& [key, list] : idle) {
    for (auto& c : list) {
      c->idle = false;
      c->pool = nullptr;
      c->Shut();
      ++n;
    }
  }
  idle.clear();
  if (n > 0) state->idle.fetch_sub(n, std::memory_order_relaxed);
}

void Conn::Fire(void* self) {
  auto* c = static_cast<Conn*>(self);
  if (c->idle) {
    if (c->pool != nullptr) c->pool->DropIdle(c);  // idle time-out
    return;
  }
  Clock::time_point now = Clock::now();
  if (c->phase == Phase::kContinue && now < c->request_deadline) {
    // No "100 Continue" in time: the pending read ends and the body goes out.
    c->continue_expired = true;
    c->phase = Phase::kExchange;
    c->dog.Stamp(c->request_deadline);
    error_code ignored;
    c->sock.cancel(ignored);
    return;
  }
  c->timed_out = true;
  c->expired_phase = c->phase;
  c->expired_request = now >= c->request_deadline;
  c->Shut();
  if (c->lookup) c->lookup->done.Set();
}

// Watches an idle connection: a server that closes it, or bytes nobody asked for, end it. A TLS
// connection reads (records such as session tickets are taken in without ending the wait); a
// plain one reads a byte: unlike a readiness wait, which re-arms the socket with a system call
// each time, a read costs nothing until the socket becomes readable.
void StartIdleWatch(const std::shared_ptr<Conn>& c) {
  const uint32_t seq = c->idle_seq;
  auto done = [c, seq] {
    if (c->idle && c->idle_seq == seq && c->pool != nullptr) c->pool->DropIdle(c.get());
  };
  if (c->tls) {
    c->tls->async_read_some(asio::buffer(&c->idle_byte, 1),
                            [done](const error_code&, size_t) { done(); });
  } else {
    c->sock.async_read_some(asio::buffer(&c->idle_byte, 1),
                            [done](const error_code&, size_t) { done(); });
  }
}

// Puts a connection whose exchange ended cleanly into its worker's pool, or closes it.
void Release(WorkerState& ws, std::shared_ptr<Conn> c, const Config& cfg, bool reusable) {
  int limit = cfg.settings.max_idle_conns_per_host;
  if (limit == 0) limit = 2;
  if (!reusable || limit < 0 || ws.closed || c->timed_out || c->rbuf.size() != 0 ||
      !c->sock.is_open() ||
      c->generation != ws.state->tls_generation.load(std::memory_order_relaxed)) {
    c->Shut();
    return;
  }
  if (c->read_filled && !c->tls) {
    error_code ec;
    if (c->sock.available(ec) > 0 || ec) {  // bytes after the answer
      c->Shut();
      return;
    }
  }
  auto& list = ws.idle[c->key];
  if (list.size() >= static_cast<size_t>(limit)) {
    c->Shut();
    return;
  }
  c->idle = true;
  c->pool = &ws;
  ++c->idle_seq;
  c->request_deadline = kNever;
  if (cfg.settings.idle_timeout.count() > 0) {
    c->dog.Stamp(Clock::now() + cfg.settings.idle_timeout);
  } else {
    c->dog.Clear();
  }
  GiveBackReadBuffer(c->rbuf);
  StartIdleWatch(c);
  list.push_back(std::move(c));
  ws.state->idle.fetch_add(1, std::memory_order_relaxed);
}

void SetSocketOptions(TcpSocket& s, std::chrono::seconds keep_alive) {
  error_code ignored;
  s.set_option(asio::ip::tcp::no_delay(true), ignored);
  if (keep_alive.count() <= 0) return;
  int fd = s.native_handle();
  int on = 1;
  int secs = static_cast<int>(std::min<int64_t>(keep_alive.count(), 32767));
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &secs, sizeof secs);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &secs, sizeof secs);
}

size_t ReadRoom(const beast::flat_buffer& b) {
  size_t room = b.capacity() - b.size();
  return room >= 1024 ? room : std::max(b.size(), kReadReserve);
}

// ---- One request ----

// A request's state across its attempts.
struct Exchange {
  Exchange(const Request& r, const Config& c, const Target& t) : req(r), cfg(c), target(t) {}

  const Request& req;
  const Config& cfg;
  const Target& target;
  std::string_view head;  // the request head, with a small whole body after it
  std::string_view body;  // a whole body that goes after the head
  Clock::time_point deadline = kNever;
  AnswerParser::Mode mode = AnswerParser::Mode::kWhole;
  bool expect_continue = false;
  bool no_answer_body = false;  // HEAD
  bool want_gzip = false;
  bool close_after = false;  // the connection is not reused afterwards
  bool body_sent = false;
  bool retryable = false;  // failed on its connection before any answer byte
  Response* resp = nullptr;
  platform::Header* trailer = nullptr;
  std::optional<AnswerParser>* parser = nullptr;

  std::string Op() const {
    return ErrorOp(req.method) + " " + Quote(platform::RedactedURL(req.url));
  }
  Error Fail(std::string_view text) const { return Error::New(Op() + ": " + std::string(text)); }
  Error Wrap(const Error& cause) const { return Error::Wrap(Op(), cause); }
  Error Timeout(std::string_view text) const {
    return Error::Wrap(Op() + ": " + std::string(text), ErrTimeout);
  }
  Error Canceled() const { return Error::Wrap(Op() + ": request canceled", ErrCanceled); }

  void NewAnswer() {
    resp->status = 0;
    resp->status_text.clear();
    resp->header = platform::Header();
    resp->body.clear();
    if (trailer != nullptr) *trailer = platform::Header();
    parser->emplace(mode, want_gzip, no_answer_body, resp, trailer);
  }
};

Error TimeoutError(const Exchange& x, const Conn& c, bool head_done) {
  if (!c.expired_request) {
    switch (c.expired_phase) {
      case Conn::Phase::kConnect:
        return x.Timeout("dial timeout");
      case Conn::Phase::kSetup:
        return x.Timeout(x.target.https ? "TLS handshake timeout" : "proxy handshake timeout");
      default:
        break;
    }
  }
  return x.Timeout(head_done ? "timeout reading response body"
                             : "timeout awaiting response headers");
}

// The error of a failed step: the caller's cancellation first, then the watchdog's limits.
Error StepError(const Exchange& x, const Conn& c, bool cancelled, std::string_view what,
                const error_code& ec, bool head_done = false) {
  if (cancelled) return x.Canceled();
  if (c.timed_out) return TimeoutError(x, c, head_done);
  return x.Fail(std::string(what) + ": " + ErrText(ec));
}

bool Cancelled(const asio::cancellation_state& cs) {
  return cs.cancelled() != asio::cancellation_type::none;
}

Error SerializeHead(const Request& r, const Target& t, const TransportSettings& settings,
                    Exchange& x, std::string& out) {
  const bool via_http_proxy = t.via == Target::Via::kHTTPProxy && !t.https;
  out.clear();
  out += r.method;
  out += ' ';
  out += via_http_proxy ? t.absolute_form : t.origin_form;
  out += " HTTP/1.1\r\nHost: ";
  const std::vector<std::string>& host = r.header.Values("Host");
  if (!host.empty() && !host.front().empty()) {
    out += host.front();
  } else {
    out += t.authority;
  }
  out += "\r\n";
  bool has_authorization = false;
  bool has_accept_encoding = false;
  bool has_range = false;
  bool expect = false;
  for (const auto& [name, values] : r.header) {
    if (!IsToken(name)) return x.Fail("invalid header field name " + Quote(name));
    for (const std::string& v : values) {
      if (!ValidHeaderValue(v)) return x.Fail("invalid header field value for " + Quote(name));
    }
    using platform::ascii::EqualFold;
    if (EqualFold(name, "Host") || EqualFold(name, "Content-Length") ||
        EqualFold(name, "Transfer-Encoding")) {
      continue;  // ours
    }
    if (EqualFold(name, "Authorization")) {
      has_authorization = true;
    } else if (EqualFold(name, "Accept-Encoding")) {
      has_accept_encoding = true;
    } else if (EqualFold(name, "Range")) {
      has_range = true;
    } else if (EqualFold(name, "Expect")) {
      for (const std::string& v : values) expect = expect || EqualFold(v, "100-continue");
    } else if (EqualFold(name, "Connection")) {
      for (const std::string& v : values) {
        x.close_after =
            x.close_after || platform::ascii::ToLower(v).find("close") != std::string::npos;
      }
    }
    for (const std::string& v : values) {
      out += name;
      out += ": ";
      out += v;
      out += "\r\n";
    }
  }
  if (!t.authorization.empty() && !has_authorization) {
    out += "Authorization: " + t.authorization + "\r\n";
  }
  if (via_http_proxy && !t.proxy_authorization.empty()) {
    out += "Proxy-Authorization: " + t.proxy_authorization + "\r\n";
  }
  const bool head = r.method == "HEAD";
  x.no_answer_body = head;
  x.want_gzip = !settings.disable_compression && !has_accept_encoding && !has_range && !head;
  if (x.want_gzip) out += "Accept-Encoding: gzip\r\n";

  bool with_body = false;
  if (head) {
    // No body at all.
  } else if (r.body_stream != nullptr) {
    with_body = true;
    if (r.body_length >= 0) {
      out += "Content-Length: " + std::to_string(r.body_length) + "\r\n";
    } else {
      out += "Transfer-Encoding: chunked\r\n";
    }
  } else if (!r.body.empty() || r.method == "POST" || r.method == "PUT" || r.method == "PATCH") {
    with_body = true;
    out += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
  }
  out += "\r\n";
  x.expect_continue = expect && with_body && (r.body_stream != nullptr || !r.body.empty());
  if (with_body && r.body_stream == nullptr) {
    if (!x.expect_continue && r.body.size() <= kGatherBody) {
      out += r.body;
    } else {
      x.body = r.body;
    }
  }
  x.head = out;
  return Error();
}

// Sends a streamed body as the reader gives it, chunked when its length is not known.
template <class S>
Task<Error> SendStreamedBody(S& s, Conn& c, Exchange& x, asio::cancellation_state cs) {
  constexpr size_t kPrefix = 24;  // room for the chunk size line in front of the data
  std::unique_ptr<char[]> buf(new char[kPrefix + kStreamChunk + 2]);
  const bool chunked = x.req.body_length < 0;
  int64_t sent = 0;
  error_code ec;
  for (;;) {
    Result<size_t> n = co_await x.req.body_stream->Read(buf.get() + kPrefix, kStreamChunk);
    if (Cancelled(cs)) co_return x.Canceled();
    if (!n.ok()) co_return Error::Wrap(x.Op() + ": reading the request body", n.error());
    if (*n == 0) break;
    const size_t len = std::min(*n, kStreamChunk);
    if (!chunked && sent + static_cast<int64_t>(len) > x.req.body_length) {
      co_return x.Fail("request body longer than its length");
    }
    char* start = buf.get() + kPrefix;
    size_t total = len;
    if (chunked) {
      char line[kPrefix];
      int h = std::snprintf(line, sizeof line, "%zx\r\n", len);
      start -= h;
      std::memcpy(start, line, static_cast<size_t>(h));
      std::memcpy(start + h + len, "\r\n", 2);
      total += static_cast<size_t>(h) + 2;
    }
    co_await asio::async_write(s, asio::buffer(start, total), use_task_ec(ec));
    if (ec) co_return StepError(x, c, Cancelled(cs), "write", ec);
    sent += static_cast<int64_t>(len);
  }
  if (chunked) {
    static constexpr std::string_view kLast = "0\r\n\r\n";
    co_await asio::async_write(s, asio::buffer(kLast.data(), kLast.size()), use_task_ec(ec));
    if (ec) co_return StepError(x, c, Cancelled(cs), "write", ec);
  } else if (sent != x.req.body_length) {
    co_return x.Fail("request body shorter than its length");
  }
  x.body_sent = true;
  co_return Error();
}

// The body that waited for a "100 Continue" (or for its time-out).
template <class S>
Task<Error> SendDeferredBody(S& s, Conn& c, Exchange& x, asio::cancellation_state cs) {
  if (x.req.body_stream != nullptr) co_return co_await SendStreamedBody(s, c, x, cs);
  error_code ec;
  co_await asio::async_write(s, asio::buffer(x.body), use_task_ec(ec));
  if (ec) co_return StepError(x, c, Cancelled(cs), "write", ec);
  x.body_sent = true;
  co_return Error();
}

// Sends the request on the connection and reads the answer: its head (stream mode) or all of it.
template <class S>
Task<Error> RunExchange(S& s, Conn& c, Exchange& x) {
  asio::cancellation_state cs = co_await asio::this_coro::cancellation_state;
  error_code ec;
  c.request_deadline = x.deadline;
  c.phase = Conn::Phase::kExchange;
  c.dog.Stamp(x.deadline);
  x.body_sent = false;
  x.retryable = false;

  if (x.expect_continue || x.body.empty()) {
    co_await asio::async_write(s, asio::buffer(x.head), use_task_ec(ec));
  } else {
    std::array<asio::const_buffer, 2> both{asio::buffer(x.head), asio::buffer(x.body)};
    co_await asio::async_write(s, both, use_task_ec(ec));
  }
  if (ec) {
    x.retryable = !Cancelled(cs) && !c.timed_out;
    co_return StepError(x, c, Cancelled(cs), "write", ec);
  }
  if (!x.expect_continue) {
    if (x.req.body_stream != nullptr) {
      Error err = co_await SendStreamedBody(s, c, x, cs);
      if (err) co_return err;
    }
    x.body_sent = true;
  } else {
    c.continue_expired = false;
    c.phase = Conn::Phase::kContinue;
    c.StampStep(x.cfg.settings.expect_continue_timeout);
  }

  x.NewAnswer();
  bool got_bytes = false;
  bool head_done = false;
  size_t head_bytes = 0;  // of the answer head taken so far (Beast takes it line by line)
  for (;;) {
    AnswerParser& p = **x.parser;
    if (c.rbuf.size() > 0) {
      error_code pec;
      const bool had_header = p.is_header_done();
      const size_t used = p.put(c.rbuf.data(), pec);
      c.rbuf.consume(used);
      if (!had_header && !p.is_header_done()) {
        head_bytes += used;
        if (pec == http::error::bad_field || pec == http::error::bad_value) {
          const size_t dropped = DropFirstHeaderLine(c.rbuf);
          head_bytes += dropped;
          if (dropped > 0 && head_bytes <= kHeaderLimit) continue;
        } else if (pec != http::error::need_more && pec != http::error::header_limit) {
          co_return x.Fail("malformed HTTP response: " + pec.message());
        }
        if (pec == http::error::header_limit || head_bytes + c.rbuf.size() > kHeaderLimit) {
          co_return x.Fail("server response headers exceeded " + std::to_string(kHeaderLimit) +
                           " bytes");
        }
        // read more
      } else {
        if (!had_header) {
          head_bytes = 0;
          const int status = x.resp->status;
          if (status / 100 == 1 && status != 101) {
            // An interim answer: a "100 Continue" lets the waiting body go.
            if (status == 100 && x.expect_continue && !x.body_sent) {
              c.phase = Conn::Phase::kExchange;
              c.dog.Stamp(x.deadline);
              Error err = co_await SendDeferredBody(s, c, x, cs);
              if (err) co_return err;
            }
            x.NewAnswer();
            continue;
          }
          head_done = true;
          if (!x.body_sent) {
            // A final answer instead of "100 Continue": the body stays unsent, and the server
            // may still expect it, so the connection ends with this exchange.
            x.close_after = true;
            c.phase = Conn::Phase::kExchange;
            c.dog.Stamp(x.deadline);
          }
          if (x.mode == AnswerParser::Mode::kStream) co_return Error();
          p.eager(true);
        }
        if (p.is_done()) {
          if (Error err = p.FinishWhole()) co_return x.Wrap(err);
          co_return Error();
        }
        if (pec && pec != http::error::need_more) {
          if (p.body_error()) co_return x.Wrap(p.body_error());
          co_return x.Fail("malformed HTTP response: " + pec.message());
        }
        if (!pec && c.rbuf.size() > 0) continue;
      }
    }

    const size_t room = ReadRoom(c.rbuf);
    const size_t n = co_await s.async_read_some(c.rbuf.prepare(room), use_task_ec(ec));
    c.rbuf.commit(n);
    c.read_filled = n == room;
    if (n > 0) got_bytes = true;
    if (!ec) continue;
    const bool cancelled = Cancelled(cs);
    if (ec == asio::error::operation_aborted && c.continue_expired && !cancelled && !c.timed_out) {
      c.continue_expired = false;
      Error err = co_await SendDeferredBody(s, c, x, cs);
      if (err) co_return err;
      continue;
    }
    if (!cancelled && !c.timed_out && IsEof(ec)) {
      if (p.is_header_done()) {
        error_code pec;
        p.put_eof(pec);
        if (!pec && p.is_done()) {
          if (Error err = p.FinishWhole()) co_return x.Wrap(err);
          co_return Error();
        }
        co_return x.Fail("unexpected EOF reading the response body");
      }
      if (!got_bytes) {
        x.retryable = true;
        co_return x.Fail("server closed the connection before answering");
      }
      co_return x.Fail("unexpected EOF reading the response head");
    }
    if (!cancelled && !c.timed_out && !got_bytes && IsReset(ec)) x.retryable = true;
    co_return StepError(x, c, cancelled, "read", ec, head_done);
  }
}

// ---- Connection set-up ----

Task<Error> Socks5Connect(Conn& c, const Exchange& x, asio::cancellation_state cs) {
  const Target& t = x.target;
  error_code ec;
  auto io_error = [&] { return StepError(x, c, Cancelled(cs), "socks5", ec); };
  std::array<uint8_t, 4> hello = {5, 1, 0, 0};
  size_t hello_len = 3;
  if (t.socks_auth) {
    hello = {5, 2, 0, 2};  // no authentication, or user name and password
    hello_len = 4;
  }
  co_await asio::async_write(c.sock, asio::buffer(hello.data(), hello_len), use_task_ec(ec));
  if (ec) co_return io_error();
  std::array<uint8_t, 2> choice{};
  co_await asio::async_read(c.sock, asio::buffer(choice), use_task_ec(ec));
  if (ec) co_return io_error();
  if (choice[0] != 5)
    co_return x.Fail("socks5: unexpected protocol version " + std::to_string(choice[0]));
  if (choice[1] == 2 && t.socks_auth) {
    if (t.socks_user.size() > 255 || t.socks_password.size() > 255) {
      co_return x.Fail("socks5: user name or password too long");
    }
    std::string auth;
    auth += '\x01';
    auth += static_cast<char>(t.socks_user.size());
    auth += t.socks_user;
    auth += static_cast<char>(t.socks_password.size());
    auth += t.socks_password;
    co_await asio::async_write(c.sock, asio::buffer(auth), use_task_ec(ec));
    if (ec) co_return io_error();
    std::array<uint8_t, 2> status{};
    co_await asio::async_read(c.sock, asio::buffer(status), use_task_ec(ec));
    if (ec) co_return io_error();
    if (status[1] != 0) co_return x.Fail("socks5: the proxy refused the user name and password");
  } else if (choice[1] != 0) {
    co_return x.Fail("socks5: no acceptable authentication method");
  }

  std::string req = {'\x05', '\x01', '\x00'};
  const Endpoint& to = t.server;
  if (to.literal && to.address.is_v4()) {
    req += '\x01';
    auto bytes = to.address.to_v4().to_bytes();
    req.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  } else if (to.literal) {
    req += '\x04';
    auto bytes = to.address.to_v6().to_bytes();
    req.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  } else {
    // The proxy resolves the name.
    if (to.host.size() > 255) co_return x.Fail("socks5: host name too long");
    req += '\x03';
    req += static_cast<char>(to.host.size());
    req += to.host;
  }
  const int port = std::stoi(to.port);
  req += static_cast<char>(port >> 8);
  req += static_cast<char>(port & 0xff);
  co_await asio::async_write(c.sock, asio::buffer(req), use_task_ec(ec));
  if (ec) co_return io_error();
  std::array<uint8_t, 4> reply{};
  co_await asio::async_read(c.sock, asio::buffer(reply), use_task_ec(ec));
  if (ec) co_return io_error();
  if (reply[0] != 5)
    co_return x.Fail("socks5: unexpected protocol version " + std::to_string(reply[0]));
  if (reply[1] != 0) {
    static const char* const kReplies[] = {"succeeded",
                                           "general SOCKS server failure",
                                           "connection not allowed by ruleset",
                                           "network unreachable",
                                           "host unreachable",
                                           "connection refused",
                                           "TTL expired",
                                           "command not supported",
                                           "address type not supported"};
    std::string why = reply[1] < std::size(kReplies) ? kReplies[reply[1]]
                                                     : "unknown error " + std::to_string(reply[1]);
    co_return x.Fail("socks5: " + why);
  }
  size_t rest = 0;
  if (reply[3] == 1) {
    rest = 4 + 2;
  } else if (reply[3] == 4) {
    rest = 16 + 2;
  } else if (reply[3] == 3) {
    std::array<uint8_t, 1> len{};
    co_await asio::async_read(c.sock, asio::buffer(len), use_task_ec(ec));
    if (ec) co_return io_error();
    rest = len[0] + 2u;
  } else {
    co_return x.Fail("socks5: unknown address type " + std::to_string(reply[3]));
  }
  std::array<char, 258> bound{};
  co_await asio::async_read(c.sock, asio::buffer(bound.data(), rest), use_task_ec(ec));
  if (ec) co_return io_error();
  co_return Error();
}

// A tunnel through an HTTP proxy. Only the proxy's own credentials go into the CONNECT; the
// caller's headers go to the server inside the tunnel.
Task<Error> ProxyConnect(Conn& c, const Exchange& x, asio::cancellation_state cs) {
  const Target& t = x.target;
  const std::string authority = JoinHostPort(t.server.host, t.server.port);
  std::string req = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n";
  if (!t.proxy_authorization.empty()) {
    req += "Proxy-Authorization: " + t.proxy_authorization + "\r\n";
  }
  req += "\r\n";
  error_code ec;
  co_await asio::async_write(c.sock, asio::buffer(req), use_task_ec(ec));
  if (ec) co_return StepError(x, c, Cancelled(cs), "proxy CONNECT", ec);
  std::optional<ConnectAnswer> answer;
  answer.emplace();
  for (;;) {
    if (c.rbuf.size() > 0) {
      error_code pec;
      size_t used = answer->put(c.rbuf.data(), pec);
      c.rbuf.consume(used);
      if (answer->is_header_done()) {
        if (answer->status / 100 == 1) {
          answer.emplace();
          continue;
        }
        break;
      }
      if (pec != http::error::need_more || c.rbuf.size() > 64 * 1024) {
        co_return x.Fail("proxy CONNECT: malformed answer: " + pec.message());
      }
    }
    size_t n = co_await c.sock.async_read_some(c.rbuf.prepare(ReadRoom(c.rbuf)), use_task_ec(ec));
    c.rbuf.commit(n);
    if (ec) {
      if (IsEof(ec) && !Cancelled(cs) && !c.timed_out) {
        co_return x.Fail("proxy CONNECT: the proxy closed the connection");
      }
      co_return StepError(x, c, Cancelled(cs), "proxy CONNECT", ec);
    }
  }
  if (answer->status / 100 != 2) co_return x.Fail("proxy CONNECT: " + answer->status_text);
  if (c.rbuf.size() != 0) co_return x.Fail("proxy CONNECT: unexpected bytes after the answer");
  co_return Error();
}

Task<Error> TlsHandshake(Conn& c, const Exchange& x, asio::cancellation_state cs) {
  const TlsState& tls = *x.cfg.tls;
  if (!tls.context) co_return x.Wrap(tls.error);
  c.tls.emplace(c.sock, *tls.context);
  SSL* ssl = c.tls->native_handle();
  const Endpoint& server = x.target.server;
  // Names are sent for virtual hosting (SNI); IP addresses are not.
  if (!server.literal) SSL_set_tlsext_host_name(ssl, server.host.c_str());
  if (!tls.config.insecure_skip_verify) {
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    int ok = server.literal
                 ? X509_VERIFY_PARAM_set1_ip_asc(param, server.host.c_str())
                 : X509_VERIFY_PARAM_set1_host(param, server.host.data(), server.host.size());
    if (ok != 1) co_return x.Fail("tls: cannot check the server name " + Quote(server.host));
  }
  error_code ec;
  co_await c.tls->async_handshake(ssl::stream_base::client, use_task_ec(ec));
  if (!ec) co_return Error();
  if (Cancelled(cs)) co_return x.Canceled();
  if (c.timed_out) co_return TimeoutError(x, c, false);
  long verify = SSL_get_verify_result(ssl);
  if (verify != X509_V_OK) {
    co_return x.Fail(std::string("tls: failed to verify certificate: ") +
                     X509_verify_cert_error_string(verify));
  }
  co_return x.Fail("tls: handshake failed: " + ec.message());
}

// A new connection for the exchange's target: name lookup, TCP connect (to the proxy when there
// is one), the proxy's set-up and TLS.
Task<Result<std::shared_ptr<Conn>>> Dial(WorkerState& ws, const Exchange& x) {
  asio::cancellation_state cs = co_await asio::this_coro::cancellation_state;
  Executor ex = co_await asio::this_coro::executor;
  const Target& t = x.target;
  const TransportSettings& settings = x.cfg.settings;
  auto c = std::make_shared<Conn>(ex);
  c->dog.Bind(c, &Conn::Fire);
  c->key = t.key;
  c->generation = x.cfg.tls->generation;
  c->worker = ws.index;
  c->rbuf = TakeReadBuffer();
  c->request_deadline = x.deadline;
  c->phase = Conn::Phase::kConnect;
  c->StampStep(settings.connect_timeout);

  const Endpoint& to = t.via == Target::Via::kDirect ? t.server : t.proxy;
  std::vector<asio::ip::tcp::endpoint> addresses;
  const auto port = static_cast<unsigned short>(std::stoi(to.port));
  if (to.literal) {
    addresses.emplace_back(to.address, port);
  } else {
    auto lookup = std::make_shared<Lookup>(ex);
    c->lookup = lookup;
    lookup->resolver.async_resolve(
        to.host, to.port, asio::ip::resolver_base::numeric_service,
        [lookup](const error_code& e, TcpResolver::results_type results) {
          lookup->ec = e;
          lookup->results = std::move(results);
          lookup->finished = true;
          lookup->done.Set();
        });
    co_await lookup->done.Wait();
    c->lookup.reset();
    if (!lookup->finished) {
      lookup->resolver.cancel();
      if (Cancelled(cs)) co_return x.Canceled();
      co_return TimeoutError(x, *c, false);
    }
    if (lookup->ec) {
      co_return x.Fail("dial tcp: lookup " + to.host + ": " + ErrText(lookup->ec));
    }
    for (const auto& entry : lookup->results) addresses.push_back(entry.endpoint());
    if (addresses.empty()) co_return x.Fail("dial tcp: lookup " + to.host + ": no such host");
  }

  error_code ec;
  asio::ip::tcp::endpoint tried;
  for (const auto& address : addresses) {
    tried = address;
    c->sock.open(address.protocol(), ec);
    if (ec) break;
    co_await c->sock.async_connect(address, use_task_ec(ec));
    if (!ec || Cancelled(cs) || c->timed_out) break;
    error_code ignored;
    c->sock.close(ignored);
  }
  if (ec) {
    std::string ip = tried.address().to_string();
    co_return StepError(x, *c, Cancelled(cs),
                        "dial tcp " + JoinHostPort(ip, std::to_string(tried.port())) + ": connect",
                        ec);
  }
  SetSocketOptions(c->sock, settings.keep_alive);

  const bool tunnel = t.via == Target::Via::kHTTPProxy && t.https;
  if (t.via == Target::Via::kSOCKS5 || tunnel || t.https) {
    c->phase = Conn::Phase::kSetup;
    c->StampStep(settings.tls_handshake_timeout);
  }
  if (t.via == Target::Via::kSOCKS5) {
    Error err = co_await Socks5Connect(*c, x, cs);
    if (err) co_return err;
  }
  if (tunnel) {
    Error err = co_await ProxyConnect(*c, x, cs);
    if (err) co_return err;
  }
  if (t.https) {
    Error err = co_await TlsHandshake(*c, x, cs);
    if (err) co_return err;
  }
  c->phase = Conn::Phase::kExchange;
  co_return c;
}

// Runs the exchange on a kept-alive connection of the worker or a new one. A reused connection
// that fails before any answer byte (the server had closed it) costs the request nothing: it is
// sent again, once, on a new connection, unless its body was streamed.
Task<Error> Perform(WorkerState& ws, Exchange& x, std::shared_ptr<Conn>& out) {
  for (int attempt = 0;; ++attempt) {
    std::shared_ptr<Conn> c;
    if (attempt == 0) c = ws.Take(x.target.key);
    const bool reused = c != nullptr;
    if (!c) {
      Result<std::shared_ptr<Conn>> dialed = co_await Dial(ws, x);
      if (!dialed.ok()) co_return Error::Marked(dialed.error(), ErrNotSent);
      c = std::move(dialed).value();
    }
    Error err;
    if (c->tls) {
      err = co_await RunExchange(*c->tls, *c, x);
    } else {
      err = co_await RunExchange(c->sock, *c, x);
    }
    if (!err) {
      out = std::move(c);
      co_return Error();
    }
    c->Shut();
    if (reused && x.retryable && x.req.body_stream == nullptr && attempt == 0) continue;
    co_return err;
  }
}

Error ExceptionError(const Exchange& x, const std::exception& e) {
  if (auto* se = dynamic_cast<const boost::system::system_error*>(&e)) {
    if (se->code() == asio::error::operation_aborted) return x.Canceled();
  }
  return x.Fail(e.what());
}

// Perform, with an exception that escapes it (a cancelled wait throws) as the exchange's error.
Task<Error> PerformGuarded(WorkerState& ws, Exchange& x, std::shared_ptr<Conn>& out) {
  try {
    co_return co_await Perform(ws, x, out);
  } catch (const std::exception& e) {
    co_return ExceptionError(x, e);
  }
}

// Headers about the connection or an encoding the transport removed never reach the caller.
void StripAnswerHeaders(Response& resp, bool decoded) {
  platform::Header& h = resp.header;
  h.Del("Connection");
  h.Del("Keep-Alive");
  h.Del("Transfer-Encoding");
  h.Del("Content-Length");
  if (decoded) {
    h.Del("Content-Encoding");
    resp.uncompressed = true;
  }
}

// A request's snapshots and buffers, made before its first suspension.
struct Call {
  std::shared_ptr<WorkerState> ws;
  std::shared_ptr<const Config> cfg;
  std::shared_ptr<const Target> target;
  WriteBuffer wbuf;
  std::optional<Exchange> x;
};

Error Prepare(const std::shared_ptr<Transport::State>& state, const Request& req,
              Clock::time_point limit, AnswerParser::Mode mode, Call& call) {
  auto op = [&] { return ErrorOp(req.method) + " " + Quote(platform::RedactedURL(req.url)); };
  if (!Workers::OnWorker()) {
    return Error::New(op() + ": the outbound transport runs on a worker only");
  }
  call.ws = state->slots.Local().ws;
  if (!call.ws) return Error::New(op() + ": transport closed");
  const Clock::time_point start = Clock::now();
  if (!IsToken(req.method)) return Error::New(op() + ": invalid method " + Quote(req.method));
  call.cfg = call.ws->Snapshot();
  Result<std::shared_ptr<const Target>> target = call.ws->TargetFor(req.url, *call.cfg);
  if (!target.ok()) return Error::Wrap(op(), target.error());
  call.target = std::move(target).value();
  Exchange& x = call.x.emplace(req, *call.cfg, *call.target);
  x.mode = mode;
  if (Error err = SerializeHead(req, *call.target, call.cfg->settings, x, call.wbuf.text())) {
    return err;
  }
  Clock::time_point deadline = kNever;
  if (req.timeout.count() > 0) {
    deadline = start + std::chrono::duration_cast<Clock::duration>(req.timeout);
  }
  if (req.deadline != Clock::time_point{}) deadline = std::min(deadline, req.deadline);
  if (limit != Clock::time_point{}) deadline = std::min(deadline, limit);
  if (deadline <= start) return x.Timeout("deadline exceeded");
  x.deadline = deadline;
  return Error();
}

// ---- Streamed answers ----

class StreamImpl final : public ResponseStream {
 public:
  ~StreamImpl() override {
    if (!conn_ && !ws_) return;
    const int worker = conn_ ? conn_->worker : ws_->index;
    if (Workers::CurrentIndex() == worker) {
      if (conn_) conn_->Shut();  // dropped before the end of the body
      return;
    }
    // Connections are only touched on their own worker.
    asio::post(Workers::Get().At(static_cast<size_t>(worker)),
               [c = std::move(conn_), ws = std::move(ws_)] {
                 if (c) c->Shut();
               });
  }

  Task<Result<size_t>> Read(char* buf, size_t n) override;

  // Set once the head has arrived.
  void Start(std::shared_ptr<WorkerState> ws, std::shared_ptr<const Config> cfg,
             std::shared_ptr<Conn> conn, std::string op, bool close_after) {
    ws_ = std::move(ws);
    cfg_ = std::move(cfg);
    conn_ = std::move(conn);
    op_ = std::move(op);
    close_after_ = close_after;
    if (parser_->is_done()) (void)Finish();  // no body: the connection is free at once
  }

  std::optional<AnswerParser>* parser() { return &parser_; }

 private:
  Error Finish() {
    if (Error err = parser_->FinishStream()) return Fail(Error::Wrap(op_, err));
    finished_ = true;
    const bool reusable = parser_->keep_alive() && !close_after_;
    if (Workers::CurrentIndex() == conn_->worker) {
      Release(*ws_, std::move(conn_), *cfg_, reusable);
    } else {
      conn_->Shut();
      conn_.reset();
    }
    return Error();
  }

  Error Fail(Error err) {
    error_ = err;
    if (conn_) {
      conn_->Shut();
      conn_.reset();
    }
    return err;
  }

  Error ReadError(const Conn& c, bool cancelled, const error_code& ec) {
    if (cancelled) return Error::Wrap(op_ + ": request canceled", ErrCanceled);
    if (c.timed_out) return Error::Wrap(op_ + ": timeout reading response body", ErrTimeout);
    if (IsEof(ec)) return Error::New(op_ + ": unexpected EOF reading the response body");
    return Error::New(op_ + ": read: " + ErrText(ec));
  }

  std::shared_ptr<WorkerState> ws_;
  std::shared_ptr<const Config> cfg_;
  std::shared_ptr<Conn> conn_;
  std::optional<AnswerParser> parser_;
  std::string op_;
  Error error_;
  bool close_after_ = false;
  bool finished_ = false;
};

Task<Result<size_t>> StreamImpl::Read(char* buf, size_t n) {
  if (error_) co_return error_;
  if (finished_ || n == 0) co_return size_t{0};
  if (!conn_) co_return Fail(Error::New(op_ + ": body stream is closed"));
  asio::cancellation_state cs = co_await asio::this_coro::cancellation_state;
  try {
    Conn& c = *conn_;
    AnswerParser& p = *parser_;
    for (;;) {
      p.SetSink(buf, n);
      if (Error err = p.Drain()) co_return Fail(Error::Wrap(op_, err));
      if (p.sink_len() > 0) co_return p.sink_len();
      if (p.is_done()) {
        if (Error err = Finish()) co_return err;
        co_return size_t{0};
      }
      if (c.rbuf.size() > 0) {
        error_code pec;
        const size_t used = p.put(c.rbuf.data(), pec);
        c.rbuf.consume(used);
        if (pec == http::error::need_buffer) pec = {};
        if (pec && pec != http::error::need_more) {
          if (p.body_error()) co_return Fail(Error::Wrap(op_, p.body_error()));
          co_return Fail(Error::New(op_ + ": malformed HTTP response: " + pec.message()));
        }
        if (p.sink_len() > 0) co_return p.sink_len();
        if (!pec) continue;  // a chunk header, or the end
      }
      error_code ec;
      size_t got = 0;
      // A streamed body is received in large pieces, each feeding several of the caller's
      // reads: a receive per 4 KiB would cost more in system calls than the copy. The buffer
      // is given back when the connection goes idle.
      const size_t room = std::max(ReadRoom(c.rbuf), kStreamReadBytes);
      if (c.tls) {
        got = co_await c.tls->async_read_some(c.rbuf.prepare(room), use_task_ec(ec));
      } else {
        got = co_await c.sock.async_read_some(c.rbuf.prepare(room), use_task_ec(ec));
      }
      c.rbuf.commit(got);
      c.read_filled = got == room;
      if (!ec) continue;
      const bool cancelled = Cancelled(cs);
      if (!cancelled && !c.timed_out && IsEof(ec)) {
        error_code pec;
        p.put_eof(pec);
        if (!pec && p.is_done()) continue;
      }
      co_return Fail(ReadError(c, cancelled, ec));
    }
  } catch (const boost::system::system_error& e) {
    if (e.code() == asio::error::operation_aborted) {
      co_return Fail(Error::Wrap(op_ + ": request canceled", ErrCanceled));
    }
    co_return Fail(Error::New(op_ + ": " + e.what()));
  } catch (const std::exception& e) {
    co_return Fail(Error::New(op_ + ": " + e.what()));
  }
}

// Runs `fn(state, i)` for every worker i on that worker: at once for the calling worker, posted
// for the others; a thread that is not a worker waits until all have run.
void ForEachWorker(const std::shared_ptr<Transport::State>& state,
                   void (*fn)(Transport::State&, size_t)) {
  Workers& workers = Workers::Get();
  const int me = Workers::CurrentIndex();
  std::vector<std::future<void>> waits;
  for (size_t i = 0; i < state->slots.size(); ++i) {
    if (static_cast<int>(i) == me) {
      fn(*state, i);
    } else if (me >= 0) {
      asio::post(workers.At(i), [state, fn, i] { fn(*state, i); });
    } else {
      auto done = std::make_shared<std::promise<void>>();
      waits.push_back(done->get_future());
      asio::post(workers.At(i), [state, fn, i, done] {
        fn(*state, i);
        done->set_value();
      });
    }
  }
  for (auto& w : waits) w.wait();
}

void CloseIdleOn(Transport::State& state, size_t i) {
  if (const std::shared_ptr<WorkerState>& ws = state.slots.At(i).ws) ws->CloseAll();
}

void CloseWorkerOn(Transport::State& state, size_t i) {
  std::shared_ptr<WorkerState> ws = std::move(state.slots.At(i).ws);
  if (!ws) return;
  ws->closed = true;
  ws->CloseAll();
}

}  // namespace

// ---- Transport ----

Transport::Transport(TransportSettings settings) : state_(std::make_shared<State>()) {
  static std::once_flag once;
  // A peer that closed its end must not end the process; the program ignores SIGPIPE from its
  // start anyway.
  std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
  (void)RootCAs();
  auto config = std::make_shared<Config>();
  config->settings = settings;
  config->tls = MakeTlsState({});
  config->proxy = std::make_shared<const ProxySelector>(ProxyConfig::FromEnvironment());
  state_->config = std::move(config);
  for (size_t i = 0; i < state_->slots.size(); ++i) {
    state_->slots.At(i).ws = std::make_shared<WorkerState>(state_, static_cast<int>(i));
  }
}

Transport::~Transport() { ForEachWorker(state_, &CloseWorkerOn); }

namespace {

template <class F>
void UpdateConfig(Transport::State& state, F change) {
  std::lock_guard lock(state.mu);
  auto next = std::make_shared<Config>(*state.config);
  change(*next);
  state.config = std::move(next);
  state.version.fetch_add(1, std::memory_order_release);
}

}  // namespace

TransportSettings Transport::settings() const {
  std::lock_guard lock(state_->mu);
  return state_->config->settings;
}

void Transport::SetDisableCompression(bool disable) {
  UpdateConfig(*state_, [&](Config& c) { c.settings.disable_compression = disable; });
}

void Transport::SetMaxIdleConnsPerHost(int n) {
  UpdateConfig(*state_, [&](Config& c) { c.settings.max_idle_conns_per_host = n; });
}

TLSConfig Transport::tls_config() const {
  std::lock_guard lock(state_->mu);
  return state_->config->tls->config;
}

void Transport::SetTLSConfig(TLSConfig config) {
  std::unique_ptr<TlsState> tls = MakeTlsState(std::move(config));
  UpdateConfig(*state_, [&](Config& c) {
    tls->generation = ++state_->tls_counter;
    state_->tls_generation.store(tls->generation, std::memory_order_relaxed);
    c.tls = std::move(tls);
  });
  CloseIdleConnections();
}

void Transport::SetProxySelector(ProxySelector selector) {
  auto proxy = std::make_shared<const ProxySelector>(std::move(selector));
  UpdateConfig(*state_, [&](Config& c) { c.proxy = std::move(proxy); });
}

ProxySelector Transport::proxy_selector() const {
  std::lock_guard lock(state_->mu);
  return *state_->config->proxy;
}

void Transport::CloseIdleConnections() { ForEachWorker(state_, &CloseIdleOn); }

size_t Transport::IdleConnections() const { return state_->idle.load(std::memory_order_relaxed); }

Task<Result<Response>> Transport::RoundTrip(const Request& request) {
  return roundTrip(request, Clock::time_point{});
}

Task<Result<Response>> Transport::roundTrip(const Request& request, Clock::time_point limit) {
  Call call;
  if (Error err = Prepare(state_, request, limit, AnswerParser::Mode::kWhole, call)) {
    co_return err;
  }
  Exchange& x = *call.x;
  Response resp;
  std::optional<AnswerParser> parser;
  x.resp = &resp;
  x.parser = &parser;
  std::shared_ptr<Conn> conn;
  Error err = co_await PerformGuarded(*call.ws, x, conn);
  if (err) co_return err;
  const bool reusable = parser->keep_alive() && !x.close_after && resp.status != 101;
  StripAnswerHeaders(resp, parser->decoding() && parser->decoded_any());
  Release(*call.ws, std::move(conn), *call.cfg, reusable);
  co_return resp;
}

Task<Result<std::unique_ptr<ResponseStream>>> Transport::RoundTripStream(const Request& request) {
  Call call;
  if (Error err =
          Prepare(state_, request, Clock::time_point{}, AnswerParser::Mode::kStream, call)) {
    co_return err;
  }
  Exchange& x = *call.x;
  auto stream = std::make_unique<StreamImpl>();
  x.resp = &stream->head;
  x.trailer = &stream->trailer;
  x.parser = stream->parser();
  std::shared_ptr<Conn> conn;
  Error err = co_await PerformGuarded(*call.ws, x, conn);
  if (err) co_return err;
  Response& head = stream->head;
  head.connection = head.header.Values("Connection");
  if (!(*x.parser)->decoding() && !(*x.parser)->chunked() && (*x.parser)->content_length()) {
    head.content_length = static_cast<int64_t>(*(*x.parser)->content_length());
  }
  StripAnswerHeaders(head, (*x.parser)->decoding());
  stream->Start(call.ws, call.cfg, std::move(conn), x.Op(), x.close_after);
  co_return std::unique_ptr<ResponseStream>(std::move(stream));
}

std::shared_ptr<Transport> NewHTTPTransport() { return std::make_shared<Transport>(); }

// ---- Client ----

namespace {

bool IsRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool IsAbsoluteURL(std::string_view s) {
  size_t colon = s.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  auto alpha = [](unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!alpha(static_cast<unsigned char>(s[0]))) return false;
  for (size_t i = 0; i < colon; ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// The host name of a URL (lower case, without port or brackets), or "".
std::string HostOf(std::string_view url) {
  Result<origin::URL> u = origin::ParseURL(url);
  if (!u.ok()) return "";
  std::string host, port;
  SplitHost(u->host, &host, &port);
  return platform::ascii::ToLower(host);
}

// Whether credentials for the first host may go to the second: the same host
// or one of its subdomains.
bool ShouldCopySensitive(const std::string& initial_host, const std::string& dest_host) {
  if (dest_host == initial_host) return true;
  return dest_host.size() > initial_host.size() &&
         dest_host.compare(dest_host.size() - initial_host.size(), initial_host.size(),
                           initial_host) == 0 &&
         dest_host[dest_host.size() - initial_host.size() - 1] == '.';
}

// Turns `req` into the request for the redirect's target `next` (Location `location`).
Error NextHop(const Request& original, const std::string& next, const std::string& location,
              bool keep_body, Request* req, bool* sensitive_dropped,
              const std::string& initial_host) {
  Result<origin::URL> dest = origin::ParseURL(next);
  if (!dest.ok()) return dest.error();
  if (dest->scheme != "http" && dest->scheme != "https") {
    return Error::New("unsupported protocol scheme " + Quote(dest->scheme));
  }
  const std::string previous = req->url;
  const bool previous_https = platform::ascii::ToLower(previous.substr(0, 6)) == "https:";
  if (!keep_body && req->method != "GET" && req->method != "HEAD") req->method = "GET";
  req->url = next;
  if (!keep_body) {
    req->body.clear();
    req->body_stream = nullptr;
    req->body_length = -1;
  }
  // Every hop starts from the caller's headers.
  req->header = original.header;
  // A custom Host survives only a relative redirect.
  if (IsAbsoluteURL(location)) req->header.Del("Host");
  // Credentials and cookies never follow a redirect off the original host and its
  // subdomains, and stay dropped once dropped.
  if (!ShouldCopySensitive(initial_host, HostOf(next))) *sensitive_dropped = true;
  if (*sensitive_dropped) {
    for (const char* name : {"Authorization", "Www-Authenticate", "Cookie", "Cookie2"}) {
      req->header.Del(name);
    }
  }
  if (previous_https && dest->scheme == "http") {
    req->header.Del("Referer");
  } else if (!req->header.Has("Referer")) {
    // The page that sent the redirect, without user information or fragment.
    std::string referer = RefererFor(previous);
    if (!referer.empty()) req->header.Set("Referer", std::move(referer));
  }
  return Error();
}

}  // namespace

Client::Client(std::shared_ptr<Transport> transport) : transport_(std::move(transport)) {}

void Client::SetTimeout(std::chrono::nanoseconds timeout) {
  timeout_ns_.store(timeout.count(), std::memory_order_relaxed);
}

std::chrono::nanoseconds Client::timeout() const {
  return std::chrono::nanoseconds(timeout_ns_.load(std::memory_order_relaxed));
}

Task<Result<Response>> Client::Do(const Request& request) {
  // One deadline for the whole exchange, redirects included.
  const Clock::time_point now = Clock::now();
  Clock::time_point deadline{};
  auto earliest = [&deadline](Clock::time_point d) {
    if (deadline == Clock::time_point{} || d < deadline) deadline = d;
  };
  if (int64_t limit = timeout_ns_.load(std::memory_order_relaxed); limit > 0) {
    earliest(now + std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(limit)));
  }
  if (request.timeout.count() > 0) {
    earliest(now + std::chrono::duration_cast<Clock::duration>(request.timeout));
  }
  if (request.deadline != Clock::time_point{}) earliest(request.deadline);

  Result<Response> resp = co_await transport_->roundTrip(request, deadline);
  if (!resp.ok() || !IsRedirect(resp->status) || resp->header.Get("Location").empty()) {
    co_return resp;
  }
  co_return co_await followRedirects(request, std::move(resp).value(), deadline);
}

Task<Result<Response>> Client::followRedirects(const Request& request, Response first,
                                               std::chrono::steady_clock::time_point deadline) {
  // From here on the request is a copy that each hop changes.
  constexpr int kMaxRedirects = 10;
  Request req = request;
  req.timeout = std::chrono::nanoseconds(0);
  req.deadline = deadline;
  const std::string initial_host = HostOf(request.url);
  bool sensitive_dropped = false;
  Result<Response> resp = std::move(first);
  for (int redirects = 0;; ++redirects) {
    if (redirects > 0) {
      resp = co_await transport_->roundTrip(req, Clock::time_point{});
      if (!resp.ok() || !IsRedirect(resp->status)) co_return resp;
    }
    std::string location = resp->header.Get("Location");
    if (location.empty()) co_return resp;
    const bool keep_body = resp->status == 307 || resp->status == 308;
    // A streamed body cannot be sent twice: the redirect is the answer.
    if (keep_body && req.body_stream != nullptr) co_return resp;
    // Errors name the original method and the URL whose answer redirected.
    const std::string op = ErrorOp(request.method) + " " + Quote(platform::RedactedURL(req.url));
    Result<std::string> next = ResolveReference(req.url, location);
    if (!next.ok()) {
      co_return Error::New(op + ": failed to parse Location header " + Quote(location));
    }
    if (redirects + 1 >= kMaxRedirects) co_return Error::New(op + ": stopped after 10 redirects");
    if (Error err =
            NextHop(request, *next, location, keep_body, &req, &sensitive_dropped, initial_host)) {
      co_return Error::Wrap(op, err);
    }
  }
}

std::shared_ptr<Client> NewHTTPClient() { return std::make_shared<Client>(NewHTTPTransport()); }

}  // namespace vorund::vorundtls
