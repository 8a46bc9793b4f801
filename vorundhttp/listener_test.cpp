/*
 * Exercises the listeners and the server's accept loop over real loopback sockets, plus one fake
 * listener that produces chosen errors. Some tests drive a single Accept to its end with RunSync;
 * the others hand the listener to Server::Serve and learn how the loop ended through a callback
 * that fulfils a promise. Those callbacks capture the promise by reference and run on a worker, so
 * a test has to collect the result before the promise goes out of scope.
 */
#include "vorundhttp/listener.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "vorundhttp/server.h"
#include "vorundhttp/test_util.h"

namespace vorund::vorundhttp {
namespace {

using ::testing::HasSubstr;
using testing::RawClient;
using testing::Shell;

TEST(ListenerTest, ListenPipeFailsOnThisPlatform) {
  auto l = ListenPipe("\\\\.\\pipe\\vorund");
  ASSERT_FALSE(l.ok());
  EXPECT_EQ(l.error().Message(), "frontend: can only listen on named pipe with a Windows runtime");
  EXPECT_TRUE(l.error().Is(ErrNamedPipeOnlyWindows));
}

TEST(ListenerTest, ListenTCPAddressesAndErrors) {
  auto l = ListenTCP("127.0.0.1:0");
  ASSERT_TRUE(l.ok()) << l.error().Message();
  // Port 0 lets the kernel choose a free port, so Port() has to report the number really bound,
  // not the 0 asked for.
  int port = (*l)->Port();
  EXPECT_GT(port, 0);
  EXPECT_EQ((*l)->Addr(), "127.0.0.1:" + std::to_string(port));
  // `l` must still be in scope here: it holds the port that makes this second bind fail.
  auto again = ListenTCP("127.0.0.1:" + std::to_string(port));
  ASSERT_FALSE(again.ok());
  EXPECT_THAT(again.error().Message(), HasSubstr("Address already in use"));
  EXPECT_FALSE(ListenTCP("127.0.0.1").ok());
  EXPECT_FALSE(ListenTCP("no-such-host.invalid:80").ok());
  // A port beyond 16 bits is refused, not wrapped onto another port.
  for (const char* bad : {"127.0.0.1:65536", "127.0.0.1:70000", "127.0.0.1:x1"}) {
    // Cut to 16 bits, 65536 would become 0, which means "any free port", and 70000 would become
    // 4464, so both could bind without an error.
    auto refused = ListenTCP(bad);
    ASSERT_FALSE(refused.ok()) << bad << " bound " << (*refused)->Addr();
    EXPECT_THAT(refused.error().Message(), ::testing::EndsWith(": invalid port")) << bad;
  }
  EXPECT_EQ(ListenTCP("127.0.0.1:70000").error().Message(),
            "listen tcp: address 70000: invalid port");
  auto v6 = ListenTCP("[::1]:0");
  // A host without IPv6 cannot bind ::1, so a failure here is tolerated.
  if (v6.ok()) {
    EXPECT_THAT((*v6)->Addr(), ::testing::StartsWith("[::1]:"));
  }
}

TEST(ListenerTest, CloseWakesAWaitingAccept) {
  auto l = ListenTCP("127.0.0.1:0");
  ASSERT_TRUE(l.ok());
  std::shared_ptr<Listener> listener = std::move(*l);
  // The delay lets Accept start waiting first. Close has to come from a second thread because
  // RunSync blocks this one.
  std::thread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    (void)listener->Close();  // what the accept loop sees is the test
  });
  auto c = platform::io::RunSync(listener->executor(), listener->Accept());
  // Join before the ASSERT below: it returns on failure, and destroying a joinable std::thread
  // terminates the process.
  closer.join();
  ASSERT_FALSE(c.ok());
  EXPECT_TRUE(c.error().Is(ErrClosed)) << c.error().Message();
}

TEST(ListenerTest, KeepAliveListenerSetsThePeriod) {
  auto l = ListenTCP("127.0.0.1:0");
  ASSERT_TRUE(l.ok());
  int port = (*l)->Port();
  auto ka = NewKeepAliveListener(std::move(*l));
  RawClient client(port);
  auto c = platform::io::RunSync(ka->executor(), ka->Accept());
  ASSERT_TRUE(c.ok()) << c.error().Message();
  // Starting from 0 means that a getsockopt that fails shows up as a failed expectation.
  int fd = c->fd(), on = 0, idle = 0, intvl = 0;
  socklen_t len = sizeof(int);
  getsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, &len);
  getsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, &len);
  getsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &intvl, &len);
  EXPECT_EQ(on, 1);
  EXPECT_EQ(idle, 180);
  EXPECT_EQ(intvl, 180);
  // The kernel's own view: a keep-alive timer of about three minutes on our end.
  std::string ss = Shell("ss -tno state established '( sport = :" + std::to_string(port) + " )'");
  // The timer counts down from 180 s, so shortly after the connect ss shows 2min59 or a little
  // less; the prefix accepts 2min50 to 2min59.
  EXPECT_THAT(ss, HasSubstr("timer:(keepalive,2min5")) << ss;
}

TEST(ListenerTest, WaitingListenerIsReadyAtTheFirstAccept) {
  auto l = ListenTCP("127.0.0.1:0");
  ASSERT_TRUE(l.ok());
  int port = (*l)->Port();
  auto waiting = std::make_shared<WaitingListener>(NewKeepAliveListener(std::move(*l)));
  EXPECT_FALSE(waiting->Ready());
  // Nothing has called Accept yet, so the wait has to run out.
  EXPECT_FALSE(waiting->WaitUntilReadyFor(std::chrono::milliseconds(50)));
  Server server(
      MakeHandler([](ResponseWriter& w, Request&) -> Task<void> { (void)co_await w.Write("hi"); }));
  std::promise<Error> served;
  server.Serve(waiting, [&](Error e) { served.set_value(std::move(e)); });
  // Ready without any client having connected.
  EXPECT_TRUE(waiting->WaitUntilReadyFor(std::chrono::seconds(5)));
  waiting->WaitUntilReady();
  EXPECT_EQ(Shell("curl -s http://127.0.0.1:" + std::to_string(port) + "/"), "hi");
  // Each curl opens its own connection, so the second answer shows that the loop went back to
  // Accept.
  EXPECT_EQ(Shell("curl -s http://127.0.0.1:" + std::to_string(port) + "/"), "hi");
  EXPECT_TRUE(waiting->Ready());
  EXPECT_FALSE(server.Close());
  EXPECT_TRUE(served.get_future().get().Is(ErrServerClosed));
  // A closed server refuses to serve again.
  auto l2 = ListenTCP("127.0.0.1:0");
  ASSERT_TRUE(l2.ok());
  std::promise<Error> again;
  server.Serve(std::move(*l2), [&](Error e) { again.set_value(std::move(e)); });
  EXPECT_TRUE(again.get_future().get().Is(ErrServerClosed));
}

// Fails with temporary errors a few times, then with a permanent one.
class FlakyListener : public Listener {
 public:
  Task<Result<Accepted>> Accept() override {
    // Calls 1 to 3 fail with the temporary error and call 4 with the permanent one.
    if (++calls <= 3) co_return TemporaryAcceptError("accept: too many open files");
    co_return Error::New("accept: permanent");
  }
  Error Close() override { return Error(); }
  // There is no socket behind this listener, so it borrows the first worker for the accept loop to
  // run on.
  platform::io::Executor executor() const override { return platform::io::Workers::Get().At(0); }
  std::string Addr() const override { return "flaky"; }
  // Atomic because a worker increments it while the test thread reads it.
  std::atomic<int> calls{0};
};

TEST(ListenerTest, ServeRetriesTemporaryAcceptErrors) {
  auto flaky = std::make_shared<FlakyListener>();
  Server server(MakeHandler([](ResponseWriter&, Request&) -> Task<void> { co_return; }));
  std::promise<Error> served;
  // Taken before Serve so that the pauses are all inside the measured time: 5 + 10 + 20 = 35 ms,
  // checked against 30 ms.
  auto start = std::chrono::steady_clock::now();
  server.Serve(flaky, [&](Error e) { served.set_value(std::move(e)); });
  Error e = served.get_future().get();
  EXPECT_EQ(flaky->calls.load(), 4);
  EXPECT_EQ(e.Message(), "accept: permanent");
  // Paused 5, 10 and 20 ms between the tries, without blocking its worker.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}

// A server destroyed while its accept loop still waits: the loop ends on its own and reports
// the close, touching nothing of the server.
TEST(ListenerTest, ServerDestroyedWhileServeIsStillRunning) {
  auto l = ListenTCP("127.0.0.1:0");
  ASSERT_TRUE(l.ok());
  auto server = std::make_unique<Server>(
      MakeHandler([](ResponseWriter&, Request&) -> Task<void> { co_return; }));
  std::promise<Error> served;
  server->Serve(std::move(*l), [&](Error e) { served.set_value(std::move(e)); });
  // The destructor closes the listener and returns without waiting for the loop, which keeps its
  // own shares of the listener and the server state.
  server.reset();
  auto f = served.get_future();
  // The bounded wait turns a loop that does not end into a test failure instead of a hang.
  ASSERT_EQ(f.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(f.get().Message(), ErrServerClosed.Message());
}

}  // namespace
}  // namespace vorund::vorundhttp
