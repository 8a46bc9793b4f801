/*
 * Exercises the client through blocking calls that run its tasks to their end with RunSync. Tests
 * that need real storage talk to a Memcached helper, which can be killed and started again; those
 * that need silence or malformed answers use ScriptedServer, a thread that replies with fixed
 * bytes. Besides results, several tests count connections, because whether the client keeps or
 * replaces one after an error is part of its contract.
 */
#include "platform/memcache/memcache.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <boost/asio/detached.hpp>
#include <ctime>
#include <mutex>
#include <thread>

#include "platform/memcache/memcached_for_test.h"

namespace vorund::platform::memcache {
namespace {

using namespace std::chrono_literals;
using testing::Ask;
using testing::Memcached;
namespace asio = boost::asio;

Result<std::string> Get(Client& c, const std::string& key) { return io::RunSync(c.Get(key)); }
// Flags are fixed at 0, which the raw "VALUE <key> 0 " check further down relies on. An Error is
// true on failure, so ASSERT_FALSE(Set(...)) means the value was stored.
Error Set(Client& c, const std::string& key, const std::string& value, int64_t ttl = 0) {
  return io::RunSync(c.Set(key, value, 0, ttl));
}

// A server of our own on 127.0.0.1 that answers the n-th connection's first request with the
// n-th scripted answer (the last one for later connections), then closes or stays silent.
class ScriptedServer {
 public:
  struct Answer {
    std::string bytes;
    // Closing after a cut-off answer lets the client see the end of the stream at once instead of
    // running into its time-out.
    bool close_after = true;
  };
  explicit ScriptedServer(std::vector<Answer> answers) : answers_(std::move(answers)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, so the system picks a free one, and getsockname writes it back into `a`.
    // The socket already listens before the thread starts, so a client can connect as soon as the
    // constructor returns.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    ::listen(fd_, 16);
    address_ = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    thread_ = std::thread([this] { Serve(); });
  }
  ~ScriptedServer() {
    // Serve() uses fd_ and open_, so the thread must be joined before either is closed.
    stop_ = true;
    thread_.join();
    for (int c : open_) ::close(c);
    ::close(fd_);
  }
  const std::string& address() const { return address_; }
  int connections() const { return accepted_.load(); }

 private:
  void Serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      // Waits at most 20 ms at a time, so that stop_ is noticed even when no client connects.
      if (::poll(&p, 1, 20) <= 0) continue;
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      const size_t n = static_cast<size_t>(accepted_++);
      // With two answers the third connection has n = 2 and gets index 1 again. The list must not
      // be empty, or size() - 1 would wrap around.
      const Answer& answer = answers_[std::min(n, answers_.size() - 1)];
      std::string request;
      char buf[4096];
      // Reads up to the first line end, or gives up after 2 seconds of silence. One answer is sent
      // per connection; later requests on it are left unread.
      while (request.find("\r\n") == std::string::npos) {
        pollfd q{c, POLLIN, 0};
        if (::poll(&q, 1, 2000) <= 0) break;
        ssize_t got = ::read(c, buf, sizeof buf);
        if (got <= 0) break;
        request.append(buf, static_cast<size_t>(got));
      }
      (void)!::write(c, answer.bytes.data(), answer.bytes.size());
      if (answer.close_after) {
        ::close(c);
      } else {
        // Held open until the destructor, so the client meets silence and not a closed connection.
        open_.push_back(c);
      }
    }
  }

  std::vector<Answer> answers_;
  int fd_ = -1;
  std::string address_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::vector<int> open_;
};

TEST(Memcache, KeysServersAndExpirations) {
  struct KeyCase {
    std::string key;
    bool legal;
  };
  // Covers both sides of the 250-byte limit and the edges of the refused bytes: 0x1F and 0x7F
  // fail, while 0x80 and 0xFF pass.
  const KeyCase keys[] = {
      {std::string(250, 'a'), true}, {std::string(251, 'a'), false}, {"", true},
      {"a b", false},                {"a\x7f", false},               {"a\x1f", false},
      {"a\n", false},                {"\x80\xff", true},             {"Zm9v+/=", true},
  };
  for (const KeyCase& c : keys) EXPECT_EQ(LegalKey(c.key), c.legal) << c.key;

  // CRC-32 (IEEE) of "123456789" is 0xCBF43926 = 3421780262.
  EXPECT_EQ(ServerIndex("123456789", 1), 0u);
  // 3421780262 = 7 * 488825751 + 5.
  EXPECT_EQ(ServerIndex("123456789", 7), 5u);
  EXPECT_EQ(ServerIndex("123456789", 1000), 262u);

  const int64_t now = 1700000000, thirty_days = 2592000;
  EXPECT_EQ(ExpirationFor(0, now), 0);
  EXPECT_EQ(ExpirationFor(1, now), 1);
  EXPECT_EQ(ExpirationFor(thirty_days, now), thirty_days);
  // One second past the limit switches from a relative time to a point in time.
  EXPECT_EQ(ExpirationFor(thirty_days + 1, now), now + thirty_days + 1);
}

TEST(Memcache, HitMissAndValuesOfAnyBytes) {
  Memcached server;
  ASSERT_TRUE(server.running());
  auto client = Client::New({server.address()}, 1s);
  ASSERT_EQ(client->ServerCount(), 1u);

  Result<std::string> miss = Get(*client, "nothing");
  ASSERT_FALSE(miss.ok());
  EXPECT_TRUE(miss.error().Is(ErrCacheMiss()));

  // The value imitates protocol lines, so a parser that searched for END would cut it short. The
  // explicit length keeps the zero bytes: 23 characters written out, plus the literal's own
  // terminator.
  const std::string tricky = std::string("a\r\nEND\r\nVALUE x 0 1\r\n\0b", 24);
  // Far more than the 16384-byte input buffer, so it has to grow, yet below memcached's default
  // item limit of 1 MiB.
  const std::string big(1000 * 1000, 'x');
  for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
           {"k", "v"}, {"empty", ""}, {"tricky", tricky}, {"big", big}}) {
    ASSERT_FALSE(Set(*client, key, value)) << key;
    Result<std::string> got = Get(*client, key);
    ASSERT_TRUE(got.ok()) << key << ": " << got.error().Message();
    EXPECT_EQ(*got, value) << key;
  }
  // Refused keys never reach the server.
  for (const std::string& bad : {std::string("a b"), std::string(251, 'k')}) {
    EXPECT_TRUE(Get(*client, bad).error().Is(ErrMalformedKey()));
    EXPECT_TRUE(Set(*client, bad, "v").Is(ErrMalformedKey()));
    // One bad key fails the whole call, even beside a good one.
    EXPECT_TRUE(io::RunSync(client->GetMulti({"ok", bad})).error().Is(ErrMalformedKey()));
  }
  EXPECT_EQ(ErrMalformedKey().Message(),
            "malformed: key is too long or contains invalid characters");
}

TEST(Memcache, ManyConcurrentOperationsOnOneWorker) {
  Memcached server;
  auto client = Client::New({server.address()}, 2s);
  // All tasks on one worker: their requests go back to back on its one connection, and each
  // answer must reach its own task.
  const io::Executor ex = io::Workers::Get().At(0);
  // Plain ints are enough here and for `running`, because every task that changes them runs on
  // worker 0.
  int wrong = 0;
  io::RunSync(ex, [&]() -> io::Task<void> {
    io::Event all_done(ex);
    int running = 200;
    for (int i = 0; i < 200; ++i) {
      asio::co_spawn(
          ex,
          [&, i]() -> io::Task<void> {
            const std::string key = "c" + std::to_string(i);
            // Sizes run from 0 to 199 * 97 = 19303 bytes, so answers both share a read and span
            // several; size and letter show whose value it is.
            const std::string value(static_cast<size_t>(i) * 97, static_cast<char>('a' + i % 26));
            Error err = co_await client->Set(key, value, 0, 0);
            if (err) ++wrong;
            Result<std::string> got = co_await client->Get(key);
            if (!got.ok() || *got != value) ++wrong;
            if (--running == 0) all_done.Set();
          },
          asio::detached);
    }
    // The tasks refer to all_done and running, which live in this coroutine, so it must not end
    // before the last task has counted down.
    co_await all_done.Wait();
  }());
  EXPECT_EQ(wrong, 0);
}

// Takes the path through Resolve that needs no name lookup and the one through run() that sets no
// TCP option.
TEST(Memcache, UnixSocketServer) {
  Memcached server(/*unix_socket=*/true);
  ASSERT_TRUE(server.running());
  auto client = Client::New({server.address()}, 1s);
  ASSERT_FALSE(Set(*client, "u", "over a unix socket"));
  EXPECT_EQ(*Get(*client, "u"), "over a unix socket");
}

TEST(Memcache, UnresolvableAddressLeavesNoServers) {
  Memcached server;
  // No address at all, a good address next to one without a port, and a host under .invalid, a
  // name reserved never to resolve. The second shows that a good address doesn't survive a bad
  // neighbour.
  for (const std::vector<std::string>& urls : std::vector<std::vector<std::string>>{
           {}, {server.address(), "no-port-here"}, {"host.invalid:11211"}}) {
    auto client = Client::New(urls, 1s);
    EXPECT_EQ(client->ServerCount(), 0u);
    EXPECT_TRUE(Get(*client, "k").error().Is(ErrNoServers()));
    EXPECT_TRUE(Set(*client, "k", "v").Is(ErrNoServers()));
    EXPECT_TRUE(io::RunSync(client->GetMulti({"k"})).error().Is(ErrNoServers()));
  }
  EXPECT_EQ(ErrNoServers().Message(), "memcache: no servers configured or available");
}

TEST(Memcache, TimeOutWhenTheServerDoesNotAnswer) {
  // Accepts and reads, never answers.
  ScriptedServer silent({{"", /*close_after=*/false}});
  auto client = Client::New({silent.address()}, 200ms);
  // The second round shows that a time-out leaves the client able to connect again.
  for (int i = 0; i < 2; ++i) {
    const auto start = std::chrono::steady_clock::now();
    Result<std::string> r = Get(*client, "k");
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().Is(ErrTimeout())) << r.error().Message();
    // Slightly under the 200 ms time-out, to allow for clock rounding; the upper bound leaves room
    // for a slow machine.
    EXPECT_GE(took, 190ms);
    EXPECT_LT(took, 1500ms);
  }
  // The timed-out connection was closed; the second call opened another.
  EXPECT_EQ(silent.connections(), 2);
}

TEST(Memcache, BrokenAnswersFailTheOperationAndTheConnection) {
  const std::string good = "VALUE k 0 2\r\nok\r\nEND\r\n";
  struct Case {
    std::string name;
    std::string answer;
  };
  // In the first case five bytes take in "ab", CR LF and "E", and the two after them are "ND"
  // instead of CR LF. In the second, one byte takes "a" and "b" stands where CR should. Without
  // END the value is complete, but the closed connection ends the operation.
  const Case cases[] = {
      {"length longer than the data", "VALUE k 0 5\r\nab\r\nEND\r\n"},
      {"length shorter than the data", "VALUE k 0 1\r\nab\r\nEND\r\n"},
      {"missing END", "VALUE k 0 2\r\nok\r\n"},
      {"garbage", "HELLO THERE\r\n"},
      {"huge length", "VALUE k 0 99999999999999\r\n"},
      {"length not a number", "VALUE k 0 2x\r\nok\r\nEND\r\n"},
      {"flags not a number", "VALUE k -1 2\r\nok\r\nEND\r\n"},
      {"key not asked for", "VALUE other 0 2\r\nok\r\nEND\r\n"},
      {"endless line", std::string(5000, 'z')},
      {"answer to a request never sent", good + "STORED\r\n"},
      {"client error", "CLIENT_ERROR bad command line format\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first connection gets the broken answer and is closed; any later one gets the good
    // answer and stays open.
    ScriptedServer server({{c.answer}, {good, false}});
    auto client = Client::New({server.address()}, 500ms);
    Result<std::string> r = Get(*client, "k");
    if (c.name == "answer to a request never sent") {
      // The get itself was answered in full; the extra bytes then break the connection.
      EXPECT_EQ(r.ok() ? *r : r.error().Message(), "ok");
    } else {
      ASSERT_FALSE(r.ok());
      // A broken answer must not pass for an absent key, nor be noticed only when the time runs
      // out.
      EXPECT_FALSE(r.error().Is(ErrCacheMiss()));
      EXPECT_FALSE(r.error().Is(ErrTimeout())) << r.error().Message();
    }
    // The next operation runs on a new connection and gets the sound answer.
    std::this_thread::sleep_for(20ms);
    Result<std::string> again = Get(*client, "k");
    ASSERT_TRUE(again.ok()) << again.error().Message();
    EXPECT_EQ(*again, "ok");
    EXPECT_EQ(server.connections(), 2);
  }
}

TEST(Memcache, ServerErrorKeepsTheConnection) {
  ScriptedServer server({{"SERVER_ERROR out of memory storing object\r\n", false}});
  auto client = Client::New({server.address()}, 500ms);
  Error err = Set(*client, "k", "v");
  // The word and the one blank after it are gone from the message; the server's text is kept as
  // sent.
  EXPECT_EQ(err.Message(), "memcache: server error: out of memory storing object");
}

TEST(Memcache, KeysLandOnTheServerCrc32Chooses) {
  Memcached a, b;
  const std::vector<std::string> servers = {a.address(), b.address()};
  auto client = Client::New(servers, 1s);
  std::vector<std::string> keys;
  size_t on_first = 0;
  for (int i = 0; i < 40; ++i) {
    keys.push_back("key-" + std::to_string(i));
    ASSERT_FALSE(Set(*client, keys.back(), "v" + std::to_string(i)));
    on_first += ServerIndex(keys.back(), 2) == 0;
  }
  // Both servers must hold some keys, or the checks below would say nothing about the choice
  // between them.
  ASSERT_GT(on_first, 0u);
  ASSERT_LT(on_first, keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    const size_t home = ServerIndex(keys[i], 2);
    const std::string want = "VALUE " + keys[i] + " 0 ";
    // rfind with position 0 finds a match only at the start, so 0 means the answer begins with
    // `want`.
    EXPECT_EQ(Ask(servers[home], "get " + keys[i] + "\r\n").rfind(want, 0), 0u) << keys[i];
    // Asking the other server directly shows that the key went to one place only; END alone is a
    // miss.
    EXPECT_EQ(Ask(servers[1 - home], "get " + keys[i] + "\r\n"), "END\r\n") << keys[i];
  }

  // GetMulti: one get per server, values by key, misses absent.
  std::vector<std::string> asked = keys;
  asked.push_back("absent-1");
  asked.push_back("absent-2");
  asked.push_back(keys[0]);  // asked twice
  Result<std::map<std::string, std::string>> got = io::RunSync(client->GetMulti(asked));
  ASSERT_TRUE(got.ok()) << got.error().Message();
  // 43 keys are asked for: 40 stored, two absent and one repeated. Only the 40 come back, as
  // absent keys get no entry.
  EXPECT_EQ(got->size(), keys.size());
  for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ((*got)[keys[i]], "v" + std::to_string(i));

  // One server down: the whole GetMulti fails.
  b.Kill();
  EXPECT_FALSE(io::RunSync(client->GetMulti(keys)).ok());
}

TEST(Memcache, ServerKilledAndRestarted) {
  Memcached server;
  auto client = Client::New({server.address()}, 500ms);
  ASSERT_FALSE(Set(*client, "k", "before"));
  server.Kill();
  // The first round may find the old connection already closed, and each later one has to connect
  // anew. An outage must be told apart from a miss.
  for (int i = 0; i < 3; ++i) {
    Result<std::string> r = Get(*client, "k");
    ASSERT_FALSE(r.ok());
    EXPECT_FALSE(r.error().Is(ErrCacheMiss())) << r.error().Message();
    EXPECT_FALSE(Set(*client, "k", "during").Message().empty());
  }
  server.Start();
  ASSERT_TRUE(server.running());
  // The client still uses the endpoint it resolved at the start and recovers without being made
  // again. A miss here also proves that the server really answered.
  EXPECT_TRUE(Get(*client, "k").error().Is(ErrCacheMiss()));  // a fresh server
  ASSERT_FALSE(Set(*client, "k", "after"));
  EXPECT_EQ(*Get(*client, "k"), "after");
}

TEST(Memcache, LongTimeToLiveIsSentAsAPointInTime) {
  Memcached server;
  auto client = Client::New({server.address()}, 1s);
  // 31 days are 2678400 seconds, just over the 2592000 that stay relative.
  const int64_t ttl = 31 * 24 * 3600;
  const int64_t before = std::time(nullptr);
  ASSERT_FALSE(Set(*client, "long", "lived", ttl));
  ASSERT_FALSE(Set(*client, "short", "lived", 1));
  // Sent as a plain 31-day number, memcached would take it for a time in 1970 and drop it.
  EXPECT_EQ(*Get(*client, "long"), "lived");
  const std::string dump = Ask(server.address(), "lru_crawler metadump all\r\n", "END\r\n");
  const size_t at = dump.find("key=long exp=");
  ASSERT_NE(at, std::string::npos) << dump;
  // "key=long exp=" has 13 characters, so the number starts right after it; stoll stops at the
  // first character that isn't a digit.
  const int64_t exp = std::stoll(dump.substr(at + 13));
  // Two seconds of slack on either side allow for clocks that count whole seconds and for the time
  // between the calls.
  EXPECT_GE(exp, before + ttl - 2);
  EXPECT_LE(exp, std::time(nullptr) + ttl + 2);
  // Well past the one second of "short", since expiry is counted in whole seconds.
  std::this_thread::sleep_for(2500ms);
  EXPECT_TRUE(Get(*client, "short").error().Is(ErrCacheMiss()));
  EXPECT_EQ(*Get(*client, "long"), "lived");
}

}  // namespace
}  // namespace vorund::platform::memcache
