/*
 * Drives the fake clock from the test thread while spawned tasks wait on it and report through
 * channels or a counter. Each test that moves the time under a waiting task first blocks until the
 * task is parked, because a deadline is counted from the fake time at which the wait begins.
 */
#include "clocktools/fake_clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace vorund::clocktools {
namespace {

using namespace std::chrono_literals;
using platform::Channel;
using platform::RecvStatus;

TEST(FakeClockTest, NowMovesOnlyWithAdvance) {
  const Time start = Time(1000h);
  FakeClock clock(start);
  EXPECT_EQ(clock.Now(), start);
  clock.Advance(90s);
  EXPECT_EQ(clock.Now(), start + 90s);
  clock.Advance(-5s);
  EXPECT_EQ(clock.Now(), start + 90s) << "time never goes back";
}

TEST(FakeClockTest, SleepEndsWhenTimeReachesItsDeadline) {
  FakeClock clock;
  // Room for both messages, so neither task has to wait for the test to receive.
  Channel<std::string> woke(2);
  clock.Spawn([&] {
    clock.Sleep(10s);
    woke.Send("10s");
  });
  clock.Spawn([&] {
    clock.Sleep(3s);
    woke.Send("3s");
  });
  clock.BlockUntilWaiters(2);
  clock.Advance(2s);
  EXPECT_EQ(clock.Waiters(), 2u);
  clock.Advance(1s);
  EXPECT_EQ(woke.Receive(), "3s");
  // Advance removes a fired timer before it returns, so the count doesn't depend on how far the
  // woken task has run.
  EXPECT_EQ(clock.Waiters(), 1u);
  // 2 s + 1 s + 6.999 s = 9.999 s, one millisecond short of the longer sleep.
  clock.Advance(6999ms);
  EXPECT_EQ(clock.Waiters(), 1u);
  EXPECT_EQ(woke.TryReceive().status, RecvStatus::kEmpty);
  clock.Advance(1ms);
  EXPECT_EQ(woke.Receive(), "10s");
  EXPECT_EQ(clock.Waiters(), 0u);
}

TEST(FakeClockTest, SelectTimesOutAtFakeDeadline) {
  FakeClock clock;
  Channel<int> in(1);
  Channel<SelectResult<int>> out(1);
  clock.Spawn([&] { out.Send(clock.SelectWithTimeout<int>(1min, {&in})); });
  clock.BlockUntilWaiters(1);
  clock.Advance(59s);
  EXPECT_EQ(clock.Waiters(), 1u);
  // The time now equals the deadline exactly, which is enough to fire.
  clock.Advance(1s);
  std::optional<SelectResult<int>> r = out.Receive();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->index, 1u);
  EXPECT_FALSE(r->received);
  EXPECT_FALSE(r->value);
}

TEST(FakeClockTest, SelectTakesValueBeforeTimeoutAndDropsItsTimer) {
  FakeClock clock;
  Channel<int> a(1), b(1);
  Channel<SelectResult<int>> out(1);
  clock.Spawn([&] { out.Send(clock.SelectWithTimeout<int>(1h, {&a, &b})); });
  clock.BlockUntilWaiters(1);
  ASSERT_TRUE(b.Send(7));
  std::optional<SelectResult<int>> r = out.Receive();
  ASSERT_TRUE(r);
  // With two channels the time-out would be index 2, so 1 can only mean b.
  EXPECT_EQ(r->index, 1u);
  EXPECT_TRUE(r->received);
  EXPECT_EQ(r->value, 7);
  // The select drops its timer before it returns, hence before the result reaches out.
  EXPECT_EQ(clock.Waiters(), 0u) << "the time-out no longer waits";
}

TEST(FakeClockTest, ZeroTimeoutAndEmptyCases) {
  FakeClock clock;
  // A timer already due fires at once and never enters the map.
  SelectResult<int> r = clock.SelectWithTimeout<int>(0s, {});
  EXPECT_EQ(r.index, 0u);
  EXPECT_FALSE(r.received);
  clock.Sleep(0s);
  clock.Sleep(-1s);
  EXPECT_EQ(clock.Waiters(), 0u);
}

TEST(FakeClockTest, DestructorReleasesWaitersAndJoinsTasks) {
  std::atomic<int> ended{0};
  {
    Channel<int> never(1);  // outlives the clock, whose destructor joins the tasks
    FakeClock clock;
    clock.Spawn([&] {
      clock.Sleep(24h);
      ended++;
    });
    clock.Spawn([&] {
      // No Advance is made here, so only the destructor can end this wait, and index 1 shows it
      // did so as a time-out.
      SelectResult<int> r = clock.SelectWithTimeout<int>(Duration::max(), {&never});
      if (r.index == 1) ended++;
    });
    clock.BlockUntilWaiters(2);
  }
  // The clock's destructor has joined both tasks, so the count is final.
  EXPECT_EQ(ended.load(), 2);
}

}  // namespace
}  // namespace vorund::clocktools
