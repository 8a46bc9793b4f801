/*
 * Drives Channel from one thread and from several, then Select over small sets of channels. The
 * fixed sleeps only make it likely that another thread has reached its blocking call. The expected
 * results hold in either order, so a slow machine leaves a waiting path untested rather than
 * failing the test. A lost wake-up mostly shows as a hang in join or Select, not as a failed
 * comparison.
 */
#include "platform/sync/channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vorund::platform {
namespace {

using namespace std::chrono_literals;

// One thread does everything, so each step relies on the state left by the one before: the buffer
// goes from 1,2 to 2 to 2,3, and is then closed. A blocking call with nothing to end its wait
// would hang here.
TEST(ChannelTest, BufferedSemanticsTable) {
  Channel<int> ch(2);
  EXPECT_EQ(ch.Capacity(), 2u);
  EXPECT_EQ(ch.Len(), 0u);
  EXPECT_EQ(ch.TryReceive().status, RecvStatus::kEmpty);
  EXPECT_EQ(ch.ReceiveFor(1ms).status, RecvStatus::kTimedOut);

  EXPECT_TRUE(ch.TrySend(1));
  EXPECT_TRUE(ch.Send(2));
  EXPECT_EQ(ch.Len(), 2u);
  EXPECT_FALSE(ch.TrySend(3)) << "full";

  EXPECT_EQ(ch.Receive(), 1) << "first in, first out";
  EXPECT_TRUE(ch.TrySend(3));
  ch.Close();
  EXPECT_TRUE(ch.Closed());
  ch.Close();  // a second close is harmless
  EXPECT_FALSE(ch.TrySend(4)) << "closed";
  // The buffer still holds 2 and 3, so there is no room; Send returns only because its wait also
  // ends on closed_.
  EXPECT_FALSE(ch.Send(4)) << "closed";

  // Values buffered before the close are still delivered, then the end shows.
  Received<int> r = ch.ReceiveFor(1s);
  EXPECT_EQ(r.status, RecvStatus::kReceived);
  EXPECT_EQ(r.value, 2);
  EXPECT_EQ(ch.TryReceive().value, 3);
  EXPECT_EQ(ch.Receive(), std::nullopt);
  EXPECT_EQ(ch.TryReceive().status, RecvStatus::kClosed);
  EXPECT_EQ(ch.ReceiveFor(1h).status, RecvStatus::kClosed) << "closed answers at once";
  EXPECT_EQ(ch.Len(), 0u);
}

// Mostly a compile-time check: unique_ptr cannot be copied, so a copy anywhere on the way through
// Send, PushLocked or TakeLocked would not build.
TEST(ChannelTest, MoveOnlyValues) {
  Channel<std::unique_ptr<std::string>> ch(1);
  ASSERT_TRUE(ch.Send(std::make_unique<std::string>("x")));
  auto v = ch.Receive();
  // The first test is for a value in the optional, the second for a non-null pointer inside it.
  ASSERT_TRUE(v && *v);
  EXPECT_EQ(**v, "x");
}

TEST(ChannelTest, SendBlocksWhileFullUntilReceived) {
  Channel<int> ch(1);
  ASSERT_TRUE(ch.Send(1));
  std::atomic<bool> sent{false};
  std::thread sender([&] {
    EXPECT_TRUE(ch.Send(2));
    sent = true;
  });
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(sent) << "no room yet";
  EXPECT_EQ(ch.Receive(), 1);
  sender.join();
  EXPECT_TRUE(sent);
  EXPECT_EQ(ch.Receive(), 2);
}

// Two receivers wait on the same channel, so Close has to notify all of them; waking just one
// would leave a join below stuck, for an hour or for ever.
TEST(ChannelTest, CloseWakesBlockedSendersAndReceivers) {
  Channel<int> full(1);
  ASSERT_TRUE(full.Send(1));
  Channel<int> empty(1);
  std::thread sender([&] { EXPECT_FALSE(full.Send(2)); });
  std::thread receiver([&] { EXPECT_EQ(empty.Receive(), std::nullopt); });
  std::thread timed([&] { EXPECT_EQ(empty.ReceiveFor(1h).status, RecvStatus::kClosed); });
  std::this_thread::sleep_for(20ms);
  full.Close();
  empty.Close();
  sender.join();
  receiver.join();
  timed.join();
  EXPECT_EQ(full.Receive(), 1) << "the value buffered before the close survives";
  EXPECT_EQ(full.Receive(), std::nullopt);
}

TEST(ChannelTest, UnbufferedIsARendezvous) {
  Channel<int> ch(0);
  EXPECT_EQ(ch.Capacity(), 0u);
  // With capacity 0 the room equals the number of blocked receivers, here 0, so TrySend refuses.
  EXPECT_FALSE(ch.TrySend(1)) << "nobody is waiting to receive";
  EXPECT_EQ(ch.TryReceive().status, RecvStatus::kEmpty);

  std::atomic<bool> delivered{false};
  std::thread sender([&] {
    EXPECT_TRUE(ch.Send(7));
    delivered = true;
  });
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(delivered) << "Send returns only once the value is taken";
  // The 7 may already sit in buf_ at this point, but Len reports 0 for a capacity-0 channel
  // whatever buf_ holds.
  EXPECT_EQ(ch.Len(), 0u);
  EXPECT_EQ(ch.Receive(), 7);
  sender.join();
  EXPECT_TRUE(delivered);

  // TrySend succeeds when a receiver is already waiting.
  std::thread receiver([&] { EXPECT_EQ(ch.Receive(), 8); });
  while (!ch.TrySend(8)) std::this_thread::yield();
  // The loop above has to retry because TrySend fails until the receiver thread has been counted
  // in receivers_waiting_.
  receiver.join();

  // A sender blocked at Close is told its value was not delivered.
  std::thread late([&] { EXPECT_FALSE(ch.Send(9)); });
  std::this_thread::sleep_for(20ms);
  ch.Close();
  late.join();
  // Close emptied buf_, so the 9 cannot surface here after its sender was told false.
  EXPECT_EQ(ch.Receive(), std::nullopt);
}

// Producer p sends p * 2000 to p * 2000 + 1999, so together they send 0 to 7999 once each. The
// multiset keeps duplicates and iterates in order, so a lost or doubled value breaks the count or
// the final walk.
TEST(ChannelTest, ManyProducersAndConsumersLoseNothing) {
  for (size_t capacity : {0u, 1u, 16u}) {
    Channel<int> ch(capacity);
    constexpr int kProducers = 4, kPerProducer = 2000;
    std::vector<std::thread> producers, consumers;
    std::mutex got_mu;
    std::multiset<int> got;
    for (int p = 0; p < kProducers; ++p) {
      producers.emplace_back([&, p] {
        // ASSERT in a thread returns from this lambda only: the producer stops early and the size
        // check below fails.
        for (int i = 0; i < kPerProducer; ++i) ASSERT_TRUE(ch.Send(p * kPerProducer + i));
      });
    }
    for (int c = 0; c < 3; ++c) {
      consumers.emplace_back([&] {
        while (auto v = ch.Receive()) {
          std::lock_guard<std::mutex> lock(got_mu);
          got.insert(*v);
        }
      });
    }
    for (auto& t : producers) t.join();
    // Closing before the producers are joined could make a Send return false. Values still
    // buffered at this point are received before the consumers see the end.
    ch.Close();
    for (auto& t : consumers) t.join();
    ASSERT_EQ(got.size(), size_t{kProducers * kPerProducer}) << "capacity " << capacity;
    int expect = 0;
    for (int v : got) EXPECT_EQ(v, expect++);
  }
}

TEST(SelectTest, TakesFromTheReadyCase) {
  Channel<int> a(1), b(1);
  std::optional<int> va, vb;
  std::vector<SelectCase> cases{SelectCase::Receive(a, &va), SelectCase::Receive(b, &vb)};
  ASSERT_TRUE(b.Send(5));
  SelectOutcome o = Select(cases, std::nullopt);
  EXPECT_EQ(o.index, 1u);
  EXPECT_TRUE(o.received);
  EXPECT_EQ(vb, 5);
  EXPECT_FALSE(va);
}

// The index tells a close from a time-out, since received is false for both: the closed case gives
// 1, a time-out over two cases would give 2.
TEST(SelectTest, ClosedCaseProceedsWithoutValue) {
  Channel<int> a(1);
  Channel<std::string> b(1);
  std::optional<int> va;
  std::optional<std::string> vb;
  std::vector<SelectCase> cases{SelectCase::Receive(a, &va), SelectCase::Receive(b, &vb)};
  b.Close();
  SelectOutcome o = Select(cases, std::chrono::steady_clock::now() + 1h);
  EXPECT_EQ(o.index, 1u);
  EXPECT_FALSE(o.received);
  EXPECT_FALSE(vb);
}

TEST(SelectTest, DeadlineGivesIndexPastTheCases) {
  Channel<int> a(1);
  std::optional<int> va;
  std::vector<SelectCase> cases{SelectCase::Receive(a, &va)};
  SelectOutcome o = Select(cases, std::chrono::steady_clock::now() + 5ms);
  EXPECT_EQ(o.index, 1u);
  EXPECT_FALSE(o.received);
  // With no cases nothing can fire the watcher, so the deadline is what ends this call.
  o = Select({}, std::chrono::steady_clock::now() + 1ms);
  EXPECT_EQ(o.index, 0u);
}

// Send on a capacity-0 channel queues its value before waiting, which fires the watcher and lets
// TryReceive take it. Select does not count as a waiting receiver, so TrySend would not see it.
TEST(SelectTest, WakesOnValueSentWhileWaiting) {
  Channel<int> a(0), b(1);
  std::optional<int> va, vb;
  std::vector<SelectCase> cases{SelectCase::Receive(a, &va), SelectCase::Receive(b, &vb)};
  std::thread sender([&] {
    std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(a.Send(3)) << "an unbuffered send is taken by the select";
  });
  SelectOutcome o = Select(cases, std::nullopt);
  sender.join();
  EXPECT_EQ(o.index, 0u);
  EXPECT_EQ(va, 3);
}

// Each side holds 1000 values and only 400 are taken, so both stay ready throughout and each pick
// is a real choice between two.
TEST(SelectTest, PicksAtRandomAmongReadyCases) {
  Channel<int> a(1000), b(1000);
  for (int i = 0; i < 1000; ++i) {
    ASSERT_TRUE(a.TrySend(i));
    ASSERT_TRUE(b.TrySend(i));
  }
  std::optional<int> va, vb;
  std::vector<SelectCase> cases{SelectCase::Receive(a, &va), SelectCase::Receive(b, &vb)};
  int picked[2] = {0, 0};
  for (int i = 0; i < 400; ++i) picked[Select(cases, std::nullopt).index]++;
  // Each side has probability 1/2; 100 of 400 is far beyond any plausible run.
  EXPECT_GT(picked[0], 100);
  // The mean is 200 with a standard deviation of sqrt(400 * 1/4) = 10, so the limit lies ten
  // deviations below it.
  EXPECT_GT(picked[1], 100);
}

}  // namespace
}  // namespace vorund::platform
