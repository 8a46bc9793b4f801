#include "vorundtls/transport.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <csignal>
#include <map>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/ascii/ascii.h"

namespace vorund::vorundtls {

const Error ErrTimeout = Error::New("timeout");

namespace {

using Clock = std::chrono::steady_clock;

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] {
    // OpenSSL writes to sockets with plain write(), so a peer that closed its
    // end would raise SIGPIPE; curl is told not to touch signals (threads), so
    // the process ignores SIGPIPE, as the program does from its start anyway.
    std::signal(SIGPIPE, SIG_IGN);
    curl_global_init(CURL_GLOBAL_ALL);
  });
}

bool IsTokenChar(unsigned char c) {
  if (std::isalnum(c)) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool IsToken(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    if (!IsTokenChar(c)) return false;
  }
  return true;
}

bool ValidHeaderValue(std::string_view v) {
  for (unsigned char c : v) {
    if (c == '\r' || c == '\n' || c == '\0') return false;
  }
  return true;
}

std::string_view TrimOWS(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

// "Post", "Get": the method as it prefixes request errors.
std::string ErrorOp(std::string_view method) {
  std::string op(method);
  for (size_t i = 1; i < op.size(); ++i) {
    op[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(op[i])));
  }
  return op;
}

std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      static const char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
  return out;
}

// The URL with any password replaced by "***", for error messages.
std::string RedactURL(std::string_view url) {
  size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::string(url);
  size_t start = scheme_end + 3;
  size_t end = url.find_first_of("/?#", start);
  if (end == std::string_view::npos) end = url.size();
  size_t at = url.substr(start, end - start).rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  size_t colon = url.substr(start, at).find(':');
  if (colon == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, start + colon + 1)) + "***" +
         std::string(url.substr(start + at));
}

// Decodes a gzip body (one or more members one after another).
Result<std::string> Gunzip(std::string_view in) {
  z_stream zs{};
  if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return Error::New("gzip: cannot initialise");
  std::string out;
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  char buf[65536];
  for (;;) {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    int rc = inflate(&zs, Z_NO_FLUSH);
    out.append(buf, sizeof buf - zs.avail_out);
    if (rc == Z_STREAM_END) {
      if (zs.avail_in == 0) break;
      inflateReset(&zs);
      continue;
    }
    if (rc == Z_OK) continue;
    if (rc == Z_BUF_ERROR && zs.avail_in == 0) {
      inflateEnd(&zs);
      return Error::New("gzip: unexpected EOF");
    }
    std::string msg = zs.msg != nullptr ? zs.msg : "invalid data";
    inflateEnd(&zs);
    return Error::New("gzip: " + msg);
  }
  inflateEnd(&zs);
  return out;
}

}  // namespace

// Idle curl handles, each holding at most one kept-alive connection, grouped
// by destination. A handle is used by one request at a time, so requests on
// different threads never share curl state.
class ConnPool : public std::enable_shared_from_this<ConnPool> {
 public:
  ~ConnPool() { CloseAll(); }

  CURL* Checkout(const std::string& key, Clock::duration idle_timeout) {
    std::vector<CURL*> stale;
    CURL* h = nullptr;
    {
      std::lock_guard lock(mu_);
      auto it = idle_.find(key);
      auto now = Clock::now();
      if (it != idle_.end()) {
        auto& list = it->second;
        while (!list.empty()) {
          Idle e = list.back();
          list.pop_back();
          --count_;
          if (now - e.since >= idle_timeout) {
            stale.push_back(e.handle);
            continue;
          }
          h = e.handle;
          break;
        }
        if (list.empty()) idle_.erase(it);
      }
    }
    for (CURL* s : stale) curl_easy_cleanup(s);
    if (h == nullptr) h = curl_easy_init();
    return h;
  }

  void Return(const std::string& key, CURL* h, int max_idle) {
    if (max_idle == 0) max_idle = 2;
    {
      std::lock_guard lock(mu_);
      auto& list = idle_[key];
      if (max_idle > 0 && list.size() < static_cast<size_t>(max_idle)) {
        list.push_back({h, Clock::now()});
        ++count_;
        h = nullptr;
      } else if (list.empty()) {
        idle_.erase(key);
      }
    }
    if (h != nullptr) curl_easy_cleanup(h);
  }

  void CloseAll() {
    std::map<std::string, std::vector<Idle>> all;
    {
      std::lock_guard lock(mu_);
      all.swap(idle_);
      count_ = 0;
    }
    for (auto& [k, list] : all) {
      for (Idle& e : list) curl_easy_cleanup(e.handle);
    }
  }

  void CloseExpired(Clock::duration idle_timeout) {
    std::vector<CURL*> stale;
    {
      std::lock_guard lock(mu_);
      auto now = Clock::now();
      for (auto it = idle_.begin(); it != idle_.end();) {
        auto& list = it->second;
        auto keep = std::remove_if(list.begin(), list.end(), [&](const Idle& e) {
          if (now - e.since < idle_timeout) return false;
          stale.push_back(e.handle);
          return true;
        });
        count_ -= static_cast<size_t>(list.end() - keep);
        list.erase(keep, list.end());
        it = list.empty() ? idle_.erase(it) : std::next(it);
      }
    }
    for (CURL* s : stale) curl_easy_cleanup(s);
  }

  size_t size() const {
    std::lock_guard lock(mu_);
    return count_;
  }

  std::atomic<int64_t> idle_timeout_ms{90000};

 private:
  struct Idle {
    CURL* handle;
    Clock::time_point since;
  };
  mutable std::mutex mu_;
  std::map<std::string, std::vector<Idle>> idle_;
  size_t count_ = 0;
};

namespace {

// Closes idle connections of every live transport once their idle time-out
// has passed, so that sockets the peer has given up on are not held.
class IdleReaper {
 public:
  static IdleReaper& Get() {
    static IdleReaper* reaper = new IdleReaper();  // never destroyed: its thread runs for ever
    return *reaper;
  }

  void Register(const std::shared_ptr<ConnPool>& pool) {
    std::lock_guard lock(mu_);
    pools_.push_back(pool);
    if (!started_) {
      started_ = true;
      std::thread([this] { Run(); }).detach();
    }
  }

 private:
  void Run() {
    for (;;) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      std::vector<std::shared_ptr<ConnPool>> live;
      {
        std::lock_guard lock(mu_);
        auto keep = std::remove_if(pools_.begin(), pools_.end(),
                                   [](const std::weak_ptr<ConnPool>& w) { return w.expired(); });
        pools_.erase(keep, pools_.end());
        for (auto& w : pools_) {
          if (auto p = w.lock()) live.push_back(std::move(p));
        }
      }
      for (auto& p : live) p->CloseExpired(std::chrono::milliseconds(p->idle_timeout_ms.load()));
    }
  }

  std::mutex mu_;
  std::vector<std::weak_ptr<ConnPool>> pools_;
  bool started_ = false;
};

// State of one exchange, shared with the curl callbacks.
struct Exchange {
  CURL* handle = nullptr;
  Response response;
  bool in_trailers = false;  // the final header block has ended
  std::string last_name;
  bool https = false;
  bool prereq_done = false;
  Clock::time_point start;
  TransportSettings settings;
  const char* abort_reason = nullptr;
  const TLSConfig* tls = nullptr;
  // Sockets curl opened for this exchange, to see when TCP is up.
  std::vector<curl_socket_t> sockets;
  Clock::time_point connected_at{};
};

size_t OnHeader(char* data, size_t size, size_t n, void* user) {
  auto* x = static_cast<Exchange*>(user);
  size_t len = size * n;
  std::string_view line(data, len);
  if (line.substr(0, 5) == "HTTP/") {
    // A new header block (an interim 1xx answer comes before the final one).
    x->response.header = platform::Header();
    x->in_trailers = false;
    x->last_name.clear();
    std::string_view status = TrimOWS(line);
    size_t sp = status.find(' ');
    std::string text;
    if (sp != std::string_view::npos) {
      std::string_view rest = status.substr(sp + 1);
      while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
      text = std::string(rest);
    }
    x->response.status_text = text;
    return len;
  }
  if (x->in_trailers) return len;
  std::string_view content = TrimOWS(line);
  if (content.empty()) {
    x->in_trailers = true;
    return len;
  }
  if ((line[0] == ' ' || line[0] == '\t') && !x->last_name.empty()) {
    // An obsolete folded continuation of the previous header's value.
    auto values = x->response.header.Values(x->last_name);
    if (!values.empty()) {
      values.back() += " ";
      values.back() += std::string(content);
      x->response.header.SetRaw(x->last_name, values);
    }
    return len;
  }
  size_t colon = content.find(':');
  if (colon == std::string_view::npos) return len;
  std::string name(TrimOWS(content.substr(0, colon)));
  // A name that is not a token (a stray CR, a blank, a control byte) could split or forge
  // header lines wherever the answer is passed on: such a line is dropped.
  if (!IsToken(name)) return len;
  x->last_name = platform::CanonicalHeaderKey(name);
  x->response.header.Add(name, std::string(TrimOWS(content.substr(colon + 1))));
  return len;
}

size_t OnBody(char* data, size_t size, size_t n, void* user) {
  auto* x = static_cast<Exchange*>(user);
  x->response.body.append(data, size * n);
  return size * n;
}

int OnPrereq(void* user, char*, char*, int, int) {
  static_cast<Exchange*>(user)->prereq_done = true;
  return CURL_PREREQFUNC_OK;
}

// Which exchange opened each socket that curl still has open. curl keeps its
// socket callbacks with a connection after the exchange that made it has
// ended, so the close callback takes no per-exchange pointer and goes through
// this table instead.
std::mutex g_sockets_mu;
std::map<curl_socket_t, const Exchange*> g_socket_owner;

curl_socket_t OnOpenSocket(void* user, curlsocktype, curl_sockaddr* addr) {
  auto* x = static_cast<Exchange*>(user);
  curl_socket_t fd = ::socket(addr->family, addr->socktype | SOCK_CLOEXEC, addr->protocol);
  if (fd == CURL_SOCKET_BAD) return fd;
  std::lock_guard lock(g_sockets_mu);
  g_socket_owner[fd] = x;
  x->sockets.push_back(fd);
  return fd;
}

int OnCloseSocket(void*, curl_socket_t fd) {
  {
    std::lock_guard lock(g_sockets_mu);
    g_socket_owner.erase(fd);
  }
  return ::close(fd);
}

// Whether one of the exchange's sockets has its TCP connection up.
bool AnyConnected(const Exchange* x) {
  std::lock_guard lock(g_sockets_mu);
  for (curl_socket_t fd : x->sockets) {
    auto it = g_socket_owner.find(fd);
    if (it == g_socket_owner.end() || it->second != x) continue;  // closed since
    sockaddr_storage peer;
    socklen_t len = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) == 0) return true;
  }
  return false;
}

void ForgetSockets(const Exchange* x) {
  std::lock_guard lock(g_sockets_mu);
  for (curl_socket_t fd : x->sockets) {
    auto it = g_socket_owner.find(fd);
    if (it != g_socket_owner.end() && it->second == x) g_socket_owner.erase(it);
  }
}

// Enforces the separate TCP-connect and TLS-handshake limits while a new
// connection is being set up (curl itself knows only one limit for both).
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* x = static_cast<Exchange*>(user);
  if (x->prereq_done) return 0;
  auto now = Clock::now();
  if (x->connected_at == Clock::time_point{}) {
    if (AnyConnected(x)) {
      x->connected_at = now;
    } else if (now - x->start > x->settings.connect_timeout) {
      x->abort_reason = "dial timeout";
      return 1;
    }
    return 0;
  }
  if (x->https && now - x->connected_at > x->settings.tls_handshake_timeout) {
    x->abort_reason = "TLS handshake timeout";
    return 1;
  }
  return 0;
}

// Installs the transport's own trust store on each new TLS context, replacing
// whatever curl set up, so the system store never takes part.
CURLcode OnSSLContext(CURL*, void* ssl_ctx, void* user) {
  auto* x = static_cast<Exchange*>(user);
  const CertPoolPtr& pool = x->tls->root_cas ? x->tls->root_cas : RootCAs();
  X509_STORE* store = pool->store();
  if (X509_STORE_up_ref(store) != 1) return CURLE_SSL_CERTPROBLEM;
  SSL_CTX_set_cert_store(static_cast<SSL_CTX*>(ssl_ctx), store);
  return CURLE_OK;
}

struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

bool Append(Slist& list, const std::string& line) {
  curl_slist* next = curl_slist_append(list.get(), line.c_str());
  if (next == nullptr) return false;
  list.release();
  list.reset(next);
  return true;
}

struct ParsedURL {
  std::string scheme;
  std::string host;  // without brackets
  std::string port;  // empty for the default
};

Result<ParsedURL> ParseRequestURL(const std::string& url) {
  CURLU* u = curl_url();
  if (u == nullptr) return Error::New("out of memory");
  CURLUcode rc = curl_url_set(u, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc != CURLUE_OK) {
    curl_url_cleanup(u);
    return Error::New(std::string("parse ") + Quote(url) + ": " + curl_url_strerror(rc));
  }
  ParsedURL out;
  char* part = nullptr;
  if (curl_url_get(u, CURLUPART_SCHEME, &part, 0) == CURLUE_OK && part) out.scheme = part;
  curl_free(part);
  part = nullptr;
  if (curl_url_get(u, CURLUPART_HOST, &part, 0) == CURLUE_OK && part) out.host = part;
  curl_free(part);
  part = nullptr;
  if (curl_url_get(u, CURLUPART_PORT, &part, 0) == CURLUE_OK && part) out.port = part;
  curl_free(part);
  curl_url_cleanup(u);
  for (char& c : out.scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (out.host.size() >= 2 && out.host.front() == '[' && out.host.back() == ']') {
    out.host = out.host.substr(1, out.host.size() - 2);
  }
  if (out.scheme != "http" && out.scheme != "https") {
    return Error::New("unsupported protocol scheme " + Quote(out.scheme));
  }
  if (out.host.empty()) return Error::New("no Host in request URL");
  return out;
}

// ParseRequestURL for the URL this thread parsed last: a thread sends its requests to one origin
// URL nearly always, and curl's URL parser costs several microseconds a call.
Result<ParsedURL> ParseRequestURLCached(const std::string& url) {
  thread_local std::string last_url;
  thread_local std::optional<ParsedURL> last;
  if (last && last_url == url) return *last;
  Result<ParsedURL> parsed = ParseRequestURL(url);
  if (parsed.ok()) {
    last_url = url;
    last = *parsed;
  }
  return parsed;
}

}  // namespace

Transport::Transport(TransportSettings settings)
    : settings_(settings),
      tls_(std::make_shared<const TLSConfig>()),
      proxy_(std::make_shared<const ProxySelector>(ProxyConfig::FromEnvironment())),
      pool_(std::make_shared<ConnPool>()) {
  GlobalInit();
  (void)RootCAs();
  pool_->idle_timeout_ms = settings_.idle_timeout.count();
  IdleReaper::Get().Register(pool_);
}

Transport::~Transport() = default;

TransportSettings Transport::settings() const {
  std::lock_guard lock(mu_);
  return settings_;
}

void Transport::SetDisableCompression(bool disable) {
  std::lock_guard lock(mu_);
  settings_.disable_compression = disable;
}

void Transport::SetMaxIdleConnsPerHost(int n) {
  std::lock_guard lock(mu_);
  settings_.max_idle_conns_per_host = n;
}

TLSConfig Transport::tls_config() const {
  std::lock_guard lock(mu_);
  return *tls_;
}

void Transport::SetTLSConfig(TLSConfig config) {
  {
    std::lock_guard lock(mu_);
    tls_ = std::make_shared<const TLSConfig>(std::move(config));
    ++tls_generation_;
  }
  pool_->CloseAll();
}

void Transport::SetProxySelector(ProxySelector selector) {
  std::lock_guard lock(mu_);
  proxy_ = std::make_shared<const ProxySelector>(std::move(selector));
}

ProxySelector Transport::proxy_selector() const {
  std::lock_guard lock(mu_);
  return *proxy_;
}

void Transport::CloseIdleConnections() { pool_->CloseAll(); }

size_t Transport::IdleConnections() const { return pool_->size(); }

Result<Response> Transport::RoundTrip(const Request& request) {
  Clock::time_point start = Clock::now();
  // The error context, made only when an error needs it.
  auto op = [&] { return ErrorOp(request.method) + " " + Quote(RedactURL(request.url)); };
  auto fail = [&](std::string_view text) { return Error::New(op() + ": " + std::string(text)); };

  if (!IsToken(request.method)) return fail("invalid method " + Quote(request.method));
  Result<ParsedURL> url = ParseRequestURLCached(request.url);
  if (!url.ok()) return Error::Wrap(op(), url.error());

  TransportSettings settings;
  std::shared_ptr<const TLSConfig> tls;
  std::shared_ptr<const ProxySelector> selector;
  uint64_t generation;
  {
    std::lock_guard lock(mu_);
    settings = settings_;
    tls = tls_;
    selector = proxy_;
    generation = tls_generation_;
  }

  Result<std::string> proxy = selector->ProxyFor(url->scheme, url->host, url->port);
  if (!proxy.ok()) return Error::Wrap(op(), proxy.error());
  std::string proxy_url = *proxy;
  // A SOCKS5 proxy is given host names to resolve itself, as with socks5h.
  if (proxy_url.rfind("socks5://", 0) == 0) proxy_url = "socks5h://" + proxy_url.substr(9);

  // Headers: the caller's, then blanks that stop curl adding its own.
  Slist headers;
  bool requested_gzip = false;
  for (const auto& [name, values] : request.header) {
    if (!IsToken(name)) return fail("invalid header field name " + Quote(name));
    if (platform::ascii::EqualFold(name, "Content-Length") ||
        platform::ascii::EqualFold(name, "Transfer-Encoding"))
      continue;
    bool host = platform::ascii::EqualFold(name, "Host");
    for (const std::string& v : values) {
      if (!ValidHeaderValue(v)) return fail("invalid header field value for " + Quote(name));
      if (host && &v != &values.front()) break;  // one Host line only
      // curl sends "Name;" as a header with an empty value ("Name:" would remove it).
      if (!Append(headers, v.empty() ? name + ";" : name + ": " + v)) return fail("out of memory");
    }
  }
  const platform::Header& h = request.header;
  bool head = request.method == "HEAD";
  bool with_body = !head && (!request.body.empty() || request.method == "POST" ||
                             request.method == "PUT" || request.method == "PATCH");
  if (!settings.disable_compression && !h.Has("Accept-Encoding") && !h.Has("Range") && !head) {
    requested_gzip = true;
    Append(headers, "Accept-Encoding: gzip");
  }
  if (!h.Has("Accept")) Append(headers, "Accept:");
  if (!h.Has("Expect")) Append(headers, "Expect:");
  if (with_body && !h.Has("Content-Type")) Append(headers, "Content-Type:");
  Slist proxy_headers;
  Append(proxy_headers, "Proxy-Connection:");

  // Time limits of the request.
  Clock::time_point deadline{};
  if (request.timeout.count() > 0) {
    deadline = start + std::chrono::duration_cast<Clock::duration>(request.timeout);
  }
  if (request.deadline != Clock::time_point{} &&
      (deadline == Clock::time_point{} || request.deadline < deadline)) {
    deadline = request.deadline;
  }
  long timeout_ms = 0;
  if (deadline != Clock::time_point{}) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - start).count();
    if (left <= 0) return Error::Wrap(op() + ": deadline exceeded", ErrTimeout);
    timeout_ms = static_cast<long>(left);
  }

  std::string key = url->scheme + "://" + url->host + ":" +
                    (url->port.empty() ? (url->scheme == "https" ? "443" : "80") : url->port) +
                    " " + proxy_url + " " + std::to_string(generation);
  CURL* c = pool_->Checkout(key, settings.idle_timeout);
  if (c == nullptr) return fail("cannot create a curl handle");  // new, or reset when pooled

  Exchange x;
  x.handle = c;
  x.https = url->scheme == "https";
  x.start = start;
  x.settings = settings;
  x.tls = tls.get();
  char errbuf[CURL_ERROR_SIZE] = {0};

  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(c, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_MAXCONNECTS, 1L);
  curl_easy_setopt(
      c, CURLOPT_MAXAGE_CONN,
      static_cast<long>(std::max<int64_t>(
          1, std::chrono::duration_cast<std::chrono::seconds>(settings.idle_timeout).count())));
  // curl's own limit covers the whole set-up; OnProgress splits it in two.
  auto setup_limit =
      settings.connect_timeout + (x.https || !proxy_url.empty() ? settings.tls_handshake_timeout
                                                                : std::chrono::milliseconds(0));
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(setup_limit.count()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeout_ms);
  curl_easy_setopt(c, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(c, CURLOPT_TCP_KEEPIDLE, static_cast<long>(settings.keep_alive.count()));
  curl_easy_setopt(c, CURLOPT_TCP_KEEPINTVL, static_cast<long>(settings.keep_alive.count()));
  curl_easy_setopt(c, CURLOPT_EXPECT_100_TIMEOUT_MS,
                   static_cast<long>(settings.expect_continue_timeout.count()));

  // Proxy: always explicit, so curl never reads the environment itself.
  curl_easy_setopt(c, CURLOPT_PROXY, proxy_url.c_str());
  curl_easy_setopt(c, CURLOPT_NOPROXY, "");
  curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // The caller's headers go to the server only, never into a CONNECT to the proxy.
  curl_easy_setopt(c, CURLOPT_HEADEROPT, CURLHEADER_SEPARATE);
  curl_easy_setopt(c, CURLOPT_PROXYHEADER, proxy_headers.get());

  // Trust: no CA file or directory; our store is installed on each TLS context.
  curl_easy_setopt(c, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(c, CURLOPT_PROXY_CAINFO, nullptr);
  curl_easy_setopt(c, CURLOPT_PROXY_CAPATH, nullptr);
  curl_easy_setopt(c, CURLOPT_CA_CACHE_TIMEOUT, 0L);
  curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, &OnSSLContext);
  curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, &x);
  long verify = tls->insecure_skip_verify ? 0L : 1L;
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, verify);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, verify * 2);

  // Encodings are handled here, not by curl.
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, nullptr);
  curl_easy_setopt(c, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  curl_easy_setopt(c, CURLOPT_HTTP_TRANSFER_DECODING, 1L);

  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  if (head) {
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else if (with_body) {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    if (request.method != "POST")
      curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  } else {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    if (request.method != "GET") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }

  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &x);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &x);
  curl_easy_setopt(c, CURLOPT_PREREQFUNCTION, &OnPrereq);
  curl_easy_setopt(c, CURLOPT_PREREQDATA, &x);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &OnProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &x);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, &OnOpenSocket);
  curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, &x);
  curl_easy_setopt(c, CURLOPT_CLOSESOCKETFUNCTION, &OnCloseSocket);
  curl_easy_setopt(c, CURLOPT_CLOSESOCKETDATA, nullptr);

  CURLcode rc = curl_easy_perform(c);
  ForgetSockets(&x);

  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  curl_socket_t sock = CURL_SOCKET_BAD;
  curl_easy_getinfo(c, CURLINFO_ACTIVESOCKET, &sock);
  std::string detail = errbuf[0] != '\0' ? errbuf : curl_easy_strerror(rc);
  // Drop every pointer into this frame before the handle is pooled (the
  // kept-alive connection survives a reset).
  curl_easy_reset(c);
  if (rc == CURLE_OK && sock != CURL_SOCKET_BAD) {
    pool_->Return(key, c, settings.max_idle_conns_per_host);
  } else {
    curl_easy_cleanup(c);
  }

  if (rc != CURLE_OK) {
    if (x.abort_reason != nullptr) return Error::Wrap(op() + ": " + x.abort_reason, ErrTimeout);
    if (rc == CURLE_OPERATION_TIMEDOUT) return Error::Wrap(op() + ": " + detail, ErrTimeout);
    return fail(detail);
  }
  if (status <= 0) return fail("malformed HTTP response");

  Response resp = std::move(x.response);
  resp.status = static_cast<int>(status);
  if (resp.status_text.empty()) resp.status_text = std::to_string(status);
  if (requested_gzip && !resp.body.empty() &&
      platform::ascii::EqualFold(resp.header.Get("Content-Encoding"), "gzip")) {
    Result<std::string> plain = Gunzip(resp.body);
    if (!plain.ok()) return Error::Wrap(op(), plain.error());
    resp.body = std::move(plain).value();
    resp.header.Del("Content-Encoding");
    resp.uncompressed = true;
  }
  resp.header.Del("Content-Length");
  resp.header.Del("Transfer-Encoding");
  resp.header.Del("Connection");
  resp.header.Del("Keep-Alive");
  return resp;
}

std::shared_ptr<Transport> NewHTTPTransport() { return std::make_shared<Transport>(); }

// ---- Client ----

namespace {

bool IsRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Resolves a Location against the URL it answered.
std::optional<std::string> ResolveURL(const std::string& base, const std::string& location) {
  CURLU* u = curl_url();
  if (u == nullptr) return std::nullopt;
  std::optional<std::string> out;
  if (curl_url_set(u, CURLUPART_URL, base.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
      curl_url_set(u, CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    char* s = nullptr;
    if (curl_url_get(u, CURLUPART_URL, &s, 0) == CURLUE_OK && s) out = s;
    curl_free(s);
  }
  curl_url_cleanup(u);
  return out;
}

bool IsAbsoluteURL(std::string_view s) {
  size_t colon = s.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  if (!std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  for (size_t i = 0; i < colon; ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// Whether credentials for the first host may go to the second: the same host
// or one of its subdomains.
bool ShouldCopySensitive(const std::string& initial_host, const std::string& dest_host) {
  std::string ihost = platform::ascii::ToLower(initial_host);
  std::string dhost = platform::ascii::ToLower(dest_host);
  if (dhost == ihost) return true;
  return dhost.size() > ihost.size() &&
         dhost.compare(dhost.size() - ihost.size(), ihost.size(), ihost) == 0 &&
         dhost[dhost.size() - ihost.size() - 1] == '.';
}

}  // namespace

Client::Client(std::shared_ptr<Transport> transport) : transport_(std::move(transport)) {}

void Client::SetTimeout(std::chrono::nanoseconds timeout) {
  std::lock_guard lock(mu_);
  timeout_ = timeout;
}

std::chrono::nanoseconds Client::timeout() const {
  std::lock_guard lock(mu_);
  return timeout_;
}

Result<Response> Client::Do(const Request& request) {
  Request req = request;
  std::chrono::nanoseconds limit = timeout();
  if (limit.count() > 0) {
    auto d = Clock::now() + std::chrono::duration_cast<Clock::duration>(limit);
    if (req.deadline == Clock::time_point{} || d < req.deadline) req.deadline = d;
  }
  if (req.timeout.count() > 0) {
    auto d = Clock::now() + std::chrono::duration_cast<Clock::duration>(req.timeout);
    if (req.deadline == Clock::time_point{} || d < req.deadline) req.deadline = d;
    req.timeout = std::chrono::nanoseconds(0);
  }
  Result<ParsedURL> first = ParseRequestURLCached(req.url);
  std::string initial_host = first.ok() ? first->host : "";
  constexpr int kMaxRedirects = 10;
  bool sensitive_dropped = false;
  for (int redirects = 0;; ++redirects) {
    Result<Response> resp = transport_->RoundTrip(req);
    if (!resp.ok() || !IsRedirect(resp->status)) return resp;
    std::string location = resp->header.Get("Location");
    if (location.empty()) return resp;
    bool keep_body = resp->status == 307 || resp->status == 308;
    std::string method = req.method;
    if (!keep_body && method != "GET" && method != "HEAD") method = "GET";
    std::optional<std::string> next = ResolveURL(req.url, location);
    // Errors name the original method and the URL whose answer redirected.
    std::string op = ErrorOp(request.method) + " " + Quote(RedactURL(req.url));
    if (!next) return Error::New(op + ": failed to parse Location header " + Quote(location));
    if (redirects + 1 >= kMaxRedirects) return Error::New(op + ": stopped after 10 redirects");
    Result<ParsedURL> dest = ParseRequestURL(*next);
    if (!dest.ok()) return Error::Wrap(op, dest.error());

    std::string previous = req.url;
    bool previous_https = platform::ascii::ToLower(previous.substr(0, 6)) == "https:";
    req.method = method;
    req.url = *next;
    if (!keep_body) req.body.clear();
    // Every hop starts from the caller's headers.
    req.header = request.header;
    // A custom Host survives only a relative redirect.
    if (IsAbsoluteURL(location)) req.header.Del("Host");
    // Credentials and cookies never follow a redirect off the original host and
    // its subdomains, and stay dropped once dropped.
    if (!ShouldCopySensitive(initial_host, dest->host)) sensitive_dropped = true;
    if (sensitive_dropped) {
      for (const char* name : {"Authorization", "Www-Authenticate", "Cookie", "Cookie2"}) {
        req.header.Del(name);
      }
    }
    if (previous_https && dest->scheme == "http") {
      req.header.Del("Referer");
    } else if (!req.header.Has("Referer")) {
      // The page that sent the redirect, without user information or fragment.
      CURLU* u = curl_url();
      if (u != nullptr) {
        if (curl_url_set(u, CURLUPART_URL, previous.c_str(), 0) == CURLUE_OK) {
          curl_url_set(u, CURLUPART_USER, nullptr, 0);
          curl_url_set(u, CURLUPART_PASSWORD, nullptr, 0);
          curl_url_set(u, CURLUPART_FRAGMENT, nullptr, 0);
          char* s = nullptr;
          if (curl_url_get(u, CURLUPART_URL, &s, 0) == CURLUE_OK && s) req.header.Set("Referer", s);
          curl_free(s);
        }
        curl_url_cleanup(u);
      }
    }
  }
}

std::shared_ptr<Client> NewHTTPClient() { return std::make_shared<Client>(NewHTTPTransport()); }

}  // namespace vorund::vorundtls
