/*
 * Turns get and set calls into text-protocol requests and matches the answers to them by order
 * alone. A call makes one Op per server it needs, submits it to the calling worker's Conn and
 * sleeps in Wait on a timer that the last finished Op cancels. Conn queues the Op and its request
 * bytes in the same step; one coroutine writes the bytes out, another reads and parses for the Op
 * at the front. No lock guards a connection, so its state must be touched on its own worker alone.
 * A failed connection stays failed, and ConnTo replaces it.
 */
#include "platform/memcache/memcache.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <zlib.h>

#include <boost/asio/detached.hpp>
#include <boost/asio/generic/stream_protocol.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/write.hpp>
#include <algorithm>
#include <charconv>
#include <cstring>
#include <ctime>
#include <deque>
#include <optional>
#include <utility>

namespace vorund::platform::memcache {
namespace {

namespace asio = boost::asio;
using io::error_code;
using io::Executor;
using io::Task;
using Protocol = asio::generic::stream_protocol;
using Socket = asio::basic_stream_socket<Protocol, Executor>;

constexpr size_t kMaxKeyLength = 250;
// The longest answer line we wait for: "VALUE <250-byte key> <flags> <bytes> <cas>" fits.
constexpr size_t kMaxLine = 1024;
// memcached's largest possible item.
constexpr uint64_t kMaxValue = uint64_t{1} << 30;
// Size of the first input buffer, and the free room asked for whenever that buffer is full.
constexpr size_t kReadChunk = 16384;

Error ProtocolError(std::string_view detail) {
  return Error::New("memcache: protocol error: " + std::string(detail));
}

// Wakes the task that waits for the operations of one call.
struct Waiter {
  explicit Waiter(Executor ex) : timer(ex) {}
  io::Timer timer;
  size_t remaining = 0;
  void Done() {
    if (--remaining == 0) timer.cancel();
  }
};

class Conn;

// One request on one connection, and its answer.
struct Op {
  bool is_get = true;
  // Checked against each VALUE line, so an answer that belongs to some other request is noticed.
  std::vector<std::string> keys;  // get: the keys asked of this server
  // Key and value pairs gathered so far. They stay here while parseGet waits for more input, so it
  // resumes after the last whole value.
  std::vector<std::pair<std::string, std::string>> found;
  Error err;
  bool done = false;
  std::shared_ptr<Waiter> waiter;
  // Weak, because the connection's queue already owns the Op; a strong pointer back would keep
  // both alive in a cycle. Wait uses it to close the connection on a time-out.
  std::weak_ptr<Conn> conn;

  void Complete(const Error& e) {
    // Only the first completion counts. Wait may complete an Op that Fail has just completed, and
    // a second Done() would take `remaining` below zero.
    if (done) return;
    done = true;
    err = e;
    waiter->Done();
  }
};

// One connection of a worker to a server; used from that worker's thread only.
class Conn : public std::enable_shared_from_this<Conn> {
 public:
  Conn(Executor ex, Protocol::endpoint ep, std::string address)
      : socket_(ex), ep_(std::move(ep)), address_(std::move(address)) {}

  bool Broken() const { return broken_; }

  // The coroutine gets its own shared_ptr, so the object must already be owned by one when this is
  // called.
  void Start() { asio::co_spawn(socket_.get_executor(), run(shared_from_this()), asio::detached); }

  // Queues the request; its answer completes `op`.
  void Submit(std::shared_ptr<Op> op, std::string_view request) {
    if (broken_) {
      op->Complete(err_);
      return;
    }
    // The Op and its bytes are queued together, with no suspension between them. Answers carry no
    // request id, so pending_ must keep the order in which the requests go out.
    op->conn = weak_from_this();
    pending_.push_back(std::move(op));
    out_.append(request);
    // Before the connect finishes the bytes just wait in out_, and run() starts the writer. While
    // a writer runs, its loop picks up the new bytes itself.
    if (connected_ && !writing_) startWriting();
  }

  // Closes the connection; every operation waiting on it fails with `err`.
  void Fail(const Error& err) {
    // The first failure wins: later ones, such as the aborted read that closing the socket causes,
    // leave err_ as it was.
    if (broken_) return;
    broken_ = true;
    err_ = err;
    error_code ignored;
    socket_.close(ignored);
    // The queue is emptied and the state marked broken before the first Op completes, so no
    // completion sees a half-failed connection.
    std::deque<std::shared_ptr<Op>> pending = std::move(pending_);
    pending_.clear();
    for (auto& op : pending) op->Complete(err);
  }

 private:
  // kMore means wait for more bytes, kBroken means the stream can't be followed any longer. kDone
  // means the answer was read to its end, yet it may still carry an error: NOT_STORED fails its Op
  // and leaves the connection open.
  enum class Status { kMore, kDone, kBroken };

  Error ConnError(const error_code& ec) const {
    return Error::New("memcache: " + address_ + ": " + ec.message());
  }

  // Connects, then reads until the connection breaks. Each resumption checks broken_ first, since
  // Fail may have closed the socket during the wait; the error code then only reports that
  // closing.
  Task<void> run(std::shared_ptr<Conn> /*self: kept alive while it runs*/) {
    if (broken_) co_return;
    error_code ec;
    socket_.open(ep_.protocol(), ec);
    if (ec) {
      Fail(ConnError(ec));
      co_return;
    }
    co_await socket_.async_connect(ep_, io::use_task_ec(ec));
    if (broken_) co_return;
    if (ec) {
      Fail(ConnError(ec));
      co_return;
    }
    // Turns off Nagle's delay, so a small request isn't held back until earlier data is
    // acknowledged. The option belongs to TCP, hence the exception for Unix-domain sockets.
    if (ep_.protocol().family() != AF_UNIX) {
      int one = 1;
      ::setsockopt(socket_.native_handle(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    connected_ = true;
    // Sends what Submit collected while the connection was being opened.
    if (!out_.empty()) startWriting();
    in_.resize(kReadChunk);
    for (;;) {
      // A read into an empty buffer would complete at once with nothing, and the loop would spin;
      // so there must be free room before each read.
      if (in_end_ == in_.size()) makeRoom(in_end_ - in_begin_ + kReadChunk);
      const size_t n = co_await socket_.async_read_some(
          asio::buffer(in_.data() + in_end_, in_.size() - in_end_), io::use_task_ec(ec));
      if (broken_) co_return;
      if (ec) {
        Fail(ec == asio::error::eof ? Error::New("memcache: " + address_ + ": connection closed")
                                    : ConnError(ec));
        co_return;
      }
      in_end_ += n;
      parse();
      if (broken_) co_return;
    }
  }

  void startWriting() {
    // Set before the coroutine is spawned, so a Submit that comes in between can't start a second
    // writer and mix two requests on the wire.
    writing_ = true;
    asio::co_spawn(socket_.get_executor(), writeLoop(shared_from_this()), asio::detached);
  }

  // Writes what was queued, in batches: requests queued while a write runs go out together.
  Task<void> writeLoop(std::shared_ptr<Conn> /*self*/) {
    while (!out_.empty()) {
      if (broken_) break;
      // async_write needs its buffer to stay put while Submit goes on appending, so the batch
      // moves to sending_ and out_ takes over the emptied string.
      std::swap(out_, sending_);
      error_code ec;
      co_await asio::async_write(socket_, asio::buffer(sending_), io::use_task_ec(ec));
      sending_.clear();
      if (ec) {
        Fail(ConnError(ec));
        break;
      }
    }
    writing_ = false;
  }

  // Makes room for `need` unread bytes, moving what is unread to the front. Grows by at most
  // 1 MiB beyond doubling at a time, so a length the server claims is not trusted up front.
  void makeRoom(size_t need) {
    // Moving bytes or resizing invalidates views into in_. Callers must take them afresh
    // afterwards.
    if (in_begin_ > 0) {
      std::memmove(in_.data(), in_.data() + in_begin_, in_end_ - in_begin_);
      in_end_ -= in_begin_;
      in_begin_ = 0;
    }
    if (in_.size() < need) {
      // With 16384 bytes and a need of 1 GiB, the first step goes to 16384 + 1048576 = 1064960
      // bytes. A need of 20000 is met exactly, as the smaller of the two.
      in_.resize(std::min(need, std::max(in_.size() * 2, in_.size() + (size_t{1} << 20))));
    }
  }

  std::string_view unread() const {
    return std::string_view(in_.data() + in_begin_, in_end_ - in_begin_);
  }

  // Completes queued requests from the front for as long as whole answers are buffered; one read
  // may finish several or none.
  void parse() {
    while (!pending_.empty()) {
      Op& op = *pending_.front();
      Error err;
      const Status st = op.is_get ? parseGet(op, &err) : parseSet(&err);
      if (st == Status::kBroken) {
        Fail(err);
        return;
      }
      if (st == Status::kMore) return;
      // Taken off the queue before it completes, so a later Fail can't reach an Op that already
      // has its answer.
      std::shared_ptr<Op> done = std::move(pending_.front());
      pending_.pop_front();
      done->Complete(err);
    }
    // No request is waiting, so further bytes answer nothing. The Ops completed above keep their
    // results; only the connection is given up.
    if (in_begin_ < in_end_) {
      Fail(ProtocolError("unexpected data from the server"));
      return;
    }
    in_begin_ = in_end_ = 0;
  }

  // The next answer line without its CR LF; kMore while incomplete.
  Status nextLine(std::string_view* line, size_t* after, Error* err) const {
    const std::string_view avail = unread();
    const size_t eol = avail.find("\r\n");
    if (eol == std::string_view::npos) {
      // Without this bound a server that never sends CR LF would make the buffer grow without end.
      if (avail.size() > kMaxLine) {
        *err = ProtocolError("answer line too long");
        return Status::kBroken;
      }
      return Status::kMore;
    }
    *line = avail.substr(0, eol);
    *after = eol + 2;
    return Status::kDone;
  }

  // An error line that every command may answer; kBroken for lines that are no such error.
  static Status errorLine(std::string_view line, Error* err) {
    // "SERVER_ERROR out of memory" gives the text "out of memory": 12 characters for the word,
    // then one blank.
    if (line.starts_with("SERVER_ERROR")) {
      // The server has read the whole request: the connection stays usable.
      std::string_view text = line.substr(12);
      if (text.starts_with(' ')) text.remove_prefix(1);
      *err = Error::New("memcache: server error: " + std::string(text));
      return Status::kDone;
    }
    // After these the server may not have taken in the request as it was meant, so the next bytes
    // can't be tied to a request and the connection is given up.
    if (line.starts_with("CLIENT_ERROR") || line == "ERROR") {
      *err = Error::New("memcache: server refused the request: " + std::string(line));
    } else {
      *err = ProtocolError("unexpected answer \"" + std::string(line.substr(0, 64)) + "\"");
    }
    return Status::kBroken;
  }

  // The whole text must be digits: "2x" stops at the x and fails, "-1" fails because the target is
  // unsigned, and an overflow is reported through ec.
  static bool ParseNumber(std::string_view text, uint64_t* out) {
    if (text.empty()) return false;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), *out);
    return ec == std::errc() && p == text.data() + text.size();
  }

  // Takes one VALUE block per round until END. in_begin_ moves only past whole blocks, so after
  // kMore the unfinished block is parsed again from its VALUE line.
  Status parseGet(Op& op, Error* err) {
    for (;;) {
      std::string_view line;
      size_t after = 0;
      const Status st = nextLine(&line, &after, err);
      if (st != Status::kDone) return st;
      if (line == "END") {
        in_begin_ += after;
        return Status::kDone;
      }
      if (!line.starts_with("VALUE ")) {
        const Status e = errorLine(line, err);
        if (e == Status::kDone) in_begin_ += after;
        return e;
      }
      // VALUE <key> <flags> <bytes> [<cas>]
      std::string_view fields[5];
      size_t count = 0;
      std::string_view rest = line.substr(6);
      while (!rest.empty() && count < 5) {
        const size_t sp = rest.find(' ');
        fields[count++] = rest.substr(0, sp);
        rest = sp == std::string_view::npos ? std::string_view() : rest.substr(sp + 1);
      }
      // `bytes` must be bounded before it enters the sum below; up to 1 GiB the sum can't
      // overflow. flags and cas are only checked for form and not kept.
      uint64_t flags = 0, bytes = 0, cas = 0;
      if (!rest.empty() || count < 3 || !ParseNumber(fields[1], &flags) ||
          !ParseNumber(fields[2], &bytes) || (count == 4 && !ParseNumber(fields[3], &cas)) ||
          count == 5 || flags > UINT32_MAX || bytes > kMaxValue) {
        *err = ProtocolError("malformed VALUE line");
        return Status::kBroken;
      }
      const std::string_view key = fields[0];
      bool asked = false;
      for (const std::string& k : op.keys) asked = asked || k == key;
      if (!asked) {
        *err = ProtocolError("value for a key that was not asked for");
        return Status::kBroken;
      }
      // Line, data and closing CR LF. For "VALUE k 0 2" the line takes 13 bytes with its CR LF, so
      // need is 13 + 2 + 2 = 17.
      const size_t need = after + static_cast<size_t>(bytes) + 2;
      if (unread().size() < need) {
        // makeRoom may move the buffer, which leaves `line` and `key` dangling; returning right
        // away keeps them from being used again.
        if (in_.size() - in_begin_ < need) makeRoom(need);
        return Status::kMore;
      }
      const std::string_view avail = unread();
      // The data is cut by its length and never searched, so it may hold CR LF or even "END". This
      // check catches a length that doesn't fit the data.
      if (avail.substr(after + bytes, 2) != "\r\n") {
        *err = ProtocolError("value not ended by CR LF");
        return Status::kBroken;
      }
      op.found.emplace_back(std::string(key), std::string(avail.substr(after, bytes)));
      in_begin_ += need;
    }
  }

  Status parseSet(Error* err) {
    std::string_view line;
    size_t after = 0;
    const Status st = nextLine(&line, &after, err);
    if (st != Status::kDone) return st;
    if (line == "STORED") {
      in_begin_ += after;
      return Status::kDone;
    }
    if (line == "NOT_STORED") {
      in_begin_ += after;
      *err = ErrNotStored();
      return Status::kDone;
    }
    const Status e = errorLine(line, err);
    if (e == Status::kDone) in_begin_ += after;
    return e;
  }

  Socket socket_;
  Protocol::endpoint ep_;
  std::string address_;
  bool connected_ = false;
  bool broken_ = false;
  bool writing_ = false;
  Error err_;
  std::deque<std::shared_ptr<Op>> pending_;
  std::string out_, sending_;
  std::string in_;
  size_t in_begin_ = 0, in_end_ = 0;
};

struct Server {
  std::string address;
  Protocol::endpoint ep;
};

struct WorkerConns {
  std::vector<std::shared_ptr<Conn>> by_server;
};

// Blocks in getaddrinfo for a TCP address. Gives nothing when the address has no port or can't be
// resolved.
std::optional<Protocol::endpoint> Resolve(const std::string& address) {
  if (address.find('/') != std::string::npos) {
    // The path needs room for its ending zero byte; Asio's endpoint constructor throws on a longer
    // one.
    if (address.size() >= sizeof(sockaddr_un::sun_path)) return std::nullopt;
    return Protocol::endpoint(asio::local::stream_protocol::endpoint(address));
  }
  // The last colon splits off the port, so "[::1]:11211" gives "[::1]" and "11211"; the brackets
  // are then removed, as getaddrinfo doesn't take them.
  const size_t colon = address.rfind(':');
  if (colon == std::string::npos) return std::nullopt;
  std::string host = address.substr(0, colon);
  const std::string port = address.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  if (port.empty()) return std::nullopt;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  // With an empty host, as in ":11211", the null name makes getaddrinfo give the loopback address.
  if (::getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &res) != 0 ||
      res == nullptr) {
    return std::nullopt;
  }
  // The first IPv4 address when there is one, else the first address.
  const addrinfo* pick = res;
  for (const addrinfo* a = res; a != nullptr; a = a->ai_next) {
    if (a->ai_family == AF_INET) {
      pick = a;
      break;
    }
  }
  // The endpoint copies the socket address, so the list can be freed afterwards.
  Protocol::endpoint ep(pick->ai_addr, pick->ai_addrlen, IPPROTO_TCP);
  ::freeaddrinfo(res);
  return ep;
}

}  // namespace

struct Client::Impl {
  std::vector<Server> servers;
  std::chrono::nanoseconds timeout{};
  io::PerWorker<WorkerConns> conns;

  explicit Impl(size_t n)
      : conns([n](size_t) {
          // Each worker starts with one empty slot per server, which ConnTo fills on first use.
          auto w = std::make_unique<WorkerConns>();
          w->by_server.resize(n);
          return w;
        }) {}

  ~Impl() {
    // Each worker closes its own connections.
    io::Workers& workers = io::Workers::Get();
    for (size_t i = 0; i < conns.size(); ++i) {
      // Fail must run on the connection's own worker. Dropping the pointers wouldn't be enough,
      // since run() holds a reference for as long as its read is pending.
      asio::post(workers.At(i), [c = std::move(conns.At(i).by_server)] {
        for (const auto& conn : c) {
          if (conn) conn->Fail(Error::New("memcache: client closed"));
        }
      });
    }
  }

  // The calling worker's connection to server `i`, opened anew when there is none or it broke.
  std::shared_ptr<Conn> ConnTo(size_t i) {
    const int w = io::Workers::CurrentIndex();
    std::shared_ptr<Conn>& slot = conns.At(static_cast<size_t>(w)).by_server[i];
    if (!slot || slot->Broken()) {
      slot = std::make_shared<Conn>(io::Workers::Get().At(static_cast<size_t>(w)), servers[i].ep,
                                    servers[i].address);
      slot->Start();
    }
    return slot;
  }

  // Waits for the operations of one call until the time-out; gives the first error.
  Task<Error> Wait(const std::shared_ptr<Waiter>& waiter,
                   const std::vector<std::shared_ptr<Op>>& ops) {
    // Submit may already have completed every Op; the cancel came before the wait then and would
    // not end it.
    if (waiter->remaining > 0) {
      waiter->timer.expires_after(timeout);
      error_code ec;
      co_await waiter->timer.async_wait(io::use_task_ec(ec));
      if (waiter->remaining > 0) {
        // The timer was cancelled although answers are due, so it was the task that got cancelled.
        // The Ops stay queued and still take their answers off the stream in turn.
        if (ec == asio::error::operation_aborted) {
          co_return Error::New("memcache: operation cancelled");
        }
        for (const auto& op : ops) {
          if (op->done) continue;
          // Closing the connection also fails the other calls' operations on it with ErrTimeout().
          if (std::shared_ptr<Conn> c = op->conn.lock()) c->Fail(ErrTimeout());
          op->Complete(ErrTimeout());
        }
      }
    }
    // The first error in the order of `ops`, not in time.
    for (const auto& op : ops) {
      if (op->err) co_return op->err;
    }
    co_return Error();
  }
};

// This and the functions below return one static object each, so the same error instance serves as
// the identity for every comparison.
const Error& ErrCacheMiss() {
  static const Error e = Error::New("memcache: cache miss");
  return e;
}
const Error& ErrNoServers() {
  static const Error e = Error::New("memcache: no servers configured or available");
  return e;
}
const Error& ErrMalformedKey() {
  static const Error e =
      Error::New("malformed: key is too long or contains invalid characters");
  return e;
}
const Error& ErrTimeout() {
  static const Error e = Error::New("memcache: operation timed out");
  return e;
}
const Error& ErrNotStored() {
  static const Error e = Error::New("memcache: item not stored");
  return e;
}

bool LegalKey(std::string_view key) {
  if (key.size() > kMaxKeyLength) return false;
  // Unsigned, so bytes from 0x80 up don't compare as negative and get refused. A blank or line end
  // inside a key would change the fields of the request line.
  for (unsigned char c : key) {
    if (c <= ' ' || c == 0x7f) return false;
  }
  return true;
}

size_t ServerIndex(std::string_view key, size_t servers) {
  const uLong crc =
      ::crc32(0L, reinterpret_cast<const Bytef*>(key.data()), static_cast<uInt>(key.size()));
  // `servers` must not be zero, or the remainder is undefined; the operations return
  // ErrNoServers() before they come here.
  return static_cast<size_t>(crc % servers);
}

int64_t ExpirationFor(int64_t ttl_seconds, int64_t now_unix_seconds) {
  constexpr int64_t kThirtyDays = 60 * 60 * 24 * 30;
  // At time 1700000000 a life of 2592000 seconds goes out unchanged, and 2592001 becomes
  // 1702592001.
  if (ttl_seconds > kThirtyDays) return now_unix_seconds + ttl_seconds;
  return ttl_seconds;
}

std::shared_ptr<Client> Client::New(const std::vector<std::string>& servers,
                                    std::chrono::nanoseconds timeout) {
  std::vector<Server> resolved;
  for (const std::string& address : servers) {
    std::optional<Protocol::endpoint> ep = Resolve(address);
    if (!ep) {
      // Leaving out just that address would change the divisor in ServerIndex and send keys to
      // other servers than before.
      resolved.clear();  // one unresolvable address leaves the client without servers
      break;
    }
    resolved.push_back(Server{address, *ep});
  }
  // The size is read before the list is moved from; it fixes the number of slots per worker.
  auto impl = std::make_shared<Impl>(resolved.size());
  impl->servers = std::move(resolved);
  impl->timeout = timeout;
  return std::shared_ptr<Client>(new Client(std::move(impl)));
}

Client::~Client() = default;

size_t Client::ServerCount() const { return impl_->servers.size(); }

// The key is a view, so its bytes must stay valid while the task runs.
io::Task<Result<std::string>> Client::Get(std::string_view key) {
  if (!LegalKey(key)) co_return ErrMalformedKey();
  if (impl_->servers.empty()) co_return ErrNoServers();
  if (!io::Workers::OnWorker()) co_return Error::New("memcache: not on a worker");
  const Executor ex = co_await asio::this_coro::executor;
  auto waiter = std::make_shared<Waiter>(ex);
  auto op = std::make_shared<Op>();
  op->keys.emplace_back(key);
  op->waiter = waiter;
  waiter->remaining = 1;
  std::string request;
  request.reserve(key.size() + 6);
  request.append("get ").append(key).append("\r\n");
  impl_->ConnTo(ServerIndex(key, impl_->servers.size()))->Submit(op, request);
  // Wait takes references and keeps them across its suspension, so the list needs a name that
  // lives until the co_await is over.
  const std::vector<std::shared_ptr<Op>> ops{op};
  Error err = co_await impl_->Wait(waiter, ops);
  if (err) co_return err;
  // For an unknown key the server sends END with no VALUE before it.
  if (op->found.empty()) co_return ErrCacheMiss();
  co_return std::move(op->found.front().second);
}

io::Task<Result<std::map<std::string, std::string>>> Client::GetMulti(
    const std::vector<std::string>& keys) {
  std::map<std::string, std::string> values;
  // All keys are checked before anything is sent, so one bad key fails the call without any
  // traffic.
  for (const std::string& key : keys) {
    if (!LegalKey(key)) co_return ErrMalformedKey();
  }
  if (keys.empty()) co_return values;
  const size_t n = impl_->servers.size();
  if (n == 0) co_return ErrNoServers();
  if (!io::Workers::OnWorker()) co_return Error::New("memcache: not on a worker");
  const Executor ex = co_await asio::this_coro::executor;
  auto waiter = std::make_shared<Waiter>(ex);
  // One request per server, with the keys that live there (each once).
  std::vector<std::shared_ptr<Op>> by_server(n);
  for (const std::string& key : keys) {
    std::shared_ptr<Op>& op = by_server[ServerIndex(key, n)];
    if (!op) {
      op = std::make_shared<Op>();
      op->waiter = waiter;
    }
    bool seen = false;
    for (const std::string& k : op->keys) seen = seen || k == key;
    if (!seen) op->keys.push_back(key);
  }
  std::vector<std::shared_ptr<Op>> ops;
  for (size_t i = 0; i < n; ++i) {
    if (by_server[i]) ops.push_back(by_server[i]);
  }
  // Counts every request before the first is submitted; counting along the way could let an early
  // failure wake the task too soon.
  waiter->remaining = ops.size();
  for (size_t i = 0; i < n; ++i) {
    if (!by_server[i]) continue;
    std::string request = "get";
    for (const std::string& k : by_server[i]->keys) request.append(" ").append(k);
    request.append("\r\n");
    impl_->ConnTo(i)->Submit(by_server[i], request);
  }
  Error err = co_await impl_->Wait(waiter, ops);
  if (err) co_return err;
  for (const auto& op : ops) {
    for (auto& [k, v] : op->found) values[k] = std::move(v);
  }
  co_return values;
}

io::Task<Error> Client::Set(std::string_view key, std::string_view value, uint32_t flags,
                            int64_t ttl_seconds) {
  if (!LegalKey(key)) co_return ErrMalformedKey();
  if (impl_->servers.empty()) co_return ErrNoServers();
  if (!io::Workers::OnWorker()) co_return Error::New("memcache: not on a worker");
  const Executor ex = co_await asio::this_coro::executor;
  auto waiter = std::make_shared<Waiter>(ex);
  auto op = std::make_shared<Op>();
  op->is_get = false;
  op->waiter = waiter;
  waiter->remaining = 1;
  const int64_t expiration = ExpirationFor(ttl_seconds, static_cast<int64_t>(std::time(nullptr)));
  std::string request;
  // 64 covers the rest: three numbers of at most 10, 20 and 20 digits and 11 bytes of command
  // word, blanks and line ends.
  request.reserve(key.size() + value.size() + 64);
  request.append("set ").append(key).append(" ").append(std::to_string(flags)).append(" ");
  request.append(std::to_string(expiration)).append(" ").append(std::to_string(value.size()));
  // For key "k" and value "v" with no flags and no expiry this is "set k 0 0 1", CR LF, "v", CR
  // LF. The length goes ahead, so the value may hold any bytes.
  request.append("\r\n").append(value).append("\r\n");
  impl_->ConnTo(ServerIndex(key, impl_->servers.size()))->Submit(op, request);
  const std::vector<std::shared_ptr<Op>> ops{op};
  co_return co_await impl_->Wait(waiter, ops);
}

}  // namespace vorund::platform::memcache
